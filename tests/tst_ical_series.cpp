#include "ical_test_text.h"
#include "icalendar.h"
#include "test_support.h"

#include "series.h"

#include <QtTest>

#include <chrono>
#include <string>
#include <vector>

// Repeating events and the series the book keeps. Local time is
// America/Sao_Paulo (UTC-3 all year since 2019) and "today" is 2025-06-15:
// a series the book keeps is written through the moving window's end,
// 2027-06-30 (the end of the month 24 months on), and from 2024-06-15 at the
// earliest; any other repeating event stops at 2027-06-15 as before. Expected
// values are worked out by hand from the event's text.
class TestICalSeries final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void import_series_data();
    void import_series();
    void merge_writes_the_record_once();
    void merge_keeps_a_wider_window();
    void round_trip_of_a_series_made_here();
    void weekdays_begun_on_a_saturday();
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

QString describe_record(const AppointmentBook& book, const std::string& uid) {
    const auto series = find_series(book, uid);
    if (!series) {
        return QStringLiteral("none");
    }
    const auto rule = series->rule();
    const Json* model = series->model();
    return QStringLiteral("%1 | %2 | %3 | %4 | %5")
        .arg(rule ? QString::fromStdString(rule->text()) : QStringLiteral("?"),
             QString::fromStdString(series->first_day().value_or(DayKey()).name()),
             QString::fromStdString(series->written_from().value_or(DayKey()).name()),
             QString::fromStdString(series->written_through().value_or(DayKey()).name()),
             model != nullptr ? QString::fromStdString(model->dump()) : QStringLiteral("?"));
}

} // namespace

void TestICalSeries::initTestCase() {
    // The book reckons an occurrence's start in the computer's zone.
    qputenv("TZ", "America/Sao_Paulo");
    tzset();
}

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
    QTest::newRow("a day of the month written out")
        << calendar(vevent("UID:m\nDTSTART:20250615T120000Z\nRRULE:FREQ=MONTHLY;BYMONTHDAY=15\n"
                           "SUMMARY:Aluguel"))
        << "m | FREQ=MONTHLY;BYMONTHDAY=15 | 2025-6-15 | 2025-6-15 | 2027-6-30 | 09:00 Aluguel"
        << 25 << "2027-6-15 09:00 Aluguel | m | 20270615T120000Z";
    QTest::newRow("the second Sunday of May")
        << calendar(vevent("UID:maes\nDTSTART;VALUE=DATE:20250511\n"
                           "RRULE:FREQ=YEARLY;BYMONTH=5;BYDAY=2SU\nSUMMARY:Dia das Mães"))
        << "maes | FREQ=YEARLY;BYMONTH=5;BYDAY=2SU | 2025-5-11 | 2025-5-11 | 2027-6-30 | "
           "00:00 Dia das Mães dia todo"
        << 3 << "2027-5-9 00:00 Dia das Mães | maes | 20270509T000000Z | dia todo";
    // Rules the book does not keep stay as they were: separate occurrences
    // up to two years ahead.
    QTest::newRow("BYSETPOS: separate occurrences")
        << calendar(vevent("UID:p\nDTSTART:20250630T120000Z\n"
                           "RRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1\n"
                           "SUMMARY:Fim do mês"))
        << QString() << 24 << "2027-5-31 09:00 Fim do mês | p | 20270531T120000Z";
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

// The record is written once; importing the same file again changes nothing.
void TestICalSeries::merge_writes_the_record_once() {
    const ical::ImportResult result =
        import(calendar(vevent("UID:w\nDTSTART:20250602T120000Z\nRRULE:FREQ=WEEKLY;COUNT=3\n"
                               "SUMMARY:Reunião\nBEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:x\n"
                               "TRIGGER:-PT30M\nEND:VALARM")));
    AppointmentBook book;
    ical::MergeResult merged = ical::merge_into(book, result);
    QCOMPARE(merged.added, 3);
    QCOMPARE(merged.series_written, 1);
    QVERIFY(merged.changed());
    // The model holds what every occurrence copies, not what each has of its own.
    QCOMPARE(describe_record(book, "w"),
             QStringLiteral(
                 "FREQ=WEEKLY;COUNT=3 | 2025-6-2 | 2025-6-2 | 2027-6-30 | "
                 "{\"hora\":\"09\",\"min\":\"00\",\"desc\":\"Reunião\",\"antecedencia\":30}"));
    QCOMPARE(exceptions(book, "w"), std::vector<DayKey>());
    const AppointmentBook before = book;
    merged = ical::merge_into(book, result);
    QCOMPARE(merged.added, 0);
    QCOMPARE(merged.updated, 0);
    QCOMPARE(merged.unchanged, 3);
    QCOMPARE(merged.series_written, 0);
    QVERIFY(!merged.changed());
    QVERIFY(book == before);
    QCOMPARE(ical::summary(result, merged),
             QStringLiteral("0 compromissos adicionados, 0 atualizados, 0 ignorados, 3 sem "
                            "alteração."));
}

