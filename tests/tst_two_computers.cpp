#include "data_file.h"
#include "local_state.h"
#include "shared_data_file.h"
#include "test_support.h"

#include "series.h"

#include <QtTest>

#include <memory>

// Two computers over one synced folder, in one process: each has a folder of
// its own for the data file and a local state of its own (XDG_DATA_HOME is
// switched while each calendar's file is made). What a sync tool does is done
// by hand here: a version put over the file by a rename, or a copy of the
// version that lost left beside it. (The same with a real tool, unison, is
// tests/sync_tools.)
class TestTwoComputers final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void version_made_beside_ours_is_merged();
    void closed_calendar_brings_back_its_last_save();
    void conflict_copy_names_data();
    void conflict_copy_names();
    void conflict_copy_taken_in_and_moved_data();
    void conflict_copy_taken_in_and_moved();
    void unusable_copy_is_kept_and_told_once();
    void copy_already_taken_in_brings_nothing_back();
    void copy_left_while_running_is_noticed();
    void edit_without_version_after_an_empty_close_is_kept();
    void both_extend_a_series_on_the_same_day();

private:
    struct Computer {
        QString home;
        QString folder;
        AppointmentBook book;
        std::unique_ptr<SharedDataFile> file;
        [[nodiscard]] QString path() const { return folder + QStringLiteral("/tarvelin.json"); }
    };
    // Starts (or starts again) the calendar of `c`, as the program does.
    SharedDataFile::Outcome start(Computer& c);
    // The tool carries `from`'s file over `to`'s.
    static void carry(const Computer& from, const Computer& to);
    static void add(Computer& c, const char* day, const char* text);
    static QStringList texts(const AppointmentBook& book);

    std::unique_ptr<QTemporaryDir> _dir;
    Computer _a;
    Computer _b;
};

void TestTwoComputers::init() {
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    for (auto* c : {&_a, &_b}) {
        const QString name = c == &_a ? QStringLiteral("a") : QStringLiteral("b");
        c->home = _dir->filePath(QStringLiteral("home-") + name);
        c->folder = _dir->filePath(QStringLiteral("sync-") + name);
        QVERIFY(QDir().mkpath(c->folder));
        c->book = AppointmentBook();
        c->file.reset();
    }
}

void TestTwoComputers::cleanup() {
    _a.file.reset();
    _b.file.reset();
    _dir.reset();
}

SharedDataFile::Outcome TestTwoComputers::start(Computer& c) {
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", c.home.toUtf8());
    c.file.reset();
    LoadOutcome loaded = load_data_file(c.path());
    c.book = std::move(loaded.data.appointments);
    c.file = std::make_unique<SharedDataFile>(c.path(), c.book, loaded.stamp, nullptr,
                                              loaded.data.version);
    auto outcome = c.file->start(c.book, WindowPosition{1, 2});
    qputenv("XDG_DATA_HOME", before);
    return outcome;
}

void TestTwoComputers::carry(const Computer& from, const Computer& to) {
    const QString temporary = to.folder + QStringLiteral("/.tool-temporary");
    write_bytes(temporary, read_bytes(from.path()));
    QVERIFY(::rename(QFile::encodeName(temporary).constData(),
                     QFile::encodeName(to.path()).constData()) == 0);
}

void TestTwoComputers::add(Computer& c, const char* day, const char* text) {
    c.book.append(DayKey::from_name(day), Json{{"hora", "09"},
                                               {"min", "00"},
                                               {"desc", text},
                                               {"concluido", false},
                                               {"avisado", false}});
    QVERIFY(c.file->save(c.book, WindowPosition{1, 2}).save_failure.isEmpty());
}

QStringList TestTwoComputers::texts(const AppointmentBook& book) {
    QStringList out;
    for (const auto& day : book) {
        for (const auto& entry : day.entries()) {
            out.append(QString::fromStdString(day.key.name() + " " + entry.value("desc", "")));
        }
    }
    out.sort();
    return out;
}

