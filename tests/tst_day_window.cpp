/*
 * Drives the window of one day through its selectors, text field and buttons, and compares what it
 * shows, what the book holds in memory and the exact bytes of the data file. A test hands start()
 * a JSON text, opens a day, acts, and finds the results through object names such as row_label_0.
 * The month behind is checked through the bold type of its day buttons. Rows and windows are
 * replaced while a test runs, so most widgets are looked up again after an action instead of being
 * kept. Two tests leave this path: one makes saving impossible, the other edits the book directly.
 */
#include "day_window.h"

#include "day_window_support.h"
#include "tarvelin.h"
#include "test_support.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The day window driven through its controls, in the offscreen platform. Every
// expected data file is written out by hand. What needs a real window manager
// (position on the screen, staying on top, the modal grab) is tested under Xvfb.
class TestDayWindow final : public QObject, private day_window_support::DayWindowFixture {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and each data row, so every case gets its own start and its
    // own data file contents.
    void init() { fixture_init(); }
    void cleanup() { fixture_cleanup(); }

    void opens_fresh();
    void add_data();
    void add();
    void blank_description_adds_nothing_data();
    void blank_description_adds_nothing();
    void keys_and_closing_write_nothing();
    void mark_and_unmark_data();
    void mark_and_unmark();
    void delete_first_of_three();
    void delete_last_entry();
    void malformed_entry_data();
    void malformed_entry();
    void day_without_list_takes_no_entry();
    void failed_save_data();
    void failed_save();
    void scroll_position_survives_rebuild();
    void follows_changes_made_behind_it();

private:
    [[nodiscard]] bool day_marked(int day) const;
    // The window of day 14, left open with no entries; the month marks 20 only.
    void shows_14_emptied_and_20_marked();
};

using namespace day_window_support;

// Settles before reading, so that a change just made has reached the month. The button is found by
// name on each call because adding an entry can rebuild the month view, and a kept pointer would
// then dangle.
bool TestDayWindow::day_marked(int day) const {
    settle();
    return _root->findChild<QPushButton*>(QStringLiteral("day_%1").arg(day))->font().bold();
}

// A failing QVERIFY or QCOMPARE returns from this helper only, not from the test that called it.
// The failure is still recorded, and both callers use the helper as their last step, so nothing
// runs on after it.
void TestDayWindow::shows_14_emptied_and_20_marked() {
    QVERIFY(!find<QWidget>(QStringLiteral("row_0")));
    QCOMPARE(find<QLabel>(QStringLiteral("empty_label"))->text(),
             QStringLiteral("Nenhum compromisso"));
    QVERIFY(_window && _window->isVisible());
    QVERIFY(!day_marked(14));
    QVERIFY(day_marked(20));
}