// A book written further ahead (by another computer, a month later) keeps its
// window; a changed summary reaches the model.
void TestICalSeries::merge_keeps_a_wider_window() {
    AppointmentBook book;
    ical::merge_into(
        book,
        import(calendar(vevent("UID:w\nDTSTART:20250602T120000Z\nRRULE:FREQ=WEEKLY\nSUMMARY:A"))));
    ical::Context later = context();
    later.today = std::chrono::year(2025) / std::chrono::August / std::chrono::day(1);
    const std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//T//T//EN\r\n"
                             "BEGIN:VEVENT\r\nUID:w\r\nDTSTART:20250602T120000Z\r\n"
                             "RRULE:FREQ=WEEKLY\r\nSUMMARY:B\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    ical::MergeResult merged = ical::merge_into(book, ical::import_calendar(text, later));
    QCOMPARE(merged.series_written, 1);
    QVERIFY(describe_record(book, "w").startsWith(
        QStringLiteral("FREQ=WEEKLY | 2025-6-2 | 2025-6-2 | 2027-8-31 | ")));
    QVERIFY(describe_record(book, "w").contains(QStringLiteral("\"desc\":\"B\"")));
    // Read again on the earlier day: the wider window stays.
    merged = ical::merge_into(book, import(QByteArray::fromStdString(text)));
    QCOMPARE(merged.series_written, 0);
    QVERIFY(describe_record(book, "w").contains(QStringLiteral("| 2027-8-31 |")));
}

// A series made in the calendar, one occurrence deleted alone, one edited
// alone, one done: export, then import into an empty book gives the same
// series and the same occurrences.
void TestICalSeries::round_trip_of_a_series_made_here() {
    AppointmentBook book;
    const auto rule = recurrence_for(RepeatChoice::monthly, std::nullopt);
    QVERIFY(rule);
    // On the 31st: the shorter months have none (RFC 5545).
    const std::string uid =
        add_series(book, DayKey(2025, 1, 31), new_appointment(18, 0, QStringLiteral("Fechamento")),
                   *rule, context().today);
    QVERIFY(!uid.empty());
    QVERIFY(book.remove_entry(DayKey(2025, 3, 31), 0));
    AppointmentRef(*book.entry(DayKey(2025, 5, 31), 0))
        .assign(AppointmentField::description, "Fechamento do semestre");
    AppointmentRef(*book.entry(DayKey(2025, 7, 31), 0)).set_done(true);
    QCOMPARE(exceptions(book, uid), std::vector<DayKey>{DayKey(2025, 3, 31)});

    const ical::ExportResult exported =
        ical::export_book(book, context(), std::chrono::sys_seconds{});
    const QString text = QString::fromStdString(exported.text);
    QCOMPARE(text.count(QStringLiteral("BEGIN:VEVENT")), 3); // the series, two instances
    QVERIFY(text.contains(QStringLiteral("RRULE:FREQ=MONTHLY\r\n")));
    QVERIFY(text.contains(QStringLiteral("EXDATE;TZID=America/Sao_Paulo:20250331T180000\r\n")));
    QVERIFY(
        text.contains(QStringLiteral("RECURRENCE-ID;TZID=America/Sao_Paulo:20250531T180000\r\n")));
    QVERIFY(
        text.contains(QStringLiteral("RECURRENCE-ID;TZID=America/Sao_Paulo:20250731T180000\r\n")));

    AppointmentBook back;
    const ical::ImportResult imported = import(QByteArray::fromStdString(exported.text));
    QCOMPARE(imported.passed_over.text(), QString());
    ical::merge_into(back, imported);
    QCOMPARE(describe_record(back, uid), describe_record(book, uid));
    QCOMPARE(describe(back), describe(book));
    QCOMPARE(exceptions(back, uid), exceptions(book, uid));
}

// "Dias úteis" made on a Saturday begins on the Monday after it; a record
// whose first day is not one of its rule's days (written by hand, or by an
// older calendar) has no occurrence there, which DTSTART would give (RFC
// 5545), so the export excludes it.
void TestICalSeries::weekdays_begun_on_a_saturday() {
    AppointmentBook book;
    const std::string uid = add_series(
        book, DayKey(2025, 6, 14), new_appointment(7, 30, QStringLiteral("Ônibus")),
        *recurrence_for(RepeatChoice::weekdays, std::chrono::year(2025) / 6 / std::chrono::day(20)),
        context().today);
    QCOMPARE(describe(book).size(), 5); // Monday 16 to Friday 20
    ical::ExportResult exported = ical::export_book(book, context(), std::chrono::sys_seconds{});
    QString text = QString::fromStdString(exported.text);
    QVERIFY(text.contains(QStringLiteral("DTSTART;TZID=America/Sao_Paulo:20250616T073000\r\n")));
    QVERIFY(!text.contains(QStringLiteral("EXDATE")));
    AppointmentBook back;
    ical::merge_into(back, import(QByteArray::fromStdString(exported.text)));
    QCOMPARE(describe(back), describe(book));
    QCOMPARE(describe_record(back, uid), describe_record(book, uid));

    Json record = *book.series_record(uid);
    record["primeiro"] = "2025-6-14";
    record["desde"] = "2025-6-14";
    book.set_series_record(uid, record);
    exported = ical::export_book(book, context(), std::chrono::sys_seconds{});
    text = QString::fromStdString(exported.text);
    QVERIFY(text.contains(QStringLiteral("DTSTART;TZID=America/Sao_Paulo:20250614T073000\r\n")));
    QVERIFY(text.contains(QStringLiteral("EXDATE;TZID=America/Sao_Paulo:20250614T073000\r\n")));
    AppointmentBook again;
    ical::merge_into(again, import(QByteArray::fromStdString(exported.text)));
    QCOMPARE(describe(again), describe(book));
}

QTEST_GUILESS_MAIN(TestICalSeries)
#include "tst_ical_series.moc"
