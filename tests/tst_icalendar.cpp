/*
 * Runs small iCalendar texts through import, merge, export and the calls that handle one stored
 * event, and compares what comes out with strings worked out by hand. The text goes through
 * vevent() and calendar() into import(); describe() turns the resulting entries into one line
 * apiece, or ical::merge_into() puts them in an AppointmentBook, which export_book() can write out
 * again. The methods hand nothing to one another, as each builds its own input and book. What they
 * share is the process's time zone, set before the first of them runs.
 */
#include "ical_test_text.h"
#include "icalendar.h"
#include "test_support.h"

#include <QtTest>

#include <libical/ical.h>

#include <chrono>
#include <cstdlib>
#include <string>

// The mapping between iCalendar and the book. Every expected entry is worked
// out by hand from the event's text: local time is America/Sao_Paulo (UTC-3 all
// year since 2019) and "today" is 2025-06-15, so recurring events are taken
// from 2024-06-15 to 2027-06-15.
class TestICalendar final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    // Qt Test pairs the two by name: it calls the one ending in _data first, then runs mapping()
    // once for each row added there. Renaming one without the other breaks the pair.
    void mapping_data();
    void mapping();
    void new_entry_members();
    void window_and_cut();
    void bad_input_data();
    void bad_input();
    void many_events();

    void reimport_updates_in_place();
    void reimport_moves_day_and_keeps_flags();
    void reimport_of_all_day_event();
    void merge_keeps_other_entries_and_odd_days();
    void reimport_of_events_sharing_uid_and_start();

    void export_read_back_with_libical();
    void export_passes_over_invalid_entries();
    void export_uids_are_stable();
    void round_trip();
    void resource_update_keeps_other_properties();
};

// Tokyo is twelve hours ahead of São Paulo, so a conversion that used the process's zone would
// show at once: 13:00Z would come out as 22:00 instead of 10:00. Qt Test runs this before the
// first test method.
void TestICalendar::initTestCase() {
    // The process's own zone must not matter: only the context's does.
    qputenv("TZ", "Asia/Tokyo");
}

