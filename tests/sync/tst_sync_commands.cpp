// The headless commands against a real Radicale: set-up with discovery, a
// sync both ways through the data file with the real iCalendar mapping, and
// turning sync off.
#include "icalendar_mapping.h"
#include "radicale_server.h"
#include "sync_commands.h"
#include "sync_settings.h"
#include "sync_state.h"
#include "sync_test_helpers.h"

#include "data_file.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// Runs the set-up, sync and off commands in process against one Radicale server that initTestCase
// starts and the tests share. Each test keeps its data file in a temporary folder of its own and
// hands the command in-memory streams in place of a terminal. It then judges the result by the
// exit status, the printed text and the data file read back; where the server's side matters, a
// second client adds events to the calendar or dumps it. Calendars on the server outlive the test
// that made them, so tests that count events depend on which calendar they use. The step enum is a
// metatype so that a test table can carry it as a column.
Q_DECLARE_METATYPE(SyncNowStep)

class TestSyncCommands final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this first and then the tests in the order declared here. setup_sync_and_off
    // has to stay ahead of the tests that make more calendars: it gives the server's address alone
    // and expects discovery to settle on "casa".
    void initTestCase();
    void setup_sync_and_off();
    void setup_refuses_wrong_password();
    void sync_now_without_setup();
    void save_landing_during_sync_now_data();
    void save_landing_during_sync_now();
    void set_up_again_settles_without_conflicts();
    void one_uid_on_two_entries_never_blocks();

private:
    // The program's mapping, on a fixed date so that the events below stay
    // inside the window of dates it maps.
    static ICalendarMapping mapping() {
        ical::Context context;
        context.today = std::chrono::year_month_day(std::chrono::year(2025), std::chrono::March,
                                                    std::chrono::day(1));
        // A named zone, not the machine's, because the tests compare clock times such as 10:00.
        context.local_zone = "America/Sao_Paulo";
        return ICalendarMapping(
            context, std::chrono::sys_days(std::chrono::year(2025) / std::chrono::March / 1));
    }

    // The strings stand before the streams that write to them, so they are built first and
    // destroyed last. streams() hands out pointers to the members, so an Io must outlive the
    // command it is given to.
    struct Io {
        QBuffer in;
        QString out_text;
        QString err_text;
        QTextStream out{&out_text};
        QTextStream err{&err_text};
        // The input is what would be typed: a line with the password for a set-up, or nothing
        // where no question is expected. With empty input a command that did ask would meet the
        // end at once instead of waiting.
        explicit Io(const QByteArray& input) {
            // Before open(): QBuffer ignores setData on an open buffer.
            in.setData(input);
            in.open(QIODevice::ReadOnly);
        }
        SyncCommandStreams streams() { return {&in, &out, &err}; }
    };

    // A calendar of the test's own on the server; invalid when it failed.
    QUrl fresh_calendar(const QString& name);

    // Settings and state files of the whole run land under this folder. They don't mix between
    // tests because they are looked up by data file, and each test's data file has a different
    // path.
    QTemporaryDir _home;
    RadicaleServer _server;
};

// Failure comes back as an invalid URL because QVERIFY can't be used here: it leaves the function
// with a bare return, which a function with a result doesn't allow. Callers check isValid() before
// going on.
QUrl TestSyncCommands::fresh_calendar(const QString& name) {
    QString why;
    if (!_server.make_calendar(name, name, &why)) {
        qWarning("%s", qPrintable(why));
        return {};
    }
    return _server.calendar_url(name);
}