void TestTwoComputers::version_made_beside_ours_is_merged() {
    start(_a);
    add(_a, "2027-1-4", "comum");
    carry(_a, _b);
    start(_b);
    // Both change the calendar before the tool runs again; B's version wins.
    add(_a, "2027-1-5", "de A");
    add(_b, "2027-1-5", "de B");
    carry(_b, _a);
    auto outcome = _a.file->take_in(_a.book, WindowPosition{1, 2});
    QVERIFY(outcome.book_changed);
    QVERIFY(outcome.notices.isEmpty());
    const QStringList all{"2027-1-4 comum", "2027-1-5 de A", "2027-1-5 de B"};
    QCOMPARE(texts(_a.book), all);
    QCOMPARE(texts(load_data_file(_a.path()).data.appointments), all);
    // Back on B, A's merge descends from B's version: taken whole, not written.
    carry(_a, _b);
    const QByteArray carried = read_bytes(_b.path());
    outcome = _b.file->take_in(_b.book, WindowPosition{1, 2});
    QCOMPARE(texts(_b.book), all);
    QCOMPARE(read_bytes(_b.path()), carried);
    // B deletes A's entry; it stays deleted on A.
    const Json& day = *_b.book.find(DayKey(2027, 1, 5));
    const auto of_a = std::find_if(day.begin(), day.end(), [](const Json& entry) {
        return entry.value("desc", "") == "de A";
    });
    QVERIFY(_b.book.remove_entry(DayKey(2027, 1, 5), std::size_t(of_a - day.begin())));
    QVERIFY(_b.file->save(_b.book, WindowPosition{1, 2}).save_failure.isEmpty());
    carry(_b, _a);
    _a.file->take_in(_a.book, WindowPosition{1, 2});
    QCOMPARE(texts(_a.book), (QStringList{"2027-1-4 comum", "2027-1-5 de B"}));
    QCOMPARE(texts(load_data_file(_a.path()).data.appointments),
             (QStringList{"2027-1-4 comum", "2027-1-5 de B"}));
}

void TestTwoComputers::closed_calendar_brings_back_its_last_save() {
    start(_a);
    add(_a, "2027-1-4", "comum");
    carry(_a, _b);
    start(_b);
    add(_a, "2027-1-6", "antes de fechar");
    _a.file.reset(); // closed
    add(_b, "2027-1-7", "de B");
    // The tool prefers the newer file: A's last save is overwritten.
    carry(_b, _a);
    const auto outcome = start(_a);
    const QStringList all{"2027-1-4 comum", "2027-1-6 antes de fechar", "2027-1-7 de B"};
    QCOMPARE(texts(_a.book), all);
    QCOMPARE(texts(load_data_file(_a.path()).data.appointments), all);
    QCOMPARE(outcome.notices.size(), 1);
    QVERIFY(outcome.notices[0].contains(QStringLiteral("1 compromisso(s) deste computador")));
    // Started again with nothing new: nothing to bring back, nothing said.
    const QByteArray now = read_bytes(_a.path());
    QVERIFY(start(_a).notices.isEmpty());
    QCOMPARE(read_bytes(_a.path()), now);
}

void TestTwoComputers::conflict_copy_names_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("copy");
    QTest::newRow("Syncthing") << "tarvelin.sync-conflict-20261217-172750-2YREBOL.json" << true;
    QTest::newRow("unison") << "tarvelin (conflict_on_2026-12-17).json" << true;
    QTest::newRow("unison, second") << "tarvelin (conflict #1_on_2026-12-17).json" << true;
    QTest::newRow("unison backup") << ".bak.0.tarvelin.json" << true;
    QTest::newRow("Dropbox") << "tarvelin (Ana's conflicted copy 2026-12-17).json" << true;
    QTest::newRow("Nextcloud") << "tarvelin (conflicted copy 2026-12-17 101500).json" << true;
    QTest::newRow("older ownCloud") << "tarvelin_conflict-20261217-101500.json" << true;
    QTest::newRow("the file") << "tarvelin.json" << false;
    QTest::newRow("its own kept copy") << "tarvelin.json.conflito" << false;
    QTest::newRow("another program's file") << "outro.sync-conflict-20261217-1-X.json" << false;
    QTest::newRow("a person's copy") << "tarvelin copy.json" << false;
    QTest::newRow("Syncthing's temporary") << ".syncthing.tarvelin.json.tmp" << false;
}

