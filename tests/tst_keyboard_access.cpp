// The calendar with the keyboard alone and as a screen reader sees it, in the
// offscreen platform: where the focus goes, what the keys do, and the names,
// roles and states of the controls. The same paths through the real program
// are run under Xvfb (x11/test_keyboard.sh) and over AT-SPI (x11/test_atspi.sh).

#include "tarvelin.h"

#include "day_window.h"
#include "test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFocusFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

// Each test builds a whole Tarvelin on a fresh widget with start(), drives it with key() or mouse
// clicks and reads back the focus by object name, the month label and the data file. The clock and
// the alerts are fakes, and the program's file lies in a temporary directory, so a test depends
// neither on the real date nor on an earlier test.
class TestKeyboardAccess final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init() before and cleanup() after each test function, and again for each data
    // row, also when the test failed.
    void init();
    void cleanup();

    void start_focuses_today();
    void grid_keys_data();
    void grid_keys();
    void arrow_keeps_focus_after_a_step();
    void enter_opens_day_and_escape_closes_it();
    void enter_in_description_adds();
    void add_click_leaves_focus_in_the_entry();
    void delete_moves_focus_to_a_status_button_data();
    void delete_moves_focus_to_a_status_button();
    void minimized_only_restores();
    void back_to_today_data();
    void back_to_today();
    void focus_ring_follows_the_keyboard();
    void focus_calendar_brings_focus_back();
    void accessible_month_view();
    void accessible_day_window();

private:
    void start(const QByteArray& content = {});
    // The key goes to the widget that has the focus at that moment, as a real key would, so a test
    // also fails when the focus was lost. The QVERIFY returns from this helper alone: the failure
    // is recorded, but the calling test runs on. It takes an int so that rows and loops can hold
    // plain key codes.
    void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        QVERIFY(target != nullptr);
        QTest::keyClick(target, Qt::Key(k), modifiers);
        settle();
    }
    // Lets the views replaced by a rebuild go.
    static void settle() {
        // The order matters: the events run first and may call deleteLater(), and the second call
        // then carries out those deletions. processEvents() alone can leave deferred deletions
        // waiting, and lookups by name could then find a widget that was already replaced.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // An empty name means that no widget has the focus, or that the one that has it was given no
    // name.
    [[nodiscard]] QString focused() const {
        QWidget* holder = QApplication::focusWidget();
        return holder != nullptr ? holder->objectName() : QString();
    }
    // Needs start() first, as the label is used without a null check.
    [[nodiscard]] QString month() const {
        return _root->findChild<QLabel*>(QStringLiteral("month_label"))->text();
    }
    // Null while no day window is open, which the tests use to check that keys open nothing.
    [[nodiscard]] DayWindow* day_window() const { return _root->findChild<DayWindow*>(); }
    // An absolute path to the data file. The tests that expect no saving check that this file does
    // not exist.
    [[nodiscard]] QString file() const { return _dir->filePath(QStringLiteral("tarvelin.json")); }

    std::unique_ptr<QTemporaryDir> _dir;
    FakeClock _clock;
    FakeAlerts _alerts;
    // A QPointer does not own the widget, so cleanup() deletes it. It turns null if the widget
    // goes away first, and deleting null does nothing.
    QPointer<QWidget> _root;
    std::unique_ptr<Tarvelin> _tarvelin;
};

void TestKeyboardAccess::init() {
    _dir = std::make_unique<QTemporaryDir>();
    // Must come before the program is built, so that a relative file name leads into the temporary
    // directory.
    QVERIFY(QDir::setCurrent(_dir->path()));
    // Today is Tuesday, 10 March 2026 for all tests here, which is why "day_10" and "Março 2026"
    // appear throughout as the starting point.
    _clock.set(at(2026, 3, 10, 8, 0));
    // The fake is a member shared by the tests, so whatever it recorded in the last one is
    // dropped.
    _alerts = FakeAlerts();
}

