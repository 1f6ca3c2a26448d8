// The sync's iCalendar mapping on its own: server resources read as the
// import reads them, and the calendar's changes written into the stored
// resource without losing what other clients put there. No server needed.
#include "icalendar_mapping.h"

#include <QTest>

using namespace std::chrono;

namespace {

// São Paulo: UTC-3 all year, so the hours below are easy to check by hand.
ICalendarMapping pinned() {
    // The day, the zone and the instant, 12:00 UTC on 1 March 2025, are constants, so the expected
    // rows don't depend on the clock or the zone of the machine running the tests.
    ical::Context context;
    context.today = year_month_day(year(2025), March, day(1));
    context.local_zone = "America/Sao_Paulo";
    return ICalendarMapping(context, sys_days(year(2025) / March / 1) + hours(12));
}

// Wraps the components in a VCALENDAR and gives each line the CRLF ending that iCalendar asks for.
// Empty lines are dropped, among them the piece that split() yields after the last newline of a
// raw string.
QByteArray calendar(const char* body) {
    QByteArray text = QByteArrayLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Telefone//"
                                        "Teste//EN\r\n");
    for (const QByteArray& line : QByteArray(body).split('\n')) {
        if (!line.isEmpty()) {
            text += line + "\r\n";
        }
    }
    return text + "END:VCALENDAR\r\n";
}

// "2025-3-10 09:00 Dentista [x] @20250310T120000Z" — the entry as a line, so
// that a table can hold the expected entries written out by hand.
QString describe(const BookEntry& e) {
    // The four values are filled in by a single arg() call, so a percent sign in a description is
    // not taken for a placeholder. A missing field prints as nothing.
    QString line = QStringLiteral("%1 %2:%3 %4")
                       .arg(QString::fromStdString(e.day.name()),
                            QString::fromStdString(e.entry.value("hora", std::string())),
                            QString::fromStdString(e.entry.value("min", std::string())),
                            QString::fromStdString(e.entry.value("desc", std::string())));
    if (AppointmentView(e.entry).done()) {
        line += QStringLiteral(" [x]");
    }
    if (AppointmentView(e.entry).all_day()) {
        line += QStringLiteral(" (dia todo)");
    }
    // The value after the @ is the start that identifies the occurrence, in UTC, and can differ
    // from the hour shown. The moved meeting in the table below shows 12:00, which is 15:00Z, but
    // keeps @20250310T130000Z.
    return line + QStringLiteral(" @") +
           QString::fromStdString(e.entry.value("inicio", std::string()));
}

// Keeps the order of the entries, so comparing the lists checks the order as well.
QStringList describe(const std::vector<BookEntry>& entries) {
    QStringList lines;
    for (const BookEntry& e : entries) {
        lines << describe(e);
    }
    return lines;
}

// A refusal doesn't fail the test here. It is logged and becomes an empty list, and the caller's
// next check of the size or the lines fails. In that case uid is left as it was.
std::vector<BookEntry> read_or_fail(const ICalendarMapping& mapping, const QByteArray& ics,
                                    QString* uid = nullptr) {
    QString reason;
    const auto mapped = mapping.read_resource(ics, &reason);
    if (!mapped) {
        qWarning("not read: %s", qPrintable(reason));
        return {};
    }
    if (uid != nullptr) {
        *uid = mapped->uid;
    }
    return mapped->entries;
}

// Three occurrences, on 3, 10 and 17 March at 13:00Z, which is 10:00 local time. The location is
// there so that a test can count how many events carry it after a write.
const char* const weekly = R"(BEGIN:VEVENT
UID:semanal@telefone
DTSTAMP:20250201T000000Z
DTSTART:20250303T130000Z
DTEND:20250303T140000Z
RRULE:FREQ=WEEKLY;COUNT=3
SUMMARY:Reunião
LOCATION:Sala 2
END:VEVENT
)";

} // namespace

// Each slot ending in _data fills the table for the slot of the same name, which Qt Test then runs
// once per row. The slots share no state, as each takes its own mapping from pinned(). The tests
// that write judge the result mostly by reading it back with read_resource(), so when a reading
// test fails too, look at that one first.
class TestICalendarMapping final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reads_as_the_import_does_data();
    void reads_as_the_import_does();
    void refuses_what_is_not_an_event_data();
    void refuses_what_is_not_an_event();
    void local_change_keeps_server_properties();
    void series_occurrence_marked_done();
    void series_occurrence_deleted();
    void new_entries_round_trip_data();
    void new_entries_round_trip();
};

