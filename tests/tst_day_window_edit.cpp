/*
 * Drives the day window through its child widgets, found by object name, and checks the outcome in
 * three places: the bytes of the data file, the appointment book in memory and the rows on screen.
 * The usual path through a test is `start` with hand-written JSON, then `open_active(14)`, then
 * clicks or keys, then `settle` before anything is read back. `_tarvelin` and `_window` come from
 * the fixture and are shared by the helpers and the tests. The number at the end of a row
 * control's name is the entry's stored position, which can differ from where the row is shown.
 * Data-driven tests pair with a `_data` function of the same name that supplies their rows.
 */
#include "day_window.h"

#include "day_window_support.h"
#include "tarvelin.h"
#include "test_support.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace day_window_support;

// The day window's list in time order, editing a row in place and taking a
// delete or an edit back, driven through the controls in the offscreen
// platform. Every expected data file is written out by hand.
class TestDayWindowEdit final : public QObject, private DayWindowFixture {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls `init` and `cleanup` around each data row as well as around each plain test,
    // so the rows of one `_data` function go through the fixture separately.
    void init() { fixture_init(); }
    void cleanup() { fixture_cleanup(); }

    void list_in_time_order();
    void scroll_bar_belongs_to_the_list();
    void edit_data();
    void edit();
    void edit_that_writes_nothing_data();
    void edit_that_writes_nothing();
    void edit_follows_its_entry();
    void unreadable_time_is_kept();
    void undo_delete_data();
    void undo_delete();
    void undo_brings_the_day_back_at_its_place();
    void undo_edit();
    void undo_is_offered_for_a_while();
    void undo_keys_in_the_editor_data();
    void undo_keys_in_the_editor();
    void edit_end_and_all_day_data();
    void edit_end_and_all_day();

private:
    // Day 14 with `rich_entry` and a plain second entry.
    void start_two();
    // Replaces the text of a focused input by `text`, as typed.
    static void retype(QWidget* input, const QString& text);
};

namespace {

// An entry as another calendar may leave it: a uid, a done mark and members
// this program does not know, one of them nested.
const QByteArray rich_entry =
    R"({"hora": "09", "min": "15", "desc": "Dentista", "concluido": true, "avisado": false,
        "uid": "consulta-17@example.org", "cor": "azul", "extra": {"sala": [2, 3]}})";

// At 14:00 it sorts after `rich_entry` at 09:15, so with the two together stored order and shown
// order agree until a test changes a time.
const QByteArray plain_second =
    R"({"hora": "14", "min": "00", "desc": "Reunião", "concluido": false, "avisado": false})";

// Builds the expected text of day 14 as the file holds it after a save; `saved` adds what
// surrounds it. Three members of the first entry vary and the rest is fixed, so a lost or moved
// "uid", "cor" or nested "extra" fails the comparison. The spaces and line breaks inside the raw
// strings are part of the expected bytes: indenting them anew breaks the tests that use them.
QByteArray rich_day(const QByteArray& hora, const QByteArray& min, const QByteArray& desc) {
    return R"(        "2026-3-14": [
            {
                "hora": ")" +
           hora + R"(",
                "min": ")" +
           min + R"(",
                "desc": ")" +
           desc + R"(",
                "concluido": true,
                "avisado": false,
                "uid": "consulta-17@example.org",
                "cor": "azul",
                "extra": {
                    "sala": [
                        2,
                        3
                    ]
                }
            },
            {
                "hora": "14",
                "min": "00",
                "desc": "Reunião",
                "concluido": false,
                "avisado": false
            }
        ])";
}

} // namespace

// `position` is text for further members of the outer object, without braces of its own, which is
// why it follows a comma here and stands alone between braces in `scroll_bar_belongs_to_the_list`.
void TestDayWindowEdit::start_two() {
    start(R"({"appointments": {"2026-3-14": [)" + rich_entry + ", " + plain_second + "]}, " +
          position + "}");
}

// Ctrl+A selects the old text so that the first typed character replaces it; without it "Outro"
// would be added to "Aula" instead of taking its place. Key events matter here: `setText` would
// clear a line edit's undo history, which `undo_keys_in_the_editor` relies on.
void TestDayWindowEdit::retype(QWidget* input, const QString& text) {
    QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
    type(input, text);
}