void TestKeyboardAccess::cleanup() {
    // The program goes before the widget it was built on. The working directory is then moved out
    // of the temporary one before that is removed. All steps also work when start() was not
    // reached, since the pointers are null then.
    _tarvelin.reset();
    delete _root;
    QDir::setCurrent(QDir::tempPath());
    _dir.reset();
}

void TestKeyboardAccess::start(const QByteArray& content) {
    // Content has to be on disk before the constructor below runs, so that the program can find it
    // at startup. With no content no file is made, so a file found later was written by the
    // program.
    if (!content.isEmpty()) {
        write_bytes(file(), content);
    }
    _root = new QWidget;
    _tarvelin = std::make_unique<Tarvelin>(_root, _clock, _alerts);
    // QApplication::focusWidget() is null unless one of the program's windows is active, so key()
    // and focused() depend on this wait.
    _root->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(_root));
}

void TestKeyboardAccess::start_focuses_today() {
    start();
    QCOMPARE(focused(), QStringLiteral("day_10"));
}

void TestKeyboardAccess::grid_keys_data() {
    // The keys are pressed in order from today's button; month and day are where the focus must
    // end up. Day buttons are named after the day of the month.
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("month");
    QTest::addColumn<QString>("day");

    // From the 10th of March 2026, a Tuesday.
    QTest::newRow("right") << QList<int>{Qt::Key_Right} << "Março 2026"
                           << "day_11";
    QTest::newRow("left") << QList<int>{Qt::Key_Left} << "Março 2026"
                          << "day_9";
    QTest::newRow("down a week") << QList<int>{Qt::Key_Down} << "Março 2026"
                                 << "day_17";
    QTest::newRow("up a week") << QList<int>{Qt::Key_Up} << "Março 2026"
                               << "day_3";
    QTest::newRow("home") << QList<int>{Qt::Key_Home} << "Março 2026"
                          << "day_1";
    QTest::newRow("end") << QList<int>{Qt::Key_End} << "Março 2026"
                         << "day_31";
    // Two weeks back from the 10th: the first step gives the 3rd, the second passes the 1st by
    // four days beyond the end of February, and 28 - 4 is 24.
    QTest::newRow("up past the 1st into February")
        << QList<int>{Qt::Key_Up, Qt::Key_Up} << "Fevereiro 2026"
        << "day_24";
    QTest::newRow("right past the 31st into April")
        << QList<int>{Qt::Key_End, Qt::Key_Right} << "Abril 2026"
        << "day_1";
    QTest::newRow("left past the 1st into February")
        << QList<int>{Qt::Key_Home, Qt::Key_Left} << "Fevereiro 2026"
        << "day_28";
    QTest::newRow("page down keeps the day") << QList<int>{Qt::Key_PageDown} << "Abril 2026"
                                             << "day_10";
    QTest::newRow("page up keeps the day") << QList<int>{Qt::Key_PageUp} << "Fevereiro 2026"
                                           << "day_10";
    // April has no 31st, so the day is cut to the month's last one.
    QTest::newRow("page down from the 31st: April's last day")
        << QList<int>{Qt::Key_End, Qt::Key_PageDown} << "Abril 2026"
        << "day_30";
    // The day cut to 30 in April is not remembered as 31, so going back to March lands on the
    // 30th.
    QTest::newRow("there and back: the 30th stays")
        << QList<int>{Qt::Key_End, Qt::Key_PageDown, Qt::Key_PageUp} << "Março 2026"
        << "day_30";
    // Round brackets make a list of twelve equal keys; braces would make a list of two numbers.
    QTest::newRow("twelve pages: a year on") << QList<int>(12, Qt::Key_PageDown) << "Março 2027"
                                             << "day_10";
}

void TestKeyboardAccess::grid_keys() {
    QFETCH(QList<int>, keys);
    QFETCH(QString, month);
    QFETCH(QString, day);
    start();
    // Each press goes to the button that the previous press moved the focus to, so a sequence also
    // checks the steps between.
    for (int k : keys) {
        key(k);
    }
    // The fetched month hides the method of the same name, hence this->.
    QCOMPARE(this->month(), month);
    QCOMPARE(focused(), day);
    // Moving about in the grid opens no day and saves nothing.
    QVERIFY(day_window() == nullptr);
    QVERIFY(!QFileInfo::exists(file()));
}

