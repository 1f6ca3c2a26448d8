// The real tarvelin executable's sync commands against a real Radicale, as a
// script or a cron job runs them: no display (DISPLAY and QT_QPA_PLATFORM
// unset), no secret store (the password on standard input), the data file of
// the working folder, and python3-caldav playing the phone.
#include "radicale_server.h"
#include "sync_test_helpers.h"

#include "data_file.h"
#include "sync_engine.h"
#include "sync_state.h"

#include <QDate>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What one run of the program left behind. `status` is its exit code, or -1 when it did not start
// or was stopped for taking too long, or -2 when it crashed; `err` then may hold QProcess's reason
// instead of the program's own text.
struct Run {
    int status = -1;
    QString out;
    QString err;
};

} // namespace

// The server and the home folder are shared by all the tests here, so what one leaves on the
// server is there for the next. Each test keeps apart with its own working folder, and the two
// that sync use a calendar each, "casa" and "grande", so that their counts do not mix.
class TestSyncProgram final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before the others, and runs none of them if it fails.
    void initTestCase();
    void arguments_data();
    void arguments();
    void sync_both_ways_without_display();
    void killed_first_sync_resumes();

private:
    Run run(const QString& folder, const QStringList& arguments, const QByteArray& input = {});
    QJsonObject phone_dump(const QString& calendar = QStringLiteral("casa"));
    [[nodiscard]] QProcessEnvironment environment() const;

    // Holds the config and data folders for every run. It has to outlive a single run, since what
    // --sync-setup leaves is needed by the --sync-now after it.
    QTemporaryDir _home;
    RadicaleServer _server;
};

void TestSyncProgram::initTestCase() {
    QVERIFY(_home.isValid());
    QString why;
    QVERIFY2(_server.start(&why), qPrintable(why));
    QVERIFY2(_server.make_calendar(QStringLiteral("casa"), QStringLiteral("Casa"), &why),
             qPrintable(why));
    // The program's folders, for reading its sync state here too.
    qputenv("XDG_CONFIG_HOME", _home.filePath(QStringLiteral("config")).toUtf8());
    // Must name the same folders as environment(), or the state read in
    // killed_first_sync_resumes() would not be the one the program wrote.
    qputenv("XDG_DATA_HOME", _home.filePath(QStringLiteral("data")).toUtf8());
}

// Starts from the caller's environment, then fixes what could change a result from one machine to
// another.
QProcessEnvironment TestSyncProgram::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        env.remove(QString::fromLatin1(name));
    }
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), _home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), _home.filePath(QStringLiteral("data")));
    // An address no client can connect to, so that a session bus of the person running the tests,
    // and any password store on it, stays out of reach.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    // The expected lines hold local hours such as 10:00, so the zone cannot be left to the
    // machine.
    env.insert(QStringLiteral("TZ"), QStringLiteral("America/Sao_Paulo"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return env;
}

// Runs the program to its end. QProcess collects both outputs while it waits, so a long output
// does not stall the program.
Run TestSyncProgram::run(const QString& folder, const QStringList& arguments,
                         const QByteArray& input) {
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(TARVELIN_EXECUTABLE), arguments);
    Run result;
    if (!process.waitForStarted(30000)) {
        result.err = process.errorString();
        return result;
    }
    process.write(input);
    // Ends the program's standard input: with no `input` given, a read gets end of file at once
    // instead of waiting for the time limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(90000)) {
        process.kill();
        process.waitForFinished(5000);
        result.err = QStringLiteral("timed out");
        return result;
    }
    // exitCode() means something only after a normal exit. The -2 keeps a crash from passing for
    // one of the codes the tests expect (0, 1 or 2).
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// The events by uid. A failed dump gives an empty object, as does output that is not a JSON
// object, so callers see it as a wrong size or an empty value.
QJsonObject TestSyncProgram::phone_dump(const QString& calendar) {
    QByteArray out;
    if (_server.phone(_server.calendar_url(calendar), {QStringLiteral("dump")}, &out) != 0) {
        return {};
    }
    return QJsonDocument::fromJson(out).object();
}

// Refused arguments and a sync that is not set up both give 2; a sync that was tried and failed
// gives 1, as the wrong password does further down.
void TestSyncProgram::arguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::newRow("help lists the sync commands") << QStringList{"--help"} << 0;
    QTest::newRow("user without set-up") << QStringList{"--user", "ana"} << 2;
    QTest::newRow("set-up without user") << QStringList{"--sync-setup", "http://127.0.0.1:1/"} << 2;
    // The bracket of the IPv6 host is never closed, so QUrl cannot parse it.
    QTest::newRow("set-up with an address that cannot be read")
        << QStringList{"--sync-setup", "http://[::1", "--user", "ana"} << 2;
    QTest::newRow("two commands") << QStringList{"--sync-now", "--sync-off"} << 2;
    QTest::newRow("sync with import") << QStringList{"--sync-now", "--import", "a.ics"} << 2;
    QTest::newRow("extra argument") << QStringList{"--sync-off", "a.ics"} << 2;
    QTest::newRow("not set up") << QStringList{"--sync-now"} << 2;
}