// The stored order is mixed on purpose: 10:00, all-day, 07:30, 10:00, 8:5. The last entry has
// numbers where the others have strings. Compared as text "8" would come after "10", but as a time
// 8:05 belongs between 07:30 and 10:00, and its label still shows the values unpadded.
void TestDayWindowEdit::list_in_time_order() {
    const QByteArray content = R"({"appointments": {"2026-3-14": [
        {"hora": "10", "min": "00", "desc": "Segundo às dez", "concluido": false, "avisado": false},
        {"hora": "00", "min": "00", "desc": "Feriado", "concluido": false, "avisado": false,
         "dia_inteiro": true},
        {"hora": "07", "min": "30", "desc": "Cedo", "concluido": false, "avisado": false},
        {"hora": "10", "min": "00", "desc": "Depois às dez", "concluido": false, "avisado": false},
        {"hora": 8, "min": 5, "desc": "Número", "concluido": false, "avisado": false}]}, )" +
                               position + "}";
    start(content);
    QVERIFY(open_active(14));
    // Read top to bottom: the all-day entry, then by time; equal times in
    // their stored order. Each row still answers to its stored position.
    QStringList shown;
    QList<int> tops;
    // Stored positions listed in the order they should be shown: 1 is all-day, 2 is 07:30, 4 is
    // 8:5, and 0 and 3 share 10:00, where the lower stored position goes first.
    for (const int stored : {1, 2, 4, 0, 3}) {
        auto* label = find<QLabel>(QStringLiteral("row_label_%1").arg(stored));
        QVERIFY(label);
        shown.append(label->text());
        // The label's own `y` is relative to its row and would say nothing about order, so the
        // position of the parent widget is taken.
        tops.append(label->parentWidget()->y());
    }
    QCOMPARE(shown,
             QStringList({QStringLiteral("Feriado"), QStringLiteral("07:30 Cedo"),
                          QStringLiteral("8:5 Número"), QStringLiteral("10:00 Segundo às dez"),
                          QStringLiteral("10:00 Depois às dez")}));
    // `is_sorted` accepts equal neighbours, so rows lying on top of each other would pass it. The
    // `adjacent_find` check rules those out, and together they require strictly growing positions.
    QVERIFY(std::is_sorted(tops.begin(), tops.end()));
    QCOMPARE(std::adjacent_find(tops.begin(), tops.end()), tops.end());
    // Showing the list writes nothing: the file keeps its own order.
    QCOMPARE(read_bytes(file()), content);

    // The button of the row shown second marks the third stored entry.
    click(QStringLiteral("status_button_2"));
    // The number in `status_button_2` is a stored position. Taken as a shown position counted from
    // 0, it would mark "Número" instead, and the check on "Cedo" would fail.
    const Appointment* cedo = _tarvelin->appointments.entry(DayKey(2026, 3, 14), 2);
    QCOMPARE((*cedo)["desc"], Json("Cedo"));
    QCOMPARE((*cedo)["concluido"], Json(true));
    QCOMPARE((*_tarvelin->appointments.entry(DayKey(2026, 3, 14), 0))["concluido"], Json(false));
}

void TestDayWindowEdit::scroll_bar_belongs_to_the_list() {
    start("{" + position + "}");
    QVERIFY(open_active(14));
    // Visibility and geometry are compared below, and they can be relied on once the window has
    // been laid out and exposed.
    QVERIFY(QTest::qWaitForWindowExposed(_window));
    auto* list = find<QScrollArea>(QStringLiteral("appointment_list"));
    auto* bar = find<QScrollBar>(QStringLiteral("list_scroll_bar"));
    QVERIFY(list && bar);
    QVERIFY(list->isAncestorOf(bar));
    // Nothing to scroll: no bar.
    QVERIFY(!bar->isVisible());

    // Gives the day 40 entries from 10:00 to 10:39, enough to overflow the list. They go straight
    // into the book, so the open window has to pick the change up by itself during `settle`.
    for (int i = 0; i < 40; ++i) {
        _tarvelin->appointments.append(DayKey(2026, 3, 14),
                                       new_appointment(10, i, QStringLiteral("Item")));
    }
    settle();
    QVERIFY(bar->isVisible());
    QVERIFY(!bar->accessibleName().isEmpty());
    // Beside the rows only: it ends where the list ends, above the form.
    const QRect bar_box(bar->mapTo(_window, QPoint(0, 0)), bar->size());
    // The bar, the list and the form are all mapped to window coordinates, because positions
    // relative to different parents can't be compared.
    const QRect list_box(list->mapTo(_window, QPoint(0, 0)), list->size());
    auto* form = find<QWidget>(QStringLiteral("form_panel"));
    QVERIFY(list_box.contains(bar_box));
    // `QRect::bottom` is the last row of pixels inside the box, so `<` still allows the two to
    // touch: a bar covering rows 0 to 99 has bottom 99 and passes with the form at 100.
    QVERIFY(bar_box.bottom() < form->mapTo(_window, QPoint(0, 0)).y());
    // At the top of the list, the handle is at the top of the bar.
    QCOMPARE(bar->value(), 0);
    QCOMPARE(find<QWidget>(QStringLiteral("list_panel"))->y(), 0);
    bar->setValue(bar->maximum());
    // The bar counts in pixels of the panel: at value v the panel's top lies v pixels above the
    // list's view, so its `y` is the negated value.
    QCOMPARE(find<QWidget>(QStringLiteral("list_panel"))->y(), -bar->maximum());
}