void TestKeyboardAccess::arrow_keeps_focus_after_a_step() {
    start();
    QPushButton* next = _root->findChild<QPushButton*>(QStringLiteral("next_button"));
    next->setFocus(Qt::TabFocusReason);
    // Space and Return both work the arrow. The focus stays on it after each step, so a user can
    // press again without going back to it.
    key(Qt::Key_Space);
    QCOMPARE(month(), QStringLiteral("Abril 2026"));
    QCOMPARE(focused(), QStringLiteral("next_button"));
    QCOMPARE(QApplication::focusWidget(), next); // the same button, the view updated in place
    key(Qt::Key_Return);
    QCOMPARE(month(), QStringLiteral("Maio 2026"));
    QCOMPARE(focused(), QStringLiteral("next_button"));

    // The arrow carries the month shown, for a screen reader.
    QCOMPARE(QApplication::focusWidget()->accessibleDescription(), QStringLiteral("Maio 2026"));

    // A click on an arrow steps the month and leaves the focus on the day that
    // had it, as the title strip's controls do.
    _root->findChild<QPushButton*>(QStringLiteral("day_10"))->setFocus(Qt::TabFocusReason);
    // The month goes from May back to April, while the focus stays on the 10th.
    QTest::mouseClick(_root->findChild<QPushButton*>(QStringLiteral("prev_button")),
                      Qt::LeftButton);
    settle();
    QCOMPARE(month(), QStringLiteral("Abril 2026"));
    QCOMPARE(focused(), QStringLiteral("day_10"));
    // The grid keys continue from the focused day in the month now shown: the 11th of April, not
    // of May.
    key(Qt::Key_Right);
    QCOMPARE(focused(), QStringLiteral("day_11"));
    QCOMPARE(month(), QStringLiteral("Abril 2026"));
}

void TestKeyboardAccess::enter_opens_day_and_escape_closes_it() {
    for (int open : {int(Qt::Key_Return), int(Qt::Key_Space), int(Qt::Key_Enter)}) {
        start();
        key(Qt::Key_Right);
        key(open);
        // The QPointer turns null when the window is deleted, which is how the test sees that it
        // closed.
        QPointer<DayWindow> window = day_window();
        QVERIFY(window != nullptr);
        // The window is for the day the arrow key moved to, the 11th, and not for today.
        QCOMPARE(window->windowTitle(), QStringLiteral("Agenda 11/3/2026"));
        QVERIFY(QTest::qWaitForWindowActive(window));
        QCOMPARE(focused(), QStringLiteral("description_entry"));
        // Text is typed so that there is something to lose: Escape must drop it without saving.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Dentista"));
        // Escape from the entry, from a list and from the add button alike.
        const char* from[] = {"description_entry", "hour_selector", "add_button"};
        window->findChild<QWidget*>(QString::fromLatin1(from[open % 3]))->setFocus();
        key(Qt::Key_Escape);
        QTRY_VERIFY(window == nullptr);
        QVERIFY2(!QFileInfo::exists(file()), "closing with Escape wrote the data file");
        // The window manager gives the calendar back its activation.
        _root->activateWindow();
        // The focus must return to the day that was opened, and not to today. The check is
        // repeated for a while because activation arrives later.
        QTRY_COMPARE(focused(), QStringLiteral("day_11"));
        // Gives the next opening key a fresh program and directory. After the last pass a new
        // fixture is left over, which Qt Test's own cleanup() call takes down.
        cleanup();
        init();
    }
}