void TestSyncProgram::arguments() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QTemporaryDir folder;
    const Run result = run(folder.path(), arguments);
    QCOMPARE(result.status, status);
    if (status == 0) {
        for (const char* option : {"--sync-setup", "--user", "--sync-now", "--sync-off"}) {
            QVERIFY2(result.out.contains(QLatin1String(option)), qPrintable(result.out));
        }
    } else {
        // Only that a reason was given is checked, not its wording.
        QVERIFY(!result.err.trimmed().isEmpty());
    }
    // Nothing written by a refusal or a sync that is not set up.
    QVERIFY(QDir(folder.path()).isEmpty());
}

// One story in steps, each starting from the book, server and state the step before left; they
// cannot be reordered.
void TestSyncProgram::sync_both_ways_without_display() {
    // Dates near today, inside the window of dates the program maps.
    const QDate soon = QDate::currentDate().addDays(7);
    const QDate later = soon.addDays(1);
    const auto key = [](const QDate& d) {
        return DayKey(d.year(), d.month(), d.day());
    };
    // The day as the book spells it, without leading zeros (2025-3-10), while the phone is given
    // yyyyMMdd.
    const auto name = [&](const QDate& d) {
        return QString::fromStdString(key(d).name());
    };

    QTemporaryDir folder;
    const QString data = folder.filePath(QStringLiteral("tarvelin.json"));
    AppointmentBook book;
    book.append(key(soon), make_entry(9, 0, "Dentista"));
    QVERIFY(save_data_file(data, book, std::nullopt).isEmpty()); // never placed by hand
    const QUrl calendar = _server.calendar_url(QStringLiteral("casa"));
    QCOMPARE(_server.phone(calendar,
                           {QStringLiteral("add"), QStringLiteral("tel-1"),
                            later.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("T100000"),
                            QStringLiteral("Aniversário")},
                           nullptr),
             0);

    // Given only the server's address, set-up has to find the calendar itself and name it in its
    // answer. "casa" is the only one these tests have made so far; "grande" comes with the next
    // test.
    Run result = run(folder.path(),
                     {QStringLiteral("--sync-setup"), _server.base_url().toString(),
                      QStringLiteral("--user"), QStringLiteral("ana")},
                     "segredo\n");
    QVERIFY2(result.status == 0, qPrintable(result.err));
    QVERIFY2(
        result.out.startsWith(QStringLiteral("Sincronização ativada com ") + calendar.toString()),
        qPrintable(result.out));

    // No secret store answers here: the password comes on standard input.
    result = run(folder.path(), {QStringLiteral("--sync-now")}, "segredo\n");
    QVERIFY2(result.status == 0, qPrintable(result.err));
    // One line in all, the summary.
    QCOMPARE(result.out.count(QLatin1Char('\n')), 1);
    QVERIFY2(result.out.startsWith(QStringLiteral("Sincronizado: 1 recebido(s)")),
             qPrintable(result.out));
    LoadOutcome after = load_data_file(data);
    QCOMPARE(after.status, LoadOutcome::Status::Loaded);
    QCOMPARE(lines_of(after.data.appointments),
             (QStringList{name(soon) + QStringLiteral(" 09:00 Dentista"),
                          name(later) + QStringLiteral(" 10:00 Aniversário")}));
    // No position was saved, and none is made up: the calendar still opens at
    // its default place.
    QVERIFY(!saved_position(after.data.config).has_value());
    // Looks through the raw bytes, so the password would be found under any member.
    QVERIFY(!read_bytes_of(data).contains("segredo"));
    QJsonObject phone = phone_dump();
    QCOMPARE(phone.size(), 2);

    // Marked done in the calendar: the phone's event keeps its location.
    Json* day = after.data.appointments.find(key(later));
    // `day` points into the book of `after`, so the change below is made in place and saved with
    // that book. `later` has the phone's event alone, hence element 0.
    QVERIFY(day != nullptr && day->is_array() && day->size() == 1);
    (*day)[0]["concluido"] = true;
    QVERIFY(save_data_file(data, after.data.appointments, std::nullopt).isEmpty());
    result = run(folder.path(), {QStringLiteral("--sync-now")}, "segredo\n");
    QVERIFY2(result.status == 0, qPrintable(result.err));
    QVERIFY2(result.out.contains(QStringLiteral("1 enviado(s)")), qPrintable(result.out));
    phone = phone_dump();
    const QJsonObject birthday = phone.value(QStringLiteral("tel-1")).toObject();
    QCOMPARE(birthday.value(QStringLiteral("summary")).toString(), QStringLiteral("Aniversário"));
    QCOMPARE(birthday.value(QStringLiteral("location")).toString(),
             QStringLiteral("Sala do telefone"));
    QCOMPARE(birthday.value(QStringLiteral("concluido")).toString(), QStringLiteral("TRUE"));

    // Renamed on the phone: the calendar follows, done state and all.
    QCOMPARE(_server.phone(calendar,
                           {QStringLiteral("change"), QStringLiteral("tel-1"),
                            QStringLiteral("Aniversário da Bia")},
                           nullptr),
             0);
    // The server's version replaces the entry, so the [x] survives only if the done state sent
    // before comes back with the new title.
    result = run(folder.path(), {QStringLiteral("--sync-now")}, "segredo\n");
    QVERIFY2(result.status == 0, qPrintable(result.err));
    after = load_data_file(data);
    QCOMPARE(lines_of(after.data.appointments),
             (QStringList{name(soon) + QStringLiteral(" 09:00 Dentista"),
                          name(later) + QStringLiteral(" 10:00 Aniversário da Bia [x]")}));
    QVERIFY(!saved_position(after.data.config).has_value());

    // Wrong password: refused with the reason, the book untouched.
    const QByteArray before = read_bytes_of(data);
    result = run(folder.path(), {QStringLiteral("--sync-now")}, "errada\n");
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains(QStringLiteral("senha")), qPrintable(result.err));
    QCOMPARE(read_bytes_of(data), before);

    // No password is given: turning the sync off must not need one. The next sync is then refused
    // with 2, as if it had never been set up.
    result = run(folder.path(), {QStringLiteral("--sync-off")});
    QCOMPARE(result.status, 0);
    result = run(folder.path(), {QStringLiteral("--sync-now")}, "segredo\n");
    QCOMPARE(result.status, 2);
    QCOMPARE(read_bytes_of(data), before);
}

