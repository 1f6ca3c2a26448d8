// The sync state as the engine uses it: a state file of the earlier form
// syncs on without a full listing, a duplicate or a conflict, and an event
// written back keeps the server's own properties and its zone, checked by
// python3-icalendar.
#include "fake_dav_server.h"
#include "icalendar_mapping.h"
#include "sync_test_helpers.h"

#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

const QByteArray xml = "application/xml; charset=utf-8";

// The start is wall-clock time in the event's zone: 20250310T090000 has to turn up as 09:00 on
// 2025-3-10. The uid and summary are inserted unescaped.
QByteArray fixture_event(const char* uid, const char* start, const char* summary) {
    return QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Outro//PT\r\n"
                      "BEGIN:VTIMEZONE\r\nTZID:America/Sao_Paulo\r\nBEGIN:STANDARD\r\n"
                      "TZOFFSETFROM:-0300\r\nTZOFFSETTO:-0300\r\nTZNAME:-03\r\n"
                      "DTSTART:19700101T000000\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
                      "BEGIN:VEVENT\r\nUID:") +
           uid +
           "\r\nX-OUTRO-COR:azul\r\nDTSTAMP:20250101T000000Z\r\n"
           "DTSTART;TZID=America/Sao_Paulo:" +
           start + "\r\nSUMMARY:" + summary + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// The book the state of tests/sync/data/state_earlier_form.json was left
// with, read from its file.
AppointmentBook fixture_book(const char* dentista_desc = "Dentista") {
    AppointmentBook book;
    // Days go in as packed text, the way a data file holds them. The bytes have to match the entry
    // in the state file, down to the order of members, because the sync compares digests of this
    // text.
    book.set_packed(DayKey::from_name("2025-3-10"),
                    R"([{"hora":"09","min":"00","desc":"Reunião","concluido":false,)"
                    R"("avisado":false,"uid":"reuniao"}])");
    // The description is pasted into the JSON as it is, so it may hold no quote or backslash. A
    // value other than "Dentista" changes the day's digest and stands for an edit by the user.
    book.set_packed(DayKey::from_name("2025-3-11"),
                    std::string(R"([{"hora":"14","min":"30","desc":")") + dentista_desc +
                        R"(","concluido":false,"avisado":false,"uid":"dentista"}])");
    return book;
}

// A day counts as unread as long as packed() still gives its text, so the list shows which days
// the sync left unopened.
QStringList packed_days(const AppointmentBook& book) {
    QStringList names;
    for (const auto& day : book) {
        if (day.packed() != nullptr) {
            names.append(QString::fromStdString(day.key.name()));
        }
    }
    return names;
}

// Which side changed since the state was saved. It decides what the fake server answers and which
// text the book starts with.
enum class Change { None, OnServer, InCalendar };

} // namespace

// QFETCH needs the type known to Qt's meta system, and the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Change)

class TestSyncStateInUse final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void earlier_form_syncs_on_data();
    void earlier_form_syncs_on();
    void server_properties_kept_when_written_back();
};

void TestSyncStateInUse::earlier_form_syncs_on_data() {
    QTest::addColumn<Change>("change");
    // A sync always asks once for the changes since the stored token. A server change adds one
    // multiget for the event's text, a calendar change adds one PUT, so both come to 2.
    QTest::addColumn<int>("requests");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("packed"); // days the sync did not read
    QTest::newRow("nothing changed")
        << Change::None << 1 << QStringList{"2025-3-10 09:00 Reunião", "2025-3-11 14:30 Dentista"}
        << QStringList{"2025-3-10", "2025-3-11"};
    // Only 2025-3-10 has to be opened to take in the new text; the other day keeps its packed
    // form.
    QTest::newRow("changed on the server")
        << Change::OnServer << 2
        << QStringList{"2025-3-10 09:00 Reunião (sala 2)", "2025-3-11 14:30 Dentista"}
        << QStringList{"2025-3-11"};
    // The text of 2025-3-11 no longer has the digest in the base, so that day is opened to find
    // the changed entry. The other day matches and stays packed.
    QTest::newRow("changed in the calendar")
        << Change::InCalendar << 2
        << QStringList{"2025-3-10 09:00 Reunião", "2025-3-11 14:30 Dentista (mudou)"}
        << QStringList{"2025-3-10"};
}

