// The sync against a second real server, Debian's Xandikos, beside the
// Radicale of the other suites: a first sync both ways, an incremental sync
// each way, and a first sync cut off by the server stopping halfway, with
// python3-caldav looking at the server. Each test has a server of its own.
#include "sync_test_helpers.h"
#include "xandikos_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTest>

#include <memory>

// Qt Test runs init() before and cleanup() after each test slot, so no slot depends on what
// another left behind. A slot drives _client against the collection at calendar_url() and then
// looks at the outcome through phone_dump(), which asks the server itself instead of relying on
// the sync's own summary.
class TestCaldavXandikos final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void first_sync_both_ways();
    void incremental_sync_each_way();
    void first_sync_cut_off_resumes();

private:
    QJsonObject phone_dump();

    std::unique_ptr<XandikosServer> _server;
    // Declared before _client, which is built on its address, so it outlives the client when the
    // members are destroyed in reverse order.
    QNetworkAccessManager _network;
    std::unique_ptr<CalDavClient> _client;
};

void TestCaldavXandikos::init() {
    _server = std::make_unique<XandikosServer>();
    QString why;
    // A failed check in init() makes Qt Test skip the test that would follow, so no test runs
    // without a server.
    QVERIFY2(_server->start(&why), qPrintable(why));
    _client = std::make_unique<CalDavClient>(&_network);
    _client->set_credentials(_server->base_url(), QStringLiteral("ana"), QStringLiteral("segredo"));
}

void TestCaldavXandikos::cleanup() {
    // The reverse of the order in init(). Resetting an empty pointer does nothing, so this also
    // holds when no client was made.
    _client.reset();
    _server.reset();
}

// Gives an object keyed by UID. A failed command or output that isn't JSON gives an empty object,
// which shows up as a wrong count or an empty summary in the caller's comparison.
QJsonObject TestCaldavXandikos::phone_dump() {
    QByteArray out;
    if (_server->phone({QStringLiteral("dump")}, &out) != 0) {
        return {};
    }
    return QJsonDocument::fromJson(out).object();
}

void TestCaldavXandikos::first_sync_both_ways() {
    // Found from the server's address, as the dialog finds it.
    DavReply* found = _client->discover(_server->base_url());
    QVERIFY(wait_for(found));
    QVERIFY2(found->error.ok(), qPrintable(sync_error_message(found->error)));
    // A failed comparison returns from the test, so front() is not reached on an empty list. Only
    // the paths are compared below, not the host or the port.
    QCOMPARE(found->calendars.size(), std::size_t(1));
    QCOMPARE(found->calendars.front().url.path(), _server->calendar_url().path());

    check_first_sync_both_ways(
        *_client, _server->calendar_url(),
        [&](const QStringList& arguments) { return _server->phone(arguments, nullptr); },
        [&] { return phone_dump(); });
}

void TestCaldavXandikos::incremental_sync_each_way() {
    AppointmentBook book;
    book.append(DayKey(2025, 3, 10), make_entry(9, 0, "Dentista"));
    book.append(DayKey(2025, 3, 11), make_entry(10, 0, "Aula"));
    SyncState state;
    // The same state goes through every run in this test. It is what makes the later runs
    // incremental; a fresh one would make each a first sync.
    SyncRun run = run_sync(*_client, _server->calendar_url(), book, state);
    QVERIFY2(run.summary.error.ok(), qPrintable(sync_error_message(run.summary.error)));
    QCOMPARE(run.summary.sent, 2);
    const QString dentist = entry_uid((*book.find(DayKey(2025, 3, 10)))[0]);
    const QString lesson = entry_uid((*book.find(DayKey(2025, 3, 11)))[0]);

    // Renamed in the calendar: one write, seen by the phone.
    AppointmentRef((*book.find(DayKey(2025, 3, 10)))[0])
        .assign(AppointmentField::description, std::string("Dentista (sala 2)"));
    run = run_sync(*_client, _server->calendar_url(), book, state);
    QVERIFY2(run.summary.error.ok(), qPrintable(sync_error_message(run.summary.error)));
    QCOMPARE(run.summary.sent, 1);
    QCOMPARE(phone_dump()[dentist][QStringLiteral("summary")].toString(),
             QStringLiteral("Dentista (sala 2)"));

    // Renamed and moved on the phone: the book follows.
    QCOMPARE(_server->phone({QStringLiteral("change"), lesson, QStringLiteral("Aula de piano"),
                             QStringLiteral("20250311T160000")},
                            nullptr),
             0);
    run = run_sync(*_client, _server->calendar_url(), book, state);
    QVERIFY2(run.summary.error.ok(), qPrintable(sync_error_message(run.summary.error)));
    QCOMPARE(run.summary.updated, 1);
    QVERIFY(run.conflicts.empty());
    QCOMPARE(lines_of(book), (QStringList{QStringLiteral("2025-3-10 09:00 Dentista (sala 2)"),
                                          QStringLiteral("2025-3-11 16:00 Aula de piano")}));

    // Nothing new: the changes since the token, and nothing else.
    run = run_sync(*_client, _server->calendar_url(), book, state);
    QVERIFY(run.summary.error.ok());
    QCOMPARE(run.requests, 1);
}