// An empty hour, minute or description means that the input is left alone. `by_enter` picks how
// the edit ends: with Return in the last input used, or by moving the focus out of the row.
void TestDayWindowEdit::edit_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("hour");
    QTest::addColumn<QString>("minute");
    QTest::addColumn<QString>("desc");
    QTest::addColumn<bool>("by_enter");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("description, pencil, Enter")
        << "pencil" << QString() << QString() << QStringLiteral("Dentista às 9 e 15") << true
        << saved(rich_day("09", "15", "Dentista às 9 e 15"));
    QTest::newRow("hour, double click, Enter")
        << "double click" << QStringLiteral("11") << QString() << QString() << true
        << saved(rich_day("11", "15", "Dentista"));
    // The single digit "7" has to reach the file as "07", in the two-digit form the other times
    // have.
    QTest::newRow("minute to the minute, F2, leaving")
        << "F2" << QString() << QStringLiteral("7") << QString() << false
        << saved(rich_day("09", "07", "Dentista"));
    // The blanks around the description are dropped on saving, while those between its words stay.
    QTest::newRow("all three, pencil, leaving")
        << "pencil" << QStringLiteral("8") << QStringLiteral("45")
        << QStringLiteral("  Consulta de retorno  ") << false
        << saved(rich_day("08", "45", "Consulta de retorno"));
}

// Opens the editor in one of three ways, checks that it starts from the stored values with the
// focus on the description, changes the given fields and ends the edit. The file is compared
// before and after, so a write that comes too early is caught as well as a wrong one.
void TestDayWindowEdit::edit() {
    QFETCH(QString, how);
    QFETCH(QString, hour);
    QFETCH(QString, minute);
    QFETCH(QString, desc);
    QFETCH(bool, by_enter);
    QFETCH(QByteArray, expected);

    // The same data as `start_two` gives, but kept in a variable because the file is compared with
    // it while the editor is open.
    const QByteArray content = R"({"appointments": {"2026-3-14": [)" + rich_entry + ", " +
                               plain_second + "]}, " + position + "}";
    start(content);
    QVERIFY(open_active(14));
    auto* pencil = find<QPushButton>(QStringLiteral("edit_button_0"));
    QVERIFY(pencil);
    QCOMPARE(pencil->accessibleName(), QStringLiteral("Editar: 09:15 Dentista"));
    if (how == QLatin1String("pencil")) {
        click(pencil->objectName());
    } else if (how == QLatin1String("double click")) {
        QTest::mouseDClick(find<QLabel>(QStringLiteral("row_label_0")), Qt::LeftButton);
        settle();
    } else {
        // F2 is sent to the status button, a control inside the row, so the key has to work from
        // the row's other controls and not just from the pencil.
        auto* status = find<QPushButton>(QStringLiteral("status_button_0"));
        status->setFocus();
        QTest::keyClick(status, Qt::Key_F2);
        settle();
    }
    auto* hour_box = find<QSpinBox>(QStringLiteral("edit_hour"));
    auto* minute_box = find<QSpinBox>(QStringLiteral("edit_minute"));
    auto* entry = find<QLineEdit>(QStringLiteral("edit_description"));
    QVERIFY(hour_box && minute_box && entry);
    QCOMPARE(hour_box->text(), QStringLiteral("09"));
    QCOMPARE(minute_box->text(), QStringLiteral("15"));
    QCOMPARE(entry->text(), QStringLiteral("Dentista"));
    QCOMPARE(hour_box->accessibleName(), QStringLiteral("Hora"));
    QCOMPARE(minute_box->accessibleName(), QStringLiteral("Minuto"));
    QCOMPARE(entry->accessibleName(), QStringLiteral("Descrição"));
    QCOMPARE(QApplication::focusWidget(), entry);
    // Nothing is written while the row is edited.
    QCOMPARE(read_bytes(file()), content);

    // Return has to go to the input that was used last. With no field changed that is the
    // description, which has the focus when the editor opens.
    QWidget* last = entry;
    if (!hour.isEmpty()) {
        hour_box->setFocus();
        retype(hour_box, hour);
        last = hour_box;
    }
    if (!minute.isEmpty()) {
        minute_box->setFocus();
        retype(minute_box, minute);
        last = minute_box;
    }
    if (!desc.isEmpty()) {
        entry->setFocus();
        retype(entry, desc);
        last = entry;
    }
    if (by_enter) {
        QTest::keyClick(last, Qt::Key_Return);
    } else {
        // The form's description entry lies outside the row, so giving it the focus ends the edit,
        // and what was typed is written without Return.
        find<QLineEdit>(QStringLiteral("description_entry"))->setFocus();
    }
    settle();
    QVERIFY(_window && _window->isVisible());
    QCOMPARE(read_bytes(file()), expected);
    // Ending the edit swaps the editor for the plain row again: the inputs can no longer be found
    // and the label is back.
    QVERIFY(!find<QLineEdit>(QStringLiteral("edit_description")));
    QVERIFY(find<QLabel>(QStringLiteral("row_label_0")));
    QVERIFY(find<QWidget>(QStringLiteral("undo_button"))->isVisible());
}