void TestDayWindow::opens_fresh() {
    // The clock is set before start(), so the month shown is March 2025 and day 5 gives the title
    // 5/3/2025, without leading zeros.
    _clock.set(at(2025, 3, 10, 8, 0));
    start("{" + position + "}");
    QVERIFY(open(5));

    QCOMPARE(_window->windowTitle(), QStringLiteral("Agenda 5/3/2025"));
    QCOMPARE(find<QLabel>(QStringLiteral("day_heading"))->text(),
             QStringLiteral("Compromissos - 5/3/2025"));
    QVERIFY(_window->isVisible());
    // A widget with a parent can still be a top-level window. The parent provides the ownership
    // and the transient relation checked below, which ties the dialog to the main window.
    QVERIFY(_window->isWindow());
    QCOMPARE(_window->parentWidget(), _root.data());
    QCOMPARE(_window->windowType(), Qt::Dialog);
    QVERIFY(_window->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(_window->windowModality(), Qt::ApplicationModal);
    // This attribute is why later tests take a null _window as proof of closing: the window is
    // deleted after close(), and the guarded pointer then clears itself.
    QVERIFY(_window->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(_window->windowHandle()->transientParent(), _root->windowHandle());
    QCOMPARE(_window->size(), QSize(380, 480));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(_window->minimumSize(), QSize(380, 480));
    QCOMPARE(_window->maximumSize(), QSize(380, 480));
    QCOMPARE(_window->palette().color(QPalette::Window), QColor(0xFF, 0xFD, 0xE7));

    auto* hour = find<QComboBox>(QStringLiteral("hour_selector"));
    auto* minute = find<QComboBox>(QStringLiteral("minute_selector"));
    QVERIFY(!hour->isEditable());
    // Offered in steps of five, typed to the minute.
    QVERIFY(minute->isEditable());
    QCOMPARE(hour->count(), 24);
    QCOMPARE(hour->itemText(0), QStringLiteral("00"));
    QCOMPARE(hour->itemText(23), QStringLiteral("23"));
    QCOMPARE(hour->currentText(), QStringLiteral("09"));
    // Item i stands for i * 5 minutes, so twelve items run from 00 to 55, and index 11 is 55.
    QCOMPARE(minute->count(), 12);
    QCOMPARE(minute->itemText(1), QStringLiteral("05"));
    QCOMPARE(minute->itemText(11), QStringLiteral("55"));
    QCOMPARE(minute->currentText(), QStringLiteral("00"));
    // Three characters wide with an icon's room, as Qt sizes such a list.
    for (QComboBox* selector : {hour, minute}) {
        // The expected size is measured on a plain combo box with the same font and items, not
        // written in pixels, so the check holds under other fonts and styles.
        QComboBox reference;
        reference.setFont(selector->font());
        for (int i = 0; i < selector->count(); ++i) {
            reference.addItem(selector->itemText(i));
        }
        reference.setMinimumContentsLength(3);
        reference.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        QCOMPARE(selector->sizeHint(), reference.sizeHint());
        QCOMPARE(selector->minimumSizeHint(), reference.minimumSizeHint());
        QCOMPARE(selector->size(), reference.sizeHint());
    }

    auto* entry = find<QLineEdit>(QStringLiteral("description_entry"));
    QVERIFY(entry->text().isEmpty());
    // The window remembers its focus widget even while inactive, but QApplication reports one only
    // for the active window. That is why the second check waits for activation first.
    QCOMPARE(_window->focusWidget(), entry);
    QVERIFY(QTest::qWaitForWindowActive(_window));
    QCOMPARE(QApplication::focusWidget(), entry);

    QCOMPARE(find<QLabel>(QStringLiteral("empty_label"))->text(),
             QStringLiteral("Nenhum compromisso"));
    QCOMPARE(find<QPushButton>(QStringLiteral("add_button"))->text(),
             QStringLiteral("Incluir compromisso"));

    // A second opening starts afresh, whatever the first one was left with.
    hour->setCurrentIndex(15);
    // Index 3 is minute 15, and the hour was set to 15, so both selectors now differ from the
    // 09:00 that a fresh window must show.
    minute->setCurrentIndex(3);
    QTest::keyClicks(entry, QStringLiteral("Dentista"));
    _window->close();
    // Deletion on close is deferred to the event loop, so the pointer becomes null only after
    // events have run. From here on hour, minute and entry point to deleted widgets, and the
    // checks below look theirs up anew.
    settle();
    QVERIFY(_window.isNull());
    QVERIFY(open(5));
    QCOMPARE(find<QComboBox>(QStringLiteral("hour_selector"))->currentText(), QStringLiteral("09"));
    QCOMPARE(find<QComboBox>(QStringLiteral("minute_selector"))->currentText(),
             QStringLiteral("00"));
    QVERIFY(find<QLineEdit>(QStringLiteral("description_entry"))->text().isEmpty());
    // Opening, filling in and closing the form twice has left the bytes given to start() as they
    // were.
    QCOMPARE(read_bytes(file()), "{" + position + "}");
}

// Each row gives the file before, the choices made in the form and the whole file expected
// afterwards. "marked_before" also decides whether the month view should be rebuilt.
void TestDayWindow::add_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("hour");
    QTest::addColumn<QString>("minute");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("typed"); // else pasted whole, for keys no keyboard sends
    QTest::addColumn<bool>("marked_before");
    QTest::addColumn<QByteArray>("after");

    // Only the blanks around the text are trimmed. The two blanks inside "Dentista  às 9" are part
    // of the description and stay.
    QTest::newRow("first entry of the day, typed with blanks around")
        << "{" + position + "}" << QStringLiteral("08") << QStringLiteral("30")
        << QStringLiteral("  Dentista  às 9  ") << true << false << saved(R"(        "2026-3-14": [
            {
                "hora": "08",
                "min": "30",
                "desc": "Dentista  às 9",
                "concluido": false,
                "avisado": false
            }
        ])");

    // The 08:00 entry goes behind the 10:00 one, so the file keeps the order of adding and not of
    // time. The unknown member "nota" and the empty list of the 20th must come through the save
    // unchanged.
    QTest::newRow("after a later entry, in insertion order")
        << R"({"appointments": {"2026-3-20": [],
              "2026-3-14": [{"hora": "10", "min": "00", "desc": "Reunião", "nota": 1}]}, )" +
               position + "}"
        << QStringLiteral("08") << QStringLiteral("00") << QStringLiteral("Café") << true << true
        << saved(R"(        "2026-3-20": [],
        "2026-3-14": [
            {
                "hora": "10",
                "min": "00",
                "desc": "Reunião",
                "nota": 1
            },
            {
                "hora": "08",
                "min": "00",
                "desc": "Café",
                "concluido": false,
                "avisado": false
            }
        ])");

    // An empty list does not mark its day, hence false for "marked_before", though the day already
    // exists in the book. The new entry goes into that same list.
    QTest::newRow("to an empty list, trimming Unicode spaces")
        << R"({"appointments": {"2026-3-14": []}, )" + position + "}" << QStringLiteral("23")
        << QStringLiteral("55") << QStringLiteral("\u00A0\u3000 Ir ao banco \u3000\u00A0") << true
        << false << saved(R"(        "2026-3-14": [
            {
                "hora": "23",
                "min": "55",
                "desc": "Ir ao banco",
                "concluido": false,
                "avisado": false
            }
        ])");

    // The tab between the words is kept, and the file holds it as a JSON escape: within the raw
    // string, \t is a backslash followed by a t, not a tab character.
    QTest::newRow("pasted with tabs and separators U+001C..U+001F")
        << "{" + position + "}" << QStringLiteral("00") << QStringLiteral("05")
        << QStringLiteral("\t\u001C\u2003Pagar\tconta\u001D\u001E\u001F\t") << false << false
        << saved(R"(        "2026-3-14": [
            {
                "hora": "00",
                "min": "05",
                "desc": "Pagar\tconta",
                "concluido": false,
                "avisado": false
            }
        ])");
}