void TestICalendar::mapping_data() {
    QTest::addColumn<QByteArray>("ics");
    QTest::addColumn<QStringList>("expected");
    // The import's own account of what it left out, as reasons with their counts; empty when
    // nothing was left out.
    QTest::addColumn<QString>("passed_over");

    // 13:00Z less three hours is 10:00 here. The kept start stays in UTC, as it identifies the
    // occurrence and is not for display.
    QTest::newRow("UTC") << calendar(vevent("UID:u1\nDTSTART:20250305T130000Z\nSUMMARY:Dentista"))
                         << QStringList{"2025-3-5 10:00 Dentista | u1 | 20250305T130000Z"}
                         << QString();
    // 02:00Z on the 6th less three hours is 23:00 on the 5th, so the conversion has to settle the
    // day as well as the hour.
    QTest::newRow("UTC late at night is the day before here")
        << calendar(vevent("UID:u2\nDTSTART:20250306T020000Z\nSUMMARY:Tarde"))
        << QStringList{"2025-3-5 23:00 Tarde | u2 | 20250306T020000Z"} << QString();
    // 20:07 at +05:30 is 14:37Z, which is 11:37 here. The minutes change too, so shifting by whole
    // hours would not pass.
    QTest::newRow("TZID with its VTIMEZONE, any minute")
        << calendar(fixed_zone + vevent("UID:u3\nDTSTART;TZID=Fixo +0530:20250305T200700\n"
                                        "SUMMARY:Chamada"))
        << QStringList{"2025-3-5 11:37 Chamada | u3 | 20250305T143700Z"} << QString();
    // Berlin is at UTC+1 in January: 09:00 there is 08:00Z and 05:00 here.
    QTest::newRow("TZID without VTIMEZONE, winter")
        << calendar(vevent("UID:u4\nDTSTART;TZID=Europe/Berlin:20250105T090000\nSUMMARY:Berlim"))
        << QStringList{"2025-1-5 05:00 Berlim | u4 | 20250105T080000Z"} << QString();
    // The same clock time as in the winter row, but Berlin is at UTC+2 in July: 07:00Z, 04:00
    // here. A single offset for the zone would fail one of the two rows.
    QTest::newRow("TZID without VTIMEZONE, summer time")
        << calendar(vevent("UID:u5\nDTSTART;TZID=Europe/Berlin:20250705T090000\nSUMMARY:Verão"))
        << QStringList{"2025-7-5 04:00 Verão | u5 | 20250705T070000Z"} << QString();
    // The name is not an IANA one and has to be mapped to a zone. If it were treated as unknown,
    // the entry would stand at 09:00 instead of 05:00.
    QTest::newRow("Windows zone name without VTIMEZONE")
        << calendar(vevent("UID:u6\nDTSTART;TZID=W. Europe Standard Time:20250105T090000\n"
                           "SUMMARY:Outlook"))
        << QStringList{"2025-1-5 05:00 Outlook | u6 | 20250105T080000Z"} << QString();
    // The zone's name is the tail of the TZID, Europe/Berlin; with the prefix left on, no zone
    // would match and 09:00 would be taken as written.
    QTest::newRow("vendor-prefixed zone name")
        << calendar(vevent("UID:u7\nDTSTART;TZID=/mozilla.org/20070129_1/Europe/Berlin:"
                           "20250105T090000\nSUMMARY:Lightning"))
        << QStringList{"2025-1-5 05:00 Lightning | u7 | 20250105T080000Z"} << QString();
    // With neither Z nor TZID the time belongs to the context's zone: 07:15 is shown unchanged and
    // kept as 10:15Z.
    QTest::newRow("floating time is taken as written")
        << calendar(vevent("UID:u8\nDTSTART:20250305T071500\nSUMMARY:Solto"))
        << QStringList{"2025-3-5 07:15 Solto | u8 | 20250305T101500Z"} << QString();
    // The second event shows that an unknown zone does not stop the reading, and the empty last
    // column that it is not reported either.
    QTest::newRow("unknown TZID is taken as written")
        << calendar(vevent("UID:u9\nDTSTART;TZID=Nowhere/Atlantis:20250305T071500\nSUMMARY:X") +
                    vevent("UID:u10\nDTSTART:20250305T130000Z\nSUMMARY:Ok"))
        << QStringList{"2025-3-5 07:15 X | u9 | 20250305T101500Z",
                       "2025-3-5 10:00 Ok | u10 | 20250305T130000Z"}
        << QString();
    // DTSTART, EXDATE and RECURRENCE-ID must fall back to local time alike, or they no longer
    // meet. 09:00 is 12:00Z for all of them, so 2 June drops out and the moved instance replaces
    // the one of 3 June, whose kept start stays at 12:00Z although it is shown at 10:00.
    QTest::newRow("unknown TZID on a series, its exception and its moved instance")
        << calendar(vevent("UID:u11\nDTSTART;TZID=CUSTOM_tzid:20250601T090000\n"
                           "RRULE:FREQ=DAILY;COUNT=3\nEXDATE;TZID=CUSTOM_tzid:20250602T090000\n"
                           "SUMMARY:Série") +
                    vevent("UID:u11\nRECURRENCE-ID;TZID=CUSTOM_tzid:20250603T090000\n"
                           "DTSTART;TZID=CUSTOM_tzid:20250603T100000\nSUMMARY:Movida"))
        << QStringList{"2025-6-1 09:00 Série | u11 | 20250601T120000Z",
                       "2025-6-3 10:00 Movida | u11 | 20250603T120000Z"}
        << QString();
    // 14:00Z is 11:00 here, on the day of the start, so the end is given as a time without a date.
    QTest::newRow("DTEND the same day")
        << calendar(vevent("UID:e1\nDTSTART:20250305T130000Z\nDTEND:20250305T140000Z\n"
                           "SUMMARY:Reunião"))
        << QStringList{"2025-3-5 10:00 Reunião | e1 | 20250305T130000Z | até 11:00"} << QString();
    // Berlin's 06:30 in early March is 05:30Z, 02:30 here on the 6th. The start is at 20:00 on the
    // 5th, so the end has to carry its day.
    QTest::newRow("DTEND in another zone, the next day here")
        << calendar(vevent("UID:e2\nDTSTART:20250305T230000Z\n"
                           "DTEND;TZID=Europe/Berlin:20250306T063000\nSUMMARY:Voo"))
        << QStringList{"2025-3-5 20:00 Voo | e2 | 20250305T230000Z | até 2025-3-6 02:30"}
        << QString();
    // DURATION stands in for DTEND: 09:00 and an hour and a half give 10:30.
    QTest::newRow("DURATION")
        << calendar(vevent("UID:e3\nDTSTART;TZID=America/Sao_Paulo:20250305T090000\n"
                           "DURATION:PT1H30M\nSUMMARY:Aula"))
        << QStringList{"2025-3-5 09:00 Aula | e3 | 20250305T120000Z | até 10:30"} << QString();
    // One end equals its start and the other lies an hour before it. Both events still give an
    // entry; just the end is dropped.
    QTest::newRow("an end at or before the start is none")
        << calendar(vevent("UID:e4\nDTSTART:20250305T130000Z\nDTEND:20250305T130000Z\n"
                           "SUMMARY:A") +
                    vevent("UID:e5\nDTSTART:20250305T130000Z\nDTEND:20250305T120000Z\n"
                           "SUMMARY:B"))
        << QStringList{"2025-3-5 10:00 A | e4 | 20250305T130000Z",
                       "2025-3-5 10:00 B | e5 | 20250305T130000Z"}
        << QString();
    // The length, 90 minutes, is what recurs. 23:00Z to 00:30Z crosses midnight in UTC but not
    // here, 20:00 to 21:30, so neither end carries a date.
    QTest::newRow("every occurrence of a series ends as long after its start")
        << calendar(vevent("UID:e6\nDTSTART:20250601T230000Z\nDTEND:20250602T003000Z\n"
                           "RRULE:FREQ=DAILY;COUNT=2\nSUMMARY:Plantão"))
        << QStringList{"2025-6-1 20:00 Plantão | e6 | 20250601T230000Z | até 21:30",
                       "2025-6-2 20:00 Plantão | e6 | 20250602T230000Z | até 21:30"}
        << QString();
    // DTEND is exclusive: the 10th to the 11th is the 10th alone. The kept start is the bare date
    // written as midnight with a Z and must not be shifted by the zone, which would put it at
    // 21:00 on the 9th.
    QTest::newRow("all-day, one day")
        << calendar(vevent("UID:d1\nDTSTART;VALUE=DATE:20250310\nDTEND;VALUE=DATE:20250311\n"
                           "SUMMARY:Feriado"))
        << QStringList{"2025-3-10 00:00 Feriado | d1 | 20250310T000000Z | dia todo"} << QString();
    QTest::newRow("all-day without end is one day")
        << calendar(vevent("UID:d2\nDTSTART;VALUE=DATE:20250310\nSUMMARY:Aniversário"))
        << QStringList{"2025-3-10 00:00 Aniversário | d2 | 20250310T000000Z | dia todo"}
        << QString();
    // DTEND on 2 April leaves 30 and 31 March and 1 April, one entry a day. The three have the
    // same UID and the same kept start, so telling them apart takes the day as well.
    QTest::newRow("all-day over three days, across a month")
        << calendar(vevent("UID:d3\nDTSTART;VALUE=DATE:20250330\nDTEND;VALUE=DATE:20250402\n"
                           "SUMMARY:Viagem"))
        << QStringList{"2025-3-30 00:00 Viagem | d3 | 20250330T000000Z | dia todo",
                       "2025-3-31 00:00 Viagem | d3 | 20250330T000000Z | dia todo",
                       "2025-4-1 00:00 Viagem | d3 | 20250330T000000Z | dia todo"}
        << QString();
    // Unlike the days of one long event, the occurrences of a series have different kept starts,
    // which tell them apart under their common UID.
    QTest::newRow("daily with COUNT")
        << calendar(vevent("UID:r1\nDTSTART:20250601T120000Z\nRRULE:FREQ=DAILY;COUNT=3\n"
                           "SUMMARY:Remédio"))
        << QStringList{"2025-6-1 09:00 Remédio | r1 | 20250601T120000Z",
                       "2025-6-2 09:00 Remédio | r1 | 20250602T120000Z",
                       "2025-6-3 09:00 Remédio | r1 | 20250603T120000Z"}
        << QString();
    // UNTIL is inclusive: 11:00Z on 23 June is 08:00 here, the very start of that day's
    // occurrence, so it stays. EXDATE takes out 9 June.
    QTest::newRow("weekly with UNTIL and EXDATE")
        << calendar(vevent("UID:r2\nDTSTART;TZID=America/Sao_Paulo:20250602T080000\n"
                           "RRULE:FREQ=WEEKLY;UNTIL=20250623T110000Z\n"
                           "EXDATE;TZID=America/Sao_Paulo:20250609T080000\nSUMMARY:Aula"))
        << QStringList{"2025-6-2 08:00 Aula | r2 | 20250602T110000Z",
                       "2025-6-16 08:00 Aula | r2 | 20250616T110000Z",
                       "2025-6-23 08:00 Aula | r2 | 20250623T110000Z"}
        << QString();
    // Berlin goes to summer time on 30 March 2025, between the two occurrences. 09:00 there is
    // 08:00Z before and 07:00Z after, so the hour here goes from 05:00 to 04:00. Adding seven days
    // to the UTC start would keep 05:00 and be wrong.
    QTest::newRow("weekly in a zone with summer time keeps its local hour")
        << calendar(vevent("UID:r3\nDTSTART;TZID=Europe/Berlin:20250328T090000\n"
                           "RRULE:FREQ=WEEKLY;COUNT=2\nSUMMARY:Berlim"))
        << QStringList{"2025-3-28 05:00 Berlim | r3 | 20250328T080000Z",
                       "2025-4-4 04:00 Berlim | r3 | 20250404T070000Z"}
        << QString();
    // COUNT counts the occurrences that exist. February and April have no 31st and use up none of
    // the three, so the series reaches 31 May.
    QTest::newRow("monthly on the 31st skips short months")
        << calendar(vevent("UID:r4\nDTSTART:20250131T100000Z\n"
                           "RRULE:FREQ=MONTHLY;BYMONTHDAY=31;COUNT=3\nSUMMARY:Fechamento"))
        << QStringList{"2025-1-31 07:00 Fechamento | r4 | 20250131T100000Z",
                       "2025-3-31 07:00 Fechamento | r4 | 20250331T100000Z",
                       "2025-5-31 07:00 Fechamento | r4 | 20250531T100000Z"}
        << QString();
    // The rule gives 1, 2 and 3 July. EXDATE removes the 2nd without another day taking its place,
    // and RDATE adds the 10th outside the count.
    QTest::newRow("RDATE adds, all-day EXDATE removes")
        << calendar(vevent("UID:r5\nDTSTART;VALUE=DATE:20250701\nRRULE:FREQ=DAILY;COUNT=3\n"
                           "EXDATE;VALUE=DATE:20250702\nRDATE;VALUE=DATE:20250710\n"
                           "SUMMARY:Plantão"))
        << QStringList{"2025-7-1 00:00 Plantão | r5 | 20250701T000000Z | dia todo",
                       "2025-7-3 00:00 Plantão | r5 | 20250703T000000Z | dia todo",
                       "2025-7-10 00:00 Plantão | r5 | 20250710T000000Z | dia todo"}
        << QString();
    // Two occurrences of two days make four entries. The days of one year share a kept start; the
    // years differ in it.
    QTest::newRow("yearly all-day event over two days: each year both days")
        << calendar(vevent("UID:r6\nDTSTART;VALUE=DATE:20250421\nDTEND;VALUE=DATE:20250423\n"
                           "RRULE:FREQ=YEARLY;COUNT=2\nSUMMARY:Viagem"))
        << QStringList{"2025-4-21 00:00 Viagem | r6 | 20250421T000000Z | dia todo",
                       "2025-4-22 00:00 Viagem | r6 | 20250421T000000Z | dia todo",
                       "2026-4-21 00:00 Viagem | r6 | 20260421T000000Z | dia todo",
                       "2026-4-22 00:00 Viagem | r6 | 20260421T000000Z | dia todo"}
        << QString();
    // The moved instance is shown at 17:00Z, 14:00 here, but keeps 12:00Z from RECURRENCE-ID. A
    // later import recognises the occurrence by that start wherever it has been moved.
    QTest::newRow("overridden instance keeps its original start")
        << calendar(vevent("UID:o1\nDTSTART:20250601T120000Z\nRRULE:FREQ=DAILY;COUNT=3\n"
                           "SUMMARY:Reunião") +
                    vevent("UID:o1\nRECURRENCE-ID:20250602T120000Z\nDTSTART:20250602T170000Z\n"
                           "SUMMARY:Reunião movida"))
        << QStringList{"2025-6-1 09:00 Reunião | o1 | 20250601T120000Z",
                       "2025-6-2 14:00 Reunião movida | o1 | 20250602T120000Z",
                       "2025-6-3 09:00 Reunião | o1 | 20250603T120000Z"}
        << QString();
    // The override is read before the series it belongs to, so the two can be matched only once
    // both are known. A cancelled instance is counted under a reason of its own, apart from a
    // cancelled event.
    QTest::newRow("override before its series in the file, cancelled instance")
        << calendar(vevent("UID:o2\nRECURRENCE-ID:20250602T120000Z\nDTSTART:20250602T120000Z\n"
                           "STATUS:CANCELLED\nSUMMARY:x") +
                    vevent("UID:o2\nDTSTART:20250601T120000Z\nRRULE:FREQ=DAILY;COUNT=3\n"
                           "SUMMARY:Treino"))
        << QStringList{"2025-6-1 09:00 Treino | o2 | 20250601T120000Z",
                       "2025-6-3 09:00 Treino | o2 | 20250603T120000Z"}
        << QStringLiteral("ocorrência cancelada: 1");
    // There is no series to replace an instance of, and the event is taken all the same: shown at
    // its DTSTART, 13:00Z, and known by its RECURRENCE-ID, 12:00Z.
    QTest::newRow("an invitation to one instance only")
        << calendar(vevent("UID:o3\nRECURRENCE-ID:20250602T120000Z\nDTSTART:20250602T130000Z\n"
                           "SUMMARY:Só esta"))
        << QStringList{"2025-6-2 10:00 Só esta | o3 | 20250602T120000Z"} << QString();
    // Things of one kind are counted together, hence 2 for the two tasks. A calendar that yields
    // no entries still counts as found, which mapping() checks.
    QTest::newRow("cancelled event, tasks, journal and free/busy")
        << calendar(vevent("UID:c1\nDTSTART:20250305T130000Z\nSTATUS:CANCELLED\nSUMMARY:Não") +
                    "BEGIN:VTODO\nUID:t1\nSUMMARY:Tarefa\nEND:VTODO\n"
                    "BEGIN:VTODO\nUID:t2\nSUMMARY:Tarefa\nEND:VTODO\n"
                    "BEGIN:VJOURNAL\nUID:j1\nEND:VJOURNAL\n"
                    "BEGIN:VFREEBUSY\nUID:f1\nEND:VFREEBUSY\n")
        << QStringList{}
        << QStringLiteral("tarefa (VTODO): 2; anotação (VJOURNAL): 1; "
                          "disponibilidade (VFREEBUSY): 1; evento cancelado: 1");
    // The first summary holds three cases. The backslashes before the comma and the semicolon go.
    // The line break followed by two spaces is a fold: the break and one space vanish and the
    // other stays, giving "andar 2". The escaped \n becomes a space, as a description is one line.
    // An empty SUMMARY and a missing one get the same title.
    QTest::newRow("escaped, folded and empty summaries")
        << calendar(vevent("UID:s1\nDTSTART:20250305T130000Z\nSUMMARY:Reuni\xC3\xA3o\\, sala 3"
                           "\\; andar\n  2\\nfim") +
                    vevent("UID:s2\nDTSTART:20250305T140000Z\nSUMMARY:") +
                    vevent("UID:s3\nDTSTART:20250305T150000Z"))
        << QStringList{"2025-3-5 10:00 Reunião, sala 3; andar 2 fim | s1 | 20250305T130000Z",
                       "2025-3-5 11:00 (sem título) | s2 | 20250305T140000Z",
                       "2025-3-5 12:00 (sem título) | s3 | 20250305T150000Z"}
        << QString();
    // iCalendar has no "done" state for a VEVENT, so the book carries it in an X- property, and
    // the import has to read it back.
    QTest::newRow("done state of our own export")
        << calendar(vevent("UID:x1\nDTSTART:20250305T130000Z\nSUMMARY:Feito\n"
                           "X-TARVELIN-CONCLUIDO:TRUE"))
        << QStringList{"2025-3-5 10:00 Feito | x1 | 20250305T130000Z | feito"} << QString();
    QTest::newRow("no DTSTART") << calendar(vevent("UID:n1\nSUMMARY:Sem data")) << QStringList{}
                                << QStringLiteral("evento sem início (DTSTART): 1");
    // Written without calendar(), so no VCALENDAR surrounds it, and the last line has no line
    // break.
    QTest::newRow("a bare VEVENT without VCALENDAR")
        << QByteArray("BEGIN:VEVENT\r\nUID:b1\r\nDTSTART:20250305T130000Z\r\nSUMMARY:Solto\r\n"
                      "END:VEVENT")
        << QStringList{"2025-3-5 10:00 Solto | b1 | 20250305T130000Z"} << QString();
    // The zone is defined after the event that uses it. Converting 20:07 before the whole input is
    // read would find no such zone and take the time as written instead of giving 11:37.
    QTest::newRow("bare VEVENTs and the VTIMEZONE after them")
        << QByteArray(vevent("UID:b2\nDTSTART;TZID=Fixo +0530:20250305T200700\nSUMMARY:Um") +
                      vevent("UID:b3\nDTSTART:20250306T130000Z\nSUMMARY:Dois") + fixed_zone)
               .replace("\n", "\r\n")
        << QStringList{"2025-3-5 11:37 Um | b2 | 20250305T143700Z",
                       "2025-3-6 10:00 Dois | b3 | 20250306T130000Z"}
        << QString();
    // Two complete VCALENDAR objects stand one after the other; stopping at the end of the first
    // would lose event m2.
    QTest::newRow("two calendars in one file")
        << calendar(vevent("UID:m1\nDTSTART:20250305T130000Z\nSUMMARY:A")) +
               calendar(vevent("UID:m2\nDTSTART:20250306T130000Z\nSUMMARY:B"))
        << QStringList{"2025-3-5 10:00 A | m1 | 20250305T130000Z",
                       "2025-3-6 10:00 B | m2 | 20250306T130000Z"}
        << QString();
}

