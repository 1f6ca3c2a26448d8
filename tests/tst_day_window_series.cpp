/*
 * Drives series of appointments through the day window and checks them in three places: the
 * calendar in memory, the saved file and the rows on screen. Most tests build a series with
 * start_weekly() or add_from_form(), open one of its days, and press a row's button. A delete or a
 * change of text or time then waits for an answer in the question bar, and the calendar changes
 * after it. Several tests copy the whole book beforehand and compare it after "Desfazer", so a
 * lost mark, member or exception shows as a difference. Add and edit helpers contain their own
 * checks, and a day is opened after the previous window has closed.
 */
#include "day_window.h"

#include "day_window_support.h"
#include "series.h"
#include "tarvelin.h"
#include "test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

using namespace day_window_support;

// Repeating appointments in the day window: "Repete" in the form and the row
// editor, the question "Só este" or "Todos" on an edit or a delete of an
// occurrence, and taking each back. The calendar starts on 10 March 2026, so
// occurrences are written through March 2028. The days expected are counted
// by hand from a printed calendar of 2026.
class TestDayWindowSeries final : public QObject, private DayWindowFixture {
    Q_OBJECT

private Q_SLOTS:
    void init() { fixture_init(); }
    void cleanup() { fixture_cleanup(); }

    void add_data();
    void add();
    void repeat_controls();
    void occurrence_rows_show_a_sign();
    void delete_occurrence_data();
    void delete_occurrence();
    void edit_occurrence_data();
    void edit_occurrence();
    void escape_drops_the_question_data();
    void escape_drops_the_question();
    void marking_asks_nothing();
    void editor_makes_a_series();
    void editor_keeps_an_events_uid();
    void editor_changes_the_rule();
    void time_and_end_for_all();
    void a_rule_not_offered_is_kept();
    void undo_keeps_the_order_of_series();

private:
    // A weekly "Aula" at 19:00 from Monday 16 March, made through the form.
    void start_weekly();
    // Adds `desc` from the form of `day` with the "Repete" choice at `choice`
    // and, when valid, `until` as its end date.
    void add_from_form(int day, int choice, const QString& desc, QDate until = {});
    // Also the way to ask whether a day is free: a day with no entries counts 0, where entry()
    // would have nothing to refer to.
    [[nodiscard]] std::size_t count(int year, int month, int day) const {
        return _tarvelin->appointments.entry_count(DayKey(year, month, day));
    }
    // For days of March 2026 alone, and the row must exist, since the result is dereferenced
    // without a check. Tests call it again after a change instead of keeping the reference.
    [[nodiscard]] const Appointment& entry(int day, std::size_t index = 0) const {
        return *_tarvelin->appointments.entry(DayKey(2026, 3, day), index);
    }
    // Edits the first row of `day`: its description becomes `desc`.
    void edit_description(int day, const QString& desc);
};

// `choice` is a place in the "Repete" list: 1 daily, 2 working days, 3 weekly, 4 every two weeks,
// 5 monthly, 6 yearly. The default `until` is an invalid date, which leaves the end date at "sem
// fim".
void TestDayWindowSeries::add_from_form(int day, int choice, const QString& desc, QDate until) {
    QVERIFY(open(day));
    auto* repeat = find<QComboBox>(QStringLiteral("repeat_selector"));
    QVERIFY(repeat);
    // The rule comes before the date, because the end date is disabled while the list says "não".
    repeat->setCurrentIndex(choice);
    if (until.isValid()) {
        find<QDateEdit>(QStringLiteral("repeat_until"))->setDate(until);
    }
    auto* hour = find<QComboBox>(QStringLiteral("hour_selector"));
    // The list starts at 00, so place 19 is the hour 19. The minute is left as offered, 00 on days
    // after today, which gives the 19:00 seen in the row labels.
    hour->setCurrentIndex(19);
    auto* entry = find<QLineEdit>(QStringLiteral("description_entry"));
    entry->setFocus();
    type(entry, desc);
    QTest::keyClick(entry, Qt::Key_Return);
    settle();
    // The window has to be gone here, since callers go on to open another day.
    QVERIFY(_window.isNull());
}

