// The client and the engine against a real Radicale, with python3-caldav as
// the phone.
#include "radicale_server.h"
#include "sync_test_helpers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTest>

namespace {

// Joins its arguments in unescaped, so they must already be valid iCalendar text with no line
// breaks. The lines end in CRLF, as RFC 5545 asks. DTSTAMP is fixed, so two texts for one uid
// differ just by start and summary. A start such as 20250310T090000 has no Z and no TZID and is
// therefore a floating time.
const QByteArray event_text(const char* uid, const char* start, const char* summary) {
    return QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\n"
                      "UID:") +
           uid + "\r\nDTSTAMP:20250101T000000Z\r\nDTSTART:" + start + "\r\nSUMMARY:" + summary +
           "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

} // namespace

// Drives the client's single requests first, then whole sync runs between a local book and a
// calendar on the server. The slots share one server, one network manager and one client, and Qt
// Test runs them in the order declared here. What keeps them apart is the calendar: each sync test
// makes one under its own name, while discovery, wrong_password and check_calendar read the
// "pessoal" calendar made in initTestCase. A new test needs a name not used yet, or it will meet
// another test's entries.
class TestCaldavRadicale final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void discovery_data();
    void discovery();
    void wrong_password();
    void check_calendar_data();
    void check_calendar();
    void writes_with_etags();
    void sync_collection_reports_changes();
    void first_sync_both_ways();
    void create_refused_as_there_already_settles();
    void changes_in_the_calendar_reach_the_phone();
    void changes_on_the_phone_reach_the_book();
    void conflict_keeps_server_version_and_hands_back_local();
    void deleted_on_one_side_changed_on_the_other_is_kept();
    void server_stopped_and_started_again();
    void nothing_changed_is_one_request();
    void book_changed_while_sending();

private:
    QUrl fresh_calendar(const char* name);
    QJsonObject phone_dump(const QUrl& calendar);

    // Members are destroyed in reverse order: the client goes before the network manager it was
    // given a pointer to, and both go before the server.
    RadicaleServer _server;
    QNetworkAccessManager _network;
    std::unique_ptr<CalDavClient> _client;
};

// Qt Test runs this once, ahead of the tests, and runs none of them if it fails, so they can take
// a started server and a non-null _client for granted.
void TestCaldavRadicale::initTestCase() {
    QString why;
    QVERIFY2(_server.start(&why), qPrintable(why));
    // The first name becomes the path segment and the second the display name; discovery() looks
    // for both, /ana/pessoal/ and "Pessoal".
    QVERIFY2(_server.make_calendar(QStringLiteral("pessoal"), QStringLiteral("Pessoal"), &why),
             qPrintable(why));
    _client = std::make_unique<CalDavClient>(&_network);
    _client->set_credentials(_server.base_url(), _server.user(), _server.password());
}

// Returns an empty URL on failure instead of using QVERIFY, whose bare return does not compile in
// a function that returns a value. Callers must check isValid() before going on; the reason is in
// the warning.
QUrl TestCaldavRadicale::fresh_calendar(const char* name) {
    QString why;
    if (!_server.make_calendar(QString::fromLatin1(name), QString::fromLatin1(name), &why)) {
        qWarning("%s", qPrintable(why));
        return {};
    }
    return _server.calendar_url(QString::fromLatin1(name));
}

// Gives the phone's view as an object keyed by uid, whose values hold fields such as summary, done
// and location. A failed command and output that is not a JSON object both come back as an empty
// object, just like an empty calendar, so callers should compare with something that is not empty.
QJsonObject TestCaldavRadicale::phone_dump(const QUrl& calendar) {
    QByteArray out;
    if (_server.phone(calendar, {QStringLiteral("dump")}, &out) != 0) {
        return {};
    }
    return QJsonDocument::fromJson(out).object();
}

// Each row is a place where a user might start, given relative to the base URL. From any of the
// three, discovery() must reach the same calendar.
void TestCaldavRadicale::discovery_data() {
    QTest::addColumn<QString>("start");
    QTest::newRow("server root") << QStringLiteral("");
    QTest::newRow("principal") << QStringLiteral("ana/");
    QTest::newRow("collection") << QStringLiteral("ana/pessoal/");
}