void TestDayWindow::add() {
    QFETCH(QByteArray, before);
    QFETCH(QString, hour);
    QFETCH(QString, minute);
    QFETCH(QString, text);
    QFETCH(bool, typed);
    QFETCH(bool, marked_before);
    QFETCH(QByteArray, after);

    start(before);
    QCOMPARE(day_marked(14), marked_before);
    QVERIFY(open(14));
    auto* hours = find<QComboBox>(QStringLiteral("hour_selector"));
    auto* minutes = find<QComboBox>(QStringLiteral("minute_selector"));
    // findText() gives -1 for a text that is not offered, which would leave the selector without a
    // choice. The comparisons below catch that before anything is added.
    hours->setCurrentIndex(hours->findText(hour));
    minutes->setCurrentIndex(minutes->findText(minute));
    QCOMPARE(hours->currentText(), hour);
    QCOMPARE(minutes->currentText(), minute);
    auto* entry = find<QLineEdit>(QStringLiteral("description_entry"));
    if (typed) {
        type(entry, text);
    } else {
        entry->setText(text);
    }
    // The field must hold the text untrimmed, or the test would not show that trimming happens
    // when the entry is added.
    QCOMPARE(entry->text(), text);

    // Created after the window is open and right before the click, so it counts only the rebuilds
    // that adding causes.
    QSignalSpy rebuilt(_tarvelin.get(), &Tarvelin::view_rebuilt);
    click(QStringLiteral("add_button"));

    QCOMPARE(read_bytes(file()), after);
    // A successful add closes the window. The pointers hours, minutes and entry are not to be used
    // after the click.
    QVERIFY(_window.isNull());
    // The month view was shown afresh where the day was not marked yet, and
    // left alone where it was; either way it marks the day now.
    QCOMPARE(rebuilt.count(), marked_before ? 0 : 1);
    QVERIFY(day_marked(14));
    QVERIFY(_alerts.warnings.isEmpty());
}

// Each text consists wholly of characters that trimming removes, so nothing is left to serve as a
// description.
void TestDayWindow::blank_description_adds_nothing_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("typed");

    QTest::newRow("nothing") << QString() << true;
    QTest::newRow("blanks") << QStringLiteral("   ") << true;
    QTest::newRow("no-break and ideographic spaces") << QStringLiteral(" \u00A0\u3000 ") << true;
    // The line separator U+2028 counts as blank too. These characters are set directly, as in the
    // pasted case of add_data().
    QTest::newRow("tabs and separators")
        << QStringLiteral("\t\u001C\u001D\u001E\u001F\u2028") << false;
}

