/*
 * Opens the day window on data files written as JSON text and checks what its rows show, what they
 * tell a screen reader and what a click writes back; the tips of the month's day buttons are
 * checked in the same way. A fixture shared through day_window_support holds the calendar and the
 * window, and init() and cleanup() pass on to it. Small builders put together the data file, which
 * start() takes before open() shows a day. hover() and leave() stand in for the pointer, and tips
 * are found as child labels of the widget under it. Most tests are driven by tables of rows.
 */
#include "day_window.h"

#include "day_window_support.h"
#include "row_widgets.h"
#include "tarvelin.h"
#include "test_support.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace day_window_support;

// The rows of the day window as a person sees them (the done control, the
// all-day tag, cut texts, the list's scroll bar) and the month's tip on the
// days an entry begun earlier goes on through, in the offscreen platform. The
// expected texts are written by hand.
class TestDayRows final : public QObject, private DayWindowFixture {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test looks for init() and cleanup() among the slots of the test class, so the fixture, a
    // plain private base, is reached through these two.
    void init() { fixture_init(); }
    void cleanup() { fixture_cleanup(); }

    void long_text_is_cut_data();
    void long_text_is_cut();
    void done_control_data();
    void done_control();
    void all_day_tag();
    void scroll_bar_data();
    void scroll_bar();
    void month_tip_data();
    void month_tip();
    void month_tip_follows_the_first_day();

private:
    // The tip the day button of the month shows when the pointer rests on it,
    // or nothing.
    [[nodiscard]] QString month_tip_text(int day) const;
};

namespace {

// Wraps the entries of one day into a whole data file. The key is written without leading zeros,
// as in "2026-3-14"; the entries are JSON objects joined by commas, without the brackets around
// them.
QByteArray day_of(const QByteArray& key, const QByteArray& entries) {
    return R"({"appointments": {")" + key + R"(": [)" + entries + "]}, " + position + "}";
}

// The data file of one entry on 14 March: its time, description and what else.
QByteArray one_on_14(const char* time, const QString& desc, const QByteArray& more = {}) {
    // The time must have the form "09:00": the first two characters become the hour and those from
    // the fourth on the minute, the colon being skipped. The description goes in unescaped, so it
    // must hold no quote or backslash. The extra part has to begin with its own comma.
    const QByteArray hour_minute(time);
    return day_of("2026-3-14", R"({"hora": ")" + hour_minute.left(2) + R"(", "min": ")" +
                                   hour_minute.mid(3) + R"(", "desc": ")" + desc.toUtf8() + '"' +
                                   more + "}");
}

// Sends the enter event directly, so no real pointer is moved and the widget has handled it on
// return.
void hover(QWidget* widget) {
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), widget->mapToGlobal(QPointF(3, 3)));
    QApplication::sendEvent(widget, &enter);
}

void leave(QWidget* widget) {
    QEvent away(QEvent::Leave);
    QApplication::sendEvent(widget, &away);
    // Runs deferred deletions at once, so a tip given up by the widget is really gone when this
    // returns and findChild() no longer sees it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

const QString long_accents = QStringLiteral(
    "Consulta médica às três horas na clínica do centro, levar os exames e a receita");
// Each cake takes two UTF-16 code units, so a cut made by counting units could fall between the
// halves of one.
const QString long_emoji =
    QStringLiteral("Aniversário 🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂🎂");

} // namespace

QString TestDayRows::month_tip_text(int day) const {
    settle();
    auto* button = _root->findChild<QPushButton*>(QStringLiteral("day_%1").arg(day));
    if (button == nullptr) {
        // A text no tip would have, so a missing button shows up as a failure instead of passing
        // for a day without a tip.
        return QStringLiteral("<no day %1>").arg(day);
    }
    hover(button);
    auto* label = button->findChild<QLabel*>(QStringLiteral("tip_label"));
    // Copied before leave(), which may delete the label.
    const QString text = label != nullptr ? label->text() : QString();
    leave(button);
    return text;
}

