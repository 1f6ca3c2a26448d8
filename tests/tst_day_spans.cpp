#include "day_window.h"

#include "day_window_support.h"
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
    void init() { fixture_init(); }
    void cleanup() { fixture_cleanup(); }

    void row_shows_its_end_data();
    void row_shows_its_end();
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
    QTest::newRow("later day")
        << QByteArray(
               R"({"hora": "09", "min": "00", "desc": "Congresso", "fim": "2026-3-18 18:00"})")
        << QStringLiteral("09:00 → 18/3 Congresso")
        << QStringLiteral("09:00 até 18/3 às 18:00 Congresso");
    QTest::newRow("next month")
        << QByteArray(R"({"hora": "22", "min": "00", "desc": "Viagem", "fim": "2026-4-2 06:30"})")
        << QStringLiteral("22:00 → 2/4 Viagem") << QStringLiteral("22:00 até 2/4 às 06:30 Viagem");
    QTest::newRow("malformed end")
        << QByteArray(R"({"hora": "09", "min": "00", "desc": "Texto", "fim": "amanhã"})")
        << QStringLiteral("09:00 Texto") << QStringLiteral("09:00 Texto");
    QTest::newRow("all day")
        << QByteArray(
               R"({"hora": "00", "min": "00", "desc": "Férias", "dia_inteiro": true, "fim": "23:59"})")
        << QStringLiteral("Dia todo Férias") << QStringLiteral("00:00 Férias");
}

void TestDaySpans::row_shows_its_end() {
    QFETCH(QByteArray, entry);
    QFETCH(QString, shown);
    QFETCH(QString, spoken);

    start(R"({"appointments": {"2026-3-14": [)" + entry + "]}, " + position + "}");
    QVERIFY(open(14));
    auto* label = find<QLabel>(QStringLiteral("row_label_0"));
    QVERIFY(label);
    QCOMPARE(label->text(), shown);
    QCOMPARE(label->accessibleName(), spoken);
    QCOMPARE(find<QPushButton>(QStringLiteral("delete_button_0"))->accessibleName(),
             QStringLiteral("Excluir: ") + spoken);
}

QTEST_MAIN(TestDaySpans)
#include "tst_day_spans.moc"
