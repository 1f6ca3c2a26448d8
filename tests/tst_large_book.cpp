/*
 * Generates one large document in memory, loads it once, and checks loading, the month view,
 * saving and reminders against it. The generated bytes and the loaded book are shared by the tests
 * and stay unchanged after the initial setup: a test that edits the book works on a copy. Before
 * each test or data row, the same bytes are written into a fresh temporary folder that becomes the
 * working directory, so the relative file name reaches that test's own file. Expected values come
 * partly from the generator and partly from literals, so the two check each other.
 */
#include "data_file.h"
#include "month_view.h"
#include "reminder_check.h"
#include "robustness/generated_book.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

#include <sys/resource.h>

// A book far beyond what one person types in (20,000 days, 100,000 entries) still
// loads, shows, saves and reminds correctly. Times and peak memory are printed for
// whoever watches them; nothing here asserts a limit.
class TestLargeBook final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void loads();
    void shows();
    void saves_byte_for_byte();
    void reminds_data();
    void reminds();

private:
    [[nodiscard]] static AppointmentBook load(const QString& path);

    static constexpr int days = 20000;
    static constexpr int per_day = 5;
    static constexpr int counter = 3;
    // The same pair goes into the generated document and into the save, which the byte comparison
    // relies on.
    static constexpr int x = 60;
    static constexpr int y = 80;

    QByteArray _document;
    AppointmentBook _book; // loaded once, for the tests that start from a loaded book
    std::unique_ptr<QTemporaryDir> _dir;
    // Working directory to return to before the temporary folder is deleted.
    QString _previous_dir;
};

namespace {

const QString data_file = QStringLiteral("tarvelin.json");

// ru_maxrss is a high-water mark of the whole process, in KiB on Linux. It never falls, so a later
// phase also shows the peak of earlier ones.
long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void report(const char* phase, const QElapsedTimer& timer) {
    qDebug("%s: %lld ms, peak RSS %ld KiB", phase, timer.elapsed(), peak_rss_kib());
}

} // namespace

// Runs once, before the first init(), so it needs a folder of its own and a full path. The folder
// goes away on return; the book stays in memory.
void TestLargeBook::initTestCase() {
    _document = QByteArray::fromStdString(generated::document(days, per_day, counter, x, y));
    qDebug("document: %lld bytes", qlonglong(_document.size()));
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    write_bytes(dir.filePath(data_file), _document);
    _book = load(dir.filePath(data_file));
    QCOMPARE(_book.size(), std::size_t(days));
}

void TestLargeBook::init() {
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _previous_dir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(_dir->path()));
    write_bytes(data_file, _document);
}

void TestLargeBook::cleanup() {
    // Leave the folder first, so that the process is not left in a deleted directory.
    QDir::setCurrent(_previous_dir);
    _dir.reset();
}

// QVERIFY and QCOMPARE contain a plain return and cannot be used in a function that returns a
// value. A failed load therefore gives a warning and an empty book, which the callers' comparisons
// then reject.
AppointmentBook TestLargeBook::load(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    LoadOutcome outcome = load_data_file(path);
    report("load", timer);
    if (outcome.status != LoadOutcome::Status::Loaded) {
        qWarning() << "not loaded:" << outcome.reason;
        return {};
    }
    // A member of a local is not moved implicitly; without std::move all the entries would be
    // copied.
    return std::move(outcome.data.appointments);
}

void TestLargeBook::loads() {
    const AppointmentBook book = load(data_file);
    QCOMPARE(book.size(), std::size_t(days));
    QCOMPARE(book.begin()->key.name(), std::string("2000-1-1"));
    // Days count from 0, so the last is day 19999: 19724 days lead up to 1 January 2054, and 275
    // more give 3 October.
    QCOMPARE(std::prev(book.end())->key.name(), std::string("2054-10-3"));

    // Every day in file order, each with its five entries.
    int d = 0;
    std::size_t entries = 0;
    // Gathered into one flag to make a single check after the loop instead of 20,000.
    bool in_order = true;
    for (const auto& day : book) {
        in_order = in_order && day.key == DayKey(generated::date(d++));
        entries += day.entries().size();
    }
    QVERIFY(in_order);
    QCOMPARE(entries, std::size_t(100000));

    // Spot checks, written out by hand.
    QCOMPARE(book.find(DayKey(2000, 1, 1))->at(0), Json::parse(R"({"hora": "08", "min": "00",
        "desc": "salvamento 3", "concluido": true, "avisado": false})"));
    QCOMPARE(book.find(DayKey(2033, 10, 19))->at(3), Json::parse(R"({"hora": "15", "min": "40",
        "desc": "Reunião nº 12345.3", "concluido": true, "avisado": false})"));
    QCOMPARE(book.find(DayKey(2027, 5, 18))->at(1), Json::parse(R"({"hora": "10", "min": "30",
        "desc": "Reunião nº 9999.1", "concluido": false, "avisado": true})"));
    QCOMPARE(book.find(DayKey(2054, 10, 3))->at(4), Json::parse(R"({"hora": "18", "min": "15",
        "desc": "salvamento 3", "concluido": false, "avisado": false})"));
    QVERIFY(book.find(DayKey(2054, 10, 4)) == nullptr);
    QVERIFY(book.find(DayKey(1999, 12, 31)) == nullptr);
}