void TestICalendarMapping::reads_as_the_import_does_data() {
    // The values streamed into each row must follow the order and the types of these columns, and
    // QFETCH must name the same types.
    QTest::addColumn<QByteArray>("ics");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QStringList>("expected");

    // 12:00Z less three hours is 09:00.
    QTest::newRow("UTC time to local") << calendar(R"(BEGIN:VEVENT
UID:a@telefone
DTSTAMP:20250201T000000Z
DTSTART:20250310T120000Z
SUMMARY:Dentista
END:VEVENT
)") << "a@telefone" << QStringList{"2025-3-10 09:00 Dentista @20250310T120000Z"};
    // Berlin is still on winter time on 10 March, UTC+1: 15:00 there is 14:00Z, and 11:00 in São
    // Paulo.
    QTest::newRow("zone by name") << calendar(R"(BEGIN:VEVENT
UID:b@telefone
DTSTAMP:20250201T000000Z
DTSTART;TZID=Europe/Berlin:20250310T150000
SUMMARY:Chamada com Berlim
END:VEVENT
)") << "b@telefone" << QStringList{"2025-3-10 11:00 Chamada com Berlim @20250310T140000Z"};
    // DTEND is exclusive, so 20 to 22 March covers the 20th and the 21st. Both entries carry the
    // start of the first day, and a date is not shifted by the zone: it stays at midnight.
    QTest::newRow("all-day over two days") << calendar(R"(BEGIN:VEVENT
UID:c@telefone
DTSTAMP:20250201T000000Z
DTSTART;VALUE=DATE:20250320
DTEND;VALUE=DATE:20250322
SUMMARY:Congresso
END:VEVENT
)") << "c@telefone"
                                           << QStringList{"2025-3-20 00:00 Congresso (dia todo) "
                                                          "@20250320T000000Z",
                                                          "2025-3-21 00:00 Congresso (dia todo) "
                                                          "@20250320T000000Z"};
    // The second event replaces the occurrence named by its RECURRENCE-ID and adds none, so there
    // are three entries and not four.
    QTest::newRow("series with a moved instance")
        << calendar(R"(BEGIN:VEVENT
UID:semanal@telefone
DTSTAMP:20250201T000000Z
DTSTART:20250303T130000Z
RRULE:FREQ=WEEKLY;COUNT=3
SUMMARY:Reunião
END:VEVENT
BEGIN:VEVENT
UID:semanal@telefone
DTSTAMP:20250201T000000Z
RECURRENCE-ID:20250310T130000Z
DTSTART:20250310T150000Z
SUMMARY:Reunião movida
END:VEVENT
)") << "semanal@telefone"
        << QStringList{"2025-3-3 10:00 Reunião @20250303T130000Z",
                       "2025-3-10 12:00 Reunião movida @20250310T130000Z",
                       "2025-3-17 10:00 Reunião @20250317T130000Z"};
    // The done mark travels in a property of its own, since the other properties of this event say
    // nothing about it.
    QTest::newRow("done state") << calendar(R"(BEGIN:VEVENT
UID:d@tarvelin
DTSTAMP:20250201T000000Z
DTSTART:20250311T180000Z
SUMMARY:Pagar conta
X-TARVELIN-CONCLUIDO:TRUE
END:VEVENT
)") << "d@tarvelin" << QStringList{"2025-3-11 15:00 Pagar conta [x] @20250311T180000Z"};
    // A zone nobody knows: the entry at its written time rather than no entry.
    QTest::newRow("unknown zone") << calendar(R"(BEGIN:VEVENT
UID:z@telefone
DTSTAMP:20250201T000000Z
DTSTART;TZID=Nowhere/Atlantis:20250310T120000
SUMMARY:Fuso inventado
END:VEVENT
)") << "z@telefone" << QStringList{"2025-3-10 12:00 Fuso inventado @20250310T150000Z"};
    // Accepted, with its UID and an empty list. That is a different answer from a refusal, which
    // returns no value at all.
    QTest::newRow("a task: known, nothing in the book") << calendar(R"(BEGIN:VTODO
UID:t@telefone
DTSTAMP:20250201T000000Z
SUMMARY:Comprar pão
END:VTODO
)") << "t@telefone" << QStringList{};
    // Also accepted with its UID: the status empties the list but does not make the resource
    // unreadable.
    QTest::newRow("cancelled: nothing in the book") << calendar(R"(BEGIN:VEVENT
UID:x@telefone
DTSTAMP:20250201T000000Z
DTSTART:20250312T120000Z
STATUS:CANCELLED
SUMMARY:Desmarcado
END:VEVENT
)") << "x@telefone" << QStringList{};
}

