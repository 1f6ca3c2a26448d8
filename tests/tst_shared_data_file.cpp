#include "data_file.h"
#include "shared_data_file.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QLockFile>
#include <QtTest>

#include <thread>

#include <memory>

// The data file with another writer beside the calendar: changes on disk taken
// in, merged before saves, and nothing the other writer wrote ever lost.
// Outside versions are written the way other programs write (compact, other
// member order, a temporary name renamed over the file, or in place).
class TestSharedDataFile final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void outside_change_is_taken_in_data();
    void outside_change_is_taken_in();
    void own_saves_are_not_outside_changes();
    void change_between_check_and_save();
    void both_changed_a_day_keeps_theirs_aside();
    void damaged_outside_version_is_set_aside();
    void half_written_version_is_retried();
    void deleted_file_is_written_back();
    void folder_in_place_of_the_file();
    void storm_of_changes_is_taken_in_once();
    void without_a_watch_saves_still_merge();
    void outside_save_landing_at_each_point_data();
    void outside_save_landing_at_each_point();
    void writers_on_one_computer_take_turns();

private:
    // Loads the file as start-up does and puts a SharedDataFile on it.
    void start();
    // Waits for the watch to report a settled change; false on timeout.
    bool wait_for_change(int ms = 5000);

    std::unique_ptr<QTemporaryDir> _dir;
    QString _path;
    AppointmentBook _book;
    std::unique_ptr<SharedDataFile> _file;
};

namespace {

constexpr int settle_ms = 100;

const QByteArray day_a = R"("2026-3-1":[{"hora":"09","min":"00","desc":"a"}])";
const QByteArray day_a2 =
    R"("2026-3-1":[{"hora":"09","min":"00","desc":"a"},{"hora":"10","min":"00","desc":"a2"}])";
const QByteArray day_b = R"("2026-3-2":[{"hora":"09","min":"00","desc":"b"}])";
const QByteArray day_c = R"("2026-3-3":[{"hora":"11","min":"30","desc":"c"}])";

// A document as another program might write it: compact, config first.
QByteArray outside(std::initializer_list<QByteArray> days, int x = 999) {
    return R"({"config":{"x":)" + QByteArray::number(x) + R"(,"y":1},"appointments":{)" +
           QByteArrayList(days).join(',') + "}}";
}

// Written to a temporary name and renamed over the file, as editors and sync
// tools do.
void rename_over(const QString& path, const QByteArray& bytes) {
    const QString temporary = path + QStringLiteral(".tmp-sync");
    write_bytes(temporary, bytes);
    QFile::remove(path);
    QVERIFY(QFile::rename(temporary, path));
}

AppointmentBook book_of(const QByteArray& document) {
    QString reason;
    auto parsed = parse_document(document.toStdString(), &reason);
    if (!parsed) {
        qFatal("bad document in test: %s", qPrintable(reason));
    }
    return std::move(parsed->appointments);
}

QByteArray days_of(const AppointmentBook& book) {
    return QByteArray::fromStdString(serialize_document(book, 0, 0));
}

QStringList folder_listing(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// The data file exactly as a save writes it, by hand: days a and b, then c
// added by the calendar, at position (5, 6).
const QByteArray saved_a_c_b = R"({
    "appointments": {
        "2026-3-1": [
            {
                "hora": "09",
                "min": "00",
                "desc": "a"
            }
        ],
        "2026-3-3": [
            {
                "hora": "11",
                "min": "30",
                "desc": "c"
            }
        ],
        "2026-3-2": [
            {
                "hora": "09",
                "min": "00",
                "desc": "b"
            }
        ]
    },
    "config": {
        "x": 5,
        "y": 6
    })" + version_member(1) + "\n}";

} // namespace

void TestSharedDataFile::init() {
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _path = _dir->filePath(QStringLiteral("tarvelin.json"));
}

void TestSharedDataFile::cleanup() {
    _file.reset();
    _book = AppointmentBook();
    _dir.reset();
}

void TestSharedDataFile::start() {
    LoadOutcome loaded = load_data_file(_path);
    QVERIFY(loaded.status == LoadOutcome::Status::Loaded ||
            loaded.status == LoadOutcome::Status::Missing);
    _book = std::move(loaded.data.appointments);
    _file =
        std::make_unique<SharedDataFile>(_path, _book, loaded.stamp, nullptr, loaded.data.version);
    _file->set_settle_ms(settle_ms);
    QVERIFY(_file->watch());
}

bool TestSharedDataFile::wait_for_change(int ms) {
    QSignalSpy spy(_file.get(), &SharedDataFile::changed_on_disk);
    return spy.wait(ms);
}