void TestDayWindow::blank_description_adds_nothing() {
    QFETCH(QString, text);
    QFETCH(bool, typed);

    const QByteArray before = "{" + position + "}";
    start(before);
    QVERIFY(open(14));
    auto* entry = find<QLineEdit>(QStringLiteral("description_entry"));
    if (typed) {
        type(entry, text);
    } else {
        entry->setText(text);
    }
    click(QStringLiteral("add_button"));

    QCOMPARE(read_bytes(file()), before);
    QVERIFY(_tarvelin->appointments.empty());
    QVERIFY(_window && _window->isVisible());
    // The field keeps its blanks: the trimmed text is used for the decision and is not written
    // back into the form.
    QCOMPARE(entry->text(), text);
    QVERIFY(find<QLabel>(QStringLiteral("empty_label")));
    QVERIFY(_alerts.warnings.isEmpty());
}

void TestDayWindow::keys_and_closing_write_nothing() {
    const QByteArray before = "{" + position + "}";
    start(before);
    QVERIFY(open(14));
    auto* entry = find<QLineEdit>(QStringLiteral("description_entry"));
    QTest::keyClicks(entry, QStringLiteral("Dentista"));
    // Tab leaves the description field. Losing the focus must neither submit the entry nor clear
    // the text.
    QTest::keyClick(entry, Qt::Key_Tab);
    settle();
    QVERIFY(_window && _window->isVisible());
    QCOMPARE(entry->text(), QStringLiteral("Dentista"));

    // The window manager's close control: the form is dropped, nothing written.
    _window->close();
    settle();
    QVERIFY(_window.isNull());
    QCOMPARE(read_bytes(file()), before);
    QVERIFY(_tarvelin->appointments.empty());

    // Escape does the same (Enter in the description adds: tst_keyboard_access).
    QVERIFY(open(14));
    // The field of the first window was deleted along with it, so the pointer has to be fetched
    // again from the second one.
    entry = find<QLineEdit>(QStringLiteral("description_entry"));
    QTest::keyClicks(entry, QStringLiteral("Dentista"));
    QTest::keyClick(entry, Qt::Key_Escape);
    settle();
    QVERIFY(_window.isNull());
    QCOMPARE(read_bytes(file()), before);
    QVERIFY(_tarvelin->appointments.empty());
}

void TestDayWindow::mark_and_unmark_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QByteArray>("marked");
    QTest::addColumn<QByteArray>("unmarked");

    // The alert flag "avisado" stays true in both files: marking and unmarking change "concluido"
    // and nothing else.
    QTest::newRow("all five members, already alerted")
        << QByteArray(R"({"hora": "09", "min": "15", "desc": "Dentista", "concluido": false,
                          "avisado": true})")
        << saved(R"(        "2026-3-14": [
            {
                "hora": "09",
                "min": "15",
                "desc": "Dentista",
                "concluido": true,
                "avisado": true
            }
        ])")
        << saved(R"(        "2026-3-14": [
            {
                "hora": "09",
                "min": "15",
                "desc": "Dentista",
                "concluido": false,
                "avisado": true
            }
        ])",
                 2);

    // A missing "concluido" counts as not done. The first click appends it behind the existing
    // members, and the second sets it to false instead of removing it, so the file does not return
    // to its first form.
    QTest::newRow("no concluido: added after the other members")
        << QByteArray(R"({"hora": "09", "min": "15", "desc": "Dentista", "avisado": true,
                          "nota": "sala 2"})")
        << saved(R"(        "2026-3-14": [
            {
                "hora": "09",
                "min": "15",
                "desc": "Dentista",
                "avisado": true,
                "nota": "sala 2",
                "concluido": true
            }
        ])")
        << saved(R"(        "2026-3-14": [
            {
                "hora": "09",
                "min": "15",
                "desc": "Dentista",
                "avisado": true,
                "nota": "sala 2",
                "concluido": false
            }
        ])",
                 2);
}