// Runs for each row of mapping_data(); QFETCH finds the columns by the names given there.
void TestICalendar::mapping() {
    QFETCH(QByteArray, ics);
    QFETCH(QStringList, expected);
    QFETCH(QString, passed_over);

    const auto result = import(ics);
    QVERIFY(result.found_calendar);
    // Compared as lists, so the order of the entries counts as well as their text.
    QCOMPARE(describe(result.entries), expected);
    QCOMPARE(result.passed_over.text(), passed_over);
    // No row here may reach a limit on occurrences; window_and_cut() deals with those.
    QCOMPARE(result.cut_events, 0);
}

// Compares the JSON itself where describe() would hide details: the names and order of the
// members, hour and minute as two-digit strings, and both flags present and false from the start.
void TestICalendar::new_entry_members() {
    const auto result =
        import(calendar(vevent("UID:u1\nDTSTART;VALUE=DATE:20250305\nSUMMARY:Dia")) +
               calendar(vevent("UID:u2\nDTSTART:20250305T130000Z\nSUMMARY:Hora")));
    QCOMPARE(result.entries.size(), std::size_t(2));
    // "dia_inteiro" is written for the all-day event; the timed one below has no such member,
    // rather than one set to false.
    QCOMPARE(QString::fromStdString(result.entries[0].entry.dump()),
             QStringLiteral(R"({"hora":"00","min":"00","desc":"Dia","concluido":false,)"
                            R"("avisado":false,"uid":"u1","inicio":"20250305T000000Z",)"
                            R"("dia_inteiro":true})"));
    QCOMPARE(QString::fromStdString(result.entries[1].entry.dump()),
             QStringLiteral(R"({"hora":"10","min":"00","desc":"Hora","concluido":false,)"
                            R"("avisado":false,"uid":"u2","inicio":"20250305T130000Z"})"));
    // An end on another day: 14:00Z on the 6th is 11:00 here, stored in "fim" together with its
    // date.
    const auto ended = import(calendar(vevent("UID:u3\nDTSTART:20250305T130000Z\n"
                                              "DTEND:20250306T140000Z\nSUMMARY:Fim")));
    QCOMPARE(QString::fromStdString(ended.entries.at(0).entry.dump()),
             QStringLiteral(R"({"hora":"10","min":"00","desc":"Fim","concluido":false,)"
                            R"("avisado":false,"uid":"u3","inicio":"20250305T130000Z",)"
                            R"("fim":"2025-3-6 11:00"})"));
}