// The key column is an `int`, and Qt Test checks the type of a streamed value against its column,
// so the `Qt::Key` values are cast here and turned back in the test.
void TestDayWindowEdit::edit_that_writes_nothing_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::newRow("Escape drops what was typed")
        << QStringLiteral("Outra coisa") << int(Qt::Key_Escape);
    QTest::newRow("a blank description keeps the old one")
        << QStringLiteral("   ") << int(Qt::Key_Return);
}

// The inputs can't show "9h" or "quinze", so writing back what they display would replace both by
// "00". The expected text allows the description alone to change, and no "concluido" or "avisado"
// may be added to an entry that lacks them.
void TestDayWindowEdit::unreadable_time_is_kept() {
    // Shown as it is in the row, 00 in the editor: a new description alone
    // leaves the time as the file has it.
    start(
        R"({"appointments": {"2026-3-14": [{"hora": "9h", "min": "quinze", "desc": "Dentista"}]}, )" +
        position + "}");
    QVERIFY(open_active(14));
    click(QStringLiteral("edit_button_0"));
    QCOMPARE(find<QSpinBox>(QStringLiteral("edit_hour"))->text(), QStringLiteral("00"));
    auto* entry = find<QLineEdit>(QStringLiteral("edit_description"));
    retype(entry, QStringLiteral("Dentista às 9"));
    QTest::keyClick(entry, Qt::Key_Return);
    settle();
    QCOMPARE(read_bytes(file()), saved(R"(        "2026-3-14": [
            {
                "hora": "9h",
                "min": "quinze",
                "desc": "Dentista às 9"
            }
        ])"));
}

// The starting text is compact while a save lays the file out indented, so equal bytes at the end
// prove that no save took place, not even one with the same values.
void TestDayWindowEdit::edit_that_writes_nothing() {
    QFETCH(QString, typed);
    QFETCH(int, key);

    const QByteArray content =
        R"({"appointments": {"2026-3-14": [)" + rich_entry + "]}, " + position + "}";
    start(content);
    QVERIFY(open_active(14));
    click(QStringLiteral("edit_button_0"));
    auto* entry = find<QLineEdit>(QStringLiteral("edit_description"));
    QVERIFY(entry);
    retype(entry, typed);
    QTest::keyClick(entry, Qt::Key(key));
    settle();
    // The row is left, not the window.
    QVERIFY(_window && _window->isVisible());
    QVERIFY(!find<QLineEdit>(QStringLiteral("edit_description")));
    QCOMPARE(find<QLabel>(QStringLiteral("row_label_0"))->text(), QStringLiteral("09:15 Dentista"));
    // The focus returns to the pencil of the same row, so someone working by keyboard carries on
    // where the edit began.
    QCOMPARE(QApplication::focusWidget(), find<QWidget>(QStringLiteral("edit_button_0")));
    QCOMPARE(read_bytes(file()), content);
    QVERIFY(!find<QWidget>(QStringLiteral("undo_button"))->isVisible());
}

// An open edit belongs to the entry and not to the position it had when the editor opened. The
// edit starts at position 1; the insert moves "Reunião" to 2, and writing to position 1 would
// overwrite "Dentista".
void TestDayWindowEdit::edit_follows_its_entry() {
    start_two();
    QVERIFY(open_active(14));
    click(QStringLiteral("edit_button_1"));
    auto* entry = find<QLineEdit>(QStringLiteral("edit_description"));
    QVERIFY(entry);
    QCOMPARE(entry->text(), QStringLiteral("Reunião"));
    retype(entry, QStringLiteral("Reunião às 15"));

    // Meanwhile the sync puts an entry before it in the day's list.
    _tarvelin->appointments.edit(BookChange::Source::Sync, [](AppointmentBook& book) {
        // The day is in the book because `start_two` put it there, and the pointer is dereferenced
        // on the strength of that.
        Json* day = book.find(DayKey(2026, 3, 14));
        day->insert(day->begin(), new_appointment(18, 0, QStringLiteral("Do servidor")));
    });
    // The test sends no Return and moves no focus, so the window has to write the open edit by
    // itself once the book changes.
    settle();
    settle();
    const DayKey key(2026, 3, 14);
    QCOMPARE(int(_tarvelin->appointments.entry_count(key)), 3);
    QCOMPARE((*_tarvelin->appointments.entry(key, 0))["desc"], Json("Do servidor"));
    QCOMPARE((*_tarvelin->appointments.entry(key, 1))["desc"], Json("Dentista"));
    QCOMPARE((*_tarvelin->appointments.entry(key, 2))["desc"], Json("Reunião às 15"));
    QCOMPARE(find<QLabel>(QStringLiteral("row_label_2"))->text(),
             QStringLiteral("14:00 Reunião às 15"));
}