void TestSharedDataFile::outside_change_is_taken_in_data() {
    QTest::addColumn<bool>("by_rename");
    QTest::newRow("renamed over the file") << true;
    QTest::newRow("rewritten in place") << false;
}

void TestSharedDataFile::outside_change_is_taken_in() {
    QFETCH(bool, by_rename);
    write_bytes(_path, outside({day_a, day_b}));
    start();
    const QByteArray theirs = outside({day_b, day_c, day_a2}, 77);
    if (by_rename) {
        rename_over(_path, theirs);
    } else {
        write_bytes(_path, theirs);
    }
    QVERIFY(wait_for_change());
    const auto outcome = _file->take_in(_book, 5, 6);
    QVERIFY(outcome.book_changed);
    QVERIFY(outcome.notices.isEmpty());
    QVERIFY(outcome.save_failure.isEmpty());
    // Their days, their order; nothing written (their position stays theirs).
    QCOMPARE(days_of(_book),
             days_of(book_of("{\"appointments\":{" + day_b + "," + day_c + "," + day_a2 + "}}")));
    QCOMPARE(read_bytes(_path), theirs);
    QCOMPARE(_file->reads(), 1);
    // Taken in once: looking again reads nothing.
    QVERIFY(!_file->take_in(_book, 5, 6).book_changed);
    QCOMPARE(_file->reads(), 1);
    QCOMPARE(folder_listing(_dir->path()), QStringList{"tarvelin.json"});
}

void TestSharedDataFile::own_saves_are_not_outside_changes() {
    start();
    QSignalSpy spy(_file.get(), &SharedDataFile::changed_on_disk);
    for (int i = 0; i < 3; ++i) {
        _book.append(DayKey(2026, 3, 1 + i), Json::parse(R"({"hora":"09","min":"00","desc":"x"})"));
        QVERIFY(_file->save(_book, 5, 6).save_failure.isEmpty());
    }
    QVERIFY(!spy.wait(4 * settle_ms));
    QCOMPARE(spy.count(), 0);
    // The look before each save was a stat, never a read.
    QCOMPARE(_file->reads(), 0);
}

void TestSharedDataFile::change_between_check_and_save() {
    write_bytes(_path, outside({day_a}));
    start();
    // The calendar adds day b; another program adds day c just after the
    // look at the file, before the write.
    _book.set(DayKey(2026, 3, 2), Json::parse(R"([{"hora":"09","min":"00","desc":"b"}])"));
    int writes = 0;
    _file->before_write = [&] {
        if (writes++ == 0) {
            rename_over(_path, outside({day_a, day_c}));
        }
    };
    const auto outcome = _file->save(_book, 5, 6);
    QVERIFY(outcome.save_failure.isEmpty());
    QCOMPARE(writes, 2);
    QCOMPARE(read_bytes(_path), saved_a_c_b);

    // Again, with removals on both sides: ours removes b, theirs a.
    _book.remove(DayKey(2026, 3, 2));
    writes = 0;
    _file->before_write = [&] {
        if (writes++ == 0) {
            rename_over(_path, outside({day_c, day_b}));
        }
    };
    QVERIFY(_file->save(_book, 5, 6).save_failure.isEmpty());
    // Theirs removed a, ours removed b: only c is left, nothing overwritten.
    QCOMPARE(days_of(load_data_file(_path).data.appointments),
             days_of(book_of("{\"appointments\":{" + day_c + "}}")));
    QCOMPARE(folder_listing(_dir->path()), QStringList{"tarvelin.json"});
}

