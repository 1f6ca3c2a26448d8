#include "ical_test_text.h"
#include "icalendar.h"
#include "test_support.h"

#include <QtTest>

#include <string>

// Repeating events and the series the book keeps. Local time is
// America/Sao_Paulo (UTC-3 all year since 2019) and "today" is 2025-06-15:
// a series the book keeps is written through the moving window's end,
// 2027-06-30 (the end of the month 24 months on), and from 2024-06-15 at the
// earliest; any other repeating event stops at 2027-06-15 as before. Expected
// values are worked out by hand from the event's text.
class TestICalSeries final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void import_series_data();
    void import_series();
};

namespace {

// "uid | rule | first | from | through | model's time and description"
QString describe_series(const ical::ImportedSeries& s) {
    const AppointmentView model(s.model);
    return QStringLiteral("%1 | %2 | %3 | %4 | %5 | %6:%7 %8%9")
        .arg(QString::fromStdString(s.uid), QString::fromStdString(s.rule),
             QString::fromStdString(s.first.name()), QString::fromStdString(s.from.name()),
             QString::fromStdString(s.through.name()), model.hour_text(), model.minute_text(),
             model.description(), model.all_day() ? QStringLiteral(" dia todo") : QString());
}

} // namespace

void TestICalSeries::import_series_data() {
    QTest::addColumn<QByteArray>("ics");
    QTest::addColumn<QString>("series"); // empty: kept as separate occurrences
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("last"); // the last occurrence

    QTest::newRow("weekly without end: on to the window's end")
        << calendar(vevent("UID:w\nDTSTART:20250602T120000Z\nRRULE:FREQ=WEEKLY\nSUMMARY:Reunião"))
        << "w | FREQ=WEEKLY | 2025-6-2 | 2025-6-2 | 2027-6-30 | 09:00 Reunião"
        // 2 June 2025 to 28 June 2027, Mondays: 108 weeks and the first.
        << 109 << "2027-6-28 09:00 Reunião | w | 20270628T120000Z";
    QTest::newRow("UTC UNTIL becomes the local day")
        << calendar(vevent("UID:u\nDTSTART:20250602T120000Z\n"
                           "RRULE:FREQ=WEEKLY;UNTIL=20250623T120000Z\nSUMMARY:Curso"))
        << "u | FREQ=WEEKLY;UNTIL=20250623 | 2025-6-2 | 2025-6-2 | 2027-6-30 | 09:00 Curso" << 4
        << "2025-6-23 09:00 Curso | u | 20250623T120000Z";
    // 22:00 local is 01:00Z the next day: UNTIL's UTC date is a day late.
    QTest::newRow("late evening: UNTIL's UTC date is the next day")
        << calendar(vevent("UID:n\nDTSTART:20250603T010000Z\n"
                           "RRULE:FREQ=DAILY;UNTIL=20250605T010000Z\nSUMMARY:Noite"))
        << "n | FREQ=DAILY;UNTIL=20250604 | 2025-6-2 | 2025-6-2 | 2027-6-30 | 22:00 Noite" << 3
        << "2025-6-4 22:00 Noite | n | 20250605T010000Z";
    QTest::newRow("excluded dates are the series' exceptions")
        << calendar(vevent("UID:x\nDTSTART:20250602T120000Z\nRRULE:FREQ=WEEKLY;COUNT=3\n"
                           "EXDATE:20250609T120000Z\nSUMMARY:Aula"))
        << "x | FREQ=WEEKLY;COUNT=3 | 2025-6-2 | 2025-6-2 | 2027-6-30 | 09:00 Aula" << 2
        << "2025-6-16 09:00 Aula | x | 20250616T120000Z";
    QTest::newRow("yearly all-day from long ago: written from the window's start")
        << calendar(vevent("UID:b\nDTSTART;VALUE=DATE:20001225\nRRULE:FREQ=YEARLY\nSUMMARY:Natal"))
        << "b | FREQ=YEARLY | 2000-12-25 | 2024-6-15 | 2027-6-30 | 00:00 Natal dia todo" << 3
        << "2026-12-25 00:00 Natal | b | 20261225T000000Z | dia todo";
    QTest::newRow("every second week on two days")
        << calendar(vevent("UID:d\nDTSTART:20250602T120000Z\n"
                           "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH;COUNT=4\nSUMMARY:Turno"))
        << "d | FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH;COUNT=4 | 2025-6-2 | 2025-6-2 | 2027-6-30 | "
           "09:00 Turno"
        << 4 << "2025-6-19 09:00 Turno | d | 20250619T120000Z";
    // Rules the book does not keep stay as they were: separate occurrences
    // up to two years ahead.
    QTest::newRow("BYMONTHDAY: separate occurrences")
        << calendar(vevent("UID:m\nDTSTART:20250615T120000Z\nRRULE:FREQ=MONTHLY;BYMONTHDAY=15\n"
                           "SUMMARY:Aluguel"))
        << QString() << 25 << "2027-6-15 09:00 Aluguel | m | 20270615T120000Z";
    // New York changes its offset, São Paulo does not: the local time moves.
    QTest::newRow("another zone's summer time moves the local time")
        << calendar(vevent("UID:z\nDTSTART;TZID=America/New_York:20251027T090000\n"
                           "RRULE:FREQ=WEEKLY;COUNT=2\nSUMMARY:Nova York"))
        << QString() << 2 << "2025-11-3 11:00 Nova York | z | 20251103T140000Z";
    // DTSTART is an occurrence even off the rule's days (RFC 5545).
    QTest::newRow("a start off the rule's days")
        << calendar(vevent("UID:o\nDTSTART:20250602T120000Z\nRRULE:FREQ=WEEKLY;BYDAY=WE;COUNT=2\n"
                           "SUMMARY:Fora"))
        << QString() << 3 << "2025-6-11 09:00 Fora | o | 20250611T120000Z";
    QTest::newRow("all-day over two days, every year")
        << calendar(vevent("UID:t\nDTSTART;VALUE=DATE:20250701\nDTEND;VALUE=DATE:20250703\n"
                           "RRULE:FREQ=YEARLY;COUNT=2\nSUMMARY:Viagem"))
        << QString() << 4 << "2026-7-2 00:00 Viagem | t | 20260701T000000Z | dia todo";
    QTest::newRow("two rules") << calendar(vevent(
                                      "UID:r\nDTSTART:20250602T120000Z\nRRULE:FREQ=WEEKLY;COUNT=2\n"
                                      "RRULE:FREQ=DAILY;COUNT=1\nSUMMARY:Duas"))
                               << QString() << 2 << "2025-6-9 09:00 Duas | r | 20250609T120000Z";
}

void TestICalSeries::import_series() {
    QFETCH(QByteArray, ics);
    QFETCH(QString, series);
    QFETCH(int, count);
    QFETCH(QString, last);

    const ical::ImportResult result = import(ics);
    QCOMPARE(result.passed_over.text(), QString());
    if (series.isEmpty()) {
        QCOMPARE(result.series.size(), std::size_t(0));
    } else {
        QCOMPARE(result.series.size(), std::size_t(1));
        QCOMPARE(describe_series(result.series.front()), series);
    }
    const QStringList entries = describe(result.entries);
    QCOMPARE(entries.size(), count);
    QCOMPARE(entries.back(), last);
}

QTEST_GUILESS_MAIN(TestICalSeries)
#include "tst_ical_series.moc"