// Every row names the label to look at, since an entry going on from an earlier day stands in a
// "continued_label" and not in a "row_label". The tip of an ordinary row is the description alone,
// without the time.
void TestDayRows::long_text_is_cut_data() {
    QTest::addColumn<int>("day");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("whole");  // the label's whole text
    QTest::addColumn<QString>("begins"); // what is shown at least
    QTest::addColumn<QString>("tip");    // empty: the text fits, no tip
    QTest::addColumn<QString>("spoken");

    QTest::newRow("fits: whole, no tip")
        << 14 << one_on_14("09:00", QStringLiteral("Dentista")) << QStringLiteral("row_label_0")
        << QStringLiteral("09:00 Dentista") << QStringLiteral("09:00 Dentista") << QString()
        << QStringLiteral("09:00 Dentista");
    QTest::newRow("accented, cut at the width")
        << 14 << one_on_14("09:00", long_accents) << QStringLiteral("row_label_0")
        << QStringLiteral("09:00 ") + long_accents << QStringLiteral("09:00 Consulta médica às")
        << long_accents << QStringLiteral("09:00 ") + long_accents;
    // Expects at least one whole cake in what is shown, so the cut has to fall among the cakes.
    QTest::newRow("outside the BMP: no half a character")
        << 14 << one_on_14("09:00", long_emoji) << QStringLiteral("row_label_0")
        << QStringLiteral("09:00 ") + long_emoji << QStringLiteral("09:00 Aniversário 🎂")
        << long_emoji << QStringLiteral("09:00 ") + long_emoji;
    QTest::newRow("done, struck out")
        << 14 << one_on_14("14:30", long_accents, R"(, "concluido": true)")
        << QStringLiteral("row_label_0") << QStringLiteral("14:30 ") + long_accents
        << QStringLiteral("14:30 Consulta médica") << long_accents
        << QStringLiteral("14:30 ") + long_accents;
    // The time 00:00 appears nowhere. The tag is a widget of its own, so its words are missing
    // from the label's text but are part of what is spoken.
    QTest::newRow("all day, after its tag")
        << 14 << one_on_14("00:00", long_accents, R"(, "dia_inteiro": true)")
        << QStringLiteral("row_label_0") << long_accents << QStringLiteral("Consulta médica às")
        << long_accents << QStringLiteral("Dia todo ") + long_accents;
    // The entry runs from the 14th to the 16th and the window is opened on the 15th. Here the tip
    // repeats the whole line, with the end and the first day, and the spoken form words the same
    // facts differently.
    QTest::newRow("going on from an earlier day: the whole line")
        << 15 << one_on_14("09:00", long_accents, R"(, "fim": "2026-3-16 18:00")")
        << QStringLiteral("continued_label_0")
        << QStringLiteral("até 16/3 ") + long_accents + QStringLiteral(" (desde 14/3)")
        << QStringLiteral("até 16/3 Consulta médica")
        << QStringLiteral("até 16/3 ") + long_accents + QStringLiteral(" (desde 14/3)")
        << QStringLiteral("Continua até 16/3: ") + long_accents + QStringLiteral(", desde 14/3");
}