void TestSharedDataFile::both_changed_a_day_keeps_theirs_aside() {
    write_bytes(_path, outside({day_a, day_b}));
    start();
    // Ours: a second entry on day a. Theirs: the first entry of day a
    // removed, day c added. Different entries: both changes stand.
    _book.append(DayKey(2026, 3, 1), Json::parse(R"({"hora":"10","min":"00","desc":"a2"})"));
    rename_over(_path, outside({R"("2026-3-1":[])", day_b, day_c}));
    auto outcome = _file->save(_book, 5, 6);
    QVERIFY(outcome.save_failure.isEmpty());
    QVERIFY(outcome.book_changed);
    QVERIFY(outcome.notices.isEmpty());
    const QByteArray only_a2 = R"("2026-3-1":[{"hora":"10","min":"00","desc":"a2"}])";
    QCOMPARE(days_of(load_data_file(_path).data.appointments),
             days_of(book_of("{\"appointments\":{" + only_a2 + "," + day_b + "," + day_c + "}}")));
    QVERIFY(!QFileInfo::exists(_path + QStringLiteral(".conflito")));

    // The same entry (by its uid) moved to different hours on both sides: ours
    // stays, theirs whole beside it.
    const auto with_uid = [](const char* hour) {
        return QByteArray(R"("2026-3-4":[{"hora":")") + hour +
               R"(","min":"00","desc":"d","uid":"u-1"}])";
    };
    rename_over(_path, outside({with_uid("08")}));
    QVERIFY(_file->save(_book, 5, 6).save_failure.isEmpty());
    QCOMPARE(days_of(_book), days_of(book_of("{\"appointments\":{" + with_uid("08") + "}}")));
    (*_book.find(DayKey(2026, 3, 4)))[0]["hora"] = "09";
    const QByteArray theirs = outside({with_uid("10")});
    rename_over(_path, theirs);
    outcome = _file->save(_book, 5, 6);
    QVERIFY(outcome.save_failure.isEmpty());
    QCOMPARE(days_of(load_data_file(_path).data.appointments),
             days_of(book_of("{\"appointments\":{" + with_uid("09") + "}}")));
    QCOMPARE(read_bytes(_path + QStringLiteral(".conflito")), theirs);
    QCOMPARE(outcome.notices.size(), 1);
    QVERIFY(outcome.notices[0].contains(QStringLiteral("4/3/2026")));
    QVERIFY(outcome.notices[0].contains(QStringLiteral("\"tarvelin.json.conflito\"")));

    // A second conflict takes a numbered name.
    (*_book.find(DayKey(2026, 3, 4)))[0]["hora"] = "07";
    const QByteArray theirs2 = outside({with_uid("11")});
    rename_over(_path, theirs2);
    const auto second = _file->save(_book, 5, 6);
    QVERIFY(second.save_failure.isEmpty());
    QCOMPARE(read_bytes(_path + QStringLiteral(".conflito")), theirs);
    QCOMPARE(read_bytes(_path + QStringLiteral(".conflito-2")), theirs2);
    QVERIFY(second.notices.value(0).contains(QStringLiteral("\"tarvelin.json.conflito-2\"")));
}

void TestSharedDataFile::damaged_outside_version_is_set_aside() {
    write_bytes(_path, outside({day_a}));
    start();
    const QByteArray damaged = R"({"appointments": {"2026-3-1": [{"hora": "09")";
    rename_over(_path, damaged);
    // First settle: retried, not yet called damaged.
    QVERIFY(wait_for_change());
    auto outcome = _file->take_in(_book, 5, 6);
    QVERIFY(outcome.notices.isEmpty());
    QCOMPARE(read_bytes(_path), damaged);
    // Still damaged once settled again: kept aside whole, ours written back.
    QVERIFY(wait_for_change());
    outcome = _file->take_in(_book, 5, 6);
    QVERIFY(outcome.save_failure.isEmpty());
    QCOMPARE(outcome.notices.size(), 1);
    QVERIFY(outcome.notices[0].contains(QStringLiteral("\"tarvelin.json.damaged\"")));
    QCOMPARE(read_bytes(_path + QStringLiteral(".damaged")), damaged);
    QCOMPARE(days_of(load_data_file(_path).data.appointments),
             days_of(book_of("{\"appointments\":{" + day_a + "}}")));
    QCOMPARE(days_of(_book), days_of(book_of("{\"appointments\":{" + day_a + "}}")));

    // The same at a save: found before the write, set aside, ours written.
    const QByteArray other_encoding =
        QByteArray("{\"appointments\":{\"2026-3-1\":[{\"desc\":\"caf") + char(0xE9) + "\"}]}}";
    write_bytes(_path, other_encoding);
    const auto at_save = _file->save(_book, 5, 6);
    QVERIFY(at_save.save_failure.isEmpty());
    QCOMPARE(read_bytes(_path + QStringLiteral(".damaged-2")), other_encoding);
    QCOMPARE(days_of(load_data_file(_path).data.appointments), days_of(_book));
}

void TestSharedDataFile::half_written_version_is_retried() {
    write_bytes(_path, outside({day_a}));
    start();
    const QByteArray whole = outside({day_a, day_b});
    write_bytes(_path, whole.left(whole.size() / 2));
    QVERIFY(wait_for_change());
    QVERIFY(_file->take_in(_book, 5, 6).notices.isEmpty());
    // The writer finishes after a pause longer than the settling time.
    write_bytes(_path, whole);
    QVERIFY(wait_for_change());
    const auto outcome = _file->take_in(_book, 5, 6);
    QVERIFY(outcome.notices.isEmpty());
    QVERIFY(outcome.book_changed);
    QCOMPARE(days_of(_book), days_of(book_of(whole)));
    QCOMPARE(folder_listing(_dir->path()), QStringList{"tarvelin.json"});
}