void TestICalendarMapping::reads_as_the_import_does() {
    QFETCH(QByteArray, ics);
    QFETCH(QString, uid);
    QFETCH(QStringList, expected);
    const ICalendarMapping mapping = pinned();
    QString reason;
    const auto mapped = mapping.read_resource(ics, &reason);
    // Must come before the lines that dereference mapped. On a refusal the mapping's own reason
    // becomes the failure message.
    QVERIFY2(mapped.has_value(), qPrintable(reason));
    QCOMPARE(mapped->uid, uid);
    QCOMPARE(describe(mapped->entries), expected);
}

void TestICalendarMapping::refuses_what_is_not_an_event_data() {
    // No column for the reason: the test asks only that one is given, so its wording can change
    // freely.
    QTest::addColumn<QByteArray>("ics");
    QTest::newRow("not iCalendar") << QByteArray("<html>Erro</html>");
    // Complete apart from the UID, so nothing else can cause the refusal.
    QTest::newRow("no UID") << calendar(R"(BEGIN:VEVENT
DTSTAMP:20250201T000000Z
DTSTART:20250310T120000Z
SUMMARY:Sem identidade
END:VEVENT
)");
    // Written out by hand because calendar() would add the closing line. It has a UID, so the
    // missing END lines are what is wrong with it.
    QTest::newRow("cut short") << QByteArray("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:y\r\n");
}

void TestICalendarMapping::refuses_what_is_not_an_event() {
    QFETCH(QByteArray, ics);
    QString reason;
    // An empty reason would leave the caller with a refusal and nothing to report, so both halves
    // are checked.
    QVERIFY(!pinned().read_resource(ics, &reason).has_value());
    QVERIFY(!reason.isEmpty());
}

void TestICalendarMapping::local_change_keeps_server_properties() {
    // Mixes what a book entry shows, such as the start and the summary, with what it has no place
    // for, such as the attendee, the colour and the alarm. The escaped comma and the line break in
    // the summary are there to be checked as well.
    const QByteArray stored = calendar(R"(BEGIN:VEVENT
UID:consulta@telefone
DTSTAMP:20250201T000000Z
DTSTART:20250310T120000Z
DTEND:20250310T130000Z
SUMMARY:Consulta\nDr. Luz
LOCATION:Clínica\, sala 4
DESCRIPTION:Levar exames
ORGANIZER:mailto:ana@example.org
ATTENDEE;CN=Bruno;PARTSTAT=ACCEPTED:mailto:bruno@example.org
CATEGORIES:Saúde
X-PHONE-COLOR:#ff8800
BEGIN:VALARM
ACTION:DISPLAY
DESCRIPTION:Consulta
TRIGGER:-PT1H
END:VALARM
END:VEVENT
)");
    const ICalendarMapping mapping = pinned();
    std::vector<BookEntry> entries = read_or_fail(mapping, stored);
    QCOMPARE(entries.size(), std::size_t(1));
    // Only flags change. The time and the text stay as they were read, so the stored lines for
    // them must come out unaltered.
    entries.front().entry["concluido"] = true; // marked in the day window
    entries.front().entry["avisado"] = true;
    QString reason;
    const auto written =
        mapping.write_resource(QStringLiteral("consulta@telefone"), &stored, entries, &reason);
    QVERIFY2(written.has_value(), qPrintable(reason));
    // iCalendar folds long lines with a CRLF and a space, which could split a text being searched
    // for. The folds are undone in a copy, because replace() changes its object and the written
    // bytes are read again below.
    const QByteArray unfolded = QByteArray(*written).replace("\r\n ", "");
    // SUMMARY must keep its escaped line break even though the book shows a space there. Writing
    // the book's text back over an unchanged summary would lose it. PRODID also stays that of the
    // client that made the resource.
    for (const char* kept :
         {"LOCATION:Clínica\\, sala 4", "DESCRIPTION:Levar exames",
          "ORGANIZER:mailto:ana@example.org", "ATTENDEE;CN=Bruno;PARTSTAT=ACCEPTED:mailto:bruno@",
          "CATEGORIES:Saúde", "X-PHONE-COLOR:#ff8800", "TRIGGER:-PT1H", "UID:consulta@telefone",
          "DTSTART:20250310T120000Z", "SUMMARY:Consulta\\nDr. Luz", "DTEND:20250310T130000Z",
          "PRODID:-//Telefone//Teste//EN"}) {
        QVERIFY2(unfolded.contains(kept), qPrintable(QString::fromUtf8(kept) + "\n" + unfolded));
    }
    // Reads the result back, so the done mark is shown to survive a full round and not just to be
    // present somewhere in the text.
    QCOMPARE(describe(read_or_fail(mapping, *written)),
             QStringList{"2025-3-10 09:00 Consulta Dr. Luz [x] @20250310T120000Z"});
}