// Adds an entry without the mouse. It walks backwards from the description to set the minute and
// the hour, then forwards again to type and confirm.
void TestKeyboardAccess::enter_in_description_adds() {
    start();
    key(Qt::Key_Return);
    QPointer<DayWindow> window = day_window();
    QVERIFY(QTest::qWaitForWindowActive(window));
    // Hour 10 with the keyboard: Tab back over "Repete" (its end date waits
    // for a rule), the end's hour list (its minute waits for an hour) and
    // "Dia todo" to the minute list, then to the hour list.
    key(Qt::Key_Backtab);
    QCOMPARE(focused(), QStringLiteral("repeat_selector"));
    key(Qt::Key_Backtab);
    QCOMPARE(focused(), QStringLiteral("end_hour_selector"));
    key(Qt::Key_Backtab);
    QCOMPARE(focused(), QStringLiteral("all_day_check"));
    key(Qt::Key_Backtab);
    QCOMPARE(focused(), QStringLiteral("minute_selector"));
    // One step down in the minute list goes from 00 to 05.
    key(Qt::Key_Down);
    key(Qt::Key_Backtab);
    QCOMPARE(focused(), QStringLiteral("hour_selector"));
    // One step down in the hour list goes from 09 to 10.
    key(Qt::Key_Down);
    // Five stops forward: minute, all day, end hour, repeat and then the description.
    for (int i = 0; i < 5; ++i) {
        key(Qt::Key_Tab);
    }
    QCOMPARE(focused(), QStringLiteral("description_entry"));
    // The spaces around the word must be gone from the saved text.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("  Dentista "));
    key(Qt::Key_Return);
    QTRY_VERIFY(window == nullptr);
    settle();
    _root->activateWindow();
    // The text is compared with its exact spacing, so a change in the file's indentation or field
    // order fails here too. The braces close right after "avisado": an entry with no end and no
    // repeat gets no extra fields. The date key has no leading zeros.
    QCOMPARE(read_bytes(file()).contains(R"("2026-3-10": [
            {
                "hora": "10",
                "min": "05",
                "desc": "Dentista",
                "concluido": false,
                "avisado": false
            }
        ])"),
             true);
    QTRY_COMPARE(focused(), QStringLiteral("day_10"));
    // The month view behind the window must have taken in the new entry, not just the file.
    QVERIFY(
        _root->findChild<QPushButton*>(QStringLiteral("day_10"))->property("has_appt").toBool());
}

void TestKeyboardAccess::add_click_leaves_focus_in_the_entry() {
    start();
    key(Qt::Key_Return);
    QPointer<DayWindow> window = day_window();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QCOMPARE(focused(), QStringLiteral("description_entry"));
    // A click on this button works without taking the focus, while Tab can still reach it, as the
    // end of the test shows.
    auto* add = window->findChild<QPushButton*>(QStringLiteral("add_button"));
    // Nothing to add yet: the window stays, and the typing goes on in the entry.
    QTest::mouseClick(add, Qt::LeftButton);
    settle();
    // With an empty description a click adds nothing and must not close the window.
    QVERIFY(window != nullptr);
    QCOMPARE(focused(), QStringLiteral("description_entry"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Dentista"));
    QTest::mouseClick(add, Qt::LeftButton);
    // With text in the entry the same click adds the appointment and closes the window.
    QTRY_VERIFY(window == nullptr);
    QVERIFY(read_bytes(file()).contains(R"("desc": "Dentista")"));
    // Still reached from the keyboard.
    key(Qt::Key_Return);
    window = day_window();
    QVERIFY(QTest::qWaitForWindowActive(window));
    key(Qt::Key_Tab);
    QCOMPARE(focused(), QStringLiteral("add_button"));
}

// Deleted is the row's index before the deletion. The rows after it move up by one, so the same
// index then names the next row.
void TestKeyboardAccess::delete_moves_focus_to_a_status_button_data() {
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<QString>("focus");

    QTest::newRow("first of three: the next row") << 3 << 0 << "status_button_0";
    QTest::newRow("middle of three: the next row") << 3 << 1 << "status_button_1";
    // Row 2 no longer exists, so the focus goes to index 1, the last of the two that are left.
    QTest::newRow("last of three: the new last row") << 3 << 2 << "status_button_1";
    QTest::newRow("the only one: the description") << 1 << 0 << "description_entry";
}

void TestKeyboardAccess::delete_moves_focus_to_a_status_button() {
    QFETCH(int, entries);
    QFETCH(int, deleted);
    QFETCH(QString, focus);
    // Builds the day's list as JSON, with hours 01, 02, 03 and texts e0, e1, e2. The literal zero
    // before the digit limits this to nine entries. The fields for done and alerted are left out,
    // so the program has to cope without them.
    QByteArray list;
    for (int i = 0; i < entries; ++i) {
        list += (i > 0 ? "," : "") + QByteArray(R"({"hora": "0)") + QByteArray::number(i + 1) +
                R"(", "min": "00", "desc": "e)" + QByteArray::number(i) + R"("})";
    }
    start(R"({"appointments": {"2026-3-10": [)" + list + "]}}");
    key(Qt::Key_Return);
    QPointer<DayWindow> window = day_window();
    QVERIFY(QTest::qWaitForWindowActive(window));
    // The button is focused directly and then pressed with the keyboard, since the point is where
    // the focus goes once this very button is gone.
    window->findChild<QWidget*>(QStringLiteral("delete_button_%1").arg(deleted))->setFocus();
    key(Qt::Key_Space);
    QCOMPARE(focused(), focus);
    // Never another delete button: a second key press deletes nothing more.
    const int left = entries - 1;
    // One delete button per remaining row. key() has already let the replaced widgets go, so old
    // rows are not counted.
    QCOMPARE(
        window->findChildren<QPushButton*>(QRegularExpression(QStringLiteral("^delete_"))).size(),
        left);
}