// The two variables are set before any command runs; otherwise the commands would work on the
// settings of whoever runs the tests. The path of sync.conf checked in setup_sync_and_off follows
// from the first one.
void TestSyncCommands::initTestCase() {
    QVERIFY(_home.isValid());
    // Settings and state go to the user's folders: here, the test's.
    qputenv("XDG_CONFIG_HOME", (_home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (_home.path() + QStringLiteral("/data")).toUtf8());
    QString why;
    QVERIFY2(_server.start(&why), qPrintable(why));
    QVERIFY2(_server.make_calendar(QStringLiteral("casa"), QStringLiteral("Casa"), &why),
             qPrintable(why));
}

void TestSyncCommands::setup_sync_and_off() {
    QTemporaryDir folder;
    const QString data = folder.filePath(QStringLiteral("tarvelin.json"));
    AppointmentBook book;
    book.append(DayKey(2025, 3, 10), make_entry(9, 0, "Daqui"));
    QVERIFY(save_data_file(data, book, 40, 50).isEmpty());
    const QUrl calendar = _server.calendar_url(QStringLiteral("casa"));
    // Put on the server before the first sync, so that sync has one event to fetch and one entry,
    // "Daqui", to send.
    QCOMPARE(_server.phone(calendar,
                           {QStringLiteral("add"), QStringLiteral("tel"),
                            QStringLiteral("20250311T100000"), QStringLiteral("De lá")},
                           nullptr),
             0);

    {
        // The server's address: discovery finds the one calendar.
        Io io("segredo\n");
        // MemoryOnly keeps the password within this process, so the test neither needs nor touches
        // the desktop's secret store.
        QCOMPARE(sync_setup_command(data, _server.base_url().toString(), QStringLiteral("ana"),
                                    io.streams(), SecretStore::Backend::MemoryOnly),
                 0);
        QVERIFY2(io.out_text.startsWith(QStringLiteral("Sincronização ativada com ") +
                                        calendar.toString()),
                 qPrintable(io.out_text));
    }
    // Settings are read under the canonical form of the path, the same key the state file and the
    // later checks use.
    const SyncSettings settings = read_sync_settings(canonical_data_file(data));
    QVERIFY(settings.enabled);
    QCOMPARE(settings.url, calendar.toString());
    QCOMPARE(settings.user, QStringLiteral("ana"));
    // The password is in no file: not in the settings, not in the data file.
    const QString settings_file = _home.path() + QStringLiteral("/config/tarvelin/sync.conf");
    QVERIFY(QFile::exists(settings_file));
    QFile conf(settings_file);
    // The open must be checked: a file that failed to open reads as empty, and the search for the
    // password below would then pass without having looked at anything.
    QVERIFY(conf.open(QIODevice::ReadOnly));
    QVERIFY(!conf.readAll().contains("segredo"));

    {
        Io io(""); // remembered for this run
        QCOMPARE(sync_now_command(data, mapping(), io.streams(), SecretStore::Backend::MemoryOnly),
                 0);
        QVERIFY2(io.out_text.startsWith(QStringLiteral("Sincronizado: 1 recebido(s)")),
                 qPrintable(io.out_text));
    }
    const LoadOutcome after = load_data_file(data);
    QCOMPARE(after.status, LoadOutcome::Status::Loaded);
    QCOMPARE(lines_of(after.data.appointments),
             (QStringList{QStringLiteral("2025-3-10 09:00 Daqui"),
                          QStringLiteral("2025-3-11 10:00 De lá")}));
    // The window position is kept.
    QCOMPARE(saved_position(after.data.config)->x, 40);
    QByteArray out;
    QCOMPARE(_server.phone(calendar, {QStringLiteral("dump")}, &out), 0);
    // The dump is one JSON object with a member for each event, keyed by uid, so its size is the
    // number of events: the phone's and the one just sent.
    QCOMPARE(QJsonDocument::fromJson(out).object().size(), 2);
    QVERIFY(!read_bytes_of(data).contains("segredo"));
    const QString state = sync_state_path(canonical_data_file(data));
    QVERIFY(QFile::exists(state));
    // The state file stays out of the data file's folder. cleanPath resolves any ".." first, as a
    // plain prefix test could be misled by one.
    QVERIFY(!QDir::cleanPath(state).startsWith(folder.path()));

    {
        Io io("");
        QCOMPARE(sync_off_command(data, io.streams(), SecretStore::Backend::MemoryOnly), 0);
        QCOMPARE(io.out_text.trimmed(), QStringLiteral("Sincronização desativada."));
    }
    QVERIFY(!read_sync_settings(canonical_data_file(data)).enabled);
    QVERIFY(!QFile::exists(state));
    {
        // After turning off, a sync ends with the same status 2 as in a folder that was never set
        // up.
        Io io("");
        QCOMPARE(sync_now_command(data, mapping(), io.streams(), SecretStore::Backend::MemoryOnly),
                 2);
    }
}

void TestSyncCommands::setup_refuses_wrong_password() {
    QTemporaryDir folder;
    const QString data = folder.filePath(QStringLiteral("tarvelin.json"));
    Io io("errada\n");
    QCOMPARE(sync_setup_command(data, _server.calendar_url(QStringLiteral("casa")).toString(),
                                QStringLiteral("ana"), io.streams(),
                                SecretStore::Backend::MemoryOnly),
             1);
    QCOMPARE(io.err_text.trimmed(), QStringLiteral("Usuário ou senha incorretos."));
    // A refused set-up must leave nothing switched on, or later syncs would run with settings that
    // never worked.
    QVERIFY(!read_sync_settings(canonical_data_file(data)).enabled);
}

void TestSyncCommands::sync_now_without_setup() {
    QTemporaryDir folder;
    Io io("");
    // The data file doesn't exist here either; the missing set-up is what must be reported, with
    // the option that mends it.
    QCOMPARE(sync_now_command(folder.filePath(QStringLiteral("tarvelin.json")), mapping(),
                              io.streams(), SecretStore::Backend::MemoryOnly),
             2);
    QVERIFY(io.err_text.contains(QStringLiteral("--sync-setup")));
}

// Qt Test finds this table by the _data suffix and runs the test once per row. Each row has its
// own calendar, since events left by an earlier row would be fetched too and break the exact list
// of three entries.
void TestSyncCommands::save_landing_during_sync_now_data() {
    QTest::addColumn<SyncNowStep>("step");
    QTest::addColumn<QString>("calendar_name");
    QTest::newRow("while the server is asked") << SyncNowStep::Loaded << QStringLiteral("pedido");
    QTest::newRow("between the look and the write")
        << SyncNowStep::Writing << QStringLiteral("escrita");
    QTest::newRow("while the changes are sent") << SyncNowStep::Saved << QStringLiteral("envio");
}

// Another writer (a calendar on the folder, a hand edit) saves while a
// --sync-now runs: its entry, the server's and the file's own all stay.
void TestSyncCommands::save_landing_during_sync_now() {
    QFETCH(SyncNowStep, step);
    QFETCH(QString, calendar_name);
    QString why;
    QVERIFY2(_server.make_calendar(calendar_name, calendar_name, &why), qPrintable(why));
    const QUrl calendar = _server.calendar_url(calendar_name);
    QCOMPARE(_server.phone(calendar,
                           {QStringLiteral("add"), QStringLiteral("tel-") + calendar_name,
                            QStringLiteral("20250311T100000"), QStringLiteral("De lá")},
                           nullptr),
             0);
    QTemporaryDir folder;
    const QString data = folder.filePath(QStringLiteral("tarvelin.json"));
    AppointmentBook book;
    book.append(DayKey(2025, 3, 10), make_entry(9, 0, "Daqui"));
    QVERIFY(save_data_file(data, book, 40, 50).isEmpty());
    // The settings are written directly, without the set-up command, so no password was handed
    // over for this calendar; the sync below gets it on its input.
    switch_sync_settings(canonical_data_file(data),
                         SyncSettings{calendar.toString(), QStringLiteral("ana"), true});

    int landed = 0;
    // Plays the other writer from inside the command, at the row's step. The counter lets it save
    // once even if the command passes that step again; otherwise "Chegou" could be added twice.
    const auto land = [&](SyncNowStep at) {
        if (at != step || landed > 0) {
            return;
        }
        ++landed;
        // Reads the file afresh instead of reusing the book above: at a late step the file may
        // already hold the server's entry, and saving the old book would drop it by the test's own
        // hand.
        LoadOutcome now = load_data_file(data);
        // A failed check in here returns from the lambda alone. The test is marked as failed, but
        // the command runs on.
        QCOMPARE(now.status, LoadOutcome::Status::Loaded);
        now.data.appointments.append(DayKey(2025, 3, 12), make_entry(8, 30, "Chegou"));
        QVERIFY(save_data_file(data, now.data.appointments, 40, 50).isEmpty());
    };
    Io io("segredo\n");
    QCOMPARE(
        sync_now_command(data, mapping(), io.streams(), SecretStore::Backend::MemoryOnly, land), 0);
    // Without this a row whose step was never reached would pass for the wrong step or for none.
    QCOMPARE(landed, 1);
    const LoadOutcome after = load_data_file(data);
    QCOMPARE(after.status, LoadOutcome::Status::Loaded);
    QStringList lines = lines_of(after.data.appointments);
    // Which writer appended last differs by row, so the order is not compared. The three dates
    // have the same width, so sorting as text also sorts by day.
    lines.sort();
    QCOMPARE(lines, (QStringList{QStringLiteral("2025-3-10 09:00 Daqui"),
                                 QStringLiteral("2025-3-11 10:00 De lá"),
                                 QStringLiteral("2025-3-12 08:30 Chegou")}));
    QCOMPARE(saved_position(after.data.config)->x, 40);
}

// With nothing changed on either side, sync turned off and set up again on the
// same folder: the first sync of the new set-up finds every entry on both
// sides and settles it, with no conflict and no copy kept.
void TestSyncCommands::set_up_again_settles_without_conflicts() {
    const QUrl calendar = fresh_calendar(QStringLiteral("de_novo"));
    QVERIFY(calendar.isValid());
    QTemporaryDir folder;
    const QString data = folder.filePath(QStringLiteral("tarvelin.json"));
    AppointmentBook book;
    // Out of time order within the day, as a person may have typed them.
    book.append(DayKey(2025, 3, 10), make_entry(10, 0, "Reunião"));
    book.append(DayKey(2025, 3, 10), make_entry(9, 0, "Café"));
    Appointment done = make_entry(8, 30, "Feito");
    // A done entry takes part so that a field other than day, time and text must also survive the
    // trip without looking like a change.
    AppointmentRef(done).assign(AppointmentField::done, true);
    book.append(DayKey(2025, 3, 12), done);
    QVERIFY(save_data_file(data, book, 40, 50).isEmpty());
    QCOMPARE(_server.phone(calendar,
                           {QStringLiteral("add"), QStringLiteral("tel-de-novo"),
                            QStringLiteral("20250311T100000"), QStringLiteral("De lá")},
                           nullptr),
             0);
    const auto set_up = [&] {
        Io io("segredo\n");
        return sync_setup_command(data, calendar.toString(), QStringLiteral("ana"), io.streams(),
                                  SecretStore::Backend::MemoryOnly);
    };
    // Runs with empty input, relying on the password remembered from set_up. Output and errors are
    // joined so that a conflict named in either is noticed, with the output first because later
    // checks look at how the text begins.
    const auto sync_now = [&](QString* out) {
        Io io("");
        const int status =
            sync_now_command(data, mapping(), io.streams(), SecretStore::Backend::MemoryOnly);
        *out = io.out_text + io.err_text;
        return status;
    };
    QString out;
    QCOMPARE(set_up(), 0);
    QCOMPARE(sync_now(&out), 0);
    QVERIFY2(!out.contains(QStringLiteral("conflito")), qPrintable(out));
    const QStringList settled = lines_of(load_data_file(data).data.appointments);
    // Three entries of the book's own plus the phone's; the server must hold the same four.
    QCOMPARE(settled.size(), 4);
    QByteArray before;
    QCOMPARE(_server.phone(calendar, {QStringLiteral("dump")}, &before), 0);
    QCOMPARE(QJsonDocument::fromJson(before).object().size(), 4);

    // The first round sets up again after the original set-up, the second after a repeated one, so
    // leftovers from a repeat would show too.
    for (int round = 0; round < 2; ++round) {
        Io off("");
        QCOMPARE(sync_off_command(data, off.streams(), SecretStore::Backend::MemoryOnly), 0);
        QCOMPARE(set_up(), 0);
        QCOMPARE(sync_now(&out), 0);
        QVERIFY2(!out.contains(QStringLiteral("conflito")), qPrintable(out));
        QVERIFY2(out.startsWith(QStringLiteral("Sincronizado: 0 recebido(s), 0 alterado(s), 0 "
                                               "removido(s) no calendário; 0 enviado(s), 0 "
                                               "excluído(s)")),
                 qPrintable(out));
        // Looks for kept copies on disk as well, in case one was written without a word in the
        // output.
        QVERIFY(QDir(folder.path())
                    .entryList({QStringLiteral("tarvelin.json.conflito*")}, QDir::Files)
                    .isEmpty());
        // The same entries in the book, the same events on the server (read by
        // python3-caldav).
        QStringList now = lines_of(load_data_file(data).data.appointments);
        QStringList expected = settled;
        now.sort();
        expected.sort();
        QCOMPARE(now, expected);
        QByteArray after;
        QCOMPARE(_server.phone(calendar, {QStringLiteral("dump")}, &after), 0);
        // Compared as parsed JSON, so spacing and the order of members don't count, but any
        // changed value in an event does.
        QCOMPARE(QJsonDocument::fromJson(after), QJsonDocument::fromJson(before));
        // And settled: the next sync has nothing to do.
        QCOMPARE(sync_now(&out), 0);
        QVERIFY2(out.startsWith(QStringLiteral("Sincronizado: 0 recebido(s), 0 alterado(s), 0 "
                                               "removido(s) no calendário; 0 enviado(s)")),
                 qPrintable(out));
    }
}

// Two imported files gave two different events one uid: the book holds two
// entries with it, each of its own.
void TestSyncCommands::one_uid_on_two_entries_never_blocks() {
    const QUrl calendar = fresh_calendar(QStringLiteral("um_uid"));
    QVERIFY(calendar.isValid());
    QTemporaryDir folder;
    const QString data = folder.filePath(QStringLiteral("tarvelin.json"));
    AppointmentBook book;
    Appointment first = make_entry(9, 0, "Consulta");
    AppointmentRef(first).assign(AppointmentField::uid, std::string("importado-1"));
    Appointment second = make_entry(15, 0, "Aula");
    // The same uid as the first entry, though day, hour and text differ.
    AppointmentRef(second).assign(AppointmentField::uid, std::string("importado-1"));
    book.append(DayKey(2025, 3, 10), first);
    book.append(DayKey(2025, 3, 12), second);
    QVERIFY(save_data_file(data, book, 40, 50).isEmpty());
    {
        Io io("segredo\n");
        QCOMPARE(sync_setup_command(data, calendar.toString(), QStringLiteral("ana"), io.streams(),
                                    SecretStore::Backend::MemoryOnly),
                 0);
    }
    // Round 0 sends, round 1 turns sync off and sets it up again with the event already on the
    // server, and round 2 is a plain repeat.
    for (int round = 0; round < 3; ++round) {
        if (round == 1) {
            Io off("");
            QCOMPARE(sync_off_command(data, off.streams(), SecretStore::Backend::MemoryOnly), 0);
            Io io("segredo\n");
            QCOMPARE(sync_setup_command(data, calendar.toString(), QStringLiteral("ana"),
                                        io.streams(), SecretStore::Backend::MemoryOnly),
                     0);
        }
        Io io("");
        QCOMPARE(sync_now_command(data, mapping(), io.streams(), SecretStore::Backend::MemoryOnly),
                 0);
        // Sent once, then settled: no conflict, nothing refused.
        QVERIFY2(io.out_text.startsWith(round == 0 ? QStringLiteral("Sincronizado: 0 recebido(s), "
                                                                    "0 alterado(s), 0 removido(s) "
                                                                    "no calendário; 1 enviado(s)")
                                                   : QStringLiteral("Sincronizado: 0 recebido(s), "
                                                                    "0 alterado(s), 0 removido(s) "
                                                                    "no calendário; 0 enviado(s)")),
                 qPrintable(io.out_text + io.err_text));
        QVERIFY2(!io.out_text.contains(QStringLiteral("conflito")), qPrintable(io.out_text));
        // Both entries must stay in the book, whichever of them the server's event stands for.
        QCOMPARE(lines_of(load_data_file(data).data.appointments),
                 (QStringList{QStringLiteral("2025-3-10 09:00 Consulta"),
                              QStringLiteral("2025-3-12 15:00 Aula")}));
        QByteArray out;
        QCOMPARE(_server.phone(calendar, {QStringLiteral("dump")}, &out), 0);
        // Checks that the uid is there, without fixing which of the two entries was sent.
        QVERIFY(QJsonDocument::fromJson(out).object().contains(QStringLiteral("importado-1")));
    }
}

// Runs on a QCoreApplication, so these commands are tested with no display and no GUI application
// behind them.
QTEST_GUILESS_MAIN(TestSyncCommands)
#include "tst_sync_commands.moc"