void TestSharedDataFile::deleted_file_is_written_back() {
    write_bytes(_path, outside({day_a, day_b}));
    start();
    QVERIFY(QFile::remove(_path));
    QVERIFY(wait_for_change());
    const auto outcome = _file->take_in(_book, 5, 6);
    QVERIFY(!outcome.book_changed);
    QVERIFY(outcome.notices.isEmpty());
    QVERIFY(!QFileInfo::exists(_path));
    QCOMPARE(_book.size(), std::size_t(2));
    _book.set(DayKey(2026, 3, 3), Json::parse(R"([{"hora":"11","min":"30","desc":"c"}])"));
    _book.remove(DayKey(2026, 3, 2));
    _book.set(DayKey(2026, 3, 2), Json::parse(R"([{"hora":"09","min":"00","desc":"b"}])"));
    QVERIFY(_file->save(_book, 5, 6).save_failure.isEmpty());
    QCOMPARE(read_bytes(_path), saved_a_c_b);
}

void TestSharedDataFile::folder_in_place_of_the_file() {
    write_bytes(_path, outside({day_a}));
    start();
    QVERIFY(QFile::remove(_path));
    QVERIFY(QDir().mkdir(_path));
    write_bytes(_path + QStringLiteral("/nota.txt"), "fica");
    QVERIFY(wait_for_change());
    auto outcome = _file->take_in(_book, 5, 6);
    QCOMPARE(outcome.notices.size(), 1);
    QVERIFY(!outcome.book_changed);
    // A save cannot happen, and says so; the folder and the book are intact.
    outcome = _file->save(_book, 5, 6);
    QVERIFY(!outcome.save_failure.isEmpty());
    QVERIFY(outcome.notices.isEmpty()); // told once
    QCOMPARE(read_bytes(_path + QStringLiteral("/nota.txt")), QByteArray("fica"));
    QCOMPARE(days_of(_book), days_of(book_of("{\"appointments\":{" + day_a + "}}")));
    QVERIFY(QDir(_path).removeRecursively());
    QVERIFY(_file->save(_book, 5, 6).save_failure.isEmpty());
    QCOMPARE(days_of(load_data_file(_path).data.appointments), days_of(_book));
}

void TestSharedDataFile::storm_of_changes_is_taken_in_once() {
    write_bytes(_path, outside({day_a}));
    start();
    _file->set_settle_ms(SharedDataFile::default_settle_ms);
    // A report comes only once the file has been quiet for the settling time;
    // noted here as the quiet time before each report.
    QElapsedTimer since_write;
    since_write.start();
    QList<qint64> quiet_before_report;
    connect(_file.get(), &SharedDataFile::changed_on_disk, this,
            [&] { quiet_before_report.append(since_write.elapsed()); });
    // 50 writes a second for two seconds, alternately in place and by rename.
    int written = 0;
    QTimer storm;
    storm.setInterval(20);
    connect(&storm, &QTimer::timeout, this, [&] {
        const QByteArray version =
            outside({day_a, R"("2026-4-1":[{"hora":"08","min":"00","desc":")" +
                                QByteArray::number(written) + "\"}]"});
        if (written % 2 == 0) {
            write_bytes(_path, version);
        } else {
            rename_over(_path, version);
        }
        since_write.restart();
        if (++written == 100) {
            storm.stop();
        }
    });
    storm.start();
    QTRY_COMPARE_WITH_TIMEOUT(written, 100, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!quiet_before_report.isEmpty() &&
                                 since_write.elapsed() > 3 * SharedDataFile::default_settle_ms,
                             10000);
    // Never while the writes went on (a timer may fire up to 5% early).
    for (const qint64 quiet : quiet_before_report) {
        QVERIFY2(quiet >= SharedDataFile::default_settle_ms * 9 / 10,
                 qPrintable(QStringLiteral("reported after %1 ms of quiet").arg(quiet)));
    }
    // Nothing was read during the storm; the final version is read once.
    QCOMPARE(_file->reads(), 0);
    _file->take_in(_book, 5, 6);
    QCOMPARE(_file->reads(), 1);
    QCOMPARE(
        days_of(_book),
        days_of(book_of(outside({day_a, R"("2026-4-1":[{"hora":"08","min":"00","desc":"99"}])"}))));
}