void TestDayWindow::mark_and_unmark() {
    QFETCH(QByteArray, entry);
    QFETCH(QByteArray, marked);
    QFETCH(QByteArray, unmarked);

    start(R"({"appointments": {"2026-3-14": [)" + entry + "]}, " + position + "}");
    QVERIFY(open(14));
    settle();
    // The guarded pointer turns null if this widget is deleted. Being non-null at the end
    // therefore shows that the same month view is still there, which a search by name could not
    // tell.
    QPointer<QWidget> month = _root->findChild<QWidget*>(QStringLiteral("month_view"));

    // Everything is looked up inside the lambda, because a click rebuilds the rows and replaces
    // their buttons and labels. A failing check leaves only the lambda, so the steps after the
    // call still run.
    const auto check_row = [this](bool done) {
        auto* status = find<QPushButton>(QStringLiteral("status_button_0"));
        auto* label = find<QLabel>(QStringLiteral("row_label_0"));
        QVERIFY(status && label);
        QCOMPARE(status->text(), done ? QStringLiteral("✅") : QStringLiteral("○"));
        QCOMPARE(status->accessibleName(), (done ? QStringLiteral("Marcar como não concluído: ")
                                                 : QStringLiteral("Concluir: ")) +
                                               QStringLiteral("09:15 Dentista"));
        QCOMPARE(label->text(), QStringLiteral("09:15 Dentista"));
        QCOMPARE(label->font().strikeOut(), done);
        // The row's colour runs behind both flat buttons; the delete mark is red.
        auto* row = find<QWidget>(QStringLiteral("row_0"));
        auto* remove = find<QPushButton>(QStringLiteral("delete_button_0"));
        const QColor colour = done ? QColor(0xE8, 0xF5, 0xE9) : QColor(0xFF, 0xF9, 0xC4);
        // The row is drawn into an image, and the buttons' geometry is used as pixel positions in
        // it. That holds while the buttons are direct children of the row and one image pixel
        // equals one widget unit.
        const QImage shown = row->grab().toImage();
        QCOMPARE(shown.pixelColor(0, 0), colour);
        // A corner of each button is sampled because the symbol sits further in. A button with a
        // background of its own would show another colour here.
        QCOMPARE(shown.pixelColor(status->geometry().topLeft()), colour);
        QCOMPARE(shown.pixelColor(remove->geometry().topRight()), colour);
        bool red = false;
        for (int y = remove->y(); y <= remove->geometry().bottom(); ++y) {
            for (int x = remove->x(); x <= remove->geometry().right(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                // Smoothed glyph edges blend with the background, so one clearly red pixel is
                // enough. Neither row colour can pass by itself: (232, 245, 233) and (255, 249,
                // 196) both have a green far above 90.
                red = red || (c.red() > 200 && c.green() < 90 && c.blue() < 90);
            }
        }
        QVERIFY(red);
    };

    check_row(false);
    click(QStringLiteral("status_button_0"));
    QCOMPARE(read_bytes(file()), marked);
    check_row(true);

    click(QStringLiteral("status_button_0"));
    QCOMPARE(read_bytes(file()), unmarked);
    check_row(false);

    // Marking does not touch the month view.
    QVERIFY(!month.isNull());
    QVERIFY(_window && _window->isVisible());
}

// The entries are stored out of time order. Button 0 belongs to the first stored one, Primeiro at
// 09:00, and not to the earliest, Segundo at 07:30.
void TestDayWindow::delete_first_of_three() {
    start(R"({"appointments": {"2026-3-14": [
        {"hora": "09", "min": "00", "desc": "Primeiro", "concluido": false, "avisado": false},
        {"hora": "07", "min": "30", "desc": "Segundo", "concluido": false, "avisado": false},
        {"hora": "11", "min": "45", "desc": "Terceiro", "concluido": false, "avisado": false}]},
        )" +
          position + "}");
    QVERIFY(open(14));

    click(QStringLiteral("delete_button_0"));
    QCOMPARE(read_bytes(file()), saved(R"(        "2026-3-14": [
            {
                "hora": "07",
                "min": "30",
                "desc": "Segundo",
                "concluido": false,
                "avisado": false
            },
            {
                "hora": "11",
                "min": "45",
                "desc": "Terceiro",
                "concluido": false,
                "avisado": false
            }
        ])"));
    // The rows are numbered anew after the deletion: Segundo moves from 1 to 0 and Terceiro from 2
    // to 1, and row_2 no longer exists.
    QCOMPARE(find<QLabel>(QStringLiteral("row_label_0"))->text(), QStringLiteral("07:30 Segundo"));
    QCOMPARE(find<QLabel>(QStringLiteral("row_label_1"))->text(), QStringLiteral("11:45 Terceiro"));
    QVERIFY(!find<QWidget>(QStringLiteral("row_2")));
    QCOMPARE(find<QPushButton>(QStringLiteral("delete_button_1"))->accessibleName(),
             QStringLiteral("Excluir: 11:45 Terceiro"));

    // The former third entry now answers to position 1.
    click(QStringLiteral("status_button_1"));
    // Only Terceiro changes, which shows that the rebuilt button acts on the entry's new index and
    // not on the 2 it had before.
    QCOMPARE(read_bytes(file()), saved(R"(        "2026-3-14": [
            {
                "hora": "07",
                "min": "30",
                "desc": "Segundo",
                "concluido": false,
                "avisado": false
            },
            {
                "hora": "11",
                "min": "45",
                "desc": "Terceiro",
                "concluido": true,
                "avisado": false
            }
        ])",
                                       2));
    QVERIFY(_window && _window->isVisible());
    QVERIFY(day_marked(14));
}