// Place 3 is "toda semana" and there is no end date, so the Mondays 16, 23 and 30 March follow,
// and so on to 27 March 2028, the last Monday of the written range.
void TestDayWindowSeries::start_weekly() {
    start("{" + position + "}");
    add_from_form(16, 3, QStringLiteral("Aula"));
}

// Return only submits the editor. On an occurrence the change then waits in the question bar, so
// the window is left open and the caller has to answer or drop the question.
void TestDayWindowSeries::edit_description(int day, const QString& desc) {
    QVERIFY(open_active(day));
    click(QStringLiteral("edit_button_0"));
    auto* input = find<QLineEdit>(QStringLiteral("edit_description"));
    QVERIFY(input);
    // Selecting all first makes the typed text replace the old description instead of joining it.
    QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
    type(input, desc);
    QTest::keyClick(input, Qt::Key_Return);
    settle();
}

// An invalid `until` means no end date. `with` and `without` are samples at the edges of a rule,
// not full lists of its days.
void TestDayWindowSeries::add_data() {
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QDate>("until");
    QTest::addColumn<QList<QDate>>("with");
    QTest::addColumn<QList<QDate>>("without");

    using D = QDate;
    // The end date is included: the 20th has its entry and the 21st has none. Nothing is made
    // before the first day either.
    QTest::newRow("todo dia, até 20/3")
        << 16 << 1 << D(2026, 3, 20) << QList<D>{D(2026, 3, 16), D(2026, 3, 17), D(2026, 3, 20)}
        << QList<D>{D(2026, 3, 15), D(2026, 3, 21), D(2026, 4, 16)};
    // 20 March is a Friday, so the 21st and 22nd are skipped and the 23rd is next. 31 March 2028
    // is a Friday too, and the last day written.
    QTest::newRow("dias úteis, from a Friday")
        << 20 << 2 << D()
        << QList<D>{D(2026, 3, 20), D(2026, 3, 23), D(2026, 3, 27), D(2028, 3, 31)}
        << QList<D>{D(2026, 3, 21), D(2026, 3, 22), D(2026, 3, 28)};
    // A series without end still stops with the written range: Monday 27 March 2028 is in it, and
    // the next one, 3 April, is not.
    QTest::newRow("toda semana, without end")
        << 16 << 3 << D()
        << QList<D>{D(2026, 3, 16), D(2026, 3, 23), D(2026, 12, 28), D(2028, 3, 27)}
        << QList<D>{D(2026, 3, 17), D(2026, 3, 22), D(2028, 4, 3)};
    // Counted from the first day in steps of 14: 16 March, 30 March, 13 April. The Mondays between
    // stay empty.
    QTest::newRow("a cada 2 semanas")
        << 16 << 4 << D() << QList<D>{D(2026, 3, 16), D(2026, 3, 30), D(2026, 4, 13)}
        << QList<D>{D(2026, 3, 23), D(2026, 4, 6)};
    // A month with no 31st is passed over. The entry moves neither back to 30 April nor on to a
    // following day.
    QTest::newRow("todo mês, on the 31st")
        << 31 << 5 << D() << QList<D>{D(2026, 3, 31), D(2026, 5, 31), D(2026, 7, 31)}
        << QList<D>{D(2026, 4, 30), D(2026, 6, 30), D(2026, 4, 1)};
    // 16 March 2028 lies inside the written range, so it is the end date of 31 December 2027 that
    // keeps it empty.
    QTest::newRow("todo ano, até 2027")
        << 16 << 6 << D(2027, 12, 31) << QList<D>{D(2026, 3, 16), D(2027, 3, 16)}
        << QList<D>{D(2028, 3, 16), D(2026, 4, 16)};
}