void TestDayRows::long_text_is_cut() {
    QFETCH(int, day);
    QFETCH(QByteArray, content);
    QFETCH(QString, label);
    QFETCH(QString, whole);
    QFETCH(QString, begins);
    QFETCH(QString, tip);
    QFETCH(QString, spoken);

    start(content);
    QVERIFY(open(day));
    auto* row = find<RowLabel>(label);
    QVERIFY(row);
    // text() stays whole whatever the width; only shown_text() is shortened.
    QCOMPARE(row->text(), whole);
    const QString shown = row->shown_text();
    QVERIFY2(shown.startsWith(begins), qPrintable(shown));
    // Whatever is shown fits the row.
    QVERIFY(row->fontMetrics().horizontalAdvance(shown) <= row->contentsRect().width());
    // Makes sure the row has a real width, as the comparison above says little about a row
    // squeezed to almost nothing.
    QVERIFY(row->contentsRect().width() > 100);
    // The screen reader has the whole description, cut or not.
    QCOMPARE(row->accessibleName(), spoken);

    hover(row);
    auto* tip_label = row->findChild<QLabel*>(QStringLiteral("tip_label"));
    // An empty tip in the table means that the text fits: nothing is cut, and no tip label may
    // have been made by hovering.
    if (tip.isEmpty()) {
        QCOMPARE(shown, whole);
        QVERIFY(!row->is_cut());
        QVERIFY(tip_label == nullptr);
        return;
    }
    QVERIFY(row->is_cut());
    QVERIFY2(shown.endsWith(QStringLiteral("…")), qPrintable(shown));
    // The ellipsis is a single character, so taking one off leaves exactly the part of the text
    // that was kept.
    const QString kept = shown.chopped(1);
    QVERIFY2(whole.startsWith(kept), qPrintable(shown));
    // A high surrogate at the end would be the first half of a pair whose second half was cut
    // away. The test for emptiness comes first because back() needs at least one character.
    QVERIFY(!kept.isEmpty() && !kept.back().isHighSurrogate());
    QVERIFY(tip_label != nullptr);
    QCOMPARE(tip_label->text(), tip);
    leave(row);
    // Leaving has to remove the tip, not just hide it.
    QVERIFY(row->findChild<QLabel*>(QStringLiteral("tip_label")) == nullptr);
    // The next time the pointer comes, the same tip again.
    hover(row);
    tip_label = row->findChild<QLabel*>(QStringLiteral("tip_label"));
    QVERIFY(tip_label != nullptr);
    QCOMPARE(tip_label->text(), tip);
    leave(row);
}

void TestDayRows::done_control_data() {
    QTest::addColumn<bool>("done");
    QTest::addColumn<QString>("name_before");
    QTest::addColumn<QString>("name_after");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("marked done") << false << QStringLiteral("Concluir: 09:00 Dentista")
                                 << QStringLiteral("Marcar como não concluído: 09:00 Dentista")
                                 << QByteArray(R"("concluido": true)");
    QTest::newRow("marked not done")
        << true << QStringLiteral("Marcar como não concluído: 09:00 Dentista")
        << QStringLiteral("Concluir: 09:00 Dentista") << QByteArray(R"("concluido": false)");
}

// Runs once in each direction. The control's spoken name says what a click will do, not the
// present state, so it swaps together with the checked state.
void TestDayRows::done_control() {
    QFETCH(bool, done);
    QFETCH(QString, name_before);
    QFETCH(QString, name_after);
    QFETCH(QByteArray, written);

    // The other row stays in the other state: both kinds side by side.
    start(day_of("2026-3-14",
                 R"({"hora": "09", "min": "00", "desc": "Dentista", "concluido": )" +
                     QByteArray(done ? "true" : "false") +
                     R"(}, {"hora": "10", "min": "00", "desc": "Reunião", "concluido": )" +
                     QByteArray(done ? "false" : "true") + "}"));
    QVERIFY(open(14));
    // Measures in window coordinates, because positions within different rows could not be
    // compared. The label is looked up on every call, so it also works after the rows have been
    // rebuilt; a missing one gives -1, which the check for a positive value catches.
    const auto text_left = [this](int index) {
        auto* label = find<QLabel>(QStringLiteral("row_label_%1").arg(index));
        return label != nullptr ? label->mapTo(_window, QPoint(0, 0)).x() : -1;
    };
    const int left = text_left(0);
    QVERIFY(left > 0);
    // Done or not, the text begins at the same place.
    QCOMPARE(text_left(1), left);

    auto* status = find<QPushButton>(QStringLiteral("status_button_0"));
    QVERIFY(status);
    QVERIFY(status->width() >= 24);
    QVERIFY(status->height() >= 24);
    // Both states take the same room, or the texts beside them would not line up.
    QCOMPARE(find<QPushButton>(QStringLiteral("status_button_1"))->size(), status->size());
    // focusPolicy() is a set of flags, so this asks whether the Tab key reaches the button,
    // whatever else does.
    QVERIFY(status->focusPolicy() & Qt::TabFocus);
    QCOMPARE(status->accessibleName(), name_before);
    QCOMPARE(status->isChecked(), done);

    QTest::mouseClick(status, Qt::LeftButton);
    settle();
    QVERIFY(read_bytes(file()).contains(written));
    // Looked up again, as the click may have replaced the row and left the earlier pointer
    // dangling.
    status = find<QPushButton>(QStringLiteral("status_button_0"));
    QCOMPARE(status->accessibleName(), name_after);
    QCOMPARE(status->isChecked(), !done);
    QVERIFY(status->width() >= 24);
    // The text did not move.
    QCOMPARE(text_left(0), left);
    QCOMPARE(text_left(1), left);
}

