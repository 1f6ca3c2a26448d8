/*
 * Checks how an appointment with an end ("fim") is worded in the list of a day, and how it reaches
 * into the later days it covers. A test hands start() a JSON text, opens a day through the
 * fixture, and reads the row labels and the bold day buttons of the month. Where a data function
 * exists, the test of the same name runs once for each of its rows. The last test changes the book
 * directly and expects the open window and the month to follow.
 */
#include "day_window.h"

#include "day_window_support.h"
#include "row_widgets.h"
#include "tarvelin.h"
#include "test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace day_window_support;

// Entries with an end, as the day window's list shows them, in the offscreen
// platform; the expected texts are written by hand.
class TestDaySpans final : public QObject, private DayWindowFixture {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init() and cleanup() around each test function and again for each data row, so
    // no row sees the book or window of the one before.
    void init() { fixture_init(); }
    void cleanup() { fixture_cleanup(); }

    void row_shows_its_end_data();
    void row_shows_its_end();
    void continues_on_later_days_data();
    void continues_on_later_days();
    void follows_an_edit_of_its_first_day();

private:
    // Bold type on the button day_N is what counts as marked. The button is looked up on each
    // call, because the month view can be rebuilt between two calls. The day must belong to the
    // month shown.
    [[nodiscard]] bool day_marked(int day) const {
        settle();
        return _root->findChild<QPushButton*>(QStringLiteral("day_%1").arg(day))->font().bold();
    }
    // A row's text; the tag of an all-day row, a widget of its own before
    // the text, in brackets.
    [[nodiscard]] static QString shown(const QLabel* label) {
        // The row number is what follows the last underscore of the label's name, so row_label_0
        // leads to all_day_tag_0. The search starts at the label's own parent, so a tag elsewhere
        // in the window is not picked up.
        const auto* tag = label->parentWidget()->findChild<RowTag*>(
            QStringLiteral("all_day_tag_") + label->objectName().section(QLatin1Char('_'), -1));
        return tag != nullptr ? QStringLiteral("[%1] %2").arg(tag->text(), label->text())
                              : label->text();
    }
    // The order is that of findChildren(), which walks the object tree and not the positions on
    // screen. The name prefixes leave out other labels, such as the heading.
    [[nodiscard]] QStringList rows() const {
        QStringList texts;
        for (QLabel* label : _window->findChildren<QLabel*>()) {
            if (label->objectName().startsWith(QStringLiteral("row_label_")) ||
                label->objectName().startsWith(QStringLiteral("continued_label_"))) {
                texts.append(shown(label));
            }
        }
        return texts;
    }
};

void TestDaySpans::row_shows_its_end_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("spoken");

    QTest::newRow("no end") << QByteArray(R"({"hora": "09", "min": "00", "desc": "Texto"})")
                            << QStringLiteral("09:00 Texto") << QStringLiteral("09:00 Texto");
    QTest::newRow("same day")
        << QByteArray(R"({"hora": "09", "min": "00", "desc": "Texto", "fim": "10:00"})")
        << QStringLiteral("09:00–10:00 Texto") << QStringLiteral("09:00 até 10:00 Texto");
    QTest::newRow("short end")
        << QByteArray(R"({"hora": "14", "min": "30", "desc": "Reunião", "fim": "15:05"})")
        << QStringLiteral("14:30–15:05 Reunião") << QStringLiteral("14:30 até 15:05 Reunião");
    // The visible text gives only the date of an end on a later day, 18/3, while the spoken one
    // adds its time, 18:00.
    QTest::newRow("later day")
        << QByteArray(
               R"({"hora": "09", "min": "00", "desc": "Congresso", "fim": "2026-3-18 18:00"})")
        << QStringLiteral("09:00 → 18/3 Congresso")
        << QStringLiteral("09:00 até 18/3 às 18:00 Congresso");
    QTest::newRow("next month")
        << QByteArray(R"({"hora": "22", "min": "00", "desc": "Viagem", "fim": "2026-4-2 06:30"})")
        << QStringLiteral("22:00 → 2/4 Viagem") << QStringLiteral("22:00 até 2/4 às 06:30 Viagem");
    // An end that cannot be read as a time is left out, and the row reads as in the "no end" case.
    QTest::newRow("malformed end")
        << QByteArray(R"({"hora": "09", "min": "00", "desc": "Texto", "fim": "amanhã"})")
        << QStringLiteral("09:00 Texto") << QStringLiteral("09:00 Texto");
    // The tag stands in place of the times, so neither 00:00 nor 23:59 appears. The brackets come
    // from shown(), not from the label.
    QTest::newRow("all day")
        << QByteArray(
               R"({"hora": "00", "min": "00", "desc": "Férias", "dia_inteiro": true, "fim": "23:59"})")
        << QStringLiteral("[Dia todo] Férias") << QStringLiteral("Dia todo Férias");
}