void TestCaldavRadicale::discovery() {
    QFETCH(QString, start);
    DavReply* reply = _client->discover(_server.base_url().resolved(QUrl(start)));
    QVERIFY(wait_for(reply));
    QVERIFY2(reply->error.ok(), qPrintable(reply->error.detail));
    bool found = false;
    // The calendar is looked up by path and not by position, so further calendars on the server
    // would not disturb the test.
    for (const CalendarInfo& calendar : reply->calendars) {
        if (calendar.url.path() == QLatin1String("/ana/pessoal/")) {
            found = true;
            QCOMPARE(calendar.display_name, QStringLiteral("Pessoal"));
            // An empty list is accepted because CalDAV lets a server leave out the supported
            // components, which means that it takes all of them.
            QVERIFY(calendar.components.isEmpty() ||
                    calendar.components.contains(QStringLiteral("VEVENT")));
        }
    }
    QVERIFY(found);
    reply->deleteLater();
}

void TestCaldavRadicale::wrong_password() {
    // A client of its own, so that the wrong password never replaces the credentials the other
    // tests use through _client.
    CalDavClient client(&_network);
    client.set_credentials(_server.base_url(), _server.user(), QStringLiteral("errada"));
    DavReply* discover = client.discover(_server.base_url());
    QVERIFY(wait_for(discover));
    QCOMPARE(discover->error.kind, SyncErrorKind::WrongPassword);
    // Pins the text shown to the user as well as the kind, so a change of wording has to be made
    // here too.
    QCOMPARE(sync_error_message(discover->error), QStringLiteral("Usuário ou senha incorretos."));
    DavReply* check = client.check_calendar(_server.calendar_url(QStringLiteral("pessoal")));
    QVERIFY(wait_for(check));
    QCOMPARE(check->error.kind, SyncErrorKind::WrongPassword);
}

// The two failures are kept distinct: "ana/" exists but is not a calendar, while "ana/nada/" does
// not exist at all.
void TestCaldavRadicale::check_calendar_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<SyncErrorKind>("expected");
    QTest::newRow("calendar") << QStringLiteral("ana/pessoal/") << SyncErrorKind::None;
    QTest::newRow("principal") << QStringLiteral("ana/") << SyncErrorKind::NotACalendar;
    QTest::newRow("missing") << QStringLiteral("ana/nada/") << SyncErrorKind::NotFound;
}

void TestCaldavRadicale::check_calendar() {
    QFETCH(QString, path);
    QFETCH(SyncErrorKind, expected);
    DavReply* reply = _client->check_calendar(_server.base_url().resolved(QUrl(path)));
    QVERIFY(wait_for(reply));
    QCOMPARE(reply->error.kind, expected);
    // The reply carries the calendar it checked just when the check succeeds; with either error
    // the list stays empty.
    QCOMPARE(reply->calendars.size(), expected == SyncErrorKind::None ? 1u : 0u);
}