void TestDayWindow::delete_last_entry() {
    start(R"({"appointments": {
        "2026-3-14": [{"hora": "09", "min": "00", "desc": "Único", "concluido": true,
                       "avisado": false}],
        "2026-3-20": [{"hora": "18", "min": "00", "desc": "Jantar", "concluido": false,
                       "avisado": false}]}, )" +
          position + "}");
    // Checked before the deletion, so that the missing mark at the end is known to be a change.
    QVERIFY(day_marked(14));
    QVERIFY(open(14));

    click(QStringLiteral("delete_button_0"));
    QCOMPARE(read_bytes(file()), saved(R"(        "2026-3-20": [
            {
                "hora": "18",
                "min": "00",
                "desc": "Jantar",
                "concluido": false,
                "avisado": false
            }
        ])"));
    // Deleting the last entry removes the day's key from the book and from the file, instead of
    // leaving an empty list behind. find() gives a null pointer for such a day.
    QVERIFY(_tarvelin->appointments.find(DayKey(2026, 3, 14)) == nullptr);
    shows_14_emptied_and_20_marked();
}

void TestDayWindow::malformed_entry_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("marked"); // empty: marking writes nothing

    // A missing member shows as nothing while the colon stays, giving ":30". Marking adds
    // "concluido" and does not fill in the missing hour.
    QTest::newRow("no hora") << QByteArray(R"({"min": "30", "desc": "Sem hora"})")
                             << QStringLiteral(":30 Sem hora") << saved(R"(        "2026-3-14": [
            {
                "min": "30",
                "desc": "Sem hora",
                "concluido": true
            }
        ])");
    // Numbers are shown as they are, without padding, so 9 and 5 give "9:5". The text "sim" is not
    // the value true, so the entry starts as not done, and marking replaces the text with true.
    QTest::newRow("numbers") << QByteArray(R"({"hora": 9, "min": 5, "desc": 2026,
                                               "concluido": "sim"})")
                             << QStringLiteral("9:5 2026") << saved(R"(        "2026-3-14": [
            {
                "hora": 9,
                "min": 5,
                "desc": 2026,
                "concluido": true
            }
        ])");
    // Values that are neither text nor numbers show as nothing, which leaves the colon and the
    // blank. They are still written back with their own types.
    QTest::newRow("other types") << QByteArray(R"({"hora": true, "min": null, "desc": ["a"]})")
                                 << QStringLiteral(": ") << saved(R"(        "2026-3-14": [
            {
                "hora": true,
                "min": null,
                "desc": [
                    "a"
                ],
                "concluido": true
            }
        ])");
    QTest::newRow("empty object") << QByteArray("{}") << QStringLiteral(": ")
                                  << saved(R"(        "2026-3-14": [
            {
                "concluido": true
            }
        ])");
    // A value that is not an object has no place for "concluido". The empty third column tells the
    // test to expect an unchanged file and an unchanged button.
    QTest::newRow("text, not an object")
        << QByteArray(R"("Dentista")") << QStringLiteral(": ") << QByteArray();
    QTest::newRow("number, not an object")
        << QByteArray("42") << QStringLiteral(": ") << QByteArray();
}

void TestDayWindow::malformed_entry() {
    QFETCH(QByteArray, entry);
    QFETCH(QString, shown);
    QFETCH(QByteArray, marked);

    const QByteArray before =
        R"({"appointments": {"2026-3-14": [)" + entry + "]}, " + position + "}";
    start(before);
    // The mark depends on the list having an element, not on that element being readable.
    QVERIFY(day_marked(14));
    QVERIFY(open(14));
    QCOMPARE(find<QLabel>(QStringLiteral("row_label_0"))->text(), shown);
    QCOMPARE(find<QPushButton>(QStringLiteral("status_button_0"))->text(), QStringLiteral("○"));

    click(QStringLiteral("status_button_0"));
    QCOMPARE(read_bytes(file()), marked.isEmpty() ? before : marked);
    QCOMPARE(find<QPushButton>(QStringLiteral("status_button_0"))->text(),
             marked.isEmpty() ? QStringLiteral("○") : QStringLiteral("✅"));

    // Deletion goes by position, so it works for a bare text or number as well, and the malformed
    // entry can be removed from the list.
    click(QStringLiteral("delete_button_0"));
    QCOMPARE(read_bytes(file()), saved({}, marked.isEmpty() ? 0 : 2));
    QVERIFY(find<QLabel>(QStringLiteral("empty_label")));
    QVERIFY(!day_marked(14));
    QVERIFY(_alerts.warnings.isEmpty());
}