void TestSyncStateInUse::earlier_form_syncs_on() {
    QFETCH(Change, change);
    QFETCH(int, requests);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, packed);

    FakeDavServer server;
    QVERIFY(server.listen());
    const QByteArray changed = fixture_event("reuniao", "20250310T090000", "Reunião (sala 2)");
    // The lambda holds change by reference, so assigning to it later also changes what the server
    // answers.
    server.handler = [&](const FakeDavServer::Request& request) {
        if (request.method == "PUT") {
            return FakeDavServer::answer(204, {}, {}, "ETag: \"e-novo\"\r\n");
        }
        // The first answer names the changed event by href and ETag only. Its text is sent when
        // the client asks for it with a multiget.
        if (change == Change::OnServer && request.body.contains("calendar-multiget")) {
            return FakeDavServer::answer(
                207, xml, multistatus(member("/ana/cal/reuniao.ics", "\"e-2\"", changed)));
        }
        // Anything else is taken as the question for changes. An empty multistatus means that
        // nothing changed since the token.
        return FakeDavServer::answer(207, xml,
                                     multistatus(change == Change::OnServer
                                                     ? member("/ana/cal/reuniao.ics", "\"e-2\"")
                                                     : QByteArray()));
    };
    QString reason;
    std::optional<SyncState> state = load_sync_state(
        QStringLiteral(TARVELIN_SYNC_TESTS "/data/state_earlier_form.json"), &reason);
    QVERIFY2(state, qPrintable(reason));
    // The same collection, served here.
    const QUrl calendar = server.url(QStringLiteral("/ana/cal/"));
    // The saved state names the address it was written for, while the fake server has one of its
    // own. State and calendar have to name the same collection for the sync to carry on from the
    // stored token.
    state->collection = calendar.toString();

    QNetworkAccessManager network;
    CalDavClient client(&network);
    client.set_credentials(calendar, QStringLiteral("ana"), QStringLiteral("x"));
    AppointmentBook book =
        fixture_book(change == Change::InCalendar ? "Dentista (mudou)" : "Dentista");
    const SyncRun run = run_sync(client, calendar, book, *state);
    QVERIFY(run.finished);
    QVERIFY2(run.summary.error.ok(), qPrintable(run.summary.error.detail));
    QCOMPARE(run.requests, requests);
    // No conflict and nothing added means that both events were recognised from the digests made
    // while loading. An event that was not recognised would show up in one of these counts.
    QCOMPARE(run.summary.conflicts, 0);
    QCOMPARE(run.summary.added, 0);
    QCOMPARE(run.summary.sent, change == Change::InCalendar ? 1 : 0);
    QCOMPARE(run.summary.updated, change == Change::OnServer ? 1 : 0);
    QCOMPARE(packed_days(book), packed);
    QCOMPARE(lines_of(book), lines);
    if (change == Change::InCalendar) {
        const FakeDavServer::Request& put = server.requests.last();
        QCOMPARE(put.method, QByteArray("PUT"));
        QCOMPARE(put.path, QStringLiteral("/ana/cal/dentista.ics"));
        // The ETag is the one saved in the old state file. With If-Match the server accepts the
        // PUT only if the event is still the version the calendar last saw.
        QVERIFY(put.headers.contains("If-Match: \"e-dentista\""));
        // Updated in place: the server's zone and property are still there.
        QVERIFY(put.body.contains("X-OUTRO-COR:azul"));
        QVERIFY(put.body.contains("TZID:America/Sao_Paulo"));
        QVERIFY(put.body.contains("SUMMARY:Dentista (mudou)"));
    }

    // The state now holds the new form, and the next sync finds nothing.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("estado.json"));
    QCOMPARE(save_sync_state(path, *state), QString());
    QVERIFY(!read_bytes_of(path).contains("\"entries\""));
    std::optional<SyncState> again = load_sync_state(path, &reason);
    QVERIFY2(again, qPrintable(reason));
    // Without this the server would report reuniao as changed once more in the second sync, or the
    // calendar case would be misread as still pending.
    change = Change::None;
    AppointmentBook reread;
    for (const auto& day : book) {
        // Rebuilds the book as if it were read from its data file: a day still packed keeps its
        // text, an opened one is written out as JSON again. The new digests have to match that
        // text too.
        reread.set_packed(day.key, day.packed() != nullptr ? *day.packed() : day.entries().dump());
    }
    const SyncRun next = run_sync(client, calendar, reread, *again);
    QVERIFY2(next.summary.error.ok(), qPrintable(next.summary.error.detail));
    // One question for changes, no save, and both days still packed: the edited or updated day
    // also matches its new base.
    QCOMPARE(next.requests, 1);
    QCOMPARE(next.saves, 0);
    QCOMPARE(packed_days(reread), (QStringList{"2025-3-10", "2025-3-11"}));
}