// Follows one resource through create, update and delete. Each write names the version it expects,
// and the ETag of one successful write is the condition for the next.
void TestCaldavRadicale::writes_with_etags() {
    const QUrl calendar = fresh_calendar("etags");
    QVERIFY(calendar.isValid());
    const QUrl item = calendar.resolved(QUrl(QStringLiteral("um.ics")));

    // An empty ETag as the last argument means create: the write goes through just if nothing is
    // at that URL yet.
    DavReply* create = _client->put(item, event_text("um", "20250310T090000", "Dentista"), {});
    QVERIFY(wait_for(create));
    QVERIFY2(create->error.ok(), qPrintable(create->error.detail));
    QVERIFY(!create->etag.isEmpty());
    const QString first_etag = create->etag;

    // If-None-Match: * never overwrites what is there.
    DavReply* again = _client->put(item, event_text("um", "20250310T100000", "Outro"), {});
    QVERIFY(wait_for(again));
    QCOMPARE(again->error.kind, SyncErrorKind::PreconditionFailed);

    DavReply* get = _client->get(item);
    QVERIFY(wait_for(get));
    QVERIFY(get->error.ok());
    // Same ETag and same summary as after the create: the refused second write left the resource
    // untouched.
    QCOMPARE(get->etag, first_etag);
    QVERIFY(get->body.contains("SUMMARY:Dentista"));

    DavReply* update =
        _client->put(item, event_text("um", "20250310T093000", "Dentista às 9h30"), first_etag);
    QVERIFY(wait_for(update));
    QVERIFY(update->error.ok());
    QVERIFY(!update->etag.isEmpty() && update->etag != first_etag);

    // The old ETag is stale now: neither a write nor a delete goes through.
    DavReply* stale_put = _client->put(item, event_text("um", "20250310T110000", "X"), first_etag);
    QVERIFY(wait_for(stale_put));
    QCOMPARE(stale_put->error.kind, SyncErrorKind::PreconditionFailed);
    QCOMPARE(stale_put->http_status, 412);
    DavReply* stale_delete = _client->remove(item, first_etag);
    QVERIFY(wait_for(stale_delete));
    QCOMPARE(stale_delete->error.kind, SyncErrorKind::PreconditionFailed);

    // This also proves that the two stale requests did nothing: had either gone through, the ETag
    // from the update would no longer match and this delete would be refused.
    DavReply* remove = _client->remove(item, update->etag);
    QVERIFY(wait_for(remove));
    QVERIFY(remove->error.ok());
    DavReply* gone = _client->get(item);
    QVERIFY(wait_for(gone));
    QCOMPARE(gone->error.kind, SyncErrorKind::NotFound);
}

void TestCaldavRadicale::sync_collection_reports_changes() {
    const QUrl calendar = fresh_calendar("token");
    QVERIFY(calendar.isValid());
    // With an empty token the server reports the full current state. The calendar is still empty,
    // so there are no responses, yet there must be a token to start counting changes from.
    DavReply* initial = _client->sync_collection(calendar, {});
    QVERIFY(wait_for(initial));
    QVERIFY2(initial->error.ok(), qPrintable(initial->error.detail));
    QVERIFY(!initial->multistatus.sync_token.isEmpty());
    QVERIFY(initial->multistatus.responses.empty());

    const QUrl a = calendar.resolved(QUrl(QStringLiteral("a.ics")));
    const QUrl b = calendar.resolved(QUrl(QStringLiteral("b.ics")));
    DavReply* put_a = _client->put(a, event_text("a", "20250301T080000", "A"), {});
    DavReply* put_b = _client->put(b, event_text("b", "20250302T080000", "B"), {});
    // Both writes are under way at once and are waited for afterwards. Their errors are not looked
    // at here; a failed one would show below as fewer than two responses.
    QVERIFY(wait_for(put_a) && wait_for(put_b));

    DavReply* second = _client->sync_collection(calendar, initial->multistatus.sync_token);
    QVERIFY(wait_for(second));
    QVERIFY(second->error.ok());
    QCOMPARE(second->multistatus.responses.size(), 2u);
    for (const DavResource& r : second->multistatus.responses) {
        QVERIFY(!r.etag.isEmpty());
        // The order of the responses is not fixed, so each may match either write.
        QVERIFY(r.etag == put_a->etag || r.etag == put_b->etag);
    }

    DavReply* remove = _client->remove(a, put_a->etag);
    QVERIFY(wait_for(remove));
    // Continues from the second token, not the first: b.ics was already reported there, so the one
    // change left to report is the removal of a.ics.
    DavReply* third = _client->sync_collection(calendar, second->multistatus.sync_token);
    QVERIFY(wait_for(third));
    QCOMPARE(third->multistatus.responses.size(), 1u);
    // The href comes in the server's own form; href_key turns it into the path form that can be
    // compared with a.path().
    QCOMPARE(CalDavClient::href_key(calendar, third->multistatus.responses[0].href), a.path());
    // A sync report marks a removed member with a 404 of its own inside a successful answer, so
    // this is not a failed request.
    QCOMPARE(third->multistatus.responses[0].status, 404);

    // The ETag listing (the fallback) and a multiget agree with what is left.
    DavReply* listing = _client->list_etags(calendar);
    QVERIFY(wait_for(listing));
    int members = 0;
    for (const DavResource& r : listing->multistatus.responses) {
        // The listing can include the calendar collection itself, which is not an entry and must
        // not be counted.
        if (!r.is_collection) {
            ++members;
            QCOMPARE(r.etag, put_b->etag);
        }
    }
    QCOMPARE(members, 1);
    DavReply* multiget = _client->multiget(calendar, {b.path()});
    QVERIFY(wait_for(multiget));
    QCOMPARE(multiget->multistatus.responses.size(), 1u);
    QVERIFY(multiget->multistatus.responses[0].calendar_data.contains("SUMMARY:B"));
}