// The day's value is an object where a list belongs. Such a day is unmarked and shown as empty,
// but adding to it is refused, since storing a list there would destroy what it holds. The window
// stays open with the typed text, so the user does not lose it.
void TestDayWindow::day_without_list_takes_no_entry() {
    const QByteArray before = R"({"appointments": {"2026-3-14": {"nota": "x"}}, )" + position + "}";
    start(before);
    QVERIFY(!day_marked(14));
    QVERIFY(open(14));
    QVERIFY(find<QLabel>(QStringLiteral("empty_label")));
    auto* entry = find<QLineEdit>(QStringLiteral("description_entry"));
    QTest::keyClicks(entry, QStringLiteral("Dentista"));

    click(QStringLiteral("add_button"));
    QCOMPARE(read_bytes(file()), before);
    QCOMPARE(*_tarvelin->appointments.find(DayKey(2026, 3, 14)), Json({{"nota", "x"}}));
    QVERIFY(_window && _window->isVisible());
    QCOMPARE(entry->text(), QStringLiteral("Dentista"));
    QVERIFY(_alerts.warnings.isEmpty());
}

// "entries" is the size of the day's list after the action: marking keeps the one entry, deleting
// it removes the day, and adding gives two. Adding closes the window even though its save fails.
void TestDayWindow::failed_save_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("entries"); // in the book afterwards; -1: day gone
    QTest::addColumn<bool>("window_open");

    QTest::newRow("mark") << QStringLiteral("status_button_0") << 1 << true;
    QTest::newRow("delete") << QStringLiteral("delete_button_0") << -1 << true;
    QTest::newRow("add") << QStringLiteral("add_button") << 2 << false;
}

void TestDayWindow::failed_save() {
    QFETCH(QString, action);
    QFETCH(int, entries);
    QFETCH(bool, window_open);

    start(R"({"appointments": {"2026-3-14": [{"hora": "09", "min": "00", "desc": "Dentista",
            "concluido": false, "avisado": false}]}, )" +
          position + "}");
    QVERIFY(open(14));
    // The file's name is taken by a folder, so no save can succeed.
    QVERIFY(QFile::remove(file()));
    QVERIFY(QDir().mkdir(file()));
    // Typed for all three actions, though only adding makes use of it. Without a description the
    // add button would do nothing, and no save would be tried.
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("description_entry")), QStringLiteral("Novo"));

    click(action);
    // Reported once, by the save itself.
    QCOMPARE(_alerts.warnings.size(), 1);
    // The failed save has left the folder in place and put no file there.
    QVERIFY(QFileInfo(file()).isDir());

    // The change stays in memory, and what is shown follows the book.
    const Json* day = _tarvelin->appointments.find(DayKey(2026, 3, 14));
    // The -1 tells a day that is gone from one with an empty list, which would give 0.
    QCOMPARE(day == nullptr ? -1 : int(day->size()), entries);
    // The mark follows the book in memory and not the file: 1 and 2 entries give a bold day, -1
    // does not.
    QCOMPARE(day_marked(14), entries > 0);
    QCOMPARE(!_window.isNull(), window_open);
    if (action == QStringLiteral("status_button_0")) {
        // Reaching into the day is sound in this branch and in the last one: the size comparison
        // above ends the test on a mismatch, so with 1 or 2 entries expected the pointer is not
        // null.
        QVERIFY(AppointmentView((*day)[0]).done());
        QCOMPARE(find<QPushButton>(QStringLiteral("status_button_0"))->text(), QStringLiteral("✅"));
    } else if (action == QStringLiteral("delete_button_0")) {
        QVERIFY(find<QLabel>(QStringLiteral("empty_label")));
    } else {
        QCOMPARE((*day)[1]["desc"], Json("Novo"));
    }
}

