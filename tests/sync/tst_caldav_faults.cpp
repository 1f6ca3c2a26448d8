// Answers a real server never sends, from a fake one; a TLS server whose
// certificate is not trusted, from a real one.
#include "fake_dav_server.h"
#include "radicale_server.h"
#include "sync_test_helpers.h"

#include <QNetworkAccessManager>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray xml = "application/xml; charset=utf-8";

// The tests depend on this text: one expects it in the book as "2025-3-10 09:00 Bom", and the
// multiget test makes its events by replacing "UID:bom" and "SUMMARY:Bom".
const QByteArray valid_event = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//T//EN\r\n"
                               "BEGIN:VEVENT\r\nUID:bom\r\nDTSTAMP:20250101T000000Z\r\n"
                               "DTSTART:20250310T090000\r\nSUMMARY:Bom\r\nEND:VEVENT\r\n"
                               "END:VCALENDAR\r\n";

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus "_data". Tests with
// network traffic build their own server and client and share only _network, which outlives those
// local clients.
class TestCaldavFaults final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void protocol_errors_data();
    void protocol_errors();
    void no_server();
    void invalid_icalendar_never_reaches_the_book();
    void stale_etag_and_full_disk_end_the_sync_with_the_reason_data();
    void stale_etag_and_full_disk_end_the_sync_with_the_reason();
    void untrusted_certificate_is_refused();
    void what_answers_at_the_address_data();
    void what_answers_at_the_address();
    void address_as_typed_data();
    void address_as_typed();
    void slow_answer_is_not_a_dead_server_data();
    void slow_answer_is_not_a_dead_server();
    void slow_multiget_is_asked_again_smaller();
    void state_saved_as_a_long_sync_goes();

private:
    QNetworkAccessManager _network;
};

void TestCaldavFaults::initTestCase() {
    // Makes the enum known to Qt's meta-type system before the tables below carry it as a column.
    qRegisterMetaType<SyncErrorKind>();
}