void TestICalendarMapping::series_occurrence_marked_done() {
    const QByteArray stored = calendar(weekly);
    const ICalendarMapping mapping = pinned();
    std::vector<BookEntry> entries = read_or_fail(mapping, stored);
    // Guards the index below: entries[1] is the occurrence of 10 March.
    QCOMPARE(entries.size(), std::size_t(3));
    entries[1].entry["concluido"] = true;
    QString reason;
    const auto written =
        mapping.write_resource(QStringLiteral("semanal@telefone"), &stored, entries, &reason);
    QVERIFY2(written.has_value(), qPrintable(reason));
    // Only that occurrence: the series keeps its start and its rule.
    QVERIFY(written->contains("RRULE:FREQ=WEEKLY;COUNT=3"));
    // The instance names the slot it replaces by the start the series gives it, 13:00Z, which is
    // 10:00 local time.
    QVERIFY(written->contains("RECURRENCE-ID:20250310T130000Z"));
    QCOMPARE(describe(read_or_fail(mapping, *written)),
             (QStringList{"2025-3-3 10:00 Reunião @20250303T130000Z",
                          "2025-3-10 10:00 Reunião [x] @20250310T130000Z",
                          "2025-3-17 10:00 Reunião @20250317T130000Z"}));
    // The instance is a copy of the series' event: its location came along.
    QCOMPARE(written->count("LOCATION:Sala 2"), 2);

    // Marked undone again: the same instance changes, no second one appears.
    std::vector<BookEntry> again = read_or_fail(mapping, *written);
    // The index holds because the comparison above has already read these same bytes as three
    // entries.
    again[1].entry["concluido"] = false;
    // The resource just written now serves as the stored one, as it would on the next change, so
    // the mapping has to find the instance it added before.
    const auto rewritten =
        mapping.write_resource(QStringLiteral("semanal@telefone"), &*written, again, &reason);
    QVERIFY2(rewritten.has_value(), qPrintable(reason));
    // The instance stays even though it no longer differs from the series in its done mark; it is
    // neither removed nor doubled.
    QCOMPARE(rewritten->count("RECURRENCE-ID"), 1);
    QCOMPARE(describe(read_or_fail(mapping, *rewritten)),
             (QStringList{"2025-3-3 10:00 Reunião @20250303T130000Z",
                          "2025-3-10 10:00 Reunião @20250310T130000Z",
                          "2025-3-17 10:00 Reunião @20250317T130000Z"}));
}

void TestICalendarMapping::series_occurrence_deleted() {
    const QByteArray stored = calendar(weekly);
    const ICalendarMapping mapping = pinned();
    std::vector<BookEntry> entries = read_or_fail(mapping, stored);
    QCOMPARE(entries.size(), std::size_t(3));
    // Nothing else announces the deletion. The mapping has to notice that an occurrence of the
    // stored series is absent from the list it is given.
    entries.erase(entries.begin() + 1);
    QString reason;
    const auto written =
        mapping.write_resource(QStringLiteral("semanal@telefone"), &stored, entries, &reason);
    QVERIFY2(written.has_value(), qPrintable(reason));
    // The rule is left to yield its three dates and this one is taken out. An excluded date still
    // counts towards COUNT=3, so the series ends on 17 March and doesn't run on to the 24th.
    QVERIFY(written->contains("EXDATE:20250310T130000Z"));
    QCOMPARE(describe(read_or_fail(mapping, *written)),
             (QStringList{"2025-3-3 10:00 Reunião @20250303T130000Z",
                          "2025-3-17 10:00 Reunião @20250317T130000Z"}));
}