void TestCaldavRadicale::first_sync_both_ways() {
    const QUrl calendar = fresh_calendar("primeira");
    QVERIFY(calendar.isValid());
    // The scenario itself is in the shared helper. It reaches the phone through these two
    // callbacks, one running a command and returning its exit code, the other reading the calendar
    // back. Both are bound to this test's calendar.
    check_first_sync_both_ways(
        *_client, calendar,
        [&](const QStringList& arguments) { return _server.phone(calendar, arguments, nullptr); },
        [&] { return phone_dump(calendar); });
}

// A state that lost track of a resource the server still has, with a sync
// token from after it was made (the last sync's end never saved): the create
// is refused (412) and the changes since the token do not show it. Listed in
// full, it is found by its uid and settled, not refused at every sync.
void TestCaldavRadicale::create_refused_as_there_already_settles() {
    const QUrl calendar = fresh_calendar("perdido");
    QVERIFY(calendar.isValid());
    AppointmentBook book;
    Appointment mine = make_entry(9, 0, "Perdido");
    // A uid known beforehand, since the uid is what ties the book's entry to the resource already
    // on the server.
    mine["uid"] = "perdido-1";
    book.append(DayKey(2025, 3, 10), mine);
    SyncState state;
    SyncRun run = run_sync(*_client, calendar, book, state);
    QVERIFY2(run.summary.error.ok(), qPrintable(run.summary.error.detail));
    QCOMPARE(run.summary.sent, 1);
    QCOMPARE(state.resources().size(), std::size_t(1));
    // A token from after the create.
    run = run_sync(*_client, calendar, book, state);
    QVERIFY(run.summary.error.ok());
    // Forgets the one known resource but keeps the token, so the entry looks new to the next sync.
    state.remove_resource(state.resources().begin()->first);

    run = run_sync(*_client, calendar, book, state);
    QVERIFY(run.finished);
    QVERIFY2(run.summary.error.ok(), qPrintable(sync_error_message(run.summary.error)));
    QVERIFY(run.conflicts.empty());
    // Nothing counts as sent, because the entry was matched with the resource already there. The
    // checks below confirm a single entry in the book and a single one on the server, with no
    // duplicate.
    QCOMPARE(run.summary.sent, 0);
    QCOMPARE(state.resources().size(), std::size_t(1));
    QCOMPARE(lines_of(book), QStringList{QStringLiteral("2025-3-10 09:00 Perdido")});
    QCOMPARE(phone_dump(calendar).size(), 1);
    // And settled.
    run = run_sync(*_client, calendar, book, state);
    QVERIFY(run.summary.error.ok());
    // One request means that the full listing was needed just once and is not repeated at every
    // sync.
    QCOMPARE(run.requests, 1);
}