// "operation" selects the client call in protocol_errors() and "response" holds the raw bytes the
// fake server sends to every request. The single exception is the word "endless", which the
// handler turns into a chain of redirects.
void TestCaldavFaults::protocol_errors_data() {
    QTest::addColumn<QByteArray>("operation");
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<SyncErrorKind>("expected");

    // The text stops inside an open href, so the parser meets the end of the input too early.
    QTest::newRow("truncated XML")
        << QByteArray("sync")
        << FakeDavServer::answer(207, xml, "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/a")
        << SyncErrorKind::BadXml;
    // Well-formed, but with the wrong root element: parsing without an error is not enough to be
    // accepted.
    QTest::newRow("not a multistatus")
        << QByteArray("sync") << FakeDavServer::answer(207, xml, "<html><body>oi</body></html>")
        << SyncErrorKind::BadXml;
    // Each entity repeats the one before it 16 times, so one &e; stands for 16 * 16 * 16 = 4096
    // copies of &a;, and the token uses eight of them: 32768 copies from a few hundred bytes. The
    // client must refuse this as bad XML and not expand it into a token.
    QTest::newRow("entity expansion")
        << QByteArray("sync")
        << FakeDavServer::answer(
               207, xml,
               "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a "
               "\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
               "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
               "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
               "<!ENTITY e \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
               "<multistatus xmlns=\"DAV:\"><sync-token>&e;&e;&e;&e;&e;&e;&e;&e;</sync-token>"
               "</multistatus>")
        << SyncErrorKind::BadXml;
    // All 500 elements are closed properly, so the depth is the only thing to object to.
    QTest::newRow("deep nesting") << QByteArray("sync")
                                  << FakeDavServer::answer(
                                         207, xml,
                                         "<multistatus xmlns=\"DAV:\"><response>" +
                                             QByteArray("<x>").repeated(500) +
                                             QByteArray("</x>").repeated(500) +
                                             "</response></multistatus>")
                                  << SyncErrorKind::BadXml;
    QTest::newRow("HTML page for PROPFIND")
        << QByteArray("list") << FakeDavServer::answer(200, "text/html", "<html>login</html>")
        << SyncErrorKind::WrongContentType;
    // Status and body are those of a good answer; the declared type alone must be enough to refuse
    // it.
    QTest::newRow("multistatus as text/html")
        << QByteArray("list") << FakeDavServer::answer(207, "text/html", multistatus({}))
        << SyncErrorKind::WrongContentType;
    QTest::newRow("GET gives HTML")
        << QByteArray("get") << FakeDavServer::answer(200, "text/html", "<html></html>")
        << SyncErrorKind::WrongContentType;
    QTest::newRow("412 on PUT") << QByteArray("put") << FakeDavServer::answer(412, {}, {})
                                << SyncErrorKind::PreconditionFailed;
    QTest::newRow("507 on PUT") << QByteArray("put") << FakeDavServer::answer(507, {}, {})
                                << SyncErrorKind::InsufficientStorage;
    QTest::newRow("401") << QByteArray("list")
                         << FakeDavServer::answer(401, "text/plain", "no",
                                                  "WWW-Authenticate: Basic realm=\"x\"\r\n")
                         << SyncErrorKind::WrongPassword;
    // Points back to the address just asked for, so the same request would repeat for ever. The
    // row after it covers the case where no address comes twice.
    QTest::newRow("redirect to itself")
        << QByteArray("list") << FakeDavServer::answer(301, {}, {}, "Location: /cal/\r\n")
        << SyncErrorKind::TooManyRedirects;
    QTest::newRow("endless redirects")
        << QByteArray("list") << QByteArray("endless") << SyncErrorKind::TooManyRedirects;
    // Only five bytes of the body are sent, so the size can be known from the Content-Length
    // header alone.
    QTest::newRow("declared huge body")
        << QByteArray("get")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/calendar\r\n"
                      "Content-Length: 900000000\r\nConnection: close\r\n\r\nBEGIN")
        << SyncErrorKind::BodyTooLarge;
    // No length is declared here, so the excess shows only while reading: 3 MiB come against the 1
    // MiB that protocol_errors() allows.
    QTest::newRow("undeclared huge body")
        << QByteArray("get")
        << QByteArray(
               "HTTP/1.1 200 OK\r\nContent-Type: text/calendar\r\nConnection: close\r\n\r\n") +
               QByteArray(3 * 1024 * 1024, 'x')
        << SyncErrorKind::BodyTooLarge;
}

void TestCaldavFaults::protocol_errors() {
    QFETCH(QByteArray, operation);
    QFETCH(QByteArray, response);
    QFETCH(SyncErrorKind, expected);
    FakeDavServer server;
    QVERIFY(server.listen());
    int hops = 0;
    server.handler = [&](const FakeDavServer::Request&) {
        if (response == "endless") {
            // A new place every time: no loop to spot, only the cap.
            return FakeDavServer::answer(302, {}, {},
                                         "Location: /hop" + QByteArray::number(++hops) + "/\r\n");
        }
        return response;
    };
    CalDavClient client(&_network);
    ClientLimits limits;
    // Low enough for the 3 MiB row to pass it, so the test need not send a body of a realistic
    // size limit.
    limits.max_body = 1024 * 1024;
    client.set_limits(limits);
    client.set_credentials(server.url(), QStringLiteral("ana"), QStringLiteral("x"));
    const QUrl calendar = server.url(QStringLiteral("/cal/"));
    DavReply* reply = nullptr;
    if (operation == "sync") {
        reply = client.sync_collection(calendar, QStringLiteral("tok-1"));
    } else if (operation == "list") {
        reply = client.list_etags(calendar);
    } else if (operation == "get") {
        reply = client.get(server.url(QStringLiteral("/cal/a.ics")));
    } else {
        // Any other operation name is taken as a PUT. The quotes belong to the etag's value, so
        // they are passed along with it.
        reply = client.put(server.url(QStringLiteral("/cal/a.ics")), valid_event,
                           QStringLiteral("\"1\""));
    }
    QVERIFY(wait_for(reply));
    QCOMPARE(reply->error.kind, expected);
    // Each kind of error tried here must also have a text to show to the user.
    QVERIFY(!sync_error_message(reply->error).isEmpty());
    if (expected == SyncErrorKind::TooManyRedirects) {
        // The first request plus one for each redirect followed: a cap of 5 would allow 6
        // requests. It is an upper bound because a client may give up on the redirect to itself
        // sooner.
        QVERIFY(server.requests.size() <= limits.max_redirects + 1);
        // A redirected PROPFIND stays a PROPFIND.
        for (const auto& request : server.requests) {
            QCOMPARE(request.method, QByteArray("PROPFIND"));
        }
    }
}