void TestCaldavXandikos::first_sync_cut_off_resumes() {
    constexpr int entries = 120;
    constexpr int stop_after = 40;
    AppointmentBook book;
    // Five entries a day at 8, 10, 12, 14 and 16 hours, from 1 to 24 March. For i = 7 that is day
    // 1 + 7 / 5 = 2, hour 8 + 2 * 2 = 12.
    for (int i = 0; i < entries; ++i) {
        book.append(DayKey(2025, 3, 1 + i / 5),
                    make_entry(8 + i % 5 * 2, 0, qPrintable(QStringLiteral("Item %1").arg(i))));
    }
    SyncState state;
    SyncState kept; // what a host would have saved
    {
        // The engine holds a pointer to the mapping, so the mapping comes first. The block ends
        // both before the server returns, leaving the second run nothing but the saved state.
        MinimalTestMapping mapping;
        SyncEngine engine(_client.get(), &mapping);
        engine.set_hooks(
            {[](const AppointmentBook&, const std::vector<SyncConflict>&) { return true; },
             [] {
                 return true;
             }});
        engine.set_state_saver([&] { kept = state; });
        connect(&engine, &SyncEngine::progress, this, [&](int done, int) {
            if (done == stop_after) {
                _server->stop(); // the server goes away halfway
            }
        });
        QSignalSpy finished(&engine, &SyncEngine::finished);
        engine.start(_server->calendar_url(), &book, &state);
        // Counts only a signal that arrives during the wait, up to 60 seconds, so the run must end
        // after start() has returned.
        QVERIFY(finished.wait(60000));
        QCOMPARE(engine.summary().error.kind, SyncErrorKind::NoServer);
    }
    // The two bounds show that something was saved and that the run really stopped short;
    // otherwise the resumption below would prove nothing.
    QVERIFY(kept.resources().size() >= std::size_t(SyncEngine::writes_between_saves));
    QVERIFY(kept.resources().size() < std::size_t(entries));
    QString why;
    QVERIFY2(_server->restart(&why), qPrintable(why));

    // Resumed from what was kept: the rest goes, nothing twice, no conflict.
    const std::size_t known = kept.resources().size();
    const SyncRun run = run_sync(*_client, _server->calendar_url(), book, kept);
    QVERIFY(run.finished);
    QVERIFY2(run.summary.error.ok(), qPrintable(sync_error_message(run.summary.error)));
    QVERIFY(run.conflicts.empty());
    // An upper limit, since entries written after the last save are on the server but not in kept.
    // With 30 known and 40 already there, the limit is 90 and 80 passes too.
    QVERIFY(run.summary.sent <= entries - int(known));
    QCOMPARE(kept.resources().size(), std::size_t(entries));
    const QJsonObject phone = phone_dump();
    QCOMPARE(phone.size(), entries);
    QStringList on_server;
    for (auto it = phone.begin(); it != phone.end(); ++it) {
        on_server.append(it.value().toObject().value(QStringLiteral("summary")).toString());
    }
    QStringList in_book;
    for (const QString& line : lines_of(book)) {
        // Drops the day and the hour: "2025-3-2 12:00 Item 7" becomes "Item 7".
        in_book.append(line.section(QLatin1Char(' '), 2));
    }
    // The dump is ordered by UID and the book by day, so both are sorted before they are compared.
    on_server.sort();
    in_book.sort();
    QCOMPARE(in_book.size(), entries);
    QCOMPARE(in_book, on_server);
}

QTEST_GUILESS_MAIN(TestCaldavXandikos)
#include "tst_caldav_xandikos.moc"