void TestDayWindowSeries::add() {
    QFETCH(int, day);
    QFETCH(int, choice);
    QFETCH(QDate, until);
    QFETCH(QList<QDate>, with);
    QFETCH(QList<QDate>, without);

    start("{" + position + "}");
    add_from_form(day, choice, QStringLiteral("Aula"), until);
    const std::vector<SeriesRecord>& series = _tarvelin->appointments.book().series();
    QCOMPARE(int(series.size()), 1);
    const std::string uid = series.front().uid;
    for (const QDate& date : with) {
        const DayKey key(date.year(), date.month(), date.day());
        // The count comes first because the lines below dereference the entry; a missing day fails
        // here, with its date in the message.
        QVERIFY2(_tarvelin->appointments.entry_count(key) == 1, qPrintable(date.toString()));
        const AppointmentView occurrence(*_tarvelin->appointments.entry(key, 0));
        QCOMPARE(occurrence.description(), QStringLiteral("Aula"));
        QCOMPARE(occurrence.hour_text(), QStringLiteral("19"));
        QCOMPARE(occurrence.uid(), uid);
        QVERIFY(!occurrence.done());
    }
    for (const QDate& date : without) {
        QVERIFY2(count(date.year(), date.month(), date.day()) == 0, qPrintable(date.toString()));
    }
    // Written to the file, the rule once.
    const QByteArray written = read_bytes(file());
    QVERIFY(written.contains("\"series\""));
    // The UID is written once in each occurrence and once with the rule. For the daily row, 16 to
    // 20 March makes 5 occurrences, so 6 in the file.
    QCOMPARE(written.count(QByteArray::fromStdString(uid)),
             qsizetype(occurrences(_tarvelin->appointments.book(), uid).size() + 1));
}

void TestDayWindowSeries::repeat_controls() {
    start("{" + position + "}");
    QVERIFY(open(16));
    auto* repeat = find<QComboBox>(QStringLiteral("repeat_selector"));
    auto* until = find<QDateEdit>(QStringLiteral("repeat_until"));
    QVERIFY(repeat && until);
    QCOMPARE(repeat->accessibleName(), QStringLiteral("Repete"));
    QCOMPARE(until->accessibleName(), QStringLiteral("Repete até"));
    QStringList texts;
    for (int i = 0; i < repeat->count(); ++i) {
        texts.append(repeat->itemText(i));
    }
    // The order matters as much as the words: other tests choose a rule by its place in this list,
    // with bare numbers from 0 to 6.
    QCOMPARE(texts, QStringList({QStringLiteral("não"), QStringLiteral("todo dia"),
                                 QStringLiteral("dias úteis"), QStringLiteral("toda semana"),
                                 QStringLiteral("a cada 2 semanas"), QStringLiteral("todo mês"),
                                 QStringLiteral("todo ano")}));
    QCOMPARE(repeat->currentText(), QStringLiteral("não"));
    // No end date until there is a rule; none chosen reads "sem fim".
    QVERIFY(!until->isEnabled());
    repeat->setCurrentIndex(3);
    QVERIFY(until->isEnabled());
    QCOMPARE(until->text(), QStringLiteral("sem fim"));
    until->setDate(QDate(2026, 6, 30));
    QCOMPARE(until->text(), QStringLiteral("30/06/2026"));
    // An end date before the first day is none.
    until->setDate(QDate(2026, 1, 1));
    QCOMPARE(until->text(), QStringLiteral("sem fim"));
    // Letters typed over it leave no date behind.
    until->setFocus();
    type(until, QStringLiteral("Aula"));
    // Moving the focus away makes the date field settle what was typed, so its value is checked
    // after that.
    find<QLineEdit>(QStringLiteral("description_entry"))->setFocus();
    QCOMPARE(until->date(), until->minimumDate());
    QCOMPARE(until->text(), QStringLiteral("sem fim"));
}

// The entry put in the file has a UID but no series, so the two rows tell apart a UID as such and
// a UID that belongs to a rule.
void TestDayWindowSeries::occurrence_rows_show_a_sign() {
    start(R"({"appointments": {"2026-3-23": [{"hora": "10", "min": "00", "desc": "Avulso",
        "uid": "sem-serie@example.org"}]}, )" +
          position + "}");
    add_from_form(16, 3, QStringLiteral("Aula"));
    QVERIFY(open(23));
    // The occurrence shows the sign; an entry with a UID of no series does not.
    QCOMPARE(AppointmentView(entry(23, 1)).description(), QStringLiteral("Aula"));
    auto* sign = find<QLabel>(QStringLiteral("repeat_sign_1"));
    QVERIFY(sign);
    QCOMPARE(sign->accessibleName(), QStringLiteral("Repete"));
    QVERIFY(!find<QLabel>(QStringLiteral("repeat_sign_0")));
}