void TestCaldavRadicale::changes_in_the_calendar_reach_the_phone() {
    const QUrl calendar = fresh_calendar("local");
    QVERIFY(calendar.isValid());
    QCOMPARE(_server.phone(calendar,
                           {QStringLiteral("add"), QStringLiteral("tel-2"),
                            QStringLiteral("20250401T100000"), QStringLiteral("Do telefone")},
                           nullptr),
             0);
    AppointmentBook book;
    book.append(DayKey(2025, 4, 2), make_entry(11, 0, "Apagar"));
    SyncState state;
    // Goes both ways: tel-2 comes into the book and "Apagar" goes to the server. The changes below
    // need both sides to know both entries.
    QVERIFY(run_sync(*_client, calendar, book, state).summary.error.ok());

    // Mark the phone's entry done and add one; delete the other.
    (*book.find(DayKey(2025, 4, 1)))[0]["concluido"] = true;
    book.append(DayKey(2025, 4, 3), make_entry(15, 30, "Novo"));
    QVERIFY(book.remove_entry(DayKey(2025, 4, 2), 0));
    const SyncRun run = run_sync(*_client, calendar, book, state);
    QVERIFY2(run.summary.error.ok(), qPrintable(run.summary.error.detail));
    // The two sent are the changed tel-2 and the new "Novo"; the one deleted is "Apagar". That
    // leaves two entries on the phone.
    QCOMPARE(run.summary.sent, 2);
    QCOMPARE(run.summary.deleted, 1);

    const QJsonObject phone = phone_dump(calendar);
    QCOMPARE(phone.size(), 2);
    QCOMPARE(phone[QStringLiteral("tel-2")][QStringLiteral("done")].toString(),
             QStringLiteral("1"));
    // The server's own property survives the calendar's change.
    QCOMPARE(phone[QStringLiteral("tel-2")][QStringLiteral("location")].toString(),
             QStringLiteral("Sala do telefone"));
    // The test did not choose the uid of "Novo", so it searches by summary.
    bool found_new = false;
    for (const QString& uid : phone.keys()) {
        found_new |= phone[uid][QStringLiteral("summary")].toString() == QLatin1String("Novo");
    }
    QVERIFY(found_new);
}

void TestCaldavRadicale::changes_on_the_phone_reach_the_book() {
    const QUrl calendar = fresh_calendar("remoto");
    QVERIFY(calendar.isValid());
    // The uid doubles as the summary, so a line of the book shows which entry it came from.
    for (const char* uid : {"r-1", "r-2", "r-3"}) {
        QCOMPARE(_server.phone(calendar,
                               {QStringLiteral("add"), QString::fromLatin1(uid),
                                QStringLiteral("20250501T080000"), QString::fromLatin1(uid)},
                               nullptr),
                 0);
    }
    AppointmentBook book;
    SyncState state;
    QVERIFY(run_sync(*_client, calendar, book, state).summary.error.ok());
    QCOMPARE(lines_of(book).size(), 3);

    // Between the two syncs r-1 moves to 2 May at 09:15, r-2 goes and r-4 arrives at 12:00, while
    // r-3 stays as it was. Of the three old lines, one is unchanged, one is replaced and one
    // disappears.
    QCOMPARE(_server.phone(calendar,
                           {QStringLiteral("change"), QStringLiteral("r-1"),
                            QStringLiteral("Mudou"), QStringLiteral("20250502T091500")},
                           nullptr),
             0);
    QCOMPARE(_server.phone(calendar, {QStringLiteral("delete"), QStringLiteral("r-2")}, nullptr),
             0);
    QCOMPARE(_server.phone(calendar,
                           {QStringLiteral("add"), QStringLiteral("r-4"),
                            QStringLiteral("20250501T120000"), QStringLiteral("Almoço")},
                           nullptr),
             0);
    const SyncRun run = run_sync(*_client, calendar, book, state);
    QVERIFY2(run.summary.error.ok(), qPrintable(run.summary.error.detail));
    QCOMPARE(lines_of(book), (QStringList{QStringLiteral("2025-5-1 08:00 r-3"),
                                          QStringLiteral("2025-5-1 12:00 Almoço"),
                                          QStringLiteral("2025-5-2 09:15 Mudou")}));
    // Changes taken from the server must not be sent back to it, and the three of them together
    // cost a single save.
    QCOMPARE(run.summary.sent, 0);
    QCOMPARE(run.saves, 1);
}