void TestDayRows::all_day_tag() {
    start(day_of("2026-3-14", R"({"hora": "08", "min": "00", "desc": "Café"},
                                 {"hora": "00", "min": "00", "desc": "Férias", "dia_inteiro": true})"));
    QVERIFY(open(14));
    auto* tag = find<RowTag>(QStringLiteral("all_day_tag_1"));
    QVERIFY(tag);
    QCOMPARE(tag->text(), QStringLiteral("Dia todo"));
    QCOMPARE(tag->accessibleName(), QStringLiteral("Dia todo"));
    auto* label = find<QLabel>(QStringLiteral("row_label_1"));
    // The description alone in its label, beside the tag and clear of it.
    QCOMPARE(label->text(), QStringLiteral("Férias"));
    // geometry() is relative to the parent, so the comparisons of edges below hold only if both
    // share one.
    QCOMPARE(label->parentWidget(), tag->parentWidget());
    QVERIFY(tag->isVisible());
    QVERIFY(tag->width() > 0);
    // From left to right the row has the done control, the tag and the text, with no overlap.
    QVERIFY(tag->geometry().right() < label->geometry().left());
    QVERIFY(tag->geometry().left() >
            find<QPushButton>(QStringLiteral("status_button_1"))->geometry().right());
    // The label shows only "Férias", so its accessible name adds the tag's words; the delete
    // button's name does the same.
    QCOMPARE(label->accessibleName(), QStringLiteral("Dia todo Férias"));
    QCOMPARE(find<QPushButton>(QStringLiteral("delete_button_1"))->accessibleName(),
             QStringLiteral("Excluir: Dia todo Férias"));
    // A timed row has none.
    QVERIFY(!find<RowTag>(QStringLiteral("all_day_tag_0")));
    // The timed row keeps its time in the label itself.
    QCOMPARE(find<QLabel>(QStringLiteral("row_label_0"))->text(), QStringLiteral("08:00 Café"));
}

void TestDayRows::scroll_bar_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("bar");

    // No entries and a few both do without the bar; thirty are more than the window has room for.
    QTest::newRow("empty") << 0 << false;
    QTest::newRow("three") << 3 << false;
    QTest::newRow("thirty") << 30 << true;
}

void TestDayRows::scroll_bar() {
    QFETCH(int, count);
    QFETCH(bool, bar);

    QByteArray entries;
    // Hours are padded to two digits and wrap after 23, so entry 7 is at "07" and entry 24 at "00"
    // again. The comma goes before every entry but the first.
    for (int i = 0; i < count; ++i) {
        entries += QStringLiteral(R"(%1{"hora": "%2", "min": "00", "desc": "n%3"})")
                       .arg(i == 0 ? "" : ",")
                       .arg(i % 24, 2, 10, QLatin1Char('0'))
                       .arg(i)
                       .toUtf8();
    }
    // With no entries the file has no "appointments" at all, rather than a day with an empty list.
    start(count > 0 ? day_of("2026-3-14", entries) : "{" + position + "}");
    QVERIFY(open(14));
    // isVisible() is true only for a widget whose parents are shown too, and the need for a bar
    // depends on the final size, so the window has to be up and laid out first.
    QVERIFY(QTest::qWaitForWindowExposed(_window));
    settle();
    auto* scroll = find<QScrollBar>(QStringLiteral("list_scroll_bar"));
    QVERIFY(scroll);
    QCOMPARE(scroll->isVisible(), bar);
    // The label for an empty day exists exactly when there are no entries.
    QCOMPARE(find<QLabel>(QStringLiteral("empty_label")) != nullptr, count == 0);
}