void TestDayWindow::scroll_position_survives_rebuild() {
    QByteArray entries;
    // Forty rows are more than the fixed window height can show, so there is something to scroll.
    // The comma goes before every entry but the first, which keeps the JSON valid.
    for (int i = 0; i < 40; ++i) {
        entries += QByteArray(i == 0 ? "" : ",") +
                   R"({"hora": "10", "min": "00", "desc": "Item", "concluido": false,
                       "avisado": false})";
    }
    start(R"({"appointments": {"2026-3-14": [)" + entries + "]}, " + position + "}");
    QVERIFY(open(14));
    // The heights compared below have to be those of a window that is laid out and shown.
    QVERIFY(QTest::qWaitForWindowExposed(_window));
    // These three pointers are used until the end of the test, across many clicks. A rebuild may
    // replace the rows, but it must keep the list, its bar and the panel.
    auto* list = find<QScrollArea>(QStringLiteral("appointment_list"));
    auto* bar = find<QScrollBar>(QStringLiteral("list_scroll_bar"));
    auto* panel = find<QWidget>(QStringLiteral("list_panel"));

    // The range is the panel's height beyond what the list shows; no sideways scrolling.
    QCOMPARE(panel->width(), 350);
    QVERIFY(panel->height() > list->viewport()->height());
    QCOMPARE(bar->maximum(), panel->height() - list->viewport()->height());
    // The page step equals the visible height, so paging moves by one screenful and the bar's
    // handle has the right proportion.
    QCOMPARE(bar->pageStep(), list->viewport()->height());
    QCOMPARE(list->horizontalScrollBar()->maximum(), 0);

    // The window's bar moves the list.
    bar->setValue(200);
    // Scrolling down by 200 moves the panel up by 200 within the viewport, so its y is the negated
    // bar value.
    QCOMPARE(panel->y(), -200);

    click(QStringLiteral("status_button_30"));
    // Marking row 30 rebuilds the list, and neither the bar nor the panel may jump back to the
    // top.
    QCOMPARE(bar->value(), 200);
    QCOMPARE(panel->y(), -200);
    QCOMPARE(find<QPushButton>(QStringLiteral("status_button_30"))->text(), QStringLiteral("✅"));
    // A keyboard user finds the focus where it was.
    QCOMPARE(_window->focusWidget(), find<QPushButton>(QStringLiteral("status_button_30")));

    // Fewer rows: the position is kept within the shorter range.
    for (int i = 0; i < 30; ++i) {
        // Each deletion moves the remaining rows up, so position 0 exists every time. Thirty
        // rounds leave ten of the forty rows.
        click(QStringLiteral("delete_button_0"));
    }
    QCOMPARE(bar->maximum(), std::max(0, panel->height() - list->viewport()->height()));
    // The old position 200 is kept if the shorter range still reaches that far, and is otherwise
    // cut to the new maximum. If all ten rows fit, the maximum is 0, and so are the bar's value
    // and the panel's y.
    QCOMPARE(bar->value(), std::min(200, bar->maximum()));
    QCOMPARE(panel->y(), -bar->value());
}

void TestDayWindow::follows_changes_made_behind_it() {
    start(R"({"appointments": {
        "2026-3-14": [{"hora": "09", "min": "00", "desc": "Aqui", "concluido": false,
                       "avisado": false}]}, )" +
          position + "}");
    QVERIFY(open(14));
    QVERIFY(find<QWidget>(QStringLiteral("row_0")));
    QVERIFY(!find<QWidget>(QStringLiteral("row_1")));
    // Shows that the mark on the 20th, checked further down, comes from the edit.
    QVERIFY(!day_marked(20));

    // As the sync brings the server's changes: one more entry on the open
    // day, and a day of the month that had none.
    _tarvelin->appointments.edit(BookChange::Source::Sync, [](AppointmentBook& book) {
        // Both days are changed within one edit, so this also covers a change that concerns the
        // open window and the month together.
        book.append(DayKey(2026, 3, 14), new_appointment(15, 30, QStringLiteral("Do servidor")));
        book.append(DayKey(2026, 3, 20), new_appointment(8, 0, QStringLiteral("Novo dia")));
    });
    settle(); // the old rows go at the next turn of the event loop
    // The new entry is appended, so it becomes row 1 behind the existing row 0.
    QVERIFY(find<QWidget>(QStringLiteral("row_1")));
    QVERIFY(find<QPushButton>(QStringLiteral("status_button_1")));
    QVERIFY(day_marked(14));
    QVERIFY(day_marked(20));

    // As another program's version taken in: the open day emptied.
    _tarvelin->appointments.edit(BookChange::Source::OtherWriter,
                                 [](AppointmentBook& book) { book.remove(DayKey(2026, 3, 14)); });
    settle();
    // The window stays open although its day no longer exists in the book. The 20th keeps its mark
    // from the entry that the first edit added.
    shows_14_emptied_and_20_marked();
}

// Supplies a main() of its own, so these tests are built as a program separate from the other test
// sources.
QTEST_MAIN(TestDayWindow)
#include "tst_day_window.moc"