void TestCaldavRadicale::conflict_keeps_server_version_and_hands_back_local() {
    const QUrl calendar = fresh_calendar("conflito");
    QVERIFY(calendar.isValid());
    QCOMPARE(_server.phone(calendar,
                           {QStringLiteral("add"), QStringLiteral("c-1"),
                            QStringLiteral("20250601T080000"), QStringLiteral("Original")},
                           nullptr),
             0);
    AppointmentBook book;
    SyncState state;
    QVERIFY(run_sync(*_client, calendar, book, state).summary.error.ok());

    (*book.find(DayKey(2025, 6, 1)))[0]["desc"] = "Do computador";
    QCOMPARE(_server.phone(
                 calendar,
                 {QStringLiteral("change"), QStringLiteral("c-1"), QStringLiteral("Do telefone")},
                 nullptr),
             0);
    const SyncRun run = run_sync(*_client, calendar, book, state);
    QVERIFY2(run.summary.error.ok(), qPrintable(run.summary.error.detail));
    QCOMPARE(run.summary.conflicts, 1);
    QCOMPARE(lines_of(book), QStringList{QStringLiteral("2025-6-1 08:00 Do telefone")});
    QCOMPARE(run.conflicts.size(), 1u);
    QCOMPARE(run.conflicts[0].uid, QStringLiteral("c-1"));
    // The losing text is not lost: the run hands the local entry back inside the conflict, under
    // "entry", as it was before the server's version replaced it.
    QCOMPARE(QString::fromStdString(
                 run.conflicts[0].local_entries[0]["entry"]["desc"].get<std::string>()),
             QStringLiteral("Do computador"));
    QCOMPARE(phone_dump(calendar)[QStringLiteral("c-1")][QStringLiteral("summary")].toString(),
             QStringLiteral("Do telefone"));
}

void TestCaldavRadicale::deleted_on_one_side_changed_on_the_other_is_kept() {
    const QUrl calendar = fresh_calendar("apagado");
    QVERIFY(calendar.isValid());
    for (const char* uid : {"d-1", "d-2"}) {
        QCOMPARE(_server.phone(calendar,
                               {QStringLiteral("add"), QString::fromLatin1(uid),
                                QStringLiteral("20250701T080000"), QString::fromLatin1(uid)},
                               nullptr),
                 0);
    }
    AppointmentBook book;
    SyncState state;
    QVERIFY(run_sync(*_client, calendar, book, state).summary.error.ok());
    QCOMPARE(lines_of(book).size(), 2);

    // d-1: deleted on the phone, changed here. d-2: deleted here, changed there.
    Json& day = *book.find(DayKey(2025, 7, 1));
    for (std::size_t i = 0; i < day.size(); ++i) {
        if (day[i]["uid"] == "d-1") {
            day[i]["desc"] = "Mudado aqui";
        }
    }
    for (std::size_t i = 0; i < day.size(); ++i) {
        if (day[i]["uid"] == "d-2") {
            QVERIFY(book.remove_entry(DayKey(2025, 7, 1), i));
            // Stops at once, as the index and the array no longer agree after the removal.
            break;
        }
    }
    QCOMPARE(_server.phone(calendar, {QStringLiteral("delete"), QStringLiteral("d-1")}, nullptr),
             0);
    QCOMPARE(_server.phone(
                 calendar,
                 {QStringLiteral("change"), QStringLiteral("d-2"), QStringLiteral("Mudado lá")},
                 nullptr),
             0);
    const SyncRun run = run_sync(*_client, calendar, book, state);
    QVERIFY2(run.summary.error.ok(), qPrintable(run.summary.error.detail));
    // A change wins over a deletion in either direction: d-1 is put back on the server with the
    // local text, and d-2 returns to the book with the phone's text.
    QCOMPARE(lines_of(book), (QStringList{QStringLiteral("2025-7-1 08:00 Mudado aqui"),
                                          QStringLiteral("2025-7-1 08:00 Mudado lá")}));
    const QJsonObject phone = phone_dump(calendar);
    QCOMPARE(phone.size(), 2);
    QCOMPARE(phone[QStringLiteral("d-1")][QStringLiteral("summary")].toString(),
             QStringLiteral("Mudado aqui"));
}

