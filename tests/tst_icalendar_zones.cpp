/*
 * Feeds small iCalendar texts to ical::import_calendar and books to ical::export_book, and checks
 * the local times, zone counts and ends that come out. The import tests put the user's zone in the
 * Context, so a UTC or foreign time has to turn into that zone's wall time. The export tests go
 * the other way: libical parses the exported text and gives a second reading of it. The last test
 * also imports that text into the same book again, to see that nothing was lost on the way.
 */
#include "ical_test_text.h"
#include "icalendar.h"
#include "test_support.h"

#include <QtTest>

#include <libical/ical.h>

#include <chrono>
#include <string>

// Times, zones and ends between iCalendar and the book: local time from the
// system's zone database, zones nobody knows, the exported VTIMEZONE and DTEND.
// Expected values are worked out by hand from each zone's rules.
class TestICalendarZones final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    // Qt Test calls the slot ending in _data first and then runs the slot of the same name once
    // for each row, so the two names of a pair must match.
    void local_time_from_database_data();
    void local_time_from_database();
    void unknown_zones_counted_data();
    void unknown_zones_counted();
    void export_zone_follows_database_data();
    void export_zone_follows_database();
    void export_writes_the_end();
};

// Tokyo is nine hours ahead of UTC and is in no row, so a conversion that used the process's zone
// would show: 12:00Z would come out as 21:00.
void TestICalendarZones::initTestCase() {
    // The process's own zone must not matter: only the context's does.
    qputenv("TZ", "Asia/Tokyo");
}

// Local times from the system's zone database, worked out by hand from each
// zone's rules (and the same as python3's zoneinfo gives).
void TestICalendarZones::local_time_from_database_data() {
    // A plain literal streamed into a row is stored as a QString. The zone and event cells are
    // therefore QByteArray objects, to match their column types, while the expected text can stay
    // a literal.
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<QString>("expected");

    // The Sao Paulo rows written in UTC share 12:00Z, so the hour alone shows the offset: 10:00 at
    // UTC-2 in summer time, 09:00 at UTC-3 outside it.
    const QByteArray sp = "America/Sao_Paulo";
    // Summer time ended at midnight of 16 February 2014 and began again on
    // 19 October; libical's own copy of the zone misses the end.
    QTest::newRow("Sao Paulo, last day of summer time 2014")
        << sp << QByteArray("DTSTART:20140215T120000Z") << "2014-2-15 10:00";
    QTest::newRow("Sao Paulo, first day after it")
        << sp << QByteArray("DTSTART:20140216T120000Z") << "2014-2-16 09:00";
    QTest::newRow("Sao Paulo, June 2014")
        << sp << QByteArray("DTSTART:20140601T120000Z") << "2014-6-1 09:00";
    QTest::newRow("Sao Paulo, summer time again in October 2014")
        << sp << QByteArray("DTSTART:20141020T120000Z") << "2014-10-20 10:00";
    // Two zones in one row: 12:00 in Berlin's summer time (UTC+2) is 10:00Z, which is 07:00 at
    // UTC-3.
    QTest::newRow("Sao Paulo, an event in Berlin in June 2014")
        << sp << QByteArray("DTSTART;TZID=Europe/Berlin:20140601T120000") << "2014-6-1 07:00";
    QTest::newRow("Berlin, a minute before summer time 2025")
        << QByteArray("Europe/Berlin") << QByteArray("DTSTART:20250330T005900Z")
        << "2025-3-30 01:59";
    // One minute after the row above, the clock goes from 01:59 to 03:00, because the offset
    // changes from UTC+1 to UTC+2 at 01:00Z.
    QTest::newRow("Berlin, summer time 2025")
        << QByteArray("Europe/Berlin") << QByteArray("DTSTART:20250330T010000Z")
        << "2025-3-30 03:00";
    // The first moment of summer time: 07:00Z is 03:00 at UTC-4. Rules that start it in April
    // would give 02:00.
    QTest::newRow("New York, the rules of 2007, March")
        << QByteArray("America/New_York") << QByteArray("DTSTART:20070311T070000Z")
        << "2007-3-11 03:00";
    QTest::newRow("New York, the rules of 2007, April")
        << QByteArray("America/New_York") << QByteArray("DTSTART:20070401T120000Z")
        << "2007-4-1 08:00";
    // The local date is already the next day: 15:59Z plus 11 hours is 02:59 on the 6th. A minute
    // later the offset is 10 hours, so the clock reads 02:00 and that hour runs twice.
    QTest::newRow("Sydney, last minute of summer time 2025")
        << QByteArray("Australia/Sydney") << QByteArray("DTSTART:20250405T155900Z")
        << "2025-4-6 02:59";
    QTest::newRow("Sydney, standard time again")
        << QByteArray("Australia/Sydney") << QByteArray("DTSTART:20250405T160000Z")
        << "2025-4-6 02:00";
}