void TestTwoComputers::conflict_copy_names() {
    QFETCH(QString, name);
    QFETCH(bool, copy);
    QCOMPARE(is_sync_conflict_copy(name, QStringLiteral("tarvelin.json")), copy);
}

void TestTwoComputers::conflict_copy_taken_in_and_moved_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("Syncthing") << "tarvelin.sync-conflict-20261217-172750-2YREBOL.json";
    QTest::newRow("unison") << "tarvelin (conflict_on_2026-12-17).json";
    QTest::newRow("Nextcloud") << "tarvelin (conflicted copy 2026-12-17 101500).json";
}

void TestTwoComputers::conflict_copy_taken_in_and_moved() {
    QFETCH(QString, name);
    start(_a);
    add(_a, "2027-1-4", "comum");
    carry(_a, _b);
    start(_b);
    add(_a, "2027-1-5", "de A");
    add(_b, "2027-1-5", "de B");
    // The tool settled the conflict itself: A's file stays, B's version is
    // left beside it under the tool's name, and A's calendar is not running.
    _a.file.reset();
    write_bytes(_a.folder + QLatin1Char('/') + name, read_bytes(_b.path()));
    const auto outcome = start(_a);
    const QStringList all{"2027-1-4 comum", "2027-1-5 de A", "2027-1-5 de B"};
    QCOMPARE(texts(_a.book), all);
    QCOMPARE(texts(load_data_file(_a.path()).data.appointments), all);
    QVERIFY(!QFileInfo::exists(_a.folder + QLatin1Char('/') + name));
    QCOMPARE(read_bytes(handled_copies_folder(_a.path()) + QLatin1Char('/') + name),
             read_bytes(_b.path()));
    QCOMPARE(outcome.notices.size(), 1);
    QVERIFY(outcome.notices[0].contains(name));
    QVERIFY(outcome.notices[0].contains(QStringLiteral("1 compromisso(s) que faltavam")));
}

void TestTwoComputers::unusable_copy_is_kept_and_told_once() {
    start(_a);
    add(_a, "2027-1-4", "comum");
    const QString copy = _a.folder + QStringLiteral("/tarvelin (conflict_on_2026-12-17).json");
    write_bytes(copy, "{\"appointments\": [");
    auto outcome = _a.file->take_in(_a.book, WindowPosition{1, 2});
    QCOMPARE(outcome.notices.size(), 1);
    QVERIFY(outcome.notices[0].contains(QStringLiteral("deixada como está")));
    QCOMPARE(read_bytes(copy), QByteArray("{\"appointments\": ["));
    outcome = _a.file->take_in(_a.book, WindowPosition{1, 2});
    QVERIFY(outcome.notices.isEmpty());
    QCOMPARE(texts(_a.book), QStringList{"2027-1-4 comum"});
}

void TestTwoComputers::copy_already_taken_in_brings_nothing_back() {
    start(_a);
    add(_a, "2027-1-4", "um");
    add(_a, "2027-1-4", "dois");
    const QByteArray old = read_bytes(_a.path());
    // Deleted since: an old version left beside the file must not bring it back.
    QVERIFY(_a.book.remove_entry(DayKey(2027, 1, 4), 0));
    QVERIFY(_a.file->save(_a.book, WindowPosition{1, 2}).save_failure.isEmpty());
    const QString name = QStringLiteral(".bak.0.tarvelin.json");
    write_bytes(_a.folder + QLatin1Char('/') + name, old);
    const auto outcome = _a.file->take_in(_a.book, WindowPosition{1, 2});
    QCOMPARE(texts(_a.book), QStringList{"2027-1-4 dois"});
    QCOMPARE(texts(load_data_file(_a.path()).data.appointments), QStringList{"2027-1-4 dois"});
    QVERIFY(QFileInfo::exists(handled_copies_folder(_a.path()) + QLatin1Char('/') + name));
    QVERIFY(outcome.notices.value(0).contains(QStringLiteral("0 compromisso(s) que faltavam")));
}

