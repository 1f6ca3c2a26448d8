/*
 * Runs the whole calendar against a fake clock and a fake alert sink, and checks which day is
 * marked, which month is shown, which alerts appear and whether the data file is touched. A test
 * sets the clock, calls `start_with` to write the JSON file and build the program on it, then
 * moves time with `check_at`, which runs one reminder check directly instead of waiting for the
 * timer. The clock has to be set before `start_with`, because construction already reads it, marks
 * today and runs a first check. Results are read back from the live widgets, the recorded warning
 * boxes, the signal spy and the file on disk.
 */
#include "tarvelin.h"

#include "click_label.h"
#include "day_window.h"
#include "month_view.h"
#include "test_support.h"

#include <QDate>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

// The day marked as today follows the clock while the calendar keeps running:
// every reminder check compares the date it reads with the marked one.
class TestToday final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void follows_the_clock_data();
    void follows_the_clock();
    void jump_forward_alerts_what_is_ahead_and_what_passed();
    void clock_set_back_alerts_nothing_again();
    void alert_open_across_midnight();
    void year_9999_bound_holds();
    void minimized_window_stays_minimized();
    void open_day_window_is_left_alone();

private:
    void start_with(const QByteArray& appointments);
    // Moves the clock and runs the check in the same call, so the result can be tested on return
    // without an event loop.
    void check_at(LocalTime when) {
        _clock.set(when);
        _tarvelin->verificar_alarmes();
    }
    [[nodiscard]] QString file() const { return _dir->filePath(QStringLiteral("tarvelin.json")); }
    // Bytes, inode and change time: a rewrite with the same bytes still shows.
    [[nodiscard]] QString file_state() const;
    [[nodiscard]] int marked_day() const;
    [[nodiscard]] QString month_label() const;
    // Month views shown afresh (updated in place) since the start or the last `clear`.
    [[nodiscard]] int rebuilds() const { return int(_rebuilt->count()); }
    // Texts of the warning boxes in the order they were raised, including those from the check
    // that construction runs.
    [[nodiscard]] QStringList alerts() const;

    std::unique_ptr<QTemporaryDir> _dir;
    // The clock and the alert sink are declared before `_tarvelin`, which is built on them;
    // members are destroyed in reverse order, so both outlive it.
    FakeClock _clock;
    FakeAlerts _alerts;
    QPointer<QWidget> _root;
    std::unique_ptr<Tarvelin> _tarvelin;
    std::unique_ptr<QSignalSpy> _rebuilt;
};

// Qt Test runs this before every test function and before each data row, so no row sees the files
// or alerts of another.
void TestToday::init() {
    _dir = std::make_unique<QTemporaryDir>();
    // `Tarvelin` is given no path, so the working directory is what makes it use the same
    // tarvelin.json that `file()` names.
    QVERIFY(QDir::setCurrent(_dir->path()));
    // Assigning a fresh object drops the recorded warnings and also the `on_box` handler that one
    // test installs.
    _alerts = FakeAlerts();
}

// Tears down in reverse order of building: the spy, then the program, then the root widget it was
// given. Deleting `_root` does nothing if the test stopped before `start_with`, since the pointer
// is then null.
void TestToday::cleanup() {
    _rebuilt.reset();
    _tarvelin.reset();
    delete _root;
    // Leaves the temporary directory before it is removed, so the process does not keep a deleted
    // directory as its current one.
    QDir::setCurrent(QDir::tempPath());
    _dir.reset();
}

// `appointments` is a raw JSON object pasted into the file, such as `{}` for an empty book. The
// file has to exist before the program is built, because construction loads it.
void TestToday::start_with(const QByteArray& appointments) {
    write_bytes(file(),
                "{\"appointments\": " + appointments + ", \"config\": {\"x\": 100, \"y\": 50}}");
    _root = new QWidget;
    _tarvelin = std::make_unique<Tarvelin>(_root, _clock, _alerts);
    // Carries out deletions queued with `deleteLater` during start-up, which would otherwise wait
    // for an event loop and leave old widgets for `findChildren` to find.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Attached after construction, so the views built at start-up are not counted and `rebuilds()`
    // begins at 0.
    _rebuilt = std::make_unique<QSignalSpy>(_tarvelin.get(), &Tarvelin::view_rebuilt);
}

