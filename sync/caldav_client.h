#pragma once

#include "dav_xml.h"
#include "sync_error.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

// A calendar collection found by discovery.
struct CalendarInfo {
    QUrl url;
    QString display_name;
    QStringList components; // empty when the server did not say
};

// One operation of the client: a request, or a chain of them (discovery). It
// emits finished() once, on the event loop, and is owned by the client until
// the caller deletes it (deleteLater() from the slot is fine).
class DavReply final : public QObject {
    Q_OBJECT
public:
    explicit DavReply(QObject* parent) : QObject(parent) {}

    SyncError error;
    int http_status = 0;
    QUrl url;        // after redirects
    QByteArray body; // raw body (GET); cleared once parsed
    QString etag;    // the ETag header of a GET or PUT, quotes kept
    Multistatus multistatus;
    std::vector<CalendarInfo> calendars; // discovery and check_calendar
    bool is_finished = false;
    bool was_slow = false; // an answer waited for past ClientLimits::slow_after_ms

Q_SIGNALS:
    void finished();

private:
    friend class CalDavClient;
    void finish();
};

struct ClientLimits {
    qint64 max_body = 64 * 1024 * 1024; // the heavy book in one multiget is ~10 MiB
    int max_redirects = 5;
    // A server that is not there is told from a slow one: until the request
    // is on the wire it may take `connect_timeout_ms`; from then on the
    // connection works and the server may think for `answer_timeout_ms`
    // between signs of life (the request sent, bytes of the answer), and is
    // called slow after `slow_after_ms` of it; no request takes longer than
    // `overall_timeout_ms`. Radicale building its cache for a large
    // collection is silent for minutes.
    int connect_timeout_ms = 30 * 1000;
    int slow_after_ms = 10 * 1000;
    int answer_timeout_ms = 10 * 60 * 1000;
    int overall_timeout_ms = 30 * 60 * 1000;
    DavXmlLimits xml;
};

// A CalDAV client on one QNetworkAccessManager: every call returns at once and
// reports through its DavReply. Basic authentication is sent with the first
// request (saving a 401 round trip on every request) and only to the origin of
// the account's URL, or after an https redirect. TLS is Qt's, certificates
// verified.
class CalDavClient final : public QObject {
    Q_OBJECT
public:
    explicit CalDavClient(QNetworkAccessManager* network, QObject* parent = nullptr);

    void set_credentials(const QUrl& origin_url, const QString& user, const QString& password);
    void set_limits(const ClientLimits& limits) { _limits = limits; }
    [[nodiscard]] const ClientLimits& limits() const { return _limits; }

    // Whether `url` is a calendar collection that holds events; `calendars`
    // gets it, with its name, when it is.
    DavReply* check_calendar(const QUrl& url);
    // From a server or principal URL to the person's calendars that hold
    // events: the URL itself when it is one, else current-user-principal (at
    // the URL, then at /.well-known/caldav), calendar-home-set, and a listing.
    DavReply* discover(const QUrl& url);

    // RFC 6578: the members changed since `sync_token` (empty: all of them);
    // a member whose response status is 404 is gone.
    DavReply* sync_collection(const QUrl& collection, const QString& sync_token);
    // The fallback: every member with its ETag (PROPFIND, Depth 1).
    DavReply* list_etags(const QUrl& collection);
    DavReply* multiget(const QUrl& collection, const QStringList& hrefs);
    DavReply* get(const QUrl& url);
    // Writes with If-Match `etag`, or If-None-Match: * when `etag` is empty.
    DavReply* put(const QUrl& url, const QByteArray& ics, const QString& etag);
    DavReply* remove(const QUrl& url, const QString& etag);

    // Requests put on the wire since construction (redirects count).
    [[nodiscard]] int requests_sent() const { return _requests_sent; }
    // Whether a request in flight waits past `slow_after_ms` for its answer.
    [[nodiscard]] bool server_slow() const { return _slow_requests > 0; }

    // The address as a person typed it ("servidor.exemplo/dav" gets http://,
    // as a browser would); nothing when it cannot be used: not http or https,
    // no host, or not a URL at all ("http://[::1").
    [[nodiscard]] static std::optional<QUrl> address_from_input(const QString& text);

    // The resource's URL for a member href as a server writes it.
    [[nodiscard]] static QUrl resolve(const QUrl& base, const QString& href);
    // A stable key for a member: its decoded path.
    [[nodiscard]] static QString href_key(const QUrl& base, const QString& href);

Q_SIGNALS:
    // The server started or stopped being slow (server_slow()).
    void slow_changed(bool slow);

private:
    enum class Expect { Multistatus, Calendar, Nothing };
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    struct Request {
        Request(QByteArray verb_, QUrl url_, QByteArray body_, QByteArray content_type_,
                Headers headers_, Expect expect_)
            : verb(std::move(verb_)), url(std::move(url_)), body(std::move(body_)),
              content_type(std::move(content_type_)), headers(std::move(headers_)),
              expect(expect_) {}
        QByteArray verb;
        QUrl url;
        QByteArray body;
        QByteArray content_type;
        Headers headers;
        Expect expect = Expect::Nothing;
        int redirects = 0;
        QList<QUrl> visited;
    };

    DavReply* send(Request request, DavReply* into = nullptr);
    void start(const Request& request, DavReply* into);
    void watch(QNetworkReply* reply, DavReply* into);
    void note_slow(bool slow);
    void on_finished(QNetworkReply* reply, Request request, DavReply* into, bool too_large);
    [[nodiscard]] bool may_send_credentials(const QUrl& url) const;
    static void classify(QNetworkReply* reply, const Request& request, int status, DavReply* into);

    void discover_principal(DavReply* outer, const QUrl& url, bool tried_well_known,
                            SyncErrorKind first_error = SyncErrorKind::None);
    void discover_home(DavReply* outer, const QUrl& principal);
    void discover_list(DavReply* outer, const QUrl& home);

    QPointer<QNetworkAccessManager> _network;
    QUrl _origin;
    QByteArray _authorization;
    ClientLimits _limits;
    int _requests_sent = 0;
    int _slow_requests = 0;
};