void TestICalendarZones::local_time_from_database() {
    QFETCH(QByteArray, zone);
    QFETCH(QByteArray, event);
    QFETCH(QString, expected);

    ical::Context here = context();
    here.local_zone = zone.toStdString();
    const QByteArray ics = calendar(vevent("UID:z\nSUMMARY:Z\n" + event));
    const auto result = ical::import_calendar(std::string_view(ics.constData(), ics.size()), here);
    // A failed QCOMPARE returns from the test, so front() below is not reached with an empty list.
    QCOMPARE(result.entries.size(), std::size_t(1));
    const auto& got = result.entries.front();
    QCOMPARE(QStringLiteral("%1 %2:%3")
                 .arg(QString::fromStdString(got.day.name()),
                      QString::fromStdString(got.entry.value("hora", std::string())),
                      QString::fromStdString(got.entry.value("min", std::string()))),
             expected);
}

// The zones column holds "name: events" pairs joined by semicolons, and the summary column the
// full sentence shown to the user.
void TestICalendarZones::unknown_zones_counted_data() {
    QTest::addColumn<QByteArray>("ics");
    QTest::addColumn<QString>("zones");
    QTest::addColumn<QString>("summary");

    QTest::newRow("none") << calendar(vevent("UID:a\nDTSTART:20250305T130000Z\nSUMMARY:A"))
                          << QString()
                          << QStringLiteral("1 compromisso adicionado, 0 atualizados, "
                                            "0 ignorados.");
    // The count is of events, not of properties: the unknown name stands in both DTSTART and DTEND
    // and still counts once.
    QTest::newRow("one event, zone named twice")
        << calendar(vevent("UID:a\nDTSTART;TZID=Western/Central Europe:20250305T090000\n"
                           "DTEND;TZID=Western/Central Europe:20250305T100000\nSUMMARY:A"))
        << QStringLiteral("Western/Central Europe: 1")
        << QStringLiteral("1 compromisso adicionado, 0 atualizados, 0 ignorados. 1 evento com "
                          "fuso horário desconhecido foi importado no horário escrito "
                          "(Western/Central Europe).");
    // Four events are added, but three are counted: one for the first name and two for the second.
    // The names keep the order in which the file uses them, as sorting would put CUSTOM_tzid
    // first.
    QTest::newRow("two zones, three events, a file zone known")
        << calendar(fixed_zone +
                    vevent("UID:a\nDTSTART;TZID=Western/Central Europe:20250305T090000") +
                    vevent("UID:b\nDTSTART;TZID=CUSTOM_tzid:20250306T090000") +
                    vevent("UID:c\nDTSTART;TZID=CUSTOM_tzid:20250307T090000") +
                    vevent("UID:d\nDTSTART;TZID=Fixo +0530:20250307T090000"))
        << QStringLiteral("Western/Central Europe: 1; CUSTOM_tzid: 2")
        << QStringLiteral("4 compromissos adicionados, 0 atualizados, 0 ignorados. 3 eventos com "
                          "fuso horário desconhecido foram importados no horário escrito "
                          "(Western/Central Europe, CUSTOM_tzid).");
}

void TestICalendarZones::unknown_zones_counted() {
    QFETCH(QByteArray, ics);
    QFETCH(QString, zones);
    QFETCH(QString, summary);

    const auto result = import(ics);
    QCOMPARE(result.unknown_zones.text(), zones);
    // An unknown zone does not make an event fall out of the import.
    QCOMPARE(result.passed_over.total(), 0);
    AppointmentBook book;
    // The book starts empty, so the merge reports the entries as added and the summary takes its
    // numbers from that.
    QCOMPARE(ical::summary(result, ical::merge_into(book, result.entries)), summary);
}

// The exported VTIMEZONE, read by libical, gives the moments the system's zone
// database gives (worked out by hand).
void TestICalendarZones::export_zone_follows_database_data() {
    // Year, month, day and hour are wall time in the row's zone, with the minute at 00, and utc is
    // the same moment in the form libical prints.
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("hour");
    QTest::addColumn<QString>("utc");

    const QByteArray sp = "America/Sao_Paulo";
    QTest::newRow("Sao Paulo, 15 Feb 2014") << sp << 2014 << 2 << 15 << 10 << "20140215T120000Z";
    QTest::newRow("Sao Paulo, 16 Feb 2014") << sp << 2014 << 2 << 16 << 10 << "20140216T130000Z";
    QTest::newRow("Sao Paulo, 1 Jun 2014") << sp << 2014 << 6 << 1 << 10 << "20140601T130000Z";
    QTest::newRow("Sao Paulo, 20 Oct 2014") << sp << 2014 << 10 << 20 << 10 << "20141020T120000Z";
    // Summer time covered January in 2014 but not in 2025, so 10:00 is 13:00Z here and not 12:00Z.
    QTest::newRow("Sao Paulo, 2025") << sp << 2025 << 1 << 10 << 10 << "20250110T130000Z";
    QTest::newRow("Berlin, winter")
        << QByteArray("Europe/Berlin") << 2025 << 3 << 29 << 10 << "20250329T090000Z";
    QTest::newRow("Berlin, summer")
        << QByteArray("Europe/Berlin") << 2025 << 3 << 31 << 10 << "20250331T080000Z";
    // Between 11 March and 1 April the rules of 2007 give UTC-4, so 10:00 is 14:00Z. The older
    // rules would give 15:00Z.
    QTest::newRow("New York, 2007 rules")
        << QByteArray("America/New_York") << 2007 << 3 << 20 << 10 << "20070320T140000Z";
}