// Two results are equal only if the file was neither replaced nor rewritten between them: a
// replacement shows in the inode, a write in place in the nanosecond change time.
QString TestToday::file_state() const {
    struct stat info {};
    if (::stat(QFile::encodeName(file()).constData(), &info) != 0) {
        return QStringLiteral("missing");
    }
    return QStringLiteral("%1 %2.%3 %4")
        .arg(info.st_ino)
        .arg(info.st_ctim.tv_sec)
        .arg(info.st_ctim.tv_nsec)
        .arg(QString::fromLatin1(read_bytes(file()).toHex()));
}

// The day whose button carries the today look in the current month view; 0
// when the displayed month does not hold today.
int TestToday::marked_day() const {
    // Needs at least one month view under the root, as `last()` may not be called on an empty
    // list.
    const auto view = _root->findChildren<MonthView*>();
    int found = 0;
    for (auto* button : view.last()->findChildren<QPushButton*>()) {
        if (button->property("is_today").toBool()) {
            // A second marked button gives -1, which no test expects, so a mark left behind on the
            // old day fails instead of hiding behind the right one.
            if (found != 0) {
                return -1;
            }
            found = button->text().toInt();
        }
    }
    return found;
}

QString TestToday::month_label() const {
    return _root->findChildren<MonthView*>()
        .last()
        ->findChild<QLabel*>(QStringLiteral("month_label"))
        ->text();
}

QStringList TestToday::alerts() const {
    QStringList texts;
    for (const auto& box : _alerts.warnings) {
        texts << box.text;
    }
    return texts;
}

// Each row gives a start time, the steps taken in the month header, the next clock reading and the
// expected view. The displayed month follows the clock only if it held the old today; otherwise it
// stays, and only the mark changes.
void TestToday::follows_the_clock_data() {
    QTest::addColumn<LocalTime>("start");
    // Steps of the month header before the clock moves: > when positive, < when negative.
    QTest::addColumn<int>("steps");
    QTest::addColumn<LocalTime>("then");
    QTest::addColumn<int>("shown_year");
    QTest::addColumn<int>("shown_month");
    // 0: the displayed month does not hold the new today.
    QTest::addColumn<int>("marked");
    QTest::addColumn<int>("rebuilds");

    // The last millisecond of the day still belongs to it, so no rebuild is expected; the next row
    // takes the first instant of the following day.
    QTest::newRow("same day, last second")
        << at(2026, 3, 10, 8, 0) << 0 << at(2026, 3, 10, 23, 59, 59, 999) << 2026 << 3 << 10 << 0;
    QTest::newRow("midnight") << at(2026, 3, 10, 23, 59, 30) << 0 << at(2026, 3, 11, 0, 0, 0)
                              << 2026 << 3 << 11 << 1;
    QTest::newRow("month end") << at(2026, 3, 31, 23, 59, 50) << 0 << at(2026, 4, 1, 0, 0, 5)
                               << 2026 << 4 << 1 << 1;
    QTest::newRow("year end") << at(2026, 12, 31, 23, 59, 45) << 0 << at(2027, 1, 1, 0, 0, 15)
                              << 2027 << 1 << 1 << 1;
    QTest::newRow("set back across midnight")
        << at(2026, 3, 11, 0, 0, 10) << 0 << at(2026, 3, 10, 23, 59, 50) << 2026 << 3 << 10 << 1;
    QTest::newRow("set back across the year")
        << at(2027, 1, 1, 0, 30) << 0 << at(2026, 12, 31, 23, 45) << 2026 << 12 << 31 << 1;
    QTest::newRow("jump of a week")
        << at(2026, 3, 10, 9, 0) << 0 << at(2026, 3, 17, 7, 0) << 2026 << 3 << 17 << 1;
    QTest::newRow("jump across two months")
        << at(2026, 3, 10, 9, 0) << 0 << at(2026, 5, 2, 7, 0) << 2026 << 5 << 2 << 1;
    QTest::newRow("into 29 February")
        << at(2028, 2, 28, 23, 59, 59) << 0 << at(2028, 2, 29, 0, 0, 0) << 2028 << 2 << 29 << 1;
    QTest::newRow("out of 29 February")
        << at(2028, 2, 29, 23, 59, 30) << 0 << at(2028, 3, 1, 0, 0, 0) << 2028 << 3 << 1 << 1;
    // 2100 is divisible by 100 but not by 400, so it is no leap year and 28 February is followed
    // by 1 March.
    QTest::newRow("no 29 February in 2100")
        << at(2100, 2, 28, 23, 59, 30) << 0 << at(2100, 3, 1, 0, 0, 0) << 2100 << 3 << 1 << 1;
    // The person stepped away: the displayed month stays, the mark still moves.
    QTest::newRow("stepped away, midnight")
        << at(2026, 3, 10, 23, 59, 30) << 2 << at(2026, 3, 11, 0, 0, 10) << 2026 << 5 << 0 << 1;
    // One step from March already shows April, so when the clock reaches 1 April the month stays
    // and day 1 gains the mark.
    QTest::newRow("stepped to the coming month, month end")
        << at(2026, 3, 31, 23, 59, 30) << 1 << at(2026, 4, 1, 0, 0, 10) << 2026 << 4 << 1 << 1;
    QTest::newRow("stepped back a month, month end")
        << at(2026, 3, 31, 23, 59, 30) << -1 << at(2026, 4, 1, 0, 0, 10) << 2026 << 2 << 0 << 1;
    // Twelve steps lead to March 2027. It has a day 11 too, but the mark depends on the year as
    // well, so 0 is expected.
    QTest::newRow("same month a year on, midnight")
        << at(2026, 3, 10, 23, 59, 30) << 12 << at(2026, 3, 11, 0, 0, 10) << 2027 << 3 << 0 << 1;
}