// Minimized, the window is a strip with one working control. The test checks that this control can
// be used with the keyboard, that the rest is out of reach and that restoring brings all of it
// back.
void TestKeyboardAccess::minimized_only_restores() {
    start();
    auto* min_btn = _root->findChild<QLabel*>(QStringLiteral("min_btn"));
    QCOMPARE(min_btn->accessibleName(), QStringLiteral("Minimizar"));
    // Shift+Tab from the first day reaches the arrows, then the title strip.
    min_btn->setFocus(Qt::TabFocusReason);
    // The control is a QLabel, which has no key handling of its own, so Return working here is the
    // program's doing.
    key(Qt::Key_Return);
    QVERIFY(_tarvelin->is_minimized);
    // Minimizing takes the height from 310 down to 22 pixels.
    QCOMPARE(_root->height(), 22);
    // The full width stays, shrunk and restored.
    QCOMPARE(_root->width(), Tarvelin::start_width);
    QCOMPARE(focused(), QStringLiteral("min_btn"));
    QCOMPARE(min_btn->text(), QStringLiteral(" + "));
    QCOMPARE(min_btn->accessibleName(), QStringLiteral("Restaurar"));
    // Nothing else takes the focus, and no other key does anything.
    for (int k : {int(Qt::Key_Tab), int(Qt::Key_Backtab), int(Qt::Key_Right), int(Qt::Key_PageDown),
                  int(Qt::Key_End), int(Qt::Key_Escape), int(Qt::Key_A), int(Qt::Key_T),
                  int(Qt::Key_Home)}) {
        key(k);
        QCOMPARE(focused(), QStringLiteral("min_btn"));
        QVERIFY(_tarvelin->is_minimized);
    }
    // The grid keys and the key for today had no hidden effect while the grid was out of sight.
    QCOMPARE(month(), QStringLiteral("Março 2026"));
    // The keys above try the Tab route only. This goes through all the child widgets, so one that
    // could still take the focus by a click or from code is found as well, and is named in the
    // message.
    for (auto* control : _root->findChildren<QWidget*>()) {
        if (control != min_btn && control->focusPolicy() != Qt::NoFocus) {
            QFAIL(qPrintable(control->objectName() + QStringLiteral(" can take the focus")));
        }
    }
    QVERIFY(day_window() == nullptr);
    QVERIFY(!QFileInfo::exists(file()));
    key(Qt::Key_Space);
    QVERIFY(!_tarvelin->is_minimized);
    QCOMPARE(_root->height(), 310);
    QCOMPARE(_root->width(), Tarvelin::start_width);
    QCOMPARE(min_btn->accessibleName(), QStringLiteral("Minimizar"));
    // The controls can take the focus again, in the order minimize, close, previous month.
    key(Qt::Key_Tab);
    QCOMPARE(focused(), QStringLiteral("close_control"));
    key(Qt::Key_Tab);
    QCOMPARE(focused(), QStringLiteral("prev_button"));
}