namespace {

// An entry from the 16th to the 18th among others, and a done one from the
// 20th to the 22nd with nothing else on the days after its first.
const QByteArray spans_book = R"({"appointments": {
    "2026-3-16": [{"hora": "09", "min": "00", "desc": "Congresso", "fim": "2026-3-18 18:00"}],
    "2026-3-17": [{"hora": "07", "min": "30", "desc": "Café"},
                  {"hora": "00", "min": "00", "desc": "Feriado", "dia_inteiro": true}],
    "2026-3-18": [{"hora": "19", "min": "00", "desc": "Jantar"}],
    "2026-3-20": [{"hora": "08", "min": "00", "desc": "Retiro", "fim": "2026-3-22 12:00",
                   "concluido": true}]},
    )";

} // namespace

void TestDayRows::month_tip_data() {
    QTest::addColumn<int>("day");
    QTest::addColumn<QStringList>("lines");

    // On its first day the entry is an ordinary timed one, with no word of its end.
    QTest::newRow("first day") << 16 << QStringList{QStringLiteral("09:00 Congresso")};
    // Fixes the order on a middle day: all-day entries, then those going on from before, then the
    // day's own times, although "Café" at 07:30 stands first in the file.
    QTest::newRow("between the all-day entry and the day's times")
        << 17
        << QStringList{QStringLiteral("dia inteiro: Feriado"),
                       QStringLiteral("até 18/3 Congresso (desde 16/3)"),
                       QStringLiteral("07:30 Café")};
    // On the last day the end is given as a time, 18:00, where the days between give the date,
    // 18/3.
    QTest::newRow("its last day, before the day's own")
        << 18
        << QStringList{QStringLiteral("até 18:00 Congresso (desde 16/3)"),
                       QStringLiteral("19:00 Jantar")};
    // Nothing is stored under the 21st; the line, with its done mark, comes wholly from the entry
    // kept on the 20th.
    QTest::newRow("nothing but the continuation, done")
        << 21 << QStringList{QStringLiteral("✓ até 22/3 Retiro (desde 20/3)")};
    QTest::newRow("nothing but its end, done")
        << 22 << QStringList{QStringLiteral("✓ até 12:00 Retiro (desde 20/3)")};
    QTest::newRow("after its end: no tip") << 23 << QStringList{};
}

void TestDayRows::month_tip() {
    QFETCH(int, day);
    QFETCH(QStringList, lines);

    // spans_book stops after the comma behind the appointments, so the position and the closing
    // brace are needed to make it valid JSON.
    start(spans_book + position + "}");
    // An empty list joins to an empty string, which is also what month_tip_text() returns when
    // there is no tip. A missing button would end the test here, before the pointer below is used.
    QCOMPARE(month_tip_text(day), lines.join(QLatin1Char('\n')));
    // A screen reader hears the same on the focused day.
    auto* button = _root->findChild<QPushButton*>(QStringLiteral("day_%1").arg(day));
    button->setFocus(Qt::TabFocusReason);
    settle();
    // The same lines in the same order, joined by "; " instead of line breaks and led by a phrase;
    // a day without entries gets no description, not the bare phrase.
    QCOMPARE(button->accessibleDescription(),
             lines.isEmpty()
                 ? QString()
                 : QStringLiteral("com compromissos: ") + lines.join(QStringLiteral("; ")));
}

// The later days keep no copy of the entry, so a change made on the 20th has to reach the tips of
// the 21st and the 22nd.
void TestDayRows::month_tip_follows_the_first_day() {
    start(spans_book + position + "}");
    QCOMPARE(month_tip_text(21), QStringLiteral("✓ até 22/3 Retiro (desde 20/3)"));
    // Marked not done on its first day, then gone from it.
    QVERIFY(open(20));
    // The entry starts out done, so one click marks it not done and the tick must vanish from the
    // tip.
    click(QStringLiteral("status_button_0"));
    QCOMPARE(month_tip_text(21), QStringLiteral("até 22/3 Retiro (desde 20/3)"));
    click(QStringLiteral("delete_button_0"));
    // The window is closed before the month is looked at again, and the tips of both later days
    // must then be gone.
    _window->close();
    settle();
    QCOMPARE(month_tip_text(21), QString());
    QCOMPARE(month_tip_text(22), QString());
}

QTEST_MAIN(TestDayRows)
#include "tst_day_rows.moc"