void TestSharedDataFile::without_a_watch_saves_still_merge() {
    write_bytes(_path, outside({day_a}));
    LoadOutcome loaded = load_data_file(_path);
    _book = std::move(loaded.data.appointments);
    SharedDataFile file(_path, _book, loaded.stamp); // never watching
    QVERIFY(!file.watching());
    rename_over(_path, outside({day_a, day_b}));
    _book.set(DayKey(2026, 3, 3), Json::parse(R"([{"hora":"11","min":"30","desc":"c"}])"));
    const auto outcome = file.save(_book, 5, 6);
    QVERIFY(outcome.save_failure.isEmpty());
    QVERIFY(outcome.book_changed);
    QCOMPARE(days_of(load_data_file(_path).data.appointments),
             days_of(book_of("{\"appointments\":{" + day_a + "," + day_b + "," + day_c + "}}")));
}

void TestSharedDataFile::outside_save_landing_at_each_point_data() {
    QTest::addColumn<QString>("point");
    QTest::newRow("already there when the save looks") << QStringLiteral("look");
    QTest::newRow("while the save merges what it read") << QStringLiteral("merge");
    QTest::newRow("just before the new file replaces it") << QStringLiteral("write");
}

void TestSharedDataFile::outside_save_landing_at_each_point() {
    QFETCH(QString, point);
    write_bytes(_path, outside({day_a}));
    start();
    // A first save of ours, so that the file carries our version.
    _book.set(DayKey(2026, 3, 2), Json::parse(R"([{"hora":"09","min":"00","desc":"b"}])"));
    QVERIFY(_file->save(_book, 5, 6).save_failure.isEmpty());
    const LoadOutcome ours = load_data_file(_path);
    // Another computer's versions made from that one: day c added, then day d.
    VersionVector version = VersionVector::from_json(ours.data.version);
    const QByteArray day_d = R"("2026-3-4":[{"hora":"12","min":"00","desc":"d"}])";
    version.advance("0ther");
    const QByteArray with_c = QByteArray::fromStdString(serialize_document(
        book_of("{\"appointments\":{" + day_a + "," + day_b + "," + day_c + "}}"), std::nullopt,
        version.to_json()));
    version.advance("0ther");
    const QByteArray with_c_d = QByteArray::fromStdString(serialize_document(
        book_of("{\"appointments\":{" + day_a + "," + day_b + "," + day_c + "," + day_d + "}}"),
        std::nullopt, version.to_json()));
    // Meanwhile ours removes day a.
    _book.remove(DayKey(2026, 3, 1));
    bool landed = false;
    const auto land = [&] {
        if (!landed) {
            landed = true;
            rename_over(_path, with_c_d);
        }
    };
    if (point == QStringLiteral("look")) {
        land();
    } else {
        // The save reads a first version, and the second lands at `point`.
        rename_over(_path, with_c);
        (point == QStringLiteral("merge") ? _file->after_read : _file->before_write) = land;
    }
    const auto outcome = _file->save(_book, 5, 6);
    QVERIFY(landed);
    QVERIFY(outcome.save_failure.isEmpty());
    QVERIFY(outcome.notices.isEmpty());
    const QByteArray all =
        days_of(book_of("{\"appointments\":{" + day_b + "," + day_c + "," + day_d + "}}"));
    QCOMPARE(days_of(load_data_file(_path).data.appointments), all);
    QCOMPARE(days_of(_book), all);
}

void TestSharedDataFile::writers_on_one_computer_take_turns() {
    write_bytes(_path, outside({day_a}));
    start();
    _book.set(DayKey(2026, 3, 2), Json::parse(R"([{"hora":"09","min":"00","desc":"b"}])"));
    // Another writer of this computer (an import) holds the lock while it
    // writes day c; our save waits for it rather than writing over it.
    QLockFile other(_file->local().lock_path());
    QVERIFY(other.tryLock(0));
    const QByteArray with_c = outside({day_a, day_c});
    const QString path = _path;
    std::thread writer([&other, path, with_c] {
        QThread::msleep(300);
        const QString temporary = path + QStringLiteral(".tmp-import");
        QFile file(temporary);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(with_c);
            file.close();
            QFile::remove(path);
            QFile::rename(temporary, path);
        }
        other.unlock();
    });
    const auto outcome = _file->save(_book, 5, 6);
    writer.join();
    QVERIFY(outcome.save_failure.isEmpty());
    const QByteArray all =
        days_of(book_of("{\"appointments\":{" + day_a + "," + day_c + "," + day_b + "}}"));
    QCOMPARE(days_of(load_data_file(_path).data.appointments), all);
    QCOMPARE(days_of(_book), all);
}

QTEST_GUILESS_MAIN(TestSharedDataFile)
#include "tst_shared_data_file.moc"