// The far month is August 2014. Each row puts the focus somewhere in it and then asks for today
// with a key or a click.
void TestKeyboardAccess::back_to_today_data() {
    QTest::addColumn<QString>("focus"); // where the focus is in the far month
    QTest::addColumn<int>("pressed");   // the key, or 0 for a click on the title
    QTest::addColumn<QString>("month"); // the month shown after it

    QTest::newRow("T on a day") << "day_5" << int(Qt::Key_T) << "Março 2026";
    QTest::newRow("Home on the arrow") << "next_button" << int(Qt::Key_Home) << "Março 2026";
    QTest::newRow("Home on the close control")
        << "close_control" << int(Qt::Key_Home) << "Março 2026";
    QTest::newRow("click on the title") << "day_20" << 0 << "Março 2026";
    // Home on a day keeps its meaning: the month's first day.
    QTest::newRow("Home on a day") << "day_20" << int(Qt::Key_Home) << "Agosto 2014";
}

void TestKeyboardAccess::back_to_today() {
    QFETCH(QString, focus);
    QFETCH(int, pressed);
    QFETCH(QString, month);

    start();
    _tarvelin->show_month(2014, 8);
    // Widgets replaced by the month change must be gone before the next lookup, or it could return
    // one about to be deleted.
    settle();
    QCOMPARE(this->month(), QStringLiteral("Agosto 2014"));
    auto* holder = _root->findChild<QWidget*>(focus);
    QVERIFY(holder != nullptr);
    holder->setFocus(Qt::TabFocusReason);
    // A row with 0 has no key and clicks the middle of the title instead.
    if (pressed != 0) {
        key(pressed);
    } else {
        auto* title = _root->findChild<QLabel*>(QStringLiteral("month_label"));
        QTest::mouseClick(title, Qt::LeftButton, Qt::NoModifier, title->rect().center());
        settle();
    }
    QCOMPARE(this->month(), month);
    // The expected focus follows from the month: today's button when the view went back to March
    // 2026, otherwise the first day, for the Home key pressed on a day.
    QCOMPARE(focused(), month == QStringLiteral("Março 2026") ? QStringLiteral("day_10")
                                                              : QStringLiteral("day_1"));
}