// A first sync of a few hundred entries killed (SIGKILL) halfway, then run
// again: it carries on from the progress it kept, and the book and the server
// (as python3-caldav reads it) end with every entry once, with no conflict.
void TestSyncProgram::killed_first_sync_resumes() {
    constexpr int entries = 400;
    constexpr int phone_events = 10;
    QString why;
    QVERIFY2(_server.make_calendar(QStringLiteral("grande"), QStringLiteral("Grande"), &why),
             qPrintable(why));
    const QUrl calendar = _server.calendar_url(QStringLiteral("grande"));
    const QDate first = QDate::currentDate().addDays(2);
    for (int i = 0; i < phone_events; ++i) {
        QCOMPARE(_server.phone(calendar,
                               {QStringLiteral("add"), QStringLiteral("tel-%1").arg(i),
                                first.addDays(i).toString(QStringLiteral("yyyyMMdd")) +
                                    QStringLiteral("T070000"),
                                QStringLiteral("Do telefone %1").arg(i)},
                               nullptr),
                 0);
    }
    QTemporaryDir folder;
    const QString data = folder.filePath(QStringLiteral("tarvelin.json"));
    AppointmentBook book;
    for (int i = 0; i < entries; ++i) {
        // Four entries a day at 8:15, 11:15, 14:15 and 17:15: entry 5 falls on the second day at
        // 11:15, and 400 entries fill 100 days. The phone's events are at 7:00, so none shares a
        // time with them.
        const QDate d = first.addDays(i / 4);
        Appointment e =
            make_entry(8 + i % 4 * 3, 15, qPrintable(QStringLiteral("Compromisso %1").arg(i)));
        if (i % 7 == 0) {
            AppointmentRef(e).assign(AppointmentField::done, true);
        }
        book.append(DayKey(d.year(), d.month(), d.day()), e);
    }
    QVERIFY(save_data_file(data, book, std::nullopt).isEmpty());
    // The calendar's own address this time, since the server now has "casa" too.
    Run result = run(folder.path(),
                     {QStringLiteral("--sync-setup"), calendar.toString(), QStringLiteral("--user"),
                      QStringLiteral("ana")},
                     "segredo\n");
    QVERIFY2(result.status == 0, qPrintable(result.err));

    // Killed once a good part of the book is on the server.
    const QDir stored(_server.folder() + QStringLiteral("/collections/collection-root/ana/grande"));
    // Counts the files in Radicale's storage, one per event, so that watching the sync sends the
    // server no requests. The phone's events are counted too.
    const auto on_server = [&stored] {
        return stored.entryList({QStringLiteral("*.ics")}, QDir::Files).size();
    };
    // Not run(), which returns only once the program has ended.
    QProcess sync;
    sync.setProcessEnvironment(environment());
    sync.setWorkingDirectory(folder.path());
    sync.start(QStringLiteral(TARVELIN_EXECUTABLE), {QStringLiteral("--sync-now")});
    QVERIFY(sync.waitForStarted(30000));
    sync.write("segredo\n");
    sync.closeWriteChannel();
    QVERIFY(QTest::qWaitFor(
        [&] {
            // 10 + 400 / 3 = 143 files. The second condition ends the wait early if the program
            // stops by itself, which the check below then reports.
            return on_server() >= phone_events + entries / 3 || sync.state() != QProcess::Running;
        },
        60000));
    QVERIFY2(sync.state() == QProcess::Running, "the sync ended before it could be killed");
    sync.kill();
    QVERIFY(sync.waitForFinished(10000));
    const int sent_before = on_server() - phone_events;
    QVERIFY2(sent_before < entries, "the sync ended before it was killed");
    // Progress was kept: the state knows part of what was sent.
    QString reason;
    // Read before the second run, which changes the file; the bound on `sent_after` needs the
    // state as the kill left it.
    const auto state = load_sync_state(sync_state_path(canonical_data_file(data)), &reason);
    QVERIFY2(state.has_value(), qPrintable(reason));
    QVERIFY(state->resources().size() >=
            std::size_t(phone_events + SyncEngine::writes_between_saves));

    // Entries sent but not yet recorded are now on both sides and unknown to the state. They must
    // be matched as the same, neither sent twice nor reported as conflicts.
    result = run(folder.path(), {QStringLiteral("--sync-now")}, "segredo\n");
    QVERIFY2(result.status == 0, qPrintable(result.err));
    QVERIFY2(!result.out.contains(QStringLiteral("conflito")), qPrintable(result.out));
    QVERIFY(QDir(folder.path())
                .entryList({QStringLiteral("tarvelin.json.conflito*")}, QDir::Files)
                .isEmpty());
    // What the killed run had sent and recorded is not sent again.
    const int sent_after = result.out.section(QStringLiteral("; "), 1)
                               .section(QStringLiteral(" enviado"), 0, 0)
                               .toInt();
    // With 60 resources recorded, 10 of them the phone's, 50 entries are known as sent and at most
    // 400 - 60 + 10 = 350 remain.
    QVERIFY2(sent_after > 0 &&
                 sent_after <= entries - int(state->resources().size()) + phone_events,
             qPrintable(result.out));

    // Every entry once on each side.
    QCOMPARE(on_server(), entries + phone_events);
    const QJsonObject phone = phone_dump(QStringLiteral("grande"));
    QCOMPARE(phone.size(), entries + phone_events);
    QStringList server_side;
    for (auto it = phone.begin(); it != phone.end(); ++it) {
        const QJsonObject event = it.value().toObject();
        server_side.append(
            event.value(QStringLiteral("summary")).toString() +
            (event.value(QStringLiteral("concluido")).toString() == QLatin1String("TRUE")
                 ? QStringLiteral(" [x]")
                 : QString()));
    }
    QStringList book_side;
    const LoadOutcome after = load_data_file(data);
    for (const QString& line : lines_of(after.data.appointments)) {
        // Drops the day and the time: "2025-3-10 08:15 Compromisso 0 [x]" becomes "Compromisso 0
        // [x]", the form built above for the server.
        book_side.append(line.section(QLatin1Char(' '), 2));
    }
    // One side comes in uid order and the other by day, so both are sorted. They stay lists, so an
    // entry held twice would still show.
    server_side.sort();
    book_side.sort();
    QCOMPARE(book_side.size(), entries + phone_events);
    QCOMPARE(book_side, server_side);

    // Settled.
    result = run(folder.path(), {QStringLiteral("--sync-now")}, "segredo\n");
    QVERIFY2(result.status == 0, qPrintable(result.err));
    QVERIFY2(result.out.startsWith(QStringLiteral("Sincronizado: 0 recebido(s), 0 alterado(s), 0 "
                                                  "removido(s) no calendário; 0 enviado(s)")),
             qPrintable(result.out));
}

QTEST_GUILESS_MAIN(TestSyncProgram)
#include "tst_sync_program.moc"