void TestLargeBook::shows() {
    AppointmentBook book = _book;
    // Two days of March 2025 without entries: one with an empty list, one absent.
    book.set(DayKey(2025, 3, 10), Json::array());
    book.remove(DayKey(2025, 3, 11));

    QElapsedTimer timer;
    timer.start();
    // The date passed in lies outside March 2025, so it cannot coincide with a day compared below.
    MonthView view(2025, 3, std::chrono::year(2030) / 1 / 1, book);
    view.resize(270, 310);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    report("month view", timer);

    const QColor plain(0xFF, 0xF9, 0xC4);
    const QColor marked(0xFB, 0xC0, 0x2D);
    for (int day = 1; day <= 31; ++day) {
        auto* button = view.findChild<QPushButton*>(QStringLiteral("day_%1").arg(day));
        QVERIFY(button != nullptr);
        const bool has_entries = day != 10 && day != 11;
        QCOMPARE(button->font().bold(), has_entries);
        // Samples the button's colour near its top-left corner.
        QCOMPARE(button->grab().toImage().pixelColor(4, 4), has_entries ? marked : plain);
    }
    QVERIFY(view.findChild<QPushButton*>(QStringLiteral("day_32")) == nullptr);
}

void TestLargeBook::saves_byte_for_byte() {
    const AppointmentBook& book = _book;
    // init() has already written these very bytes; without the removal, a save that wrote nothing
    // would pass.
    QVERIFY(QFile::remove(data_file));

    QElapsedTimer timer;
    timer.start();
    // An empty string means that the save succeeded; otherwise it holds the reason.
    QCOMPARE(save_data_file(data_file, book, x, y), QString());
    report("save", timer);

    const QByteArray written = read_bytes(data_file);
    // Comparing sizes first prints both numbers on a mismatch, where the next check only says that
    // the bytes differ.
    QCOMPARE(written.size(), _document.size());
    QVERIFY(written == _document);
    QVERIFY(load(data_file) == book);
}

// The rows pin both ends of the window: an entry is due from 600 s ahead down to 0 s, inclusive.
// At 13:00 only 13:05 qualifies, 300 s ahead; 10:30 has passed and 15:40 is 9600 s away.
void TestLargeBook::reminds_data() {
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("second");
    QTest::addColumn<QStringList>("alerts");

    // 19 October 2033 is day 12345: 08:00, 10:30, 13:05, 15:40 (done), 18:15.
    QTest::newRow("13:00, the 13:05 entry")
        << 13 << 0 << 0 << QStringList{QStringLiteral("13:05 Reunião nº 12345.2")};
    QTest::newRow("07:50:00, 600 s before 08:00")
        << 7 << 50 << 0 << QStringList{QStringLiteral("08:00 Reunião nº 12345.0")};
    QTest::newRow("07:49:59, 601 s before 08:00") << 7 << 49 << 59 << QStringList{};
    QTest::newRow("15:35, the 15:40 entry is done") << 15 << 35 << 0 << QStringList{};
    QTest::newRow("18:15:00, the 18:15 entry at its minute")
        << 18 << 15 << 0 << QStringList{QStringLiteral("18:15 Reunião nº 12345.4")};
    QTest::newRow("18:15:01, the 18:15 entry has passed") << 18 << 15 << 1 << QStringList{};
}

void TestLargeBook::reminds() {
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(int, second);
    QFETCH(QStringList, alerts);

    // Each row starts from a fresh copy, since the check marks entries in the book it is given.
    AppointmentBook book = _book;
    const AppointmentBook& before = _book;

    QStringList shown;
    QElapsedTimer timer;
    timer.start();
    check_reminders(book, at(2033, 10, 19, hour, minute, second), [&shown](const DueReminder& due) {
        shown.append(due.hora + QLatin1Char(':') + due.min + QLatin1Char(' ') + due.desc);
    });
    report("reminder check", timer);
    QCOMPARE(shown, alerts);

    // The alerted entries now carry avisado = true; nothing else changed.
    AppointmentBook expected = before;
    for (std::size_t i = 0; i < 5; ++i) {
        Json& entry = expected.find(DayKey(2033, 10, 19))->at(i);
        const QString time = QString::fromStdString(entry["hora"].get<std::string>() + ':' +
                                                    entry["min"].get<std::string>());
        // The five times of the day differ, so the "hh:mm" prefix of an alert identifies one
        // entry.
        const bool alerted = std::any_of(alerts.begin(), alerts.end(),
                                         [&time](const QString& a) { return a.startsWith(time); });
        if (alerted) {
            entry["avisado"] = true;
        }
    }
    // Compares all the days, so a change to any other entry fails too; rows without alerts require
    // an untouched book.
    QVERIFY(book == expected);
}

QTEST_MAIN(TestLargeBook)
#include "tst_large_book.moc"