// Compares two pictures of the window with the focus on the same button, one in the mouse look and
// one in the keyboard look. Any difference must therefore come from the ring.
void TestKeyboardAccess::focus_ring_follows_the_keyboard() {
    start();
    auto* today = _root->findChild<QPushButton*>(QStringLiteral("day_10"));
    auto* label = _root->findChild<QLabel*>(QStringLiteral("month_label"));
    // The ring is shared by the whole program: start from the mouse look.
    QTest::mouseClick(label, Qt::LeftButton);
    // Taken after the click, so it shows the mouse look even if an earlier test left the ring on.
    const QImage before = _root->grab().toImage();
    // Focus alone shows nothing: a calendar used with the mouse looks as always.
    const auto ring_of = [](QWidget* w) {
        // A hidden frame counts as no ring, as the frame may exist without being shown.
        auto* ring = w->findChild<QFocusFrame*>(QString(), Qt::FindDirectChildrenOnly);
        return ring != nullptr && ring->isVisible() ? ring : nullptr;
    };
    QVERIFY(ring_of(today) == nullptr);
    // Right and then Left ends on the button it started from, but the use of keys switches the
    // ring on.
    key(Qt::Key_Right);
    key(Qt::Key_Left);
    QCOMPARE(focused(), QStringLiteral("day_10"));
    QVERIFY(ring_of(today) != nullptr);
    // A red ring two pixels wide just inside the button's edge, around the
    // black frame of today; nothing else of the window changes.
    const QImage after = _root->grab().toImage();
    // The button's place is given in the window's coordinates, which are those of the grabbed
    // picture.
    const QRect button(today->mapTo(_root, QPoint(0, 0)), today->size());
    // The button's area without the same area drawn in by two pixels on each side leaves a frame
    // two pixels wide.
    const QRegion ring = QRegion(button) - QRegion(button.adjusted(2, 2, -2, -2));
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            // Inside the frame each pixel must be pure red. Outside it each one must equal the
            // earlier picture, and the first that differs ends the test with its place and both
            // colours.
            if (ring.contains(QPoint(x, y))) {
                QCOMPARE(after.pixelColor(x, y), QColor(Qt::red));
            } else if (after.pixel(x, y) != before.pixel(x, y)) {
                QFAIL(qPrintable(
                    QStringLiteral("pixel %1,%2 changed outside the ring %3: %4 -> %5")
                        .arg(x)
                        .arg(y)
                        .arg(QStringLiteral("%1,%2 %3x%4")
                                 .arg(button.x())
                                 .arg(button.y())
                                 .arg(button.width())
                                 .arg(button.height()))
                        .arg(QColor(before.pixel(x, y)).name(), QColor(after.pixel(x, y)).name())));
            }
        }
    }
    // A mouse press puts the mouse look back.
    QTest::mouseClick(label, Qt::LeftButton);
    QVERIFY(ring_of(today) == nullptr);
    // The whole picture is compared, so no trace of the ring may stay behind.
    QCOMPARE(_root->grab().toImage(), before);
}

void TestKeyboardAccess::focus_calendar_brings_focus_back() {
    start();
    // Moves the focus to the 1st, so that the check below can tell today's button from the one
    // that had the focus last.
    key(Qt::Key_Home);
    // A second window without a parent takes the activation away. Nothing owns it, so the test
    // deletes it at the end.
    auto* other = new QWidget;
    other->show();
    other->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(other));
    // Has to make the calendar the active window again and also put the focus on today.
    _tarvelin->focus_calendar();
    QVERIFY(QTest::qWaitForWindowActive(_root));
    QCOMPARE(focused(), QStringLiteral("day_10"));
    delete other;
}

void TestKeyboardAccess::accessible_month_view() {
    start(R"({"appointments": {"2026-3-10": [{"hora": "09", "min": "00", "desc": "a"}],
                               "2026-3-12": [{"hora": "09", "min": "00", "desc": "b"}]}})");
    // Looks the widget up anew on each call, so the answer reflects the present state. The
    // interfaces belong to Qt's accessibility code and are not deleted here.
    const auto iface = [this](const char* name) {
        return QAccessible::queryAccessibleInterface(
            _root->findChild<QWidget*>(QString::fromLatin1(name)));
    };
    QCOMPARE(QAccessible::queryAccessibleInterface(_root)->role(), QAccessible::Window);
    // Both controls are labels on the screen, yet must present themselves as buttons that can be
    // pressed.
    for (const char* name : {"close_control", "min_btn"}) {
        QAccessibleInterface* control = iface(name);
        QCOMPARE(control->role(), QAccessible::Button);
        QVERIFY(control->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));
    }
    QCOMPARE(iface("close_control")->text(QAccessible::Name), QStringLiteral("Fechar"));
    QCOMPARE(iface("min_btn")->text(QAccessible::Name), QStringLiteral("Minimizar"));
    // Presses the control the way a screen reader would, with no key or mouse event from the test.
    // The name then tells what the next press will do.
    iface("min_btn")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(_tarvelin->is_minimized);
    QCOMPARE(iface("min_btn")->text(QAccessible::Name), QStringLiteral("Restaurar"));
    iface("min_btn")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(!_tarvelin->is_minimized);

    // The focused day tells its appointments too; the others only that they have some.
    QCOMPARE(iface("day_10")->text(QAccessible::Description),
             QStringLiteral("hoje, com compromissos: 09:00 a"));
    // The 12th has an appointment too, but its time and text are not read out. The 11th has none
    // and gives an empty description.
    QCOMPARE(iface("day_12")->text(QAccessible::Description), QStringLiteral("com compromissos"));
    QCOMPARE(iface("day_11")->text(QAccessible::Description), QString());
    QCOMPARE(iface("weekday_3")->text(QAccessible::Name), QStringLiteral("Quarta-feira"));
    QCOMPARE(iface("next_button")->text(QAccessible::Description), QStringLiteral("Março 2026"));
    // The ring is no child of the button for a screen reader.
    key(Qt::Key_Right);
    // The two key presses put the ring on the 10th, so the count below is taken while it is
    // showing.
    key(Qt::Key_Left);
    QCOMPARE(iface("day_10")->childCount(), 0);
}