void TestCaldavFaults::no_server() {
    quint16 port = 0;
    {
        // Port 0 lets the system choose a free port. The probe closes at the end of this block, so
        // the client then meets a port where nothing listens.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    CalDavClient client(&_network);
    DavReply* reply = client.discover(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    QVERIFY(wait_for(reply));
    QCOMPARE(reply->error.kind, SyncErrorKind::NoServer);
    QVERIFY(sync_error_message(reply->error).startsWith(QStringLiteral("Servidor não encontrado")));
}

void TestCaldavFaults::invalid_icalendar_never_reaches_the_book() {
    FakeDavServer server;
    QVERIFY(server.listen());
    // The change report names two members and the multiget then delivers their data, one valid and
    // one cut off after its first line. Whatever else is asked, a PUT for example, gets a 500.
    server.handler = [](const FakeDavServer::Request& request) {
        if (request.body.contains("sync-collection")) {
            return FakeDavServer::answer(
                207, xml,
                multistatus(member("/cal/bom.ics", "\"1\"") + member("/cal/ruim.ics", "\"2\"")));
        }
        if (request.body.contains("calendar-multiget")) {
            return FakeDavServer::answer(
                207, xml,
                multistatus(member("/cal/bom.ics", "\"1\"", valid_event) +
                            member("/cal/ruim.ics", "\"2\"", "BEGIN:VCALENDAR\nisto não é")));
        }
        return FakeDavServer::answer(500, {}, {});
    };
    CalDavClient client(&_network);
    AppointmentBook book;
    book.append(DayKey(2025, 3, 1), make_entry(8, 0, "Meu"));
    (*book.find(DayKey(2025, 3, 1)))[0]["uid"] = "meu";
    SyncState state;
    // Describes a book already synced with this collection: "Meu" is recorded with the very entry
    // the book holds, so it has no local change to send.
    state.collection = server.url(QStringLiteral("/cal/")).toString();
    // multistatus() answers with "tok-2" unless told otherwise, so finding "tok-1" after the run
    // shows that the engine did not move on.
    state.sync_token = QStringLiteral("tok-1");
    state.set_resource(
        QStringLiteral("/cal/meu.ics"),
        {QStringLiteral("\"0\""), QStringLiteral("meu"), ServerCopy(),
         base_of(QStringLiteral("meu"),
                 Json::array({Json{{"day", "2025-3-1"},
                                   {"entry", (*book.find(DayKey(2025, 3, 1)))[0]}}}))});
    const SyncRun run = run_sync(client, server.url(QStringLiteral("/cal/")), book, state);
    QVERIFY(run.finished);
    QCOMPARE(run.summary.error.kind, SyncErrorKind::InvalidICalendar);
    QCOMPARE(run.summary.skipped, 1);
    // The good one is taken in, the bad one passed over, the rest untouched.
    QCOMPARE(lines_of(book), (QStringList{QStringLiteral("2025-3-1 08:00 Meu"),
                                          QStringLiteral("2025-3-10 09:00 Bom")}));
    // The token stays, so the bad resource comes again next time.
    QCOMPARE(state.sync_token, QStringLiteral("tok-1"));
    // Nothing may be recorded for the bad resource, since no entry in the book stands for it.
    QCOMPARE(state.resources().count(QStringLiteral("/cal/ruim.ics")), 0u);
}

// "syncs" is the number of REPORT requests expected, that is, how often the engine reads the
// collection before it gives up.
void TestCaldavFaults::stale_etag_and_full_disk_end_the_sync_with_the_reason_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<SyncErrorKind>("expected");
    QTest::addColumn<int>("syncs");
    // A 412 means "read again": the engine fetches and tries again, a bounded
    // number of times.
    QTest::newRow("412") << 412 << SyncErrorKind::PreconditionFailed << 3;
    // Reading again does not free space on the server, so the first refusal ends the sync.
    QTest::newRow("507") << 507 << SyncErrorKind::InsufficientStorage << 1;
}

void TestCaldavFaults::stale_etag_and_full_disk_end_the_sync_with_the_reason() {
    QFETCH(int, status);
    QFETCH(SyncErrorKind, expected);
    QFETCH(int, syncs);
    FakeDavServer server;
    QVERIFY(server.listen());
    int reports = 0;
    server.handler = [&](const FakeDavServer::Request& request) {
        if (request.method == "REPORT") {
            // A multiget is a REPORT too, but an empty listing leaves nothing to fetch, so this
            // counts the listings alone.
            ++reports;
            return FakeDavServer::answer(207, xml, multistatus({}));
        }
        // Reached by the PUT of the new entry, which is refused on every attempt.
        return FakeDavServer::answer(status, {}, {});
    };
    CalDavClient client(&_network);
    AppointmentBook book;
    book.append(DayKey(2025, 3, 1), make_entry(8, 0, "Novo"));
    SyncState state;
    const SyncRun run = run_sync(client, server.url(QStringLiteral("/cal/")), book, state);
    QVERIFY(run.finished);
    QCOMPARE(run.summary.error.kind, expected);
    QCOMPARE(reports, syncs);
    QCOMPARE(run.summary.sent, 0);
    // A recorded resource would mean that the server has the entry, and the next sync would not
    // send it as new.
    QVERIFY(state.resources().empty());
    // The entry stays, with the uid it got, to be sent next time.
    QCOMPARE(lines_of(book), QStringList{QStringLiteral("2025-3-1 08:00 Novo")});
    QVERIFY(!entry_uid((*book.find(DayKey(2025, 3, 1)))[0]).isEmpty());
}

void TestCaldavFaults::untrusted_certificate_is_refused() {
    RadicaleServer server;
    QString why;
    // The certificate names the right address and is still valid, so the refusal can only come
    // from the missing trust.
    QVERIFY2(server.start(&why, true), qPrintable(why));
    QCOMPARE(server.base_url().scheme(), QStringLiteral("https"));
    CalDavClient client(&_network);
    client.set_credentials(server.base_url(), server.user(), server.password());
    DavReply* reply = client.discover(server.base_url());
    QVERIFY(wait_for(reply));
    QCOMPARE(reply->error.kind, SyncErrorKind::CertificateNotTrusted);
    QCOMPARE(sync_error_message(reply->error),
             QStringLiteral("O certificado do servidor não é confiável; a conexão foi recusada."));
}

// "server" is a label that what_answers_at_the_address() chooses the server by, and "message" is
// the beginning of the text expected, not the whole of it.
void TestCaldavFaults::what_answers_at_the_address_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<SyncErrorKind>("expected");
    QTest::addColumn<QString>("message");
    // https:// to the port where a server speaks plain HTTP: no certificate
    // ever came, so it is not a question of trust.
    QTest::newRow("https to plain HTTP")
        << QStringLiteral("radicale over https") << SyncErrorKind::NotHttps
        << QStringLiteral("O servidor não usa HTTPS neste endereço");
    // Python's own web server answers 501 to WebDAV's verbs.
    QTest::newRow("plain web server (501)")
        << QStringLiteral("python http.server") << SyncErrorKind::NotCalendarServer
        << QStringLiteral("O endereço responde, mas não é um servidor de calendários");
    // As nginx does without WebDAV.
    QTest::newRow("405 with a web page")
        << QStringLiteral("fake 405") << SyncErrorKind::NotCalendarServer
        << QStringLiteral("O endereço responde, mas não é um servidor de calendários");
    // A site that serves its page for every method.
    QTest::newRow("web page for PROPFIND")
        << QStringLiteral("fake page") << SyncErrorKind::NotCalendarServer
        << QStringLiteral("O endereço responde, mas não é um servidor de calendários");
}