void TestICalendarZones::export_zone_follows_database() {
    QFETCH(QByteArray, zone);
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(int, hour);
    QFETCH(QString, utc);

    ical::Context here = context();
    here.local_zone = zone.toStdString();
    AppointmentBook book;
    // Other years in the book: the zone covers each of them.
    book.append(DayKey(2010, 5, 5), entry("09", "00", "Antes"));
    // The hour is padded to two digits, as the book's other entries write it: 9 would become "09".
    book.append(DayKey(year, month, day),
                entry(QByteArray::number(hour).rightJustified(2, '0').constData(), "00", "Agora"));
    book.append(DayKey(2026, 5, 5), entry("09", "00", "Depois"));
    const auto exported = ical::export_book(book, here, stamp());
    // The parsed tree belongs to this test and is given back with icalcomponent_free once the
    // texts are copied out of it.
    icalcomponent* root = icalparser_parse_string(exported.text.c_str());
    QVERIFY(root != nullptr);
    QString got;
    for (icalcomponent* ev = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT);
         ev != nullptr; ev = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        if (QByteArray(icalcomponent_get_summary(ev)) == "Agora") {
            // The TZID resolves to the file's own VTIMEZONE.
            QVERIFY(icalcomponent_get_timezone(root, zone.constData()) != nullptr);
            // The wall time goes through the exported zone to UTC. libical keeps the returned text
            // in its own buffer, so it is copied at once. If no event is called "Agora", got stays
            // empty and the comparison fails.
            got = QString::fromUtf8(icaltime_as_ical_string(icaltime_convert_to_zone(
                icalcomponent_get_dtstart(ev), icaltimezone_get_utc_timezone())));
        }
    }
    icalcomponent_free(root);
    QCOMPARE(got, utc);
}

// Covers an end given as DTEND, an end given as DURATION and no end. At UTC-3, 14:00Z is written
// as 11:00, and 23:00Z plus four hours is 03:00Z, midnight of the next local day.
void TestICalendarZones::export_writes_the_end() {
    AppointmentBook book;
    ical::merge_into(book, import(calendar(vevent("UID:m1\nDTSTART:20250305T130000Z\n"
                                                  "DTEND:20250305T140000Z\nSUMMARY:Uma hora") +
                                           vevent("UID:m2\nDTSTART:20250305T230000Z\n"
                                                  "DURATION:PT4H\nSUMMARY:Até amanhã")))
                               .entries);
    // Its time is the earliest of the three, yet it is expected last: the export follows the order
    // in the book.
    book.append(DayKey(2025, 3, 5), entry("08", "00", "Sem fim"));
    const auto exported = ical::export_book(book, context(), stamp());
    icalcomponent* root = icalparser_parse_string(exported.text.c_str());
    QVERIFY(root != nullptr);
    QStringList seen;
    for (icalcomponent* ev = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT);
         ev != nullptr; ev = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        // The lookup gives null for an event without DTEND. The printed property ends in a line
        // break, hence trimmed().
        icalproperty* end = icalcomponent_get_first_property(ev, ICAL_DTEND_PROPERTY);
        seen << QStringLiteral("%1 %2").arg(
            QString::fromUtf8(icalcomponent_get_summary(ev)),
            end == nullptr ? QStringLiteral("sem DTEND")
                           : QString::fromUtf8(icalproperty_as_ical_string(end)).trimmed());
    }
    icalcomponent_free(root);
    QCOMPARE(seen, (QStringList{"Uma hora DTEND;TZID=America/Sao_Paulo:20250305T110000",
                                "Até amanhã DTEND;TZID=America/Sao_Paulo:20250306T000000",
                                "Sem fim sem DTEND"}));
    // Back in: the same ends, and nothing to update.
    const auto back = import(QByteArray::fromStdString(exported.text));
    // The two events with an end must be recognised as the ones already in the book. The filter
    // then keeps the lines that show an end, which leaves "Sem fim" out.
    QCOMPARE(ical::merge_into(book, back.entries).unchanged, 2);
    QCOMPARE(describe(back.entries).filter(QStringLiteral("até")),
             (QStringList{"2025-3-5 10:00 Uma hora | m1 | 20250305T130000Z | até 11:00",
                          "2025-3-5 20:00 Até amanhã | m2 | 20250305T230000Z | até 2025-3-6 "
                          "00:00"}));
}

// No window is needed, so this runs on a QCoreApplication. The .moc file is included below because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestICalendarZones)
#include "tst_icalendar_zones.moc"