// Runs one row: start, step through the months, check once at the new time, then check again at
// the same time.
void TestToday::follows_the_clock() {
    QFETCH(LocalTime, start);
    QFETCH(int, steps);
    QFETCH(LocalTime, then);
    QFETCH(int, shown_year);
    QFETCH(int, shown_month);
    QFETCH(int, marked);
    QFETCH(int, rebuilds);

    _clock.set(start);
    // Every day of the book holds an entry that is done, so nothing is ever due.
    start_with(R"({"2026-3-10": [{"hora": "00", "min": "05", "desc": "x", "concluido": true}],
                   "2026-3-11": [{"hora": "00", "min": "05", "desc": "x", "concluido": true}],
                   "2026-4-1": [{"hora": "00", "min": "05", "desc": "x", "concluido": true}],
                   "2027-1-1": [{"hora": "00", "min": "05", "desc": "x", "concluido": true}]})");
    // Only one of the two loops runs: 2 steps call `next_month` twice, -1 calls `prev_month` once,
    // and 0 enters neither.
    for (int i = 0; i < steps; ++i) {
        _tarvelin->next_month();
    }
    for (int i = 0; i > steps; --i) {
        _tarvelin->prev_month();
    }
    // `this->` is needed because `QFETCH` declares a local `rebuilds` that hides the method. Each
    // step must rebuild exactly once.
    QCOMPARE(this->rebuilds(), std::abs(steps));
    // Stepping reuses the one view; a second would mean that old views pile up under the root.
    QCOMPARE(_root->findChildren<MonthView*>().size(), 1);
    // Forgets the rebuilds caused by stepping, so the row's expected count covers the check alone.
    _rebuilt->clear();
    const QString before = file_state();

    check_at(then);

    QCOMPARE(_tarvelin->current_year, shown_year);
    QCOMPARE(_tarvelin->current_month, shown_month);
    QVERIFY2(month_label().endsWith(QLatin1Char(' ') + QString::number(shown_year)),
             qPrintable(month_label()));
    QCOMPARE(marked_day(), marked);
    // The program's own idea of today must move even in rows where the displayed month has no mark
    // to show.
    const auto date = local_date(_tarvelin->today);
    const auto expected = local_date(then);
    QCOMPARE(int(date.year()), int(expected.year()));
    QCOMPARE(unsigned(date.month()), unsigned(expected.month()));
    QCOMPARE(unsigned(date.day()), unsigned(expected.day()));
    // One rebuild at most.
    QCOMPARE(this->rebuilds(), rebuilds);
    // A change of date is a matter of display only and must not write the file.
    QCOMPARE(file_state(), before);
    QVERIFY(_alerts.warnings.isEmpty());
    auto* timer = _root->findChild<QTimer*>(QStringLiteral("reminder_timer"));
    QVERIFY(timer->isActive());
    // The time left is in milliseconds: more than 29 s right after the check shows that the timer
    // was started anew by it.
    QVERIFY(timer->remainingTime() > 29000);

    // A second check on the same date rebuilds nothing.
    _rebuilt->clear();
    check_at(then);
    QCOMPARE(this->rebuilds(), 0);
}