void TestCaldavFaults::what_answers_at_the_address() {
    QFETCH(QString, server);
    QFETCH(SyncErrorKind, expected);
    QFETCH(QString, message);
    // Declared outside the branches so that the one chosen stays alive until the reply has
    // finished; the others are never started.
    RadicaleServer radicale;
    FakeDavServer fake;
    QProcess web;
    QTemporaryDir folder;
    QUrl url;
    if (server == QLatin1String("radicale over https")) {
        QString why;
        QVERIFY2(radicale.start(&why), qPrintable(why));
        url = radicale.base_url();
        // Only the scheme changes. The port is still the one where Radicale speaks plain HTTP, so
        // the TLS handshake gets no valid answer.
        url.setScheme(QStringLiteral("https"));
    } else if (server == QLatin1String("python http.server")) {
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        // http.server serves its current folder, which is this empty one.
        web.setWorkingDirectory(folder.path());
        web.start(QStringLiteral("python3"),
                  {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(port),
                   QStringLiteral("--bind"), QStringLiteral("127.0.0.1")});
        QVERIFY(web.waitForStarted());
        url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
        // waitForStarted() tells only that Python runs, not that it listens yet. Connections are
        // tried until one is accepted, for up to 10 seconds; without this the client could meet a
        // closed port and report NoServer.
        QVERIFY(QTest::qWaitFor(
            [port] {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, port);
                return probe.waitForConnected(200);
            },
            10000));
    } else {
        QVERIFY(fake.listen());
        // The two fake rows send the same page and differ only in the status, 405 or 200.
        const bool refuses = server == QLatin1String("fake 405");
        fake.handler = [refuses](const FakeDavServer::Request&) {
            return FakeDavServer::answer(refuses ? 405 : 200, "text/html",
                                         "<html><body>Bem-vindo</body></html>");
        };
        url = fake.url();
    }
    CalDavClient client(&_network);
    client.set_credentials(url, QStringLiteral("ana"), QStringLiteral("segredo"));
    DavReply* reply = client.discover(url);
    QVERIFY(wait_for(reply));
    // Ended before the checks, because a failed QCOMPARE returns from this function at once.
    if (web.state() != QProcess::NotRunning) {
        web.kill();
        web.waitForFinished();
    }
    QCOMPARE(reply->error.kind, expected);
    QVERIFY2(sync_error_message(reply->error).startsWith(message),
             qPrintable(sync_error_message(reply->error)));
}