void TestICalendar::window_and_cut() {
    // Daily since 2020 without end, by a rule the book does not keep as a
    // series (BYMONTH): the window holds 2024-06-15 .. 2027-06-15, 1096 days,
    // cut at 1000.
    const auto daily = import(calendar(
        vevent("UID:w1\nDTSTART:20200101T120000Z\nRRULE:FREQ=DAILY;BYMONTH=1,2,3,4,5,6,7,8,9,10,"
               "11,12\nSUMMARY:Todo dia")));
    // Three years without a 29 February are 1095 days, and with both ends counted 1096. The limit
    // leaves 1000.
    QCOMPARE(daily.entries.size(), std::size_t(1000));
    // The cut takes the latest occurrences: the list still begins on the window's first day.
    QCOMPARE(describe(daily.entries.front().day, daily.entries.front().entry),
             QStringLiteral("2024-6-15 09:00 Todo dia | w1 | 20240615T120000Z"));
    // Counts events that were cut, not the 96 occurrences lost.
    QCOMPARE(daily.cut_events, 1);
    // The same as a series the book keeps: every day of its window, from
    // 2024-06-15 through the moving window's end, 2027-06-30: 1111 days.
    const auto kept = import(
        calendar(vevent("UID:w1\nDTSTART:20200101T120000Z\nRRULE:FREQ=DAILY\nSUMMARY:Todo dia")));
    // The 1096 days and the 15 from 16 to 30 June 2027. The limit of 1000 does not hold for a
    // series the book keeps, which would otherwise have gaps within its window.
    QCOMPARE(kept.entries.size(), std::size_t(1111));
    QCOMPARE(kept.series.size(), std::size_t(1));
    QCOMPARE(describe(kept.entries.back().day, kept.entries.back().entry),
             QStringLiteral("2027-6-30 09:00 Todo dia | w1 | 20270630T120000Z"));
    QCOMPARE(kept.cut_events, 0);

    // Yearly since 2000: only 2024-12-25 and 2025-12-25 and 2026-12-25 fall inside.
    const auto yearly = import(
        calendar(vevent("UID:w2\nDTSTART;VALUE=DATE:20001225\nRRULE:FREQ=YEARLY\nSUMMARY:Natal")));
    QCOMPARE(describe(yearly.entries),
             (QStringList{"2024-12-25 00:00 Natal | w2 | 20241225T000000Z | dia todo",
                          "2025-12-25 00:00 Natal | w2 | 20251225T000000Z | dia todo",
                          "2026-12-25 00:00 Natal | w2 | 20261225T000000Z | dia todo"}));
    // Occurrences outside the window are not a cut; the count is for events that hit a limit.
    QCOMPARE(yearly.cut_events, 0);

    // A series wholly before the window is counted, not silently dropped.
    const auto past = import(calendar(
        vevent("UID:w6\nDTSTART:20200101T120000Z\nRRULE:FREQ=DAILY;COUNT=3\nSUMMARY:Passado")));
    QVERIFY(past.entries.empty());
    QCOMPARE(past.passed_over.text(),
             QStringLiteral("evento repetido sem ocorrências no período importado: 1"));

    // A single event outside the window is still taken.
    const auto old = import(calendar(vevent("UID:w3\nDTSTART:20100305T130000Z\nSUMMARY:Antigo")));
    // The window bounds repeating events alone: this one lies more than fourteen years before it.
    QCOMPARE(describe(old.entries), QStringList{"2010-3-5 10:00 Antigo | w3 | 20100305T130000Z"});

    // A counted rule at a high frequency, from long before the window.
    const auto secondly = import(calendar(vevent(
        "UID:w4\nDTSTART:19700101T000000Z\nRRULE:FREQ=SECONDLY;COUNT=2000000000\nSUMMARY:S")));
    // Two billion seconds from 1970 reach into 2033, so the rule does run through the window, but
    // some 1.7 billion steps come before it opens. The number of entries is left open up to the
    // limit, while the event must be reported as cut.
    QVERIFY(secondly.entries.size() <= 1000);
    QCOMPARE(secondly.cut_events, 1);

    // Endless, every second, inside the window.
    const auto endless = import(
        calendar(vevent("UID:w5\nDTSTART:20250615T000000Z\nRRULE:FREQ=SECONDLY\nSUMMARY:S")));
    // One occurrence a second fills the limit within the first 17 minutes of 15 June, and the rule
    // has to be left there since it has no end.
    QCOMPARE(endless.entries.size(), std::size_t(1000));
    QCOMPARE(endless.cut_events, 1);
}