void TestDayWindowSeries::delete_occurrence_data() {
    QTest::addColumn<bool>("all");
    QTest::addColumn<bool>("by_keyboard");
    QTest::newRow("Só este, clicked") << false << false;
    QTest::newRow("Todos, clicked") << true << false;
    QTest::newRow("Só este, Enter") << false << true;
    QTest::newRow("Todos, Tab and Space") << true << true;
}

void TestDayWindowSeries::delete_occurrence() {
    QFETCH(bool, all);
    QFETCH(bool, by_keyboard);

    start_weekly();
    // A copy of the whole book, not a reference, so it keeps this state while the calendar
    // changes.
    const AppointmentBook before = _tarvelin->appointments.book();
    QVERIFY(open_active(23));
    click(QStringLiteral("delete_button_0"));
    // Asked first: nothing has changed yet.
    QVERIFY(_tarvelin->appointments.book() == before);
    auto* question = find<QLabel>(QStringLiteral("series_question"));
    QVERIFY(question && question->isVisible());
    QCOMPARE(question->text(), QStringLiteral("Excluir “Aula”: só este ou todos da série?"));
    auto* alone = find<QPushButton>(QStringLiteral("series_this_one"));
    auto* every = find<QPushButton>(QStringLiteral("series_all"));
    QCOMPARE(alone->text(), QStringLiteral("Só este"));
    QCOMPARE(every->text(), QStringLiteral("Todos"));
    QVERIFY(!every->accessibleName().isEmpty());
    // The keyboard starts on the narrower choice, so pressing Enter at once deletes one day and
    // not the series.
    QCOMPARE(QApplication::focusWidget(), alone);
    if (by_keyboard) {
        if (all) {
            QTest::keyClick(alone, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), every);
            QTest::keyClick(every, Qt::Key_Space);
        } else {
            QTest::keyClick(alone, Qt::Key_Return);
        }
        settle();
    } else {
        click((all ? every : alone)->objectName());
    }
    // The same label is asked again after the answer: the bar is hidden, not destroyed, so the
    // pointer stays good.
    QVERIFY(!question->isVisible());
    if (all) {
        QCOMPARE(count(2026, 3, 16), std::size_t(0));
        QCOMPARE(count(2026, 3, 23), std::size_t(0));
        // 52 weeks after 16 March 2026, also a Monday, so the removal is checked far beyond the
        // days around the one opened.
        QCOMPARE(count(2027, 3, 15), std::size_t(0));
        // The rule has to go along with its days; otherwise a series with no entries would stay in
        // the book and in the file.
        QVERIFY(_tarvelin->appointments.book().series().empty());
        QVERIFY(!read_bytes(file()).contains("Aula"));
        QCOMPARE(find<QLabel>(QStringLiteral("undo_text"))->text(),
                 QStringLiteral("Série excluída."));
    } else {
        QCOMPARE(count(2026, 3, 16), std::size_t(1));
        QCOMPARE(count(2026, 3, 23), std::size_t(0));
        QCOMPARE(count(2026, 3, 30), std::size_t(1));
        const std::string uid = _tarvelin->appointments.book().series().front().uid;
        // The rule itself stays as it was. The missing Monday is kept as an exception of the
        // series, which is how one day can be gone while the 30th remains.
        const std::vector<DayKey> gone = exceptions(_tarvelin->appointments.book(), uid);
        QCOMPARE(gone, std::vector<DayKey>{DayKey(2026, 3, 23)});
        QCOMPARE(find<QLabel>(QStringLiteral("undo_text"))->text(),
                 QStringLiteral("Compromisso excluído."));
    }
    // "Desfazer" brings back all it took, at its places.
    click(QStringLiteral("undo_button"));
    QVERIFY(_tarvelin->appointments.book() == before);
    QCOMPARE(find<QLabel>(QStringLiteral("row_label_0"))->text(), QStringLiteral("19:00 Aula"));
}