// Each row is what a user might type, with the address that must come out of it.
void TestCaldavFaults::address_as_typed_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected"); // empty: refused
    QTest::newRow("unclosed IPv6 bracket") << QStringLiteral("http://[::1") << QString();
    QTest::newRow("space in the host") << QStringLiteral("http://meu servidor/") << QString();
    QTest::newRow("no host") << QStringLiteral("http://:5232/") << QString();
    QTest::newRow("other scheme") << QStringLiteral("ftp://servidor.exemplo/") << QString();
    // Two spaces, not an empty string: input that is blank once trimmed must be refused as well.
    QTest::newRow("empty") << QStringLiteral("  ") << QString();
    QTest::newRow("IPv6 with port")
        << QStringLiteral("http://[::1]:5232/dav/") << QStringLiteral("http://[::1]:5232/dav/");
    QTest::newRow("host alone, as a browser takes it")
        << QStringLiteral("servidor.exemplo/dav/")
        << QStringLiteral("http://servidor.exemplo/dav/");
    QTest::newRow("spaces around") << QStringLiteral(" https://servidor.exemplo/dav/ ")
                                   << QStringLiteral("https://servidor.exemplo/dav/");
}

void TestCaldavFaults::address_as_typed() {
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    const std::optional<QUrl> url = CalDavClient::address_from_input(typed);
    // Refused input gives no value at all, so both sides must agree on whether there is an address
    // before the texts are compared.
    QCOMPARE(url.has_value(), !expected.isEmpty());
    if (url) {
        QCOMPARE(url->toString(), expected);
    }
}