void TestKeyboardAccess::accessible_day_window() {
    // One entry without the done field, which must count as pending, and one marked as done, with
    // a text long enough to show that names are not cut short.
    start(R"({"appointments": {"2026-3-10": [
        {"hora": "09", "min": "00", "desc": "Dentista"},
        {"hora": "10", "min": "30", "desc": "Uma descrição bem longa que passa de quarenta letras", "concluido": true}]}})");
    key(Qt::Key_Return);
    DayWindow* window = day_window();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(window);
    QCOMPARE(dialog->role(), QAccessible::Dialog);
    QVERIFY(dialog->state().modal);
    // Searches inside the day window by name, and again on each call, so a check after a change
    // does not hold on to an old row.
    const auto iface = [window](const QString& name) {
        return QAccessible::queryAccessibleInterface(window->findChild<QWidget*>(name));
    };
    QAccessibleInterface* hour = iface(QStringLiteral("hour_selector"));
    QCOMPARE(hour->role(), QAccessible::ComboBox);
    QCOMPARE(hour->text(QAccessible::Name), QStringLiteral("Hora"));
    QCOMPARE(hour->text(QAccessible::Value), QStringLiteral("09"));
    QCOMPARE(iface(QStringLiteral("minute_selector"))->text(QAccessible::Name),
             QStringLiteral("Minuto"));

    QAccessibleInterface* pending = iface(QStringLiteral("status_button_0"));
    // The name says what pressing will do and for which appointment, so the buttons of different
    // rows can be told apart by ear. For a done entry it offers the opposite action.
    QCOMPARE(pending->text(QAccessible::Name), QStringLiteral("Concluir: 09:00 Dentista"));
    QVERIFY(pending->state().checkable);
    QVERIFY(!pending->state().checked);
    QAccessibleInterface* done = iface(QStringLiteral("status_button_1"));
    QCOMPARE(done->text(QAccessible::Name),
             QStringLiteral("Marcar como não concluído: 10:30 Uma descrição bem longa que passa "
                            "de quarenta letras"));
    QVERIFY(done->state().checked);
    QCOMPARE(iface(QStringLiteral("delete_button_0"))->text(QAccessible::Name),
             QStringLiteral("Excluir: 09:00 Dentista"));
    // The name of the row carries the whole text, however much of it the label has room to show.
    QCOMPARE(iface(QStringLiteral("row_label_1"))->text(QAccessible::Name),
             QStringLiteral("10:30 Uma descrição bem longa que passa de quarenta letras"));

    // Marking with the keyboard keeps the focus on the button, now checked.
    window->findChild<QWidget*>(QStringLiteral("status_button_0"))->setFocus();
    key(Qt::Key_Return);
    QCOMPARE(focused(), QStringLiteral("status_button_0"));
    // The state is asked for again after the press: the same button was unchecked above.
    QVERIFY(iface(QStringLiteral("status_button_0"))->state().checked);
    // The input had no done field for this entry, so the value in the file comes from the press
    // and was saved at once.
    QVERIFY(read_bytes(file()).contains(R"("desc": "Dentista",
                "concluido": true)"));
}

// These tests need real widgets and focus, so this main builds a full QApplication.
QTEST_MAIN(TestKeyboardAccess)
#include "tst_keyboard_access.moc"