void TestDayWindowSeries::edit_occurrence_data() {
    QTest::addColumn<bool>("all");
    QTest::newRow("Só este") << false;
    QTest::newRow("Todos") << true;
}

void TestDayWindowSeries::edit_occurrence() {
    QFETCH(bool, all);

    start_weekly();
    // A mark of its own on the 30th, and a member of another program's.
    QVERIFY(open(30));
    click(QStringLiteral("status_button_0"));
    _window->close();
    settle();
    // Written straight into the book, since the window has no control for "sala". Sync is given as
    // the source of the change.
    _tarvelin->appointments.edit(BookChange::Source::Sync, [](AppointmentBook& book) {
        (*book.entry(DayKey(2026, 3, 23), 0))["sala"] = "B2";
    });
    // Taken after the mark and "sala" are in place, so undoing the edit must bring back a book
    // that still holds both.
    const AppointmentBook before = _tarvelin->appointments.book();

    edit_description(23, QStringLiteral("Aula de violão"));
    // Return in the editor has only raised the question; the book must be equal until it is
    // answered.
    QVERIFY(_tarvelin->appointments.book() == before);
    // Asked with the row as it is, not an editor that takes no more keys.
    QVERIFY(!find<QWidget>(QStringLiteral("row_editor")));
    QCOMPARE(find<QLabel>(QStringLiteral("series_question"))->text(),
             QStringLiteral("Alterar “Aula”: só este ou todos da série?"));
    click(all ? QStringLiteral("series_all") : QStringLiteral("series_this_one"));

    const QString changed = QStringLiteral("Aula de violão");
    QCOMPARE(AppointmentView(entry(23)).description(), changed);
    // A member the editor knows nothing of must survive the edit under either answer.
    QCOMPARE(entry(23)["sala"], Json("B2"));
    QCOMPARE(AppointmentView(entry(16)).description(), all ? changed : QStringLiteral("Aula"));
    QCOMPARE(AppointmentView(entry(30)).description(), all ? changed : QStringLiteral("Aula"));
    // Marks stay each occurrence's own.
    QVERIFY(AppointmentView(entry(30)).done());
    QVERIFY(!AppointmentView(entry(16)).done());
    QVERIFY(!AppointmentView(entry(23)).done());
    const AppointmentView far(*_tarvelin->appointments.entry(DayKey(2027, 3, 15), 0));
    QCOMPARE(far.description(), all ? changed : QStringLiteral("Aula"));
    QCOMPARE(find<QLabel>(QStringLiteral("undo_text"))->text(),
             all ? QStringLiteral("Série alterada.") : QStringLiteral("Compromisso alterado."));

    click(QStringLiteral("undo_button"));
    QVERIFY(_tarvelin->appointments.book() == before);
}

void TestDayWindowSeries::escape_drops_the_question_data() {
    QTest::addColumn<bool>("deleting");
    QTest::newRow("delete") << true;
    QTest::newRow("edit") << false;
}

// Both ways to the question are tried, as each starts from a different button and must give the
// focus back to that one.
void TestDayWindowSeries::escape_drops_the_question() {
    QFETCH(bool, deleting);

    start_weekly();
    // Read after the series has been saved, so any further save, even of the same entries with a
    // new version, would show as different bytes.
    const QByteArray written = read_bytes(file());
    if (deleting) {
        QVERIFY(open_active(23));
        click(QStringLiteral("delete_button_0"));
    } else {
        edit_description(23, QStringLiteral("Outra"));
    }
    auto* alone = find<QPushButton>(QStringLiteral("series_this_one"));
    QVERIFY(alone && alone->isVisible());
    // The key goes to the focused answer button. It must be used up by the question: reaching the
    // window as well could close it.
    QTest::keyClick(alone, Qt::Key_Escape);
    settle();
    // The question goes, the window stays, nothing is written.
    QVERIFY(_window && _window->isVisible());
    QVERIFY(!alone->isVisible());
    QCOMPARE(read_bytes(file()), written);
    // In the edit case the typed "Outra" is thrown away, and the row shows the old text again.
    QCOMPARE(find<QLabel>(QStringLiteral("row_label_0"))->text(), QStringLiteral("19:00 Aula"));
    QVERIFY(!find<QWidget>(QStringLiteral("undo_button"))->isVisible());
    // The keyboard is back on the control the question came from.
    QCOMPARE(QApplication::focusWidget()->objectName(),
             deleting ? QStringLiteral("delete_button_0") : QStringLiteral("edit_button_0"));
}