// Limits of a few hundred milliseconds, so that a slow server takes seconds here.
ClientLimits quick_limits() {
    ClientLimits limits;
    limits.connect_timeout_ms = 2000;
    // The delays in the tests are chosen around these values: 700 ms lies between the slow mark at
    // 200 and the answer limit at 1000, while 20000 ms lies beyond every limit. A change here must
    // keep that order.
    limits.slow_after_ms = 200;
    limits.answer_timeout_ms = 1000;
    limits.overall_timeout_ms = 5000;
    return limits;
}

// "told" lists what slow_changed must report: true once the silence passes 200 ms and false when
// the wait is over, even if it ends in a timeout. An answer that comes at once must give no
// signal.
void TestCaldavFaults::slow_answer_is_not_a_dead_server_data() {
    QTest::addColumn<int>("delay_ms");
    QTest::addColumn<SyncErrorKind>("expected");
    QTest::addColumn<QList<bool>>("told"); // slow_changed, in order
    QTest::newRow("at once") << 0 << SyncErrorKind::None << QList<bool>{};
    // Connected and the request sent: thinking for longer than the first
    // silence, yet within the limit, is no failure.
    QTest::newRow("thinks, then answers") << 700 << SyncErrorKind::None << QList<bool>{true, false};
    // Working, but not done in time: slow, not absent.
    QTest::newRow("thinks past the limit")
        << 20000 << SyncErrorKind::TooSlow << QList<bool>{true, false};
}

void TestCaldavFaults::slow_answer_is_not_a_dead_server() {
    QFETCH(int, delay_ms);
    QFETCH(SyncErrorKind, expected);
    QFETCH(QList<bool>, told);
    // An aborted reply was read after it closed.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("device not open")));
    FakeDavServer server;
    QVERIFY(server.listen());
    server.handler = [](const FakeDavServer::Request&) {
        return FakeDavServer::answer(207, xml, multistatus({}));
    };
    server.delay_ms = [delay_ms](const FakeDavServer::Request&) {
        return delay_ms;
    };
    CalDavClient client(&_network);
    client.set_limits(quick_limits());
    QList<bool> seen;
    // Connected before the request is made, so that no change is missed.
    connect(&client, &CalDavClient::slow_changed, this, [&seen](bool slow) { seen.append(slow); });
    // An empty token asks for the whole collection, as in a first sync.
    DavReply* reply = client.sync_collection(server.url(QStringLiteral("/cal/")), QString());
    // Longer than the client's overall limit of 5 seconds, so it is the client that gives up and
    // not this wait, yet shorter than the 20 seconds the slowest row takes.
    QVERIFY(wait_for(reply, 10000));
    QCOMPARE(reply->error.kind, expected);
    QCOMPARE(seen, told);
    // The reply remembers that it was slow after it has finished, while the client's own flag must
    // be down again by then.
    QCOMPARE(reply->was_slow, !told.isEmpty());
    QVERIFY(!client.server_slow());
    if (expected == SyncErrorKind::TooSlow) {
        QVERIFY(sync_error_message(reply->error)
                    .startsWith(QStringLiteral("O servidor está demorando demais")));
    }
}