// Both positions are needed: putting the entry back at the end would pass for the second of two
// but not for the first.
void TestDayWindowEdit::undo_delete_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("by_key");
    QTest::newRow("first of two, Desfazer") << 0 << false;
    QTest::newRow("second of two, Ctrl+Z") << 1 << true;
}

// Deletes one of two entries and takes it back by button or by Ctrl+Z. The same final bytes are
// expected for each row of data, whichever entry went.
void TestDayWindowEdit::undo_delete() {
    QFETCH(int, index);
    QFETCH(bool, by_key);

    start_two();
    QVERIFY(open_active(14));
    auto* undo = find<QPushButton>(QStringLiteral("undo_button"));
    // The button exists from the start and is merely hidden, so the same pointer can be used
    // throughout the test.
    QVERIFY(undo && !undo->isVisible());
    click(QStringLiteral("delete_button_%1").arg(index));
    QCOMPARE(int(_tarvelin->appointments.entry_count(DayKey(2026, 3, 14))), 1);
    QVERIFY(undo->isVisible());
    QCOMPARE(undo->text(), QStringLiteral("Desfazer"));
    QCOMPARE(undo->accessibleName(), QStringLiteral("Desfazer"));
    QCOMPARE(find<QLabel>(QStringLiteral("undo_text"))->text(),
             QStringLiteral("Compromisso excluído."));

    if (by_key) {
        // From the form's description entry, which has no typing to take back.
        auto* form_entry = find<QLineEdit>(QStringLiteral("description_entry"));
        form_entry->setFocus();
        QTest::keyClick(form_entry, Qt::Key_Z, Qt::ControlModifier);
    } else {
        click(undo->objectName());
    }
    settle();
    // Whole and at its place: the file as it was, saved twice since.
    QCOMPARE(read_bytes(file()), saved(rich_day("09", "15", "Dentista"), 2));
    QVERIFY(!undo->isVisible());
    QCOMPARE(find<QLabel>(QStringLiteral("row_label_0"))->text(), QStringLiteral("09:15 Dentista"));
    QCOMPARE(find<QLabel>(QStringLiteral("row_label_1"))->text(), QStringLiteral("14:00 Reunião"));
}

// Day 14 holds a single entry, so deleting it removes the day's key as well. Undo has to put the
// key back ahead of "2026-3-20"; adding it at the end would give the same appointments but a
// different file.
void TestDayWindowEdit::undo_brings_the_day_back_at_its_place() {
    start(R"({"appointments": {"2026-3-14": [)" + rich_entry + R"(], "2026-3-20": [)" +
          plain_second + "]}, " + position + "}");
    QVERIFY(open_active(14));
    click(QStringLiteral("delete_button_0"));
    QVERIFY(!_tarvelin->appointments.has_appt(DayKey(2026, 3, 14)));
    click(QStringLiteral("undo_button"));
    QCOMPARE(read_bytes(file()), saved(R"(        "2026-3-14": [
            {
                "hora": "09",
                "min": "15",
                "desc": "Dentista",
                "concluido": true,
                "avisado": false,
                "uid": "consulta-17@example.org",
                "cor": "azul",
                "extra": {
                    "sala": [
                        2,
                        3
                    ]
                }
            }
        ],
        "2026-3-20": [
            {
                "hora": "14",
                "min": "00",
                "desc": "Reunião",
                "concluido": false,
                "avisado": false
            }
        ])",
                                       2));
}