void TestCaldavRadicale::server_stopped_and_started_again() {
    const QUrl calendar = fresh_calendar("fora");
    QVERIFY(calendar.isValid());
    AppointmentBook book;
    SyncState state;
    QVERIFY(run_sync(*_client, calendar, book, state).summary.error.ok());

    _server.stop();
    book.append(DayKey(2025, 8, 1), make_entry(10, 0, "Offline"));
    // A full copy, so even a field added to the new entry by the failed run would show in the
    // comparison.
    const AppointmentBook before = book;
    const SyncRun offline = run_sync(*_client, calendar, book, state);
    // With no server the run must still come to an end and report NoServer, not hang.
    QVERIFY(offline.finished);
    QCOMPARE(offline.summary.error.kind, SyncErrorKind::NoServer);
    QVERIFY(book == before); // nothing happened to the book

    QString why;
    // The client and the calendar URL are used again unchanged, so the server has to come back at
    // the same address with its calendars kept. The tests that follow need it running as well.
    QVERIFY2(_server.restart(&why), qPrintable(why));
    const SyncRun back = run_sync(*_client, calendar, book, state);
    QVERIFY2(back.summary.error.ok(), qPrintable(back.summary.error.detail));
    QCOMPARE(back.summary.sent, 1);
    QCOMPARE(phone_dump(calendar).size(), 1);
}

void TestCaldavRadicale::nothing_changed_is_one_request() {
    const QUrl calendar = fresh_calendar("parado");
    QVERIFY(calendar.isValid());
    AppointmentBook book;
    book.append(DayKey(2025, 9, 1), make_entry(7, 0, "Um"));
    book.append(DayKey(2025, 9, 2), make_entry(7, 0, "Dois"));
    SyncState state;
    QVERIFY(run_sync(*_client, calendar, book, state).summary.error.ok());
    // The next sync sees our own writes with the ETags it stored.
    const SyncRun settle = run_sync(*_client, calendar, book, state);
    QVERIFY(settle.summary.error.ok());
    QCOMPARE(settle.requests, 1);
    const SyncRun idle = run_sync(*_client, calendar, book, state);
    QVERIFY(idle.summary.error.ok());
    QCOMPARE(idle.requests, 1);
    QCOMPARE(idle.saves, 0);
}

// Supplies a main() with an event loop, which the network replies need, but without a GUI, so no
// display is required.
QTEST_GUILESS_MAIN(TestCaldavRadicale)

// The running calendar may change its book while a sync sends: each
// resource still carries its own entry, and one deleted meanwhile is not sent.
void TestCaldavRadicale::book_changed_while_sending() {
    const QUrl calendar = fresh_calendar("mudou");
    QVERIFY(calendar.isValid());
    AppointmentBook book;
    book.append(DayKey(2025, 5, 6), make_entry(8, 0, "Primeiro"));
    book.append(DayKey(2025, 5, 6), make_entry(9, 0, "Segundo"));
    book.append(DayKey(2025, 5, 6), make_entry(10, 0, "Terceiro"));
    SyncState state;
    MinimalTestMapping mapping;
    // The engine is driven directly here because the test needs a hook of its own. The book, the
    // state and the mapping are declared first and so outlive the engine that points to them.
    SyncEngine engine(_client.get(), &mapping);
    // Once the new entries have their uids and before anything is sent, the
    // person deletes the first one: the others move up a place.
    engine.set_hooks({[](const AppointmentBook&, const std::vector<SyncConflict>&) { return true; },
                      [&book] {
                          return book.remove_entry(DayKey(2025, 5, 6), 0);
                      }});
    QSignalSpy finished(&engine, &SyncEngine::finished);
    engine.start(calendar, &book, &state);
    // wait() succeeds just for a signal that arrives while it waits, so the run has to finish from
    // the event loop and not inside start(). It gives up after 60 seconds.
    QVERIFY(finished.wait(60000));
    QVERIFY2(engine.summary().error.ok(), qPrintable(engine.summary().error.detail));
    // Three entries were added and "Primeiro" was removed before sending, which leaves "Segundo"
    // and "Terceiro".
    QCOMPARE(engine.summary().sent, 2);

    const QJsonObject phone = phone_dump(calendar);
    QCOMPARE(phone.size(), 2);
    // Pairs uid and text entry by entry. Had the engine kept positions from before the removal,
    // the resource for one uid would carry its neighbour's text, for example "Terceiro" under the
    // uid of "Segundo", and a count alone would miss it.
    for (const Json& entry : *book.find(DayKey(2025, 5, 6))) {
        const QString uid = QString::fromStdString(entry["uid"]);
        QCOMPARE(phone[uid][QStringLiteral("summary")].toString(),
                 QString::fromStdString(entry["desc"]));
    }
}

#include "tst_caldav_radicale.moc"