// A mark belongs to one occurrence, so the click takes effect at once and the Mondays before and
// after keep theirs.
void TestDayWindowSeries::marking_asks_nothing() {
    start_weekly();
    QVERIFY(open(23));
    click(QStringLiteral("status_button_0"));
    QVERIFY(!find<QWidget>(QStringLiteral("series_bar"))->isVisible());
    QVERIFY(AppointmentView(entry(23)).done());
    QVERIFY(!AppointmentView(entry(16)).done());
    QVERIFY(!AppointmentView(entry(30)).done());
}

void TestDayWindowSeries::editor_makes_a_series() {
    // "cor" is a member the editor has no field for; it is there to see that making a series
    // copies the entire entry to each day.
    start(R"({"appointments": {"2026-3-16": [{"hora": "19", "min": "00", "desc": "Aula",
        "concluido": false, "avisado": false, "cor": "azul"}]}, )" +
          position + "}");
    const AppointmentBook before = _tarvelin->appointments.book();
    QVERIFY(open_active(16));
    click(QStringLiteral("edit_button_0"));
    auto* repeat = find<QComboBox>(QStringLiteral("edit_repeat"));
    QVERIFY(repeat);
    QCOMPARE(repeat->accessibleName(), QStringLiteral("Repete"));
    QCOMPARE(repeat->currentText(), QStringLiteral("não"));
    QVERIFY(!find<QDateEdit>(QStringLiteral("edit_repeat_until"))->isEnabled());
    repeat->setFocus();
    repeat->setCurrentIndex(3);
    // 6 April is a Monday itself and the end date is included, so the series has four days: 16, 23
    // and 30 March and 6 April.
    find<QDateEdit>(QStringLiteral("edit_repeat_until"))->setDate(QDate(2026, 4, 6));
    QTest::keyClick(repeat, Qt::Key_Return);
    settle();
    // One entry on each Monday through 6 April, the first in the old one's place.
    for (int day : {16, 23, 30}) {
        QCOMPARE(count(2026, 3, day), std::size_t(1));
        QCOMPARE(entry(day)["cor"], Json("azul"));
    }
    QCOMPARE(count(2026, 4, 6), std::size_t(1));
    QCOMPARE(count(2026, 4, 13), std::size_t(0));
    QCOMPARE(int(_tarvelin->appointments.book().series().size()), 1);
    // Looked up now, not before the edit, because the sign appears only once the row is drawn as
    // an occurrence.
    QVERIFY(find<QLabel>(QStringLiteral("repeat_sign_0")));
    click(QStringLiteral("undo_button"));
    // One undo takes back the rule, the three added days and the changes to the first entry
    // together.
    QVERIFY(_tarvelin->appointments.book() == before);
}

// An entry the sync brought stays the server's event when it is made to
// repeat: a new UID would delete that event and create another.
void TestDayWindowSeries::editor_keeps_an_events_uid() {
    start(R"({"appointments": {"2026-3-16": [{"hora": "19", "min": "00", "desc": "Aula",
        "concluido": false, "avisado": false, "uid": "aula@example.org",
        "inicio": "20260316T220000Z"}]}, )" +
          position + "}");
    QVERIFY(open_active(16));
    click(QStringLiteral("edit_button_0"));
    auto* repeat = find<QComboBox>(QStringLiteral("edit_repeat"));
    QVERIFY(repeat);
    repeat->setFocus();
    repeat->setCurrentIndex(3);
    QTest::keyClick(repeat, Qt::Key_Return);
    settle();
    QCOMPARE(int(_tarvelin->appointments.book().series().size()), 1);
    QCOMPARE(_tarvelin->appointments.book().series()[0].uid, std::string("aula@example.org"));
    for (int day : {16, 23, 30}) {
        QCOMPARE(count(2026, 3, day), std::size_t(1));
        // All occurrences carry the UID of the series, so the later Mondays share the one the
        // entry came with.
        QCOMPARE(entry(day)["uid"], Json("aula@example.org"));
    }
}