// Moving 09:15 to 16:15 carries the entry past the one at 14:00 on screen while it stays first in
// the file. Undo has to bring back both the time and the shown order.
void TestDayWindowEdit::undo_edit() {
    start_two();
    QVERIFY(open_active(14));
    click(QStringLiteral("edit_button_0"));
    auto* hour_box = find<QSpinBox>(QStringLiteral("edit_hour"));
    hour_box->setFocus();
    retype(hour_box, QStringLiteral("16"));
    QTest::keyClick(hour_box, Qt::Key_Return);
    settle();
    QCOMPARE(read_bytes(file()), saved(rich_day("16", "15", "Dentista")));
    // Shown after the other entry now, in the same place in the file.
    QVERIFY(find<QWidget>(QStringLiteral("row_0"))->y() >
            find<QWidget>(QStringLiteral("row_1"))->y());
    QCOMPARE(find<QLabel>(QStringLiteral("undo_text"))->text(),
             QStringLiteral("Compromisso alterado."));

    click(QStringLiteral("undo_button"));
    QCOMPARE(read_bytes(file()), saved(rich_day("09", "15", "Dentista"), 2));
    QVERIFY(find<QWidget>(QStringLiteral("row_0"))->y() <
            find<QWidget>(QStringLiteral("row_1"))->y());
}

void TestDayWindowEdit::undo_is_offered_for_a_while() {
    start(R"({"appointments": {"2026-3-14": [)" + plain_second + "]}, " + position + "}");
    QVERIFY(open_active(14));
    click(QStringLiteral("delete_button_0"));
    auto* timer = _window->findChild<QTimer*>(QStringLiteral("undo_timer"));
    QVERIFY(timer && timer->isActive());
    // The interval has to be checked before `start(1)`, which sets it to 1.
    QCOMPARE(timer->interval(), DayWindow::undo_ms);
    // Its time run out (shortened here), the offer is gone and Ctrl+Z does nothing.
    timer->start(1);
    // The timer can fire only while the event loop runs, and `QTRY_VERIFY` runs it between its
    // attempts.
    QTRY_VERIFY(!find<QWidget>(QStringLiteral("undo_button"))->isVisible());
    // Read before Ctrl+Z is pressed, so that the later comparison shows whether the key changed
    // the file.
    const QByteArray after_delete = read_bytes(file());
    QCOMPARE(after_delete, saved({}, 0));
    auto* form_entry = find<QLineEdit>(QStringLiteral("description_entry"));
    form_entry->setFocus();
    QTest::keyClick(form_entry, Qt::Key_Z, Qt::ControlModifier);
    settle();
    QCOMPARE(read_bytes(file()), after_delete);
    QVERIFY(find<QLabel>(QStringLiteral("empty_label")));
}

// The rows with nothing typed are the hard cases: the input has no step of its own to take back,
// so an unhandled Ctrl+Z could travel on to the window and undo the delete.
void TestDayWindowEdit::undo_keys_in_the_editor_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("typed");
    QTest::newRow("description") << QStringLiteral("edit_description") << QStringLiteral("Outro");
    QTest::newRow("description, nothing typed") << QStringLiteral("edit_description") << QString();
    QTest::newRow("hour") << QStringLiteral("edit_hour") << QStringLiteral("11");
    QTest::newRow("end minute") << QStringLiteral("edit_end_minute") << QStringLiteral("40");
    QTest::newRow("Dia todo, nothing typed") << QStringLiteral("edit_all_day") << QString();
}

// While a row is edited Ctrl+Z belongs to that row, even with a delete still on offer. The test
// deletes "Reunião", edits "Aula", presses Ctrl+Z, and then leaves the row to confirm that the
// button can still bring the entry back.
void TestDayWindowEdit::undo_keys_in_the_editor() {
    QFETCH(QString, control);
    QFETCH(QString, typed);

    // "Aula" has an end, so the end minute starts at 00 and can be typed in, which the "end
    // minute" row needs.
    start(R"({"appointments": {"2026-3-14": [)" + rich_entry + ", " + plain_second +
          R"(, {"hora": "16", "min": "00", "desc": "Aula", "fim": "17:00"}]}, )" + position + "}");
    QVERIFY(open_active(14));
    click(QStringLiteral("delete_button_1"));
    const QByteArray after_delete = read_bytes(file());
    QVERIFY(find<QWidget>(QStringLiteral("undo_button"))->isVisible());
    // The row of "Aula", now stored second.
    click(QStringLiteral("edit_button_1"));
    auto* input = find<QWidget>(control);
    QVERIFY(input);
    input->setFocus();
    // Puts description, hour, end minute and all-day mark into one string, so "Aula|16|00|0"
    // covers the four inputs at once and a change in an input other than `control` shows too. The
    // widgets are looked up on each call.
    const auto shown = [this] {
        return find<QLineEdit>(QStringLiteral("edit_description"))->text() + QLatin1Char('|') +
               find<QSpinBox>(QStringLiteral("edit_hour"))->text() + QLatin1Char('|') +
               find<QSpinBox>(QStringLiteral("edit_end_minute"))->text() + QLatin1Char('|') +
               QString::number(int(find<QCheckBox>(QStringLiteral("edit_all_day"))->isChecked()));
    };
    const QString before = shown();
    QCOMPARE(before, QStringLiteral("Aula|16|00|0"));
    if (!typed.isEmpty()) {
        retype(input, typed);
        // Makes sure that the typing changed something; otherwise the comparison after Ctrl+Z
        // would pass without proving anything.
        QVERIFY(shown() != before);
    }
    // Ctrl+Z takes back the typing in the row, and never the delete meanwhile.
    QTest::keyClick(input, Qt::Key_Z, Qt::ControlModifier);
    settle();
    QCOMPARE(int(_tarvelin->appointments.entry_count(DayKey(2026, 3, 14))), 2);
    QVERIFY(find<QWidget>(QStringLiteral("row_editor")));
    QCOMPARE(shown(), before);
    QCOMPARE(read_bytes(file()), after_delete);
    // The delete is still offered for the button.
    QTest::keyClick(input, Qt::Key_Escape);
    settle();
    QVERIFY(find<QWidget>(QStringLiteral("undo_button"))->isVisible());
    click(QStringLiteral("undo_button"));
    QCOMPARE(int(_tarvelin->appointments.entry_count(DayKey(2026, 3, 14))), 3);
    // "Reunião" returns to position 1, which "Aula" held in the meantime.
    QCOMPARE((*_tarvelin->appointments.entry(DayKey(2026, 3, 14), 1))["desc"], Json("Reunião"));
}

