// The running calendar writes its repeating appointments forward: once at
// start-up, after the first paint, and whenever the date turns, saving the
// file only when a series' window moved.

#include "tarvelin.h"

#include "month_view.h"
#include "series.h"
#include "test_support.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class TestSeriesWindow final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void start_up_moves_the_window();
    void a_new_month_moves_the_window();
    void a_file_without_series_is_left_alone();

private:
    void start_at(LocalTime when, const QByteArray& document);
    [[nodiscard]] QString file() const { return _dir->filePath(QStringLiteral("tarvelin.json")); }
    // True when the shown month marks `day` as holding entries.
    [[nodiscard]] bool marked(int day) const;

    std::unique_ptr<QTemporaryDir> _dir;
    FakeClock _clock;
    FakeAlerts _alerts;
    QPointer<QWidget> _root;
    std::unique_ptr<Tarvelin> _tarvelin;
};

namespace {

// A weekly series from Monday 2027-1-4, written through `through`, with its
// occurrences of January.
QByteArray weekly_series(const char* through) {
    QByteArray days;
    for (const char* day : {"4", "11", "18", "25"}) {
        if (!days.isEmpty()) {
            days += ", ";
        }
        days += QByteArray("\"2027-1-") + day +
                R"(": [{"hora": "09", "min": "00", "desc": "Reunião", "concluido": false,)"
                R"( "avisado": false, "uid": "s1", "inicio": "20270)" +
                QByteArray(day).rightJustified(2, '0').prepend("1") + R"(T090000Z"}])";
    }
    return "{\"appointments\": {" + days +
           R"(}, "config": {"x": 100, "y": 50}, "series": {"s1": {"regra": "FREQ=WEEKLY",)"
           R"( "primeiro": "2027-1-4", "desde": "2027-1-4", "ate": ")" +
           through + R"(", "modelo": {"hora": "09", "min": "00", "desc": "Reunião"}}}})";
}

} // namespace

void TestSeriesWindow::init() {
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(_dir->path()));
    _alerts = FakeAlerts();
}

void TestSeriesWindow::cleanup() {
    _tarvelin.reset();
    delete _root;
    QDir::setCurrent(QDir::tempPath());
    _dir.reset();
}

void TestSeriesWindow::start_at(LocalTime when, const QByteArray& document) {
    write_bytes(file(), document);
    _clock.set(when);
    _root = new QWidget;
    _tarvelin = std::make_unique<Tarvelin>(_root, _clock, _alerts);
    QVERIFY(!_tarvelin->start_failed());
}

bool TestSeriesWindow::marked(int day) const {
    for (auto* button : _root->findChildren<MonthView*>().last()->findChildren<QPushButton*>()) {
        if (button->property("day").toInt() == day) {
            return button->font().bold();
        }
    }
    return false;
}

void TestSeriesWindow::start_up_moves_the_window() {
    // Written on a January day, started again in February.
    const QByteArray before = weekly_series("2027-1-31");
    start_at(at(2027, 2, 10, 8, 0), before);
    // Not before the first paint: the constructor leaves the book as read.
    QVERIFY(!_tarvelin->appointments.has_appt(DayKey(2027, 2, 1)));
    QCOMPARE(read_bytes(file()), before);

    QTRY_VERIFY(_tarvelin->appointments.has_appt(DayKey(2027, 2, 1)));
    const auto all = occurrences(_tarvelin->appointments.book(), "s1");
    // The four of January, then every Monday from 2027-2-1 to 2029-2-26.
    QCOMPARE(all.size(), std::size_t(4 + 109));
    QCOMPARE(all.back().day, DayKey(2029, 2, 26));
    QVERIFY(marked(1) && marked(8) && !marked(2));
    // Saved at once, the window's end with it.
    const LoadOutcome saved = load_data_file(file());
    QVERIFY(saved.data.appointments == _tarvelin->appointments.book());
    QCOMPARE(find_series(saved.data.appointments, "s1")->written_through(), DayKey(2029, 2, 28));
    QVERIFY(_alerts.warnings.isEmpty());
}

void TestSeriesWindow::a_new_month_moves_the_window() {
    start_at(at(2027, 1, 20, 8, 0), weekly_series("2029-1-31"));
    // Occurrences are missing from February on, but the window is the
    // current one: nothing is written.
    QTest::qWait(50);
    QVERIFY(!_tarvelin->appointments.has_appt(DayKey(2027, 2, 1)));
    const QByteArray unchanged = read_bytes(file());
    QCOMPARE(unchanged, weekly_series("2029-1-31"));
    // A close would write nothing either: the series table is as read.
    QVERIFY(!_tarvelin->data_file()->unsaved(_tarvelin->appointments.book()));

    // The next day of the same month: nothing due.
    _clock.set(at(2027, 1, 21, 8, 0));
    _tarvelin->verificar_alarmes();
    QCOMPARE(read_bytes(file()), unchanged);

    // The first of February moves it a month: only the days after its old
    // end come, the ones inside it stay as the file has them.
    _clock.set(at(2027, 2, 1, 0, 1));
    _tarvelin->verificar_alarmes();
    QVERIFY(!_tarvelin->appointments.has_appt(DayKey(2027, 2, 1)));
    QVERIFY(_tarvelin->appointments.has_appt(DayKey(2029, 2, 5)));
    QCOMPARE(occurrences(_tarvelin->appointments.book(), "s1").size(), std::size_t(4 + 4));
    const LoadOutcome saved = load_data_file(file());
    QCOMPARE(find_series(saved.data.appointments, "s1")->written_through(), DayKey(2029, 2, 28));
    QVERIFY(saved.data.appointments.has_appt(DayKey(2029, 2, 26)));
    QVERIFY(!_tarvelin->data_file()->unsaved(_tarvelin->appointments.book()));
}

void TestSeriesWindow::a_file_without_series_is_left_alone() {
    const QByteArray document =
        R"({"appointments": {"2027-1-4": [{"hora": "09", "min": "00", "desc": "x"}]},)"
        R"( "config": {"x": 100, "y": 50}})";
    start_at(at(2027, 1, 20, 8, 0), document);
    QTest::qWait(50);
    _clock.set(at(2027, 2, 1, 0, 1));
    _tarvelin->verificar_alarmes();
    QTest::qWait(50);
    QCOMPARE(read_bytes(file()), document);
}

QTEST_MAIN(TestSeriesWindow)
#include "tst_series_window.moc"