void TestICalendarMapping::new_entries_round_trip_data() {
    QTest::addColumn<QStringList>("book");
    QTest::addColumn<QStringList>("expected");
    // book rows: "y-m-d hh:mm desc done inicio all_day"
    QTest::newRow("made in the calendar") << QStringList{"2025-3-10|09|30|Novo|0||0"}
                                          << QStringList{"2025-3-10 09:30 Novo @20250310T123000Z"};
    // The start field is empty, as this entry never came from a resource. The written event gets
    // one from the local time: 18:00 plus three hours is 21:00Z.
    QTest::newRow("made in the calendar, done")
        << QStringList{"2025-3-12|18|00|Feito|1||0"}
        << QStringList{"2025-3-12 18:00 Feito [x] @20250312T210000Z"};
    // The three days share the start of the first, which is how an event over several days is
    // read. They have to come back in the same form, not as three events that each start on their
    // own day.
    QTest::newRow("imported all-day over three days")
        << QStringList{"2025-3-20|00|00|Férias|0|20250320T000000Z|1",
                       "2025-3-21|00|00|Férias|0|20250320T000000Z|1",
                       "2025-3-22|00|00|Férias|0|20250320T000000Z|1"}
        << QStringList{"2025-3-20 00:00 Férias (dia todo) @20250320T000000Z",
                       "2025-3-21 00:00 Férias (dia todo) @20250320T000000Z",
                       "2025-3-22 00:00 Férias (dia todo) @20250320T000000Z"};
    // One UID but three different starts, so these are occurrences. There is no stored rule to
    // lean on here, and the done mark must stay with the middle one alone.
    QTest::newRow("imported series, one occurrence done")
        << QStringList{"2025-3-3|10|00|Aula|0|20250303T130000Z|0",
                       "2025-3-10|10|00|Aula|1|20250310T130000Z|0",
                       "2025-3-17|10|00|Aula|0|20250317T130000Z|0"}
        << QStringList{"2025-3-3 10:00 Aula @20250303T130000Z",
                       "2025-3-10 10:00 Aula [x] @20250310T130000Z",
                       "2025-3-17 10:00 Aula @20250317T130000Z"};
}

void TestICalendarMapping::new_entries_round_trip() {
    QFETCH(QStringList, book);
    QFETCH(QStringList, expected);
    std::vector<BookEntry> entries;
    for (const QString& row : book) {
        // split() keeps empty parts, so the positions are fixed even without a start: in
        // "2025-3-10|09|30|Novo|0||0", f[5] is empty and f[6] is still the all-day flag.
        const QStringList f = row.split(QLatin1Char('|'));
        Appointment entry{{"hora", f[1].toStdString()}, {"min", f[2].toStdString()},
                          {"desc", f[3].toStdString()}, {"concluido", f[4] == "1"},
                          {"avisado", false},           {"uid", "novo-1"}};
        // The key is left out, not set to an empty string, for an entry made in the calendar. The
        // same goes for the all-day key below.
        if (!f[5].isEmpty()) {
            entry["inicio"] = f[5].toStdString();
        }
        if (f[6] == "1") {
            entry["dia_inteiro"] = true;
        }
        // The day is parsed from the same form that describe() prints with name(), without leading
        // zeros.
        entries.push_back({DayKey::from_name(f[0].toStdString()), entry});
    }
    const ICalendarMapping mapping = pinned();
    QString reason;
    // A null stored resource means there is nothing to preserve, so the whole calendar is built
    // from the entries.
    const auto written =
        mapping.write_resource(QStringLiteral("novo-1"), nullptr, entries, &reason);
    QVERIFY2(written.has_value(), qPrintable(reason));
    QString uid;
    // Also fills uid, so it has to come before the comparison below, which checks that the new
    // resource carries the UID it was asked to have.
    QCOMPARE(describe(read_or_fail(mapping, *written, &uid)), expected);
    QCOMPARE(uid, QStringLiteral("novo-1"));
}

QTEST_GUILESS_MAIN(TestICalendarMapping)
#include "tst_icalendar_mapping.moc"