void TestCaldavFaults::slow_multiget_is_asked_again_smaller() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral("device not open")));
    constexpr int members = 30;
    constexpr int quick_size = 10; // the fake is slow with more at a time
    FakeDavServer server;
    QVERIFY(server.listen());
    const auto name = [](int i) {
        return "e" + QByteArray::number(i);
    };
    const auto count_hrefs = [](const QByteArray& body) {
        // The opening and the closing tag both contain "href>", so each member counts twice;
        // leaving out the prefix makes it work with any namespace prefix.
        return int(body.count("href>") / 2);
    };
    // The change report lists all 30 members without data. A multiget gets only the members it
    // names, so an entry missing from the client's batches would be missing from the book too.
    server.handler = [&](const FakeDavServer::Request& request) {
        QByteArray responses;
        for (int i = 0; i < members; ++i) {
            const QByteArray href = "/cal/" + name(i) + ".ics";
            if (request.body.contains("sync-collection")) {
                responses += member(href, "\"1\"");
            } else if (request.body.contains(href + "<")) {
                QByteArray event = valid_event;
                // A uid and a summary of its own make each copy a separate event, although all
                // share one day and time.
                event.replace("UID:bom", "UID:" + name(i));
                event.replace("SUMMARY:Bom", "SUMMARY:Ev" + QByteArray::number(i));
                responses += member(href, "\"1\"", event);
            }
        }
        return FakeDavServer::answer(207, xml, multistatus(responses));
    };
    server.delay_ms = [&](const FakeDavServer::Request& request) {
        // More than 10 members take 20 seconds, far past the client's answer limit of one second;
        // smaller batches and the change report are answered at once.
        return request.body.contains("calendar-multiget") && count_hrefs(request.body) > quick_size
                   ? 20000
                   : 0;
    };
    CalDavClient client(&_network);
    client.set_limits(quick_limits());
    AppointmentBook book;
    SyncState state;
    const SyncRun run = run_sync(client, server.url(QStringLiteral("/cal/")), book, state);
    QVERIFY(run.finished);
    QVERIFY2(run.summary.error.ok(), qPrintable(sync_error_message(run.summary.error)));
    // No member may be lost or taken twice when a batch is given up and asked for again.
    QCOMPARE(run.summary.added, members);
    QCOMPARE(state.resources().size(), std::size_t(members));
    // Halved while too slow, then every member in batches the server manages.
    QList<int> sizes;
    for (const auto& request : server.requests) {
        if (request.body.contains("calendar-multiget")) {
            sizes.append(count_hrefs(request.body));
        }
    }
    // 30 and 15 are above 10 and time out; 15 halves to 7, which is answered. The size then stays
    // at 7 instead of growing again: four batches make 28 and the last one takes the remaining 2.
    QCOMPARE(sizes, (QList<int>{30, 15, 7, 7, 7, 7, 2}));
}

void TestCaldavFaults::state_saved_as_a_long_sync_goes() {
    FakeDavServer server;
    QVERIFY(server.listen());
    int puts = 0;
    server.handler = FakeDavServer::empty_calendar(&puts);
    AppointmentBook book;
    for (int i = 0; i < 120; ++i) {
        // Ten entries a day from 8:00 to 17:00, on 1 to 12 March: entry 119 falls on day 12 at
        // 17:00. No two share a day and time, so equal descriptions do not make them duplicates.
        book.append(DayKey(2025, 3, 1 + i / 10), make_entry(8 + i % 10, 0, "Novo"));
    }
    CalDavClient client(&_network);
    MinimalTestMapping mapping;
    // Built by hand because run_sync() has no way to set a state saver.
    SyncEngine engine(&client, &mapping);
    engine.set_hooks({[](const AppointmentBook&, const std::vector<SyncConflict>&) { return true; },
                      [] {
                          return true;
                      }});
    SyncState state;
    std::vector<std::size_t> saved; // what the state held at each save
    // Notes only how many resources were recorded at that moment, as the engine goes on changing
    // the same state.
    engine.set_state_saver([&] { saved.push_back(state.resources().size()); });
    // Made before start(), so that the end cannot be missed.
    QSignalSpy finished(&engine, &SyncEngine::finished);
    engine.start(server.url(QStringLiteral("/cal/")), &book, &state);
    QVERIFY(finished.wait(30000));
    QVERIFY(engine.summary().error.ok());
    // All entries are written, although the last save held 100: the next doubling would be at 200,
    // so the final 20 bring no further call of the saver.
    QCOMPARE(puts, 120);
    // Once the named entries are in the saved book, then after 25 writes and
    // each time they doubled; the end is the host's own save.
    QCOMPARE(saved, (std::vector<std::size_t>{0, 25, 50, 100}));
}

// The network and the child processes need an event loop but no display, so an application without
// a GUI is enough.
QTEST_GUILESS_MAIN(TestCaldavFaults)
#include "tst_caldav_faults.moc"