void TestICalendar::bad_input_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("found_calendar");
    // The number of entries that the import yields and that the merge must then add.
    QTest::addColumn<int>("entries");

    QTest::newRow("empty") << QByteArray() << false << 0;
    QTest::newRow("plain text") << QByteArray("Olá, isto não é um calendário.\n") << false << 0;
    QTest::newRow("JSON") << QByteArray(R"({"appointments": {}})") << false << 0;
    // The length is given because the data starts with a zero byte, which would end a plain C
    // string. BEGIN is a literal of its own since B and E are hex digits and would be read as part
    // of \x02.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe\x01\x02"
                                          "BEGIN",
                                          10)
                            << false << 0;
    // Bytes that are no valid UTF-8 must not cost the event; its text has to be writable by the
    // time bad_input() dumps the entry.
    QTest::newRow("not UTF-8 summary")
        << calendar(vevent("UID:a\nDTSTART:20250305T130000Z\nSUMMARY:Reuni\xE3o\xFF")) << true << 1;
    // Kept members longer than the import keeps, a two-byte and a three-byte
    // character across the cut: half of one would make the book unwritable.
    QTest::newRow("long kept uid cut inside a character")
        << calendar(vevent("UID:a\nDTSTART:20250305T130000Z\nSUMMARY:A\nX-TARVELIN-UID:" +
                           QByteArray(511, 'u') + "\xC3\xA9"))
        << true << 1;
    // With 63 bytes before it, the three-byte character fills bytes 64 to 66, so a cut after byte
    // 64 or 65 would split it.
    QTest::newRow("long kept start cut inside a character")
        << calendar(vevent("UID:a\nDTSTART:20250305T130000Z\nSUMMARY:A\nX-TARVELIN-INICIO:" +
                           QByteArray(63, '2') + "\xE2\x82\xAC"))
        << true << 1;
    // The bytes stop at 150, in the middle of the text. One of the two events is lost, not the
    // whole import.
    QTest::newRow("truncated") << calendar(vevent("UID:a\nDTSTART:20250305T130000Z\nSUMMARY:A") +
                                           vevent("UID:b\nDTSTART:20250306T130000Z\nSUMMARY:B"))
                                      .left(150)
                               << true << 1;
    // Events b and d have a readable DTSTART, and the damage lies in their other properties. The
    // date of a is a digit short, and c names month 13, day 40 and hour 25, so these two have no
    // start to stand on.
    QTest::newRow("broken properties")
        << calendar(vevent("UID:a\nDTSTART:2025030\nSUMMARY:A") +
                    vevent("UID:b\nDTSTART:20250306T130000Z\nDTEND:xx\n;;;:\nSUMMARY;X=\"\":B") +
                    vevent("UID:c\nDTSTART:20251340T250000Z\nSUMMARY:C") +
                    vevent("UID:d\nDTSTART:20250306T130000Z\nRRULE:FREQ=NEVER;COUNT=x\nSUMMARY:D"))
        << true << 2;
    // The start always counts as the first occurrence; the rule adds none.
    QTest::newRow("impossible rule")
        << calendar(vevent("UID:a\nDTSTART;VALUE=DATE:20250101\n"
                           "RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30\nSUMMARY:Nunca"))
        << true << 1;
    // A line of two million characters, to be read without failing; bad_input() checks that the
    // description kept from it is bounded.
    QTest::newRow("very long line") << calendar(vevent("UID:a\nDTSTART:20250305T130000Z\nSUMMARY:" +
                                                       QByteArray(2'000'000, 'x')))
                                    << true << 1;
    // The event before the nesting is read; the nesting and all after it are not.
    QTest::newRow("deeply nested components")
        << calendar(vevent("UID:a\nDTSTART:20250305T130000Z") +
                    QByteArray("BEGIN:VEVENT\n").repeated(100000) +
                    "UID:b\nDTSTART:20250305T130000Z\n" +
                    QByteArray("END:VEVENT\n").repeated(100000))
        << true << 1;
    // libical writes such a start as 00000000T000000: taking it in would give an
    // entry that no export could carry out again.
    QTest::newRow("start past the year 3000")
        << calendar(vevent("UID:a\nDTSTART:30250705T200000Z\nSUMMARY:Longe")) << true << 0;
    // Almost three million days in one event, which would be as many entries; the import stops at
    // 366.
    QTest::newRow("all-day event over years")
        << calendar(vevent("UID:a\nDTSTART;VALUE=DATE:20250101\nDTEND;VALUE=DATE:99991231\n"
                           "SUMMARY:Longo"))
        << true << 366;
}

// Takes each row all the way: import, writing the entries as JSON, merging them into a book in
// use, and the summary for the user. Damaged input may yield less but must not make a later step
// fail.
void TestICalendar::bad_input() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, found_calendar);
    QFETCH(int, entries);

    const auto result = import(bytes);
    QCOMPARE(result.found_calendar, found_calendar);
    QCOMPARE(int(result.entries.size()), entries);
    for (const auto& e : result.entries) {
        // Every entry can be written to the data file.
        QVERIFY(!e.entry.dump().empty());
        // An upper bound of 12291 bytes, far below the two million of the longest row.
        QVERIFY(e.entry["desc"].get<std::string>().size() <= 4096 * 3 + 3);
    }
    AppointmentBook book;
    // An entry of the user's own on 5 March, the day many of the rows use as well, so the merge
    // has to append to a list that is not empty.
    book.append(DayKey(2025, 3, 5), entry("08", "00", "Antes"));
    const AppointmentBook before = book;
    const auto merged = ical::merge_into(book, result.entries);
    // Everything imported counts as new: no two entries of a row are taken for the same
    // occurrence, nor one of them for the entry already there.
    QCOMPARE(merged.added, entries);
    // What was there stays as it was.
    QCOMPARE((*book.find(DayKey(2025, 3, 5)))[0], before.find(DayKey(2025, 3, 5))->at(0));
    // There is something to tell the user even when nothing was found or added.
    QVERIFY(!ical::summary(result, merged).isEmpty());
}