void TestToday::jump_forward_alerts_what_is_ahead_and_what_passed() {
    // A suspend from Tuesday morning to Friday morning.
    _clock.set(at(2026, 3, 10, 9, 0));
    start_with(R"({"2026-3-11": [{"hora": "10", "min": "00", "desc": "quarta"}],
                   "2026-3-13": [{"hora": "09", "min": "55", "desc": "passou"},
                                 {"hora": "10", "min": "05", "desc": "logo"},
                                 {"hora": "10", "min": "30", "desc": "depois"}]})");
    // At 10:00 the entry of 10:05 is five minutes ahead and is announced, 09:55 is five minutes
    // past and comes as late, and 10:30 is still too far off. The entry of 11 March lies on an
    // earlier day and gets no alert.
    check_at(at(2026, 3, 13, 10, 0));
    QCOMPARE(marked_day(), 13);
    QCOMPARE(rebuilds(), 1);
    // What passed during the suspend is not lost: announced after, as late.
    QCOMPARE(alerts(), (QStringList{QStringLiteral("10:05 - logo"),
                                    QStringLiteral("09:55 - passou (atrasado)")}));
    // Compares every byte, so key order and indentation count too. Only the two announced entries
    // gain `avisado`; the others keep exactly their members.
    QCOMPARE(read_bytes(file()), QByteArray(R"({
    "appointments": {
        "2026-3-11": [
            {
                "hora": "10",
                "min": "00",
                "desc": "quarta"
            }
        ],
        "2026-3-13": [
            {
                "hora": "09",
                "min": "55",
                "desc": "passou",
                "avisado": true
            },
            {
                "hora": "10",
                "min": "05",
                "desc": "logo",
                "avisado": true
            },
            {
                "hora": "10",
                "min": "30",
                "desc": "depois"
            }
        ]
    },
    "config": {
        "x": 100,
        "y": 50
    })") + version_member(2) + "\n}");
}

void TestToday::clock_set_back_alerts_nothing_again() {
    _clock.set(at(2026, 3, 10, 23, 50));
    start_with(R"({"2026-3-10": [{"hora": "23", "min": "55", "desc": "antes"}],
                   "2026-3-11": [{"hora": "00", "min": "05", "desc": "depois"}]})");
    // No `check_at` has run yet: this alert comes from the check made during construction, at
    // 23:50.
    QCOMPARE(alerts(), QStringList{QStringLiteral("23:55 - antes")});
    check_at(at(2026, 3, 11, 0, 0, 30));
    QCOMPARE(marked_day(), 11);
    QCOMPARE(alerts(),
             (QStringList{QStringLiteral("23:55 - antes"), QStringLiteral("00:05 - depois")}));
    const QString written = file_state();

    // Set back by ten minutes, across midnight, then on again.
    check_at(at(2026, 3, 10, 23, 50, 30));
    QCOMPARE(marked_day(), 10);
    check_at(at(2026, 3, 11, 0, 1));
    QCOMPARE(marked_day(), 11);
    QCOMPARE(alerts().size(), 2);
    QCOMPARE(file_state(), written);
}

void TestToday::alert_open_across_midnight() {
    // The box of 23:55 stays open until two minutes past midnight.
    _clock.set(at(2026, 3, 10, 23, 50));
    // Called while the check is waiting on a box, so the clock passes midnight in the middle of a
    // check. It has to be installed before `start_with`, whose own check raises the 23:55 box.
    _alerts.on_box = [this](const FakeAlerts::Box& box) {
        if (box.text.startsWith(QStringLiteral("23:55"))) {
            _clock.set(at(2026, 3, 11, 0, 2));
            // Nothing is rebuilt while the check waits: the mark belongs to its reading.
            QCOMPARE(marked_day(), 10);
        }
    };
    start_with(R"({"2026-3-10": [{"hora": "23", "min": "55", "desc": "a"},
                                 {"hora": "23", "min": "59", "desc": "b"}],
                   "2026-3-11": [{"hora": "00", "min": "05", "desc": "c"}]})");
    // 23:59 is compared with the check's own 23:50 reading: still due.
    QCOMPARE(alerts(), (QStringList{QStringLiteral("23:55 - a"), QStringLiteral("23:59 - b")}));
    QCOMPARE(marked_day(), 10);
    QCOMPARE(rebuilds(), 0);

    // The next check, 30 s after the last box: the mark moves, and 00:05 is due.
    check_at(at(2026, 3, 11, 0, 2, 30));
    QCOMPARE(marked_day(), 11);
    QCOMPARE(alerts().last(), QStringLiteral("00:05 - c"));
    QCOMPARE(alerts().size(), 3);
}