void TestDayWindowSeries::editor_changes_the_rule() {
    start_weekly();
    // Opened on the second occurrence, so that ending the series here can be told apart from
    // removing it whole.
    QVERIFY(open_active(23));
    click(QStringLiteral("edit_button_0"));
    auto* repeat = find<QComboBox>(QStringLiteral("edit_repeat"));
    QVERIFY(repeat);
    QCOMPARE(repeat->currentText(), QStringLiteral("toda semana"));
    QCOMPARE(find<QDateEdit>(QStringLiteral("edit_repeat_until"))->text(),
             QStringLiteral("sem fim"));
    // "não" on an occurrence: the series stops with it, nothing is asked.
    repeat->setFocus();
    // Place 0 is "não". The occurrence being edited stays as the last one: the 16th and 23rd
    // remain, and the 30th and later go.
    repeat->setCurrentIndex(0);
    QTest::keyClick(repeat, Qt::Key_Return);
    settle();
    QVERIFY(!find<QWidget>(QStringLiteral("series_bar"))->isVisible());
    QCOMPARE(count(2026, 3, 16), std::size_t(1));
    QCOMPARE(count(2026, 3, 23), std::size_t(1));
    QCOMPARE(count(2026, 3, 30), std::size_t(0));
    QCOMPARE(count(2027, 3, 15), std::size_t(0));
    const std::string uid = _tarvelin->appointments.book().series().front().uid;
    // The series is still in the book under its UID. Stopping it sets UNTIL to the edited day, and
    // since that day is included, the 23rd keeps its entry.
    QCOMPARE(find_series(_tarvelin->appointments.book(), uid)->rule()->text(),
             std::string("FREQ=WEEKLY;UNTIL=20260323"));
}

void TestDayWindowSeries::time_and_end_for_all() {
    start_weekly();
    const AppointmentBook before = _tarvelin->appointments.book();
    QVERIFY(open_active(23));
    click(QStringLiteral("edit_button_0"));
    // 22:00 until 01:30: past midnight, for every Monday.
    for (const auto& [name, value] :
         {std::pair("edit_hour", "22"), std::pair("edit_end_hour", "01"),
          std::pair("edit_end_minute", "30")}) {
        auto* box = find<QSpinBox>(QString::fromLatin1(name));
        QVERIFY(box);
        box->setFocus();
        // Selecting the old number first makes the two typed digits replace it.
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        type(box, QString::fromLatin1(value));
    }
    QTest::keyClick(find<QSpinBox>(QStringLiteral("edit_end_minute")), Qt::Key_Return);
    settle();
    click(QStringLiteral("series_all"));
    // Each ends on the Tuesday after its own Monday.
    const std::pair<DayKey, std::string> expected[] = {
        {DayKey(2026, 3, 16), "2026-3-17 01:30"},
        {DayKey(2026, 3, 23), "2026-3-24 01:30"},
        {DayKey(2026, 3, 30), "2026-3-31 01:30"},
        {DayKey(2027, 3, 1), "2027-3-2 01:30"},
    };
    for (const auto& [day, end] : expected) {
        const AppointmentView occurrence(*_tarvelin->appointments.entry(day, 0));
        QCOMPARE(occurrence.hour_text(), QStringLiteral("22"));
        QCOMPARE(occurrence.written(AppointmentField::end), end);
    }
    // The open window still shows the 23rd. Its row gives the day on which the entry ends, 24/3,
    // in place of the time.
    QCOMPARE(find<QLabel>(QStringLiteral("row_label_0"))->text(),
             QStringLiteral("22:00 → 24/3 Aula"));
    click(QStringLiteral("undo_button"));
    QVERIFY(_tarvelin->appointments.book() == before);
}