// The limit of 1000 in window_and_cut() is for the occurrences of one event; a file with more
// events than that is taken whole, here 5000 on one day.
void TestICalendar::many_events() {
    QByteArray body;
    for (int i = 0; i < 5000; ++i) {
        body += vevent(QByteArray("UID:e") + QByteArray::number(i) +
                       "\nDTSTART:20250305T130000Z\nSUMMARY:Evento");
    }
    const auto result = import(calendar(body));
    QCOMPARE(result.entries.size(), std::size_t(5000));
    AppointmentBook book;
    QCOMPARE(ical::merge_into(book, result.entries).added, 5000);
    // Merging the same entries again has to find each of the 5000 by its UID, since they share
    // day, time, text and start. The size checked next shows that none was doubled.
    QCOMPARE(ical::merge_into(book, result.entries).unchanged, 5000);
    QCOMPARE(book.find(DayKey(2025, 3, 5))->size(), std::size_t(5000));
}

// An entry is found again by its UID and kept start. What the file says is renewed, while the
// flags set in the book since then stay.
void TestICalendar::reimport_updates_in_place() {
    const QByteArray first = calendar(vevent("UID:a\nDTSTART:20250305T130000Z\nSUMMARY:Dentista") +
                                      vevent("UID:b\nDTSTART:20250305T150000Z\nSUMMARY:Banco"));
    AppointmentBook book;
    book.append(DayKey(2025, 3, 5), entry("07", "30", "Meu"));
    auto merged = ical::merge_into(book, import(first).entries);
    QCOMPARE(merged.added, 2);
    // The earliest day the merge touched, here the one day of both events.
    QCOMPARE(merged.first_day, std::optional<DayKey>(DayKey(2025, 3, 5)));

    // Done and alerted in the meantime.
    Json& list = *book.find(DayKey(2025, 3, 5));
    // Index 0 is the user's own entry, added before the import; 1 is "a" and 2 is "b".
    list[1]["concluido"] = true;
    list[1]["avisado"] = true;
    list[2]["avisado"] = true;

    // Again: nothing new.
    merged = ical::merge_into(book, import(first).entries);
    QCOMPARE(merged.added, 0);
    QCOMPARE(merged.updated, 0);
    // The flags set above do not count as a difference: the file says nothing of them, so the
    // entries are the same as before.
    QCOMPARE(merged.unchanged, 2);

    // "a" renamed (alert stays), "b" moved 30 minutes (alert again).
    merged = ical::merge_into(
        book, import(calendar(vevent("UID:a\nDTSTART:20250305T130000Z\nSUMMARY:Dentista Dr. Luz") +
                              vevent("UID:b\nDTSTART:20250305T153000Z\nSUMMARY:Banco")))
                  .entries);
    QCOMPARE(merged.updated, 1);
    QCOMPARE(merged.added, 1); // "b" starts at another time: another occurrence
    // The entry of "b" at 12:00 stays beside the new one at 12:30: the merge does not remove an
    // occurrence because the file no longer has it.
    QCOMPARE(describe(book),
             (QStringList{"2025-3-5 07:30 Meu | - | -",
                          "2025-3-5 10:00 Dentista Dr. Luz | a | 20250305T130000Z | feito",
                          "2025-3-5 12:00 Banco | b | 20250305T150000Z",
                          "2025-3-5 12:30 Banco | b | 20250305T153000Z"}));
    // Only the text of "a" changed and not its time, so its alert must not sound a second time.
    QCOMPARE(book.find(DayKey(2025, 3, 5))->at(1).value("avisado", false), true);
}

// Unlike a changed DTSTART, a RECURRENCE-ID keeps the old start: the moved instance is still the
// occurrence of 2 June at 12:00Z and is updated, on another day.
void TestICalendar::reimport_moves_day_and_keeps_flags() {
    const QByteArray series =
        calendar(vevent("UID:s\nDTSTART:20250601T120000Z\nRRULE:FREQ=DAILY;COUNT=2\nSUMMARY:Aula"));
    AppointmentBook book;
    ical::merge_into(book, import(series).entries);
    (*book.find(DayKey(2025, 6, 2)))[0]["concluido"] = true;
    (*book.find(DayKey(2025, 6, 2)))[0]["avisado"] = true;

    // The second instance is moved to the next day and later in the day.
    const auto merged = ical::merge_into(
        book, import(calendar(vevent("UID:s\nDTSTART:20250601T120000Z\nRRULE:FREQ=DAILY;COUNT=2\n"
                                     "SUMMARY:Aula") +
                              vevent("UID:s\nRECURRENCE-ID:20250602T120000Z\n"
                                     "DTSTART:20250603T200000Z\nSUMMARY:Aula extra")))
                  .entries);
    QCOMPARE(merged.added, 0);
    QCOMPARE(merged.updated, 1);
    QCOMPARE(merged.unchanged, 1);
    // The new day, not the one it left; the unchanged occurrence of 1 June does not count either.
    QCOMPARE(merged.first_day, std::optional<DayKey>(DayKey(2025, 6, 3)));
    // The day it left is gone with its last entry.
    QVERIFY(book.find(DayKey(2025, 6, 2)) == nullptr);
    // The kept start still names 2 June though the entry stands on the 3rd at 17:00, and "feito"
    // has moved along with it.
    QCOMPARE(describe(book),
             (QStringList{"2025-6-1 09:00 Aula | s | 20250601T120000Z",
                          "2025-6-3 17:00 Aula extra | s | 20250602T120000Z | feito"}));
    // The time changed, so the alert is due again. The default is true, so that a missing member
    // fails the check as well.
    QCOMPARE(book.find(DayKey(2025, 6, 3))->at(0).value("avisado", true), false);
}

// Both days have the UID t and the start 20250330, so the merge has to tell them apart by their
// day; otherwise the second would be taken for the first.
void TestICalendar::reimport_of_all_day_event() {
    const QByteArray trip = calendar(
        vevent("UID:t\nDTSTART;VALUE=DATE:20250330\nDTEND;VALUE=DATE:20250401\nSUMMARY:Viagem"));
    AppointmentBook book;
    QCOMPARE(ical::merge_into(book, import(trip).entries).added, 2);
    const auto again = ical::merge_into(book, import(trip).entries);
    QCOMPARE(again.added, 0);
    QCOMPARE(again.unchanged, 2);
    // Longer now: one more day, the others stay.
    const auto longer =
        ical::merge_into(book, import(calendar(vevent("UID:t\nDTSTART;VALUE=DATE:20250330\n"
                                                      "DTEND;VALUE=DATE:20250402\nSUMMARY:Viagem")))
                                   .entries);
    // DTEND moves from 1 to 2 April and adds 1 April. The start is the same, so the two earlier
    // days are found again.
    QCOMPARE(longer.added, 1);
    QCOMPARE(longer.unchanged, 2);
    QCOMPARE(describe(book).size(), 3);
}

// Two events with one UID and one kept start (a hand-made file): the second
// import pairs them with the book's entries in day order and changes nothing.
void TestICalendar::reimport_of_events_sharing_uid_and_start() {
    // The later event stands first in the file, 2 June before 15 March. Pairing in file order
    // would set each event against the other's entry and swap the two, which would count as
    // updates.
    const QByteArray ics =
        calendar(vevent("UID:d\nDTSTART:20250602T110000Z\nX-TARVELIN-INICIO:x\nSUMMARY:Hora") +
                 vevent("UID:d\nDTSTART;VALUE=DATE:20250315\nX-TARVELIN-INICIO:x\nSUMMARY:Dia"));
    AppointmentBook book;
    QCOMPARE(ical::merge_into(book, import(ics).entries).added, 2);
    const AppointmentBook before = book;
    const auto again = ical::merge_into(book, import(ics).entries);
    QCOMPARE(again.added, 0);
    QCOMPARE(again.updated, 0);
    QVERIFY(book == before);
}