void TestTwoComputers::copy_left_while_running_is_noticed() {
    start(_a);
    add(_a, "2027-1-4", "comum");
    carry(_a, _b);
    start(_b);
    add(_a, "2027-1-5", "de A");
    add(_b, "2027-1-5", "de B");
    QVERIFY(_a.file->watch());
    _a.file->set_settle_ms(50);
    QSignalSpy changed(_a.file.get(), &SharedDataFile::changed_on_disk);
    // Only a copy appears; the file itself stays as this calendar wrote it.
    const QString name = QStringLiteral("tarvelin.sync-conflict-20270105-090000-ABCDEFG.json");
    write_bytes(_a.folder + QLatin1Char('/') + name, read_bytes(_b.path()));
    QVERIFY(changed.wait(5000));
    _a.file->take_in(_a.book, WindowPosition{1, 2});
    QCOMPARE(texts(_a.book), (QStringList{"2027-1-4 comum", "2027-1-5 de A", "2027-1-5 de B"}));
    QVERIFY(!QFileInfo::exists(_a.folder + QLatin1Char('/') + name));
}

void TestTwoComputers::edit_without_version_after_an_empty_close_is_kept() {
    // Opened and closed with nothing: the file as it always was, no version.
    start(_a);
    QVERIFY(_a.file->save(_a.book, WindowPosition{1, 2}).save_failure.isEmpty());
    QVERIFY(!read_bytes(_a.path()).contains("version"));
    _a.file.reset();
    // A person writes an appointment in with an editor; the calendar keeps it.
    write_bytes(_a.path(), R"({"appointments": {"2027-1-4": [{"hora": "10", "min": "30",
        "desc": "Dentista"}]}, "config": {"x": 1, "y": 2}})");
    QVERIFY(start(_a).notices.isEmpty());
    QCOMPARE(texts(_a.book), QStringList{"2027-1-4 Dentista"});
    QVERIFY(read_bytes(_a.path()).contains("Dentista"));
    // Once it carries a version, an edit that drops the member is still an edit.
    add(_a, "2027-1-5", "depois");
    _a.file.reset();
    write_bytes(_a.path(), R"({"appointments": {"2027-1-5": [{"hora": "09", "min": "00",
        "desc": "depois"}]}})");
    QVERIFY(start(_a).notices.isEmpty());
    QCOMPARE(texts(_a.book), QStringList{"2027-1-5 depois"});
}

void TestTwoComputers::both_extend_a_series_on_the_same_day() {
    using namespace std::chrono;
    start(_a);
    const std::string uid =
        add_series(_a.book, DayKey(2027, 1, 4), new_appointment(9, 0, QStringLiteral("Reunião")),
                   *Recurrence::parse("FREQ=WEEKLY"), year(2027) / January / 3);
    QVERIFY(_a.file->save(_a.book, WindowPosition{1, 2}).save_failure.isEmpty());
    carry(_a, _b);
    start(_b);
    QCOMPARE(_b.book.series().size(), std::size_t(1));
    // A year later both calendars move the window before the tool runs.
    const year_month_day later = year(2028) / January / 15;
    for (Computer* c : {&_a, &_b}) {
        QVERIFY(extend_series(c->book, later));
        QVERIFY(c->file->save(c->book, WindowPosition{1, 2}).save_failure.isEmpty());
    }
    carry(_b, _a);
    const auto outcome = _a.file->take_in(_a.book, WindowPosition{1, 2});
    // The same days, written the same way: nothing to settle, nothing twice.
    QVERIFY(outcome.notices.isEmpty());
    QVERIFY(_a.book == _b.book);
    QCOMPARE(occurrences(_a.book, uid).size(), std::size_t(109 + 52));
    QCOMPARE(find_series(_a.book, uid)->written_through(), DayKey(2030, 1, 31));
    const LoadOutcome on_disk = load_data_file(_a.path());
    QVERIFY(on_disk.data.appointments == _b.book);
}

QTEST_GUILESS_MAIN(TestTwoComputers)
#include "tst_two_computers.moc"