// Year 9999 is the last the month header can show, while the clock may run beyond it.
void TestToday::year_9999_bound_holds() {
    _clock.set(at(9999, 12, 31, 23, 59, 50));
    start_with("{}");
    QCOMPARE(marked_day(), 31);
    const QString before = file_state();

    // A date the month header cannot reach: the mark goes, the month stays.
    check_at(at(10000, 1, 1, 0, 0, 20));
    QCOMPARE(_tarvelin->current_year, 9999);
    QCOMPARE(_tarvelin->current_month, 12);
    QCOMPARE(marked_day(), 0);
    // At December 9999 a step forward changes nothing, while a step back still works and leads to
    // November.
    _tarvelin->next_month();
    QCOMPARE(_tarvelin->current_year, 9999);
    QCOMPARE(_tarvelin->current_month, 12);
    _tarvelin->prev_month();
    QCOMPARE(_tarvelin->current_month, 11);

    // Back into 9999: the displayed month did not show the old today, so it stays.
    check_at(at(9999, 12, 31, 23, 59, 55));
    QCOMPARE(_tarvelin->current_month, 11);
    // Stepping to December draws it with the today of the last check, so day 31 has its mark
    // again.
    _tarvelin->next_month();
    QCOMPARE(marked_day(), 31);
    QCOMPARE(file_state(), before);
}

// A change of date redraws the month while the window is collapsed to 22 px; the redraw must
// neither bring back the full 310 px nor change the button's text.
void TestToday::minimized_window_stays_minimized() {
    _clock.set(at(2026, 3, 10, 23, 59, 50));
    start_with("{}");
    _tarvelin->toggle_minimize(_tarvelin->min_btn);
    QCOMPARE(_root->height(), 22);

    check_at(at(2026, 3, 11, 0, 0, 20));
    QCOMPARE(marked_day(), 11);
    QCOMPARE(_root->height(), 22);
    QVERIFY(_tarvelin->is_minimized);
    QCOMPARE(_tarvelin->min_btn->text(), QStringLiteral(" + "));

    _tarvelin->toggle_minimize(_tarvelin->min_btn);
    QCOMPARE(_root->height(), 310);
    QCOMPARE(_tarvelin->min_btn->text(), QStringLiteral(" — "));
}

// The month view turns from March to April while a day window for 31 March is open. The window
// must survive with its title and buttons as they were.
void TestToday::open_day_window_is_left_alone() {
    _clock.set(at(2026, 3, 31, 23, 59, 50));
    start_with(
        R"({"2026-3-31": [{"hora": "08", "min": "00", "desc": "feito", "concluido": true}]})");
    _tarvelin->open_day_window(31);
    // A guarded pointer becomes null when the window is destroyed, so the later checks can notice
    // a deletion.
    QPointer<DayWindow> win = _root->findChild<DayWindow*>();
    QVERIFY(win);
    const QString title = win->windowTitle();
    const int rows_before = win->findChildren<QPushButton*>().size();

    check_at(at(2026, 4, 1, 0, 0, 20));
    QCOMPARE(_tarvelin->current_month, 4);
    QCOMPARE(marked_day(), 1);
    // A window closed through `deleteLater` would still exist here, so queued deletions are
    // carried out before the pointer is tested.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(win);
    QVERIFY(win->isVisible());
    QCOMPARE(win->windowTitle(), title);
    QCOMPARE(win->findChildren<QPushButton*>().size(), rows_before);
    win->close();
}

// Supplies `main` with an application object. The .moc file is included below because the
// `Q_OBJECT` class is defined in this source file.
QTEST_MAIN(TestToday)
#include "tst_today.moc"