// An event another client wrote, with a zone of its own naming (no zone
// database knows it), an attendee and a property of its own; the calendar
// changes its text; what is written back is read by python3-icalendar.
void TestSyncStateInUse::server_properties_kept_when_written_back() {
    const QByteArray theirs =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Outro//PT\r\n"
        "BEGIN:VTIMEZONE\r\nTZID:Hora de Brasilia\r\nBEGIN:STANDARD\r\n"
        "TZOFFSETFROM:-0300\r\nTZOFFSETTO:-0300\r\nDTSTART:19700101T000000\r\n"
        "END:STANDARD\r\nEND:VTIMEZONE\r\n"
        "BEGIN:VEVENT\r\nUID:dentista\r\nDTSTAMP:20250101T000000Z\r\n"
        "DTSTART;TZID=Hora de Brasilia:20250311T143000\r\n"
        "DTEND;TZID=Hora de Brasilia:20250311T153000\r\nSUMMARY:Dentista\r\n"
        "ATTENDEE;CN=Ana:mailto:ana@example.invalid\r\nX-OUTRO-COR:azul\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n";
    ical::Context context;
    // The date, the zone and the time stamp are all fixed, so the result depends neither on the
    // clock nor on the machine's zone.
    context.today = std::chrono::year_month_day(std::chrono::year(2025), std::chrono::month(3),
                                                std::chrono::day(1));
    context.local_zone = "America/Sao_Paulo";
    const ICalendarMapping mapping(context,
                                   std::chrono::sys_seconds(std::chrono::seconds(1741000000)));

    FakeDavServer server;
    QVERIFY(server.listen());
    server.handler = [](const FakeDavServer::Request& request) {
        if (request.method == "PUT") {
            return FakeDavServer::answer(204, {}, {}, "ETag: \"e-2\"\r\n");
        }
        // The server reports no changes, so what the sync sends comes from the edit in the book
        // alone.
        return FakeDavServer::answer(207, xml, multistatus({}));
    };
    const QUrl calendar = server.url(QStringLiteral("/cal/"));

    // The state and the book as a sync of that event left them.
    QString reason;
    const auto read = mapping.read_resource(theirs, &reason);
    // The line below takes front(), which needs an entry to be there.
    QVERIFY2(read && read->entries.size() == 1, qPrintable(reason));
    BookEntry entry = read->entries.front();
    // The uid has to be set before the snapshot is taken. base_of matches an element only if its
    // entry has the resource's uid; without it the event would have no usable base.
    AppointmentRef(entry.entry).assign(AppointmentField::uid, "dentista");
    SyncState state;
    state.collection = calendar.toString();
    state.sync_token = QStringLiteral("tok-1");
    // The base holds the entry as it is now, before the description changes. Taken after the edit,
    // it would equal the book and there would be nothing to send.
    state.set_resource(QStringLiteral("/cal/dentista.ics"),
                       {QStringLiteral("\"e-1\""), QStringLiteral("dentista"), ServerCopy(theirs),
                        base_of(QStringLiteral("dentista"), snapshot_of({entry}))});
    // Saved and read back, as between two runs of the calendar.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("estado.json"));
    QCOMPARE(save_sync_state(path, state), QString());
    QVERIFY(!read_bytes_of(path).contains("BEGIN:VEVENT\r\nBEGIN:VTIMEZONE"));
    std::optional<SyncState> loaded = load_sync_state(path, &reason);
    QVERIFY2(loaded, qPrintable(reason));

    // The state is already saved and loaded, so this edit exists only in the book. The difference
    // from the base is what makes the engine write the event back.
    AppointmentRef(entry.entry).assign(AppointmentField::description, "Dentista (sala 2)");
    AppointmentBook book;
    book.append(entry.day, entry.entry);

    QNetworkAccessManager network;
    CalDavClient client(&network);
    client.set_credentials(calendar, QStringLiteral("ana"), QStringLiteral("x"));
    SyncEngine engine(&client, &mapping);
    // Both hooks only return true and store nothing; what counts in this test is the request that
    // reaches the server.
    engine.set_hooks({[](const AppointmentBook&, const std::vector<SyncConflict>&) { return true; },
                      [] {
                          return true;
                      }});
    QSignalSpy finished(&engine, &SyncEngine::finished);
    // The engine gets pointers to the book and the state and works on them until finished arrives,
    // so both have to outlive the wait.
    engine.start(calendar, &book, &*loaded);
    QVERIFY(finished.wait(30000));
    QVERIFY2(engine.summary().error.ok(), qPrintable(engine.summary().error.detail));
    QCOMPARE(engine.summary().sent, 1);
    const FakeDavServer::Request& put = server.requests.last();
    QCOMPARE(put.method, QByteArray("PUT"));

    const QString written = folder.filePath(QStringLiteral("escrito.ics"));
    QFile file(written);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(put.body);
    // Closing flushes the body to disk before the other process opens the file.
    file.close();
    QProcess python;
    // The script checks the result with a parser that shares no code with the mapping. The path is
    // passed as an argument of its own, without a shell, so it needs no quoting.
    python.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral(
             "import sys, icalendar\n"
             "cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())\n"
             "zones = [str(z['TZID']) for z in cal.walk('VTIMEZONE')]\n"
             "events = [e for e in cal.walk('VEVENT')]\n"
             "e = events[0]\n"
             "print(zones.count('Hora de Brasilia'), len(events), str(e['SUMMARY']),\n"
             "      str(e['X-OUTRO-COR']), str(e['ATTENDEE']), e['ATTENDEE'].params['CN'],\n"
             "      e['DTSTART'].params['TZID'], e['DTSTART'].dt.strftime('%Y%m%dT%H%M'),\n"
             "      sep='|')\n"),
         written});
    // Also false if python3 could not be started, so a machine without it fails the test and does
    // not skip it. A missing icalendar module or a text it cannot parse ends the script with a
    // nonzero exit code.
    QVERIFY(python.waitForFinished(30000));
    QCOMPARE(python.exitCode(), 0);
    // Eight fields: one zone of the server's own naming, one event, the new summary, then the
    // property, the attendee and its CN as they were. The start is still 14:30 in that zone, so it
    // was not converted to another. trimmed() takes off the line break that print adds.
    QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
             QStringLiteral("1|1|Dentista (sala 2)|azul|mailto:ana@example.invalid|"
                            "Ana|Hora de Brasilia|20250311T1430"));
}

QTEST_GUILESS_MAIN(TestSyncStateInUse)
#include "tst_sync_state_in_use.moc"