void TestDayWindowSeries::a_rule_not_offered_is_kept() {
    start("{" + position + "}");
    // As an import may bring it: Mondays and Wednesdays.
    Recurrence twice;
    twice.frequency = Recurrence::Frequency::weekly;
    // One bit for each weekday: bit 1 is Monday and bit 3 is Wednesday, which makes 2 + 8 = 10. 16
    // March is a Monday and the 18th a Wednesday.
    twice.weekdays = (1u << 1) | (1u << 3);
    std::string uid;
    // The series is made directly in the book because the form has no choice for two weekdays. The
    // UID comes out through the captured variable, to find the series again later.
    _tarvelin->appointments.edit(BookChange::Source::Calendar, [&](AppointmentBook& book) {
        uid =
            add_series(book, DayKey(2026, 3, 16), new_appointment(7, 0, QStringLiteral("Natação")),
                       twice, std::chrono::year_month_day(std::chrono::year(2026) / 3 / 10));
    });
    QCOMPARE(count(2026, 3, 18), std::size_t(1));
    edit_description(18, QStringLiteral("Natação livre"));
    // The editor named it and left it alone.
    click(QStringLiteral("series_all"));
    // Looked up by UID after the edit, so the rule checked is the one now in the book.
    const std::optional<SeriesView> series = find_series(_tarvelin->appointments.book(), uid);
    QVERIFY(series);
    // Changing the description for all must write back the full rule. Reduced to plain weekly, it
    // would lose one of the two weekdays.
    QCOMPARE(series->rule(), std::optional<Recurrence>(twice));
    QCOMPARE(AppointmentView(entry(16)).description(), QStringLiteral("Natação livre"));
    QCOMPARE(AppointmentView(entry(25)).description(), QStringLiteral("Natação livre"));
    // The 17th is a Tuesday, between the two days of the rule, and must stay empty.
    QCOMPARE(count(2026, 3, 17), std::size_t(0));

    _window->close();
    settle();
    QVERIFY(open(18));
    click(QStringLiteral("edit_button_0"));
    // The list has an entry of its own for a rule it cannot express. Showing "toda semana" here
    // would misstate the rule, and saving could then replace it.
    QCOMPARE(find<QComboBox>(QStringLiteral("edit_repeat"))->currentText(),
             QStringLiteral("outra regra"));
}

// The series deleted is the first of three, because putting it back at the end of the list would
// give the same entries in another order. Both the book and the file are compared to catch that.
void TestDayWindowSeries::undo_keeps_the_order_of_series() {
    start_weekly();
    add_from_form(17, 1, QStringLiteral("Caminhada"));
    add_from_form(18, 5, QStringLiteral("Aluguel"));
    QCOMPARE(int(_tarvelin->appointments.book().series().size()), 3);
    const AppointmentBook before = _tarvelin->appointments.book();
    const QByteArray written = read_bytes(file());
    // The first of three, with all its days, and back.
    QVERIFY(open(16));
    // The 16th holds "Aula" alone, as the other two series start on the 17th and 18th, so row 0 is
    // the one meant.
    click(QStringLiteral("delete_button_0"));
    click(QStringLiteral("series_all"));
    QCOMPARE(int(_tarvelin->appointments.book().series().size()), 2);
    click(QStringLiteral("undo_button"));
    QVERIFY(_tarvelin->appointments.book() == before);
    // The file as it was, but for the version of its two saves since.
    const QByteArray again = read_bytes(file());
    // Cuts the text at the last "version" and drops what follows it, so the comparison covers what
    // comes before. A text without that member is compared whole.
    const auto without_version = [](QByteArray text) {
        const qsizetype at = text.lastIndexOf("\"version\"");
        return at < 0 ? text : text.left(at);
    };
    QCOMPARE(without_version(again), without_version(written));
}

// This brings a main() of its own, so these tests are built as a separate program from the form
// tests, which have one too.
QTEST_MAIN(TestDayWindowSeries)
#include "tst_day_window_series.moc"