void TestDayWindowEdit::edit_end_and_all_day_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("end_hour"); // empty: left alone; "--": none
    QTest::addColumn<QString>("end_minute");
    QTest::addColumn<int>("all_day"); // -1: left alone
    QTest::addColumn<QByteArray>("expected");

    // Members other than the changed one stay in their places; a new one comes last.
    const QByteArray rich = R"({"hora": "09", "min": "15", "desc": "Dentista", "concluido": true,
        "avisado": true, "uid": "c-17@example.org", "cor": "azul"})";
    // The opening lines shared by several expected entries. It ends with the comma after
    // "concluido", so whatever is added must begin with a further member.
    const QByteArray rich_head = R"(
                "hora": "09",
                "min": "15",
                "desc": "Dentista",
                "concluido": true,)";
    QTest::newRow("an end given") << rich << "10"
                                  << "05" << -1 << QByteArray(rich_head + R"(
                "avisado": true,
                "uid": "c-17@example.org",
                "cor": "azul",
                "fim": "10:05")");
    // 01:00 is earlier than the start at 09:15, so the end is taken to be on the following day and
    // gets its date: "2026-3-15 01:00". An end later on the same day, such as 10:05, is stored as
    // a bare time.
    QTest::newRow("an end before the start: the next day")
        << rich << "01"
        << "00" << -1 << QByteArray(rich_head + R"(
                "avisado": true,
                "uid": "c-17@example.org",
                "cor": "azul",
                "fim": "2026-3-15 01:00")");
    const QByteArray with_end = R"({"hora": "09", "min": "15", "fim": "10:00", "desc": "Dentista",
        "concluido": true, "avisado": true, "cor": "azul"})";
    // `QByteArray` is spelled out around the raw string because Qt Test streams a bare literal as
    // a `QString`, which would not match the column's type.
    QTest::newRow("an end changed in its place") << with_end << "11"
                                                 << "30" << -1 << QByteArray(R"(
                "hora": "09",
                "min": "15",
                "fim": "11:30",
                "desc": "Dentista",
                "concluido": true,
                "avisado": true,
                "cor": "azul")");
    // The member "fim" goes away entirely; it isn't left behind empty.
    QTest::newRow("an end taken away") << with_end << "--"
                                       << "" << -1 << QByteArray(R"(
                "hora": "09",
                "min": "15",
                "desc": "Dentista",
                "concluido": true,
                "avisado": true,
                "cor": "azul")");
    const QByteArray later = R"({"hora": "09", "min": "15", "desc": "Dentista", "concluido": true,
        "avisado": true, "fim": "2026-3-16 18:00"})";
    // 12:00 is later than the start at 09:15, so judged by the time alone it would be stored as a
    // bare "12:00" and the end would move from day 16 to day 14.
    QTest::newRow("a later day's end keeps its day") << later << "12"
                                                     << "00" << -1 << QByteArray(rich_head + R"(
                "avisado": true,
                "fim": "2026-3-16 12:00")");
    // Its time taken away, the entry is due no reminder: "avisado" goes back.
    QTest::newRow("made all-day") << rich << ""
                                  << "" << 1 << QByteArray(rich_head + R"(
                "avisado": false,
                "uid": "c-17@example.org",
                "cor": "azul",
                "dia_inteiro": true)");
    const QByteArray all_day = R"({"hora": "00", "min": "00", "desc": "Feriado",
        "concluido": false, "avisado": false, "dia_inteiro": true, "cor": "azul"})";
    // "dia_inteiro" becomes false in its place and isn't removed, and the stored 00:00 becomes the
    // entry's time.
    QTest::newRow("made timed, in its place") << all_day << ""
                                              << "" << 0 << QByteArray(R"(
                "hora": "00",
                "min": "00",
                "desc": "Feriado",
                "concluido": false,
                "avisado": false,
                "dia_inteiro": false,
                "cor": "azul")");
}