// A day whose value is not a list cannot take an entry. The event that falls on it is passed over
// and counted; the value is not replaced, and the unknown member "extra" on the next day survives
// too.
void TestICalendar::merge_keeps_other_entries_and_odd_days() {
    AppointmentBook book;
    book.set(DayKey(2025, 3, 5), Json("não é uma lista"));
    book.append(DayKey(2025, 3, 6),
                Json{{"hora", "09"}, {"min", "00"}, {"desc", "Meu"}, {"extra", {1, 2}}});
    const AppointmentBook before = book;
    const auto merged = ical::merge_into(
        book, import(calendar(vevent("UID:a\nDTSTART:20250305T130000Z\nSUMMARY:A"))).entries);
    QCOMPARE(merged.added, 0);
    QCOMPARE(merged.passed_over.total(), 1);
    QVERIFY(book == before);
}

// Reads the export with libical directly rather than with the import, so that an error made alike
// in writing and in reading cannot go unnoticed.
void TestICalendar::export_read_back_with_libical() {
    AppointmentBook book;
    book.append(DayKey(2025, 3, 5), entry("09", "05", "Dentista, sala 3; \"Dr.\" Luz"));
    book.append(DayKey(2025, 3, 5), entry("14", "30", "Feito", true));
    // The hour 00:00 alone does not make an entry all-day; the member "dia_inteiro" does.
    Appointment all_day = entry("00", "00", "Feriado");
    all_day["dia_inteiro"] = true;
    book.append(DayKey(2025, 4, 21), all_day);

    const auto exported = ical::export_book(book, context(), stamp());
    QCOMPARE(exported.exported, 3);
    QCOMPARE(exported.passed_over.total(), 0);

    icalcomponent* root = icalparser_parse_string(exported.text.c_str());
    QVERIFY(root != nullptr);
    QCOMPARE(icalcomponent_isa(root), ICAL_VCALENDAR_COMPONENT);
    // libical goes on after a bad line and notes it in the tree, so a parsed root is no proof of
    // clean text; the count of errors is.
    QCOMPARE(icalcomponent_count_errors(root), 0);
    QCOMPARE(QString::fromUtf8(icalproperty_get_prodid(
                 icalcomponent_get_first_property(root, ICAL_PRODID_PROPERTY))),
             QStringLiteral("-//Tarvelin//Tarvelin//PT-BR"));
    QCOMPARE(QString::fromUtf8(icalproperty_get_version(
                 icalcomponent_get_first_property(root, ICAL_VERSION_PROPERTY))),
             QStringLiteral("2.0"));
    // The start times name their zone by TZID, and RFC 5545 requires the definition of a zone so
    // named to be in the same object.
    icalcomponent* zone = icalcomponent_get_first_component(root, ICAL_VTIMEZONE_COMPONENT);
    QVERIFY(zone != nullptr);
    QCOMPARE(QString::fromUtf8(
                 icalproperty_get_tzid(icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY))),
             QStringLiteral("America/Sao_Paulo"));

    QStringList seen;
    // libical keeps the position of a first/next walk inside the component walked. The loop walks
    // root while the body searches ev, so the two do not disturb each other.
    for (icalcomponent* ev = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT);
         ev != nullptr; ev = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        icalproperty* start = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
        icalparameter* tzid = icalproperty_get_first_parameter(start, ICAL_TZID_PARAMETER);
        // Converting to UTC checks that TZID and VTIMEZONE work together: 09:05 in São Paulo has
        // to give 12:05Z.
        const icaltimetype utc = icaltime_convert_to_zone(icalcomponent_get_dtstart(ev),
                                                          icaltimezone_get_utc_timezone());
        icalcomponent* alarm = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT);
        QString alarm_text = QStringLiteral("sem alarme");
        if (alarm != nullptr) {
            const icaltriggertype trigger = icalproperty_get_trigger(
                icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY));
            // The duration is relative to the start, so ten minutes before is -PT10M. In this book
            // just the open entry with a time has an alarm; the done one and the all-day one have
            // none.
            alarm_text = QString::fromUtf8(icaldurationtype_as_ical_string(trigger.duration));
        }
        QString done;
        for (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_X_PROPERTY); p != nullptr;
             p = icalcomponent_get_next_property(ev, ICAL_X_PROPERTY)) {
            done += QString::fromUtf8(icalproperty_get_x_name(p)) + QLatin1Char('=') +
                    QString::fromUtf8(icalproperty_get_x(p));
        }
        // RFC 5545 requires a UID and a DTSTAMP in the events of such a calendar.
        QVERIFY(icalcomponent_get_uid(ev) != nullptr);
        QVERIFY(icalcomponent_get_first_property(ev, ICAL_DTSTAMP_PROPERTY) != nullptr);
        // An all-day start is printed as it stands, 20250421: a date has no zone to convert from.
        seen << QStringLiteral("%1 | %2 | %3 | %4 | %5")
                    .arg(QString::fromUtf8(icalcomponent_get_summary(ev)),
                         tzid != nullptr ? QString::fromUtf8(icalparameter_get_tzid(tzid))
                                         : QStringLiteral("sem TZID"),
                         QString::fromUtf8(icaltime_as_ical_string(
                             icalcomponent_get_dtstart(ev).is_date ? icalcomponent_get_dtstart(ev)
                                                                   : utc)),
                         alarm_text, done);
    }
    // The parsed tree belongs to the caller, and freeing the root frees its parts. The strings in
    // "seen" are copies, so they can still be compared afterwards.
    icalcomponent_free(root);
    QCOMPARE(seen, (QStringList{
                       "Dentista, sala 3; \"Dr.\" Luz | America/Sao_Paulo | 20250305T120500Z | "
                       "-PT10M | X-TARVELIN-CONCLUIDO=FALSE",
                       "Feito | America/Sao_Paulo | 20250305T173000Z | sem alarme | "
                       "X-TARVELIN-CONCLUIDO=TRUE",
                       "Feriado | sem TZID | 20250421 | sem alarme | X-TARVELIN-CONCLUIDO=FALSE"}));
}

// Of six things one can be exported. Hour 24 and the minute with a letter O are the two invalid
// times; the string is no entry, the object on 6 March is no list, and 30 February is no day. Each
// is counted under its reason and does not stop the rest.
void TestICalendar::export_passes_over_invalid_entries() {
    AppointmentBook book;
    book.append(DayKey(2025, 3, 5), entry("24", "00", "Hora demais"));
    book.append(DayKey(2025, 3, 5), entry("09", "6O", "Minuto com letra"));
    book.append(DayKey(2025, 3, 5), entry("09", "00", "Bom"));
    book.append(DayKey(2025, 3, 5), Json("não é um compromisso"));
    book.set(DayKey(2025, 3, 6), Json::object());
    book.append(DayKey(2025, 2, 30), entry("09", "00", "Dia que não existe"));
    const auto exported = ical::export_book(book, context(), stamp());
    QCOMPARE(exported.exported, 1);
    QCOMPARE(exported.passed_over.text(),
             QStringLiteral("horário inválido: 2; compromisso inválido: 1; "
                            "dia que não é uma lista: 1; dia inválido: 1"));
}