void TestDaySpans::row_shows_its_end() {
    QFETCH(QByteArray, entry);
    QFETCH(QString, shown);
    QFETCH(QString, spoken);

    start(R"({"appointments": {"2026-3-14": [)" + entry + "]}, " + position + "}");
    QVERIFY(open(14));
    auto* label = find<QLabel>(QStringLiteral("row_label_0"));
    QVERIFY(label);
    // The class name is needed here: the fetched variable "shown" hides the method of that name.
    QCOMPARE(TestDaySpans::shown(label), shown);
    QCOMPARE(label->accessibleName(), spoken);
    QCOMPARE(find<QPushButton>(QStringLiteral("delete_button_0"))->accessibleName(),
             QStringLiteral("Excluir: ") + spoken);
}

// The congress from 16 to 18 March at 09:00-18:00, among other entries.
const QByteArray congress = R"({"appointments": {
    "2026-3-16": [{"hora": "09", "min": "00", "desc": "Congresso", "fim": "2026-3-18 18:00"}],
    "2026-3-17": [{"hora": "07", "min": "30", "desc": "Café"},
                  {"hora": "00", "min": "00", "desc": "Feriado", "dia_inteiro": true}],
    "2026-3-18": [{"hora": "19", "min": "00", "desc": "Jantar"}],
    "2026-3-31": [{"hora": "22", "min": "00", "desc": "Viagem", "fim": "2026-4-1 06:30"}]},
    )";

void TestDaySpans::continues_on_later_days_data() {
    QTest::addColumn<int>("day");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("first day") << 16 << QStringList{QStringLiteral("09:00 → 18/3 Congresso")};
    // Café is stored before Feriado, yet the expected order is all-day, continued, timed.
    QTest::newRow("middle day, between all-day and timed")
        << 17
        << QStringList{QStringLiteral("[Dia todo] Feriado"),
                       QStringLiteral("até 18/3 Congresso (desde 16/3)"),
                       QStringLiteral("07:30 Café")};
    // On the day it ends, the row gives the time, 18:00, instead of the date.
    QTest::newRow("last day") << 18
                              << QStringList{QStringLiteral("até 18:00 Congresso (desde 16/3)"),
                                             QStringLiteral("19:00 Jantar")};
}

void TestDaySpans::continues_on_later_days() {
    QFETCH(int, day);
    QFETCH(QStringList, shown);

    start(congress + position + "}");
    // Days 16 to 18 are covered by Congresso. Day 31 is the first day of Viagem, whose end falls
    // in the next month.
    for (int d : {16, 17, 18, 31}) {
        QVERIFY(day_marked(d));
    }
    QVERIFY(!day_marked(19));
    QVERIFY(!day_marked(15));
    QVERIFY(open(day));
    QCOMPARE(rows(), shown);
    // Read only: its buttons are on its first day.
    if (day != 16) {
        auto* row = find<QWidget>(QStringLiteral("continued_0"));
        QVERIFY(row);
        QVERIFY(row->findChildren<QPushButton*>().isEmpty());
        QCOMPARE(find<QLabel>(QStringLiteral("continued_label_0"))->accessibleName(),
                 day == 18 ? QStringLiteral("Continua até 18:00: Congresso, desde 16/3")
                           : QStringLiteral("Continua até 18/3: Congresso, desde 16/3"));
    }
}

void TestDaySpans::follows_an_edit_of_its_first_day() {
    start(congress + position + "}");
    QVERIFY(day_marked(18));
    QVERIFY(open(18));
    // One row is the continued Congresso, the other is Jantar, stored on the 18th itself.
    QCOMPARE(rows().size(), 2);
    // Deleted on its first day (as the window of that day would): gone from
    // the later days, whose own entries keep their marks.
    QVERIFY(_tarvelin->book().remove_entry(DayKey(2026, 3, 16), 0));
    settle();
    QCOMPARE(rows(), QStringList{QStringLiteral("19:00 Jantar")});
    QVERIFY(day_marked(17));
    QVERIFY(day_marked(18));
    // Day 16 held nothing but the deleted entry, while 17 and 18 have entries of their own.
    QVERIFY(!day_marked(16));
    // Another writer's end on the 17th, with nothing of its own that day.
    QVERIFY(_tarvelin->book().append(
        DayKey(2026, 3, 19),
        Json::parse(R"({"hora": "20", "min": "00", "desc": "Plantão", "fim": "2026-3-20 08:00"})"),
        BookChange::Source::OtherWriter));
    settle();
    // The 20th has no list of its own: its mark comes from the entry stored on the 19th, which
    // ends on the 20th at 08:00.
    QVERIFY(day_marked(20));
    QVERIFY(!day_marked(21));
    QVERIFY(_tarvelin->book().remove_entry(DayKey(2026, 3, 19), 0));
    // No settle() is needed in between, since day_marked() calls it before reading the button.
    QVERIFY(!day_marked(20));
}

// The class is declared in this source file, so the code moc generates for it has to be included
// below.
QTEST_MAIN(TestDaySpans)
#include "tst_day_spans.moc"