// Changes the end or the all-day mark of a single entry, ends the edit with Return, compares the
// saved text and then undoes it. The boxes are driven by keys, so their limits and the enabling of
// one by another are tested along the way.
void TestDayWindowEdit::edit_end_and_all_day() {
    QFETCH(QByteArray, entry);
    QFETCH(QString, end_hour);
    QFETCH(QString, end_minute);
    QFETCH(int, all_day);
    QFETCH(QByteArray, expected);

    start(R"({"appointments": {"2026-3-14": [)" + entry + "]}, " + position + "}");
    QVERIFY(open_active(14));
    click(QStringLiteral("edit_button_0"));
    auto* end_hour_box = find<QSpinBox>(QStringLiteral("edit_end_hour"));
    auto* end_minute_box = find<QSpinBox>(QStringLiteral("edit_end_minute"));
    auto* all_day_box = find<QCheckBox>(QStringLiteral("edit_all_day"));
    QVERIFY(end_hour_box && end_minute_box && all_day_box);
    QCOMPARE(end_hour_box->accessibleName(), QStringLiteral("Hora do fim"));
    QCOMPARE(end_minute_box->accessibleName(), QStringLiteral("Minuto do fim"));
    QCOMPARE(all_day_box->accessibleName(), QStringLiteral("Dia todo"));
    QWidget* last = find<QWidget>(QStringLiteral("edit_description"));
    if (end_hour == QLatin1String("--")) {
        // Below 00: no end.
        end_hour_box->setFocus();
        // Typing "00" first gives a known starting point whatever hour was there; one step down
        // from it reaches the "--" that stands for no end. The minute box is then disabled, so
        // this case has no minute to type.
        QTest::keyClick(end_hour_box, Qt::Key_A, Qt::ControlModifier);
        type(end_hour_box, QStringLiteral("00"));
        QTest::keyClick(end_hour_box, Qt::Key_Down);
        QCOMPARE(end_hour_box->text(), QStringLiteral("--"));
        QVERIFY(!end_minute_box->isEnabled());
        last = end_hour_box;
    } else if (!end_hour.isEmpty()) {
        // The hour has to be typed before the minute: while it reads "--" the minute box is
        // disabled, and a disabled widget can't take the focus.
        end_hour_box->setFocus();
        retype(end_hour_box, end_hour);
        end_minute_box->setFocus();
        retype(end_minute_box, end_minute);
        last = end_minute_box;
    }
    if (all_day >= 0) {
        all_day_box->setFocus();
        // Space toggles the box, so a data row must ask for the opposite of what its entry starts
        // with: 1 for a timed entry, 0 for an all-day one. The next check fails if a new row gets
        // this wrong.
        QTest::keyClick(all_day_box, Qt::Key_Space);
        QCOMPARE(all_day_box->isChecked(), all_day == 1);
        QCOMPARE(find<QSpinBox>(QStringLiteral("edit_hour"))->isEnabled(), all_day == 0);
        last = all_day_box;
    }
    QTest::keyClick(last, Qt::Key_Return);
    settle();
    QVERIFY(!find<QWidget>(QStringLiteral("row_editor")));
    // `expected` begins with a line break and ends without one, so it fits between the braces
    // here; a new data row has to keep to that.
    QCOMPARE(read_bytes(file()), saved(R"(        "2026-3-14": [
            {)" + expected + R"(
            }
        ])"));
    // Taken back whole, its members in their order.
    click(QStringLiteral("undo_button"));
    // Compared as parsed values because `entry` is laid out differently from the saved file. For
    // "made all-day" this also requires "avisado" to return from false to true.
    QCOMPARE(*_tarvelin->appointments.entry(DayKey(2026, 3, 14), 0), Json::parse(entry));
}

// Supplies `main` with an application object for the widgets. The include after it is needed
// because the class with `Q_OBJECT` is defined in a .cpp file, and its generated code has to be
// compiled where the class is visible.
QTEST_MAIN(TestDayWindowEdit)
#include "tst_day_window_edit.moc"