void TestICalendar::export_uids_are_stable() {
    AppointmentBook book;
    book.append(DayKey(2025, 3, 5), entry("09", "00", "Igual"));
    book.append(DayKey(2025, 3, 5), entry("09", "00", "Igual"));
    Appointment imported = entry("10", "00", "Importado");
    imported["uid"] = "abc@example.com";
    imported["inicio"] = "20250305T130000Z";
    book.append(DayKey(2025, 3, 5), imported);
    // Collects the UID lines in the order of the export, so that two exports can be compared
    // position by position.
    const auto uids = [](const std::string& text) {
        QStringList list;
        for (const QString& line : QString::fromStdString(text).split(QStringLiteral("\r\n"))) {
            if (line.startsWith(QStringLiteral("UID:"))) {
                list << line;
            }
        }
        return list;
    };
    const QStringList first = uids(ical::export_book(book, context(), stamp()).text);
    QCOMPARE(first.size(), 3);
    // The two entries are equal in day, time and text, and under one UID another calendar would
    // take them for one event.
    QVERIFY(first[0] != first[1]);
    QCOMPARE(first[2], QStringLiteral("UID:abc@example.com"));
    // A later export, with another entry added first, keeps them.
    book.append(DayKey(2025, 3, 4), entry("08", "00", "Novo"));
    const QStringList second = uids(ical::export_book(book, context(), stamp()).text);
    // The entry of 4 March is expected after these three although its day is earlier, so the first
    // three places can be compared directly.
    QCOMPARE(second.mid(0, 3), first);
}

void TestICalendar::round_trip() {
    AppointmentBook book;
    book.append(DayKey(2025, 3, 5), entry("09", "05", "Dentista"));
    // Earlier in the day than the entry before it but later in the list; the order of the list has
    // to survive, not be sorted by time.
    book.append(DayKey(2025, 3, 5), entry("07", "00", "Antes, mas depois na lista", true));
    // 23:59 on 31 December is 02:59Z in the next year, so a day taken from the UTC time would be
    // wrong. The text holds a character of four bytes in UTF-8.
    book.append(DayKey(2024, 12, 31), entry("23", "59", "Réveillon 🎉"));
    Appointment all_day = entry("00", "00", "Feriado");
    all_day["dia_inteiro"] = true;
    book.append(DayKey(2025, 4, 21), all_day);
    // Occurrences of one imported series share a UID.
    ical::merge_into(book, import(calendar(vevent("UID:s\nDTSTART:20250601T120000Z\n"
                                                  "RRULE:FREQ=DAILY;COUNT=2\nSUMMARY:Aula")))
                               .entries);

    const auto exported = ical::export_book(book, context(), stamp());
    AppointmentBook empty;
    const auto back = import(QByteArray::fromStdString(exported.text));
    QCOMPARE(back.passed_over.total(), 0);
    ical::merge_into(empty, back.entries);
    // Compares what the user sees. UID and start are left out because hand-made entries have none
    // in the book and get them through the export.
    const auto visible = [](const AppointmentBook& b) {
        QStringList lines;
        for (const auto& day : b) {
            for (const auto& e : day.entries()) {
                lines << QStringLiteral("%1 %2:%3 %4%5%6")
                             .arg(QString::fromStdString(day.key.name()),
                                  QString::fromStdString(e["hora"].get<std::string>()),
                                  QString::fromStdString(e["min"].get<std::string>()),
                                  QString::fromStdString(e["desc"].get<std::string>()),
                                  AppointmentView(e).done() ? QStringLiteral(" feito") : QString(),
                                  AppointmentView(e).all_day() ? QStringLiteral(" dia todo")
                                                               : QString());
            }
        }
        return lines;
    };
    QCOMPARE(visible(empty), visible(book));
    // The series keeps its identity, so importing the export again changes nothing.
    QCOMPARE(ical::merge_into(book, back.entries).added, 4);
    // The merge just before added copies of the four hand-made entries, which had no UID to be
    // found by. The copies have one, so now all six events are recognised.
    QCOMPARE(ical::merge_into(book, back.entries).added, 0);
}

// Changes one stored event in place: the entry decides day, time, text and done state, while
// whatever else the event holds stays as it was.
void TestICalendar::resource_update_keeps_other_properties() {
    const QByteArray stored =
        calendar(vevent("UID:abc\nDTSTART:20250305T130000Z\nDTEND:20250305T140000Z\nSUMMARY:Velho\n"
                        "LOCATION:Sala 3\nATTENDEE;CN=Ana:mailto:ana@example.com\n"
                        "X-OTHER-APP:kept\nBEGIN:VALARM\nACTION:AUDIO\nTRIGGER:-PT1H\nEND:VALARM"));
    Appointment changed = entry("16", "45", "Novo", true);
    changed["uid"] = "abc";
    const std::string updated =
        ical::update_resource(std::string_view(stored.constData(), stored.size()),
                              DayKey(2025, 3, 7), changed, context(), stamp());
    QVERIFY(!updated.empty());
    const QString text = QString::fromStdString(updated);
    // Unchanged and rewritten lines are checked together. The entry has no end of its own, so the
    // stored length of one hour moves along: 16:45 to 17:45. The start was in UTC and is now
    // local, which is why a VTIMEZONE has to appear.
    for (const char* kept :
         {"LOCATION:Sala 3", "ATTENDEE;CN=Ana:mailto:ana@example.com", "X-OTHER-APP:kept",
          "TRIGGER:-PT1H", "UID:abc", "DTSTART;TZID=America/Sao_Paulo:20250307T164500",
          "DTEND;TZID=America/Sao_Paulo:20250307T174500", "SUMMARY:Novo",
          "X-TARVELIN-CONCLUIDO:TRUE", "BEGIN:VTIMEZONE"}) {
        // The second argument is the failure message, so a missing line is named.
        QVERIFY2(text.contains(QString::fromUtf8(kept)), kept);
    }
    QVERIFY(!text.contains(QStringLiteral("Velho")));
    // Read back through the import.
    const auto back = ical::entries_of_resource(updated, context());
    // The kept start follows the new time, 16:45 here being 19:45Z, since DTSTART itself was
    // rewritten.
    QCOMPARE(describe(back.entries),
             QStringList{"2025-3-7 16:45 Novo | abc | 20250307T194500Z | até 17:45 | feito"});

    // Built from the entry alone, with no stored event to take a length from; hence no "até" when
    // it is read back.
    const std::string fresh =
        ical::resource_for_entry(DayKey(2025, 3, 8), changed, context(), stamp());
    QCOMPARE(describe(ical::entries_of_resource(fresh, context()).entries),
             QStringList{"2025-3-8 16:45 Novo | abc | 20250308T194500Z | feito"});
}

// Gives a main() without a GUI application. The .moc include after it is needed because the
// Q_OBJECT class is declared in a .cpp and not in a header.
QTEST_GUILESS_MAIN(TestICalendar)
#include "tst_icalendar.moc"
