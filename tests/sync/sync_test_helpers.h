#pragma once

#include "caldav_client.h"
#include "minimal_test_mapping.h"
#include "sync_engine.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <functional>

// Waits for a client operation; fails the calling test on a timeout.
inline bool wait_for(DavReply* reply, int ms = 30000) {
    // qWaitFor() keeps the event loop turning, without which the reply could not finish. The
    // result is meant for a QVERIFY in the test.
    return reply->is_finished || QTest::qWaitFor([reply] { return reply->is_finished; }, ms);
}

// What one sync left behind. If `finished` is false the 60 s wait ran out, and the other fields
// show only how far it had got.
struct SyncRun {
    SyncSummary summary;
    std::vector<SyncConflict> conflicts;
    int requests = 0;
    int saves = 0;
    bool finished = false;
};

// One sync of `book` through the engine with `mapping`, by default the
// minimal test mapping.
inline SyncRun run_sync(CalDavClient& client, const QUrl& calendar, AppointmentBook& book,
                        SyncState& state, const EventMapping* mapping = nullptr) {
    SyncRun run;
    MinimalTestMapping minimal;
    SyncEngine engine(&client, mapping != nullptr ? mapping : &minimal);
    engine.set_hooks({[&run](const AppointmentBook&, const std::vector<SyncConflict>& conflicts) {
                          run.conflicts = conflicts;
                          return true;
                      },
                      [&run] {
                          ++run.saves;
                          return true;
                      }});
    const int before = client.requests_sent();
    QSignalSpy finished(&engine, &SyncEngine::finished);
    engine.start(calendar, &book, &state);
    run.finished = finished.wait(60000);
    run.summary = engine.summary();
    run.requests = client.requests_sent() - before;
    return run;
}

// The entries of a book as "day hh:mm desc [x]" lines, in book order.
inline QStringList lines_of(const AppointmentBook& book) {
    QStringList lines;
    for (const auto& day : book) {
        if (!day.entries().is_array()) {
            continue;
        }
        for (const Json& e : day.entries()) {
            lines.append(QStringLiteral("%1 %2:%3 %4%5")
                             .arg(QString::fromStdString(day.key.name()),
                                  QString::fromStdString(e.value("hora", std::string())),
                                  QString::fromStdString(e.value("min", std::string())),
                                  QString::fromStdString(e.value("desc", std::string())),
                                  AppointmentView(e).done() ? QStringLiteral(" [x]") : QString()));
        }
    }
    return lines;
}

#include <QFile>

// A multistatus answer of a fake server: `responses`, then a sync token.
inline QByteArray multistatus(const QByteArray& responses, const QByteArray& token = "tok-2") {
    return "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\" "
           "xmlns:c=\"urn:ietf:params:xml:ns:caldav\">" +
           responses + "<d:sync-token>" + token + "</d:sync-token></d:multistatus>";
}

// One member of it, with its calendar data when given.
inline QByteArray member(const QByteArray& href, const QByteArray& etag,
                         const QByteArray& data = {}) {
    QByteArray prop = "<d:getetag>" + etag + "</d:getetag>";
    if (!data.isEmpty()) {
        prop += "<c:calendar-data>" + data + "</c:calendar-data>";
    }
    return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>" + prop +
           "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
}

// A file that cannot be opened gives the same empty array as an empty file.
inline QByteArray read_bytes_of(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The first sync both ways every real server is tried with: two events on the
// phone (`phone` runs phone.py with its arguments, `dump` reads the calendar
// back), one of them in the book already, one entry in the book alone. Fails
// the calling test (check QTest::currentTestFailed()) when it goes wrong.
inline void check_first_sync_both_ways(CalDavClient& client, const QUrl& calendar,
                                       const std::function<int(const QStringList&)>& phone,
                                       const std::function<QJsonObject()>& dump) {
    QCOMPARE(phone({QStringLiteral("add"), QStringLiteral("tel-1"),
                    QStringLiteral("20250312T140000"), QStringLiteral("Reunião")}),
             0);
    QCOMPARE(phone({QStringLiteral("add"), QStringLiteral("comum"),
                    QStringLiteral("20250313T080000"), QStringLiteral("Nos dois")}),
             0);
    AppointmentBook book;
    book.append(DayKey(2025, 3, 10), make_entry(9, 5, "Dentista"));
    Appointment both = make_entry(8, 0, "Nos dois");
    both["uid"] = "comum";
    book.append(DayKey(2025, 3, 13), both);
    SyncState state;
    const SyncRun run = run_sync(client, calendar, book, state);
    QVERIFY(run.finished);
    QVERIFY2(run.summary.error.ok(), qPrintable(sync_error_message(run.summary.error)));
    QVERIFY(run.conflicts.empty());
    QCOMPARE(lines_of(book), (QStringList{QStringLiteral("2025-3-10 09:05 Dentista"),
                                          QStringLiteral("2025-3-13 08:00 Nos dois"),
                                          QStringLiteral("2025-3-12 14:00 Reunião")}));
    QCOMPARE(run.summary.added, 1);
    QCOMPARE(run.summary.sent, 1);
    const QJsonObject on_phone = dump();
    QCOMPARE(on_phone.size(), 3); // "Nos dois" not duplicated
    const QString new_uid = entry_uid((*book.find(DayKey(2025, 3, 10)))[0]);
    QCOMPARE(on_phone[new_uid][QStringLiteral("summary")].toString(), QStringLiteral("Dentista"));
    QCOMPARE(on_phone[new_uid][QStringLiteral("dtstart")].toString(),
             QStringLiteral("20250310T090500"));
    QVERIFY(!state.sync_token.isEmpty());
}
