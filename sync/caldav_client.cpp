/*
 * Sends CalDAV requests through one network manager and reports each outcome on a reply object
 * that finishes once. A request is built, sent with credentials where they are allowed, watched by
 * timers and read under a size cap. When it ends, it is sent again to a redirect's target, turned
 * into an error, or checked against the kind of answer expected. Discovery chains several such
 * requests behind one outer reply, each step starting the next from its slot. A count of slow
 * requests is shared by all that are in flight, so each one must take back what it added before it
 * reports.
 */
#include "caldav_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

const QByteArray xml_type = QByteArrayLiteral("application/xml; charset=utf-8");
const QByteArray calendar_type = QByteArrayLiteral("text/calendar; charset=utf-8");
// Names of dynamic properties set on the QNetworkReply itself. They carry what a signal or a timer
// learned to classify(), which is static and sees little else once the reply has ended.
const char* const certificate_refused = "tarvelin_certificate_refused";
const char* const timed_out = "tarvelin_timed_out";

bool same_origin(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

// Other 3xx codes, such as 304, are not followed.
bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A server that lists no components gets the benefit of the doubt; one that lists them must name
// VEVENT, so a collection of tasks alone is left out.
bool holds_events(const DavResource& resource) {
    return resource.is_calendar &&
           (!resource.has_components || resource.components.contains(QLatin1String("VEVENT")));
}

} // namespace

// Later calls do nothing. The flag is set before the signal goes out, so a slot that leads back
// here cannot make it emit twice.
void DavReply::finish() {
    if (is_finished) {
        return;
    }
    is_finished = true;
    Q_EMIT finished();
}

CalDavClient::CalDavClient(QNetworkAccessManager* network, QObject* parent)
    : QObject(parent), _network(network) {}

// Sends nothing: the header value is made ready here and start() adds it to later requests. Until
// the first call it is empty, and requests go out without it.
void CalDavClient::set_credentials(const QUrl& origin_url, const QString& user,
                                   const QString& password) {
    _origin = origin_url;
    _authorization = "Basic " + (user.toUtf8() + ':' + password.toUtf8()).toBase64();
}

// Asked again by start() for each hop, so a redirect's target is judged by its own address: plain
// http on another host or port gets no header.
bool CalDavClient::may_send_credentials(const QUrl& url) const {
    return !_authorization.isEmpty() &&
           (same_origin(url, _origin) || url.scheme() == QLatin1String("https"));
}

std::optional<QUrl> CalDavClient::address_from_input(const QString& text) {
    const QString typed = text.trimmed();
    // With a scheme it is read strictly: fromUserInput would turn a broken
    // "http://[::1" into a host named "http".
    const QUrl url = typed.contains(QLatin1String("://")) ? QUrl(typed, QUrl::StrictMode)
                                                          : QUrl::fromUserInput(typed);
    // fromUserInput guesses schemes and local files too: "ftp.exemplo" becomes an ftp URL and
    // "/tmp/x" a file URL without a host. Both are turned away here.
    if (typed.isEmpty() || !url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        return std::nullopt;
    }
    return url;
}

// The href is taken as already percent-encoded. An absolute path replaces the base's path, while a
// relative one depends on the base's final slash: "a.ics" on /cal/ gives /cal/a.ics, on /cal it
// gives /a.ics.
QUrl CalDavClient::resolve(const QUrl& base, const QString& href) {
    return base.resolved(QUrl::fromEncoded(href.toUtf8()));
}

QString CalDavClient::href_key(const QUrl& base, const QString& href) {
    return resolve(base, href).path(QUrl::FullyDecoded);
}

// Starts a new operation. The first address goes into `visited` here, so that a redirect back to
// it is seen as a loop.
DavReply* CalDavClient::send(Request request, DavReply* into) {
    if (into == nullptr) {
        into = new DavReply(this);
    }
    request.visited.append(request.url);
    start(request, into);
    return into;
}

// Puts one hop on the wire. It runs once for the first address and again from on_finished() for
// each redirect, with the same `into`, so the caller sees a single reply.
void CalDavClient::start(const Request& request, DavReply* into) {
    into->url = request.url;
    if (_network == nullptr) {
        into->error = {SyncErrorKind::NoServer, 0, QStringLiteral("sem rede")};
        // Queued because the caller does not have the reply yet: finishing at once would emit
        // before anyone could connect to it.
        QMetaObject::invokeMethod(into, &DavReply::finish, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest http(request.url);
    // Redirects are followed by on_finished() instead of Qt, since each target must pass the loop
    // and scheme checks and have its credentials decided anew.
    http.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                      QNetworkRequest::ManualRedirectPolicy);
    http.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Tarvelin"));
    // No compression: the size cap must hold for what is decompressed.
    http.setRawHeader("Accept-Encoding", "identity");
    if (!request.content_type.isEmpty()) {
        http.setHeader(QNetworkRequest::ContentTypeHeader, request.content_type);
    }
    for (const auto& [name, value] : request.headers) {
        http.setRawHeader(name, value);
    }
    if (may_send_credentials(request.url)) {
        http.setRawHeader("Authorization", _authorization);
    }
    ++_requests_sent;
    QNetworkReply* reply = _network->sendCustomRequest(http, request.verb, request.body);
    // Connected before the finished slot below, and slots run in that order: the timers are
    // stopped and the slow count is given back before the caller hears that the reply is done.
    watch(reply, into);

    // A refused certificate comes here first; a handshake that fails without
    // it never got a certificate: no TLS at the other end.
    connect(reply, &QNetworkReply::sslErrors, reply,
            [reply] { reply->setProperty(certificate_refused, true); });
    // Shared by the slots below, which outlive this call; the last one to go frees them.
    auto buffer = std::make_shared<QByteArray>();
    auto too_large = std::make_shared<bool>(false);
    const qint64 cap = _limits.max_body;
    // A declared length over the cap ends the request before the body is read. Servers may leave
    // the length out, so the slots that read count the bytes as well.
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, too_large, cap] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > cap && !*too_large) {
            *too_large = true;
            // Not from inside the reply's own signal: Qt reports the error twice.
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, buffer, too_large, cap] {
        // The abort queued above may not have run yet, and data can still arrive in between.
        if (*too_large || !reply->isOpen()) {
            return;
        }
        // Asks for one byte more than the cap allows, which tells a full body from one too long:
        // with a cap of 10 and 8 bytes held it reads up to 3, and 11 bytes are too many while 10
        // pass.
        buffer->append(reply->read(cap + 1 - buffer->size()));
        // The flag must be set before abort(), which emits finished(): the slot below reads it to
        // tell an oversized body from a failed request.
        if (buffer->size() > cap) {
            *too_large = true;
            buffer->clear();
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, request, into, buffer, too_large] {
        // An aborted reply is closed: nothing is left to read from it.
        if (!*too_large && buffer->size() <= _limits.max_body && reply->isOpen()) {
            // Takes what arrived after the last readyRead, under the same one-byte-over rule.
            buffer->append(reply->read(_limits.max_body + 1 - buffer->size()));
            if (buffer->size() > _limits.max_body) {
                *too_large = true;
            }
        }
        // A body over the cap is dropped whole, not handed on cut short.
        into->body = *too_large ? QByteArray() : std::move(*buffer);
        on_finished(reply, request, into, *too_large);
    });
}

// Counts the requests now slow and emits just when the count leaves or reaches zero. With two slow
// at once, the first emits true, the second nothing, and false comes when both have recovered.
// Each true must be matched by one false, which the guard in watch() sees to.
void CalDavClient::note_slow(bool slow) {
    const bool was = server_slow();
    _slow_requests += slow ? 1 : -1;
    if (was != server_slow()) {
        Q_EMIT slow_changed(server_slow());
    }
}

// The reply's timers: one deadline at a time for the phase it is in, and the
// overall one. A deadline passed aborts it, with the reason kept for classify.
void CalDavClient::watch(QNetworkReply* reply, DavReply* into) {
    // Both timers are children of the reply and are deleted with it.
    auto* phase = new QTimer(reply);
    phase->setSingleShot(true);
    auto* overall = new QTimer(reply);
    overall->setSingleShot(true);
    auto slow = std::make_shared<bool>(false);
    // A copy, so set_limits() during a request leaves its deadlines as they were.
    const ClientLimits limits = _limits;
    const auto give_up = [reply](const char* why) {
        // Stored before abort(), because the finished() it emits leads to classify(), which looks
        // for the reason.
        reply->setProperty(timed_out, QByteArray(why));
        reply->abort();
    };
    // The client or the caller's reply may be deleted before the network reply, hence the guarded
    // pointers. `was_slow` stays true once set, even if the answer then comes.
    const auto set_slow = [client = QPointer<CalDavClient>(this), into = QPointer<DavReply>(into),
                           slow](bool now) {
        if (now && into) {
            into->was_slow = true;
        }
        // Repeated calls with the same value change nothing, so one request adds at most one to
        // the client's count.
        if (*slow != now) {
            *slow = now;
            if (client) {
                client->note_slow(now);
            }
        }
    };
    // Until the request is sent, silence means the server could not be reached; classify() turns
    // this into NoServer when no status came.
    connect(phase, &QTimer::timeout, reply, [give_up] { give_up("connect"); });
    connect(overall, &QTimer::timeout, reply, [give_up] { give_up("slow"); });
    // Alive: from now on, silence is slowness, not absence.
    const auto alive = [phase, limits, give_up, set_slow, slow](bool answering) {
        if (answering) {
            set_slow(false);
        }
        // Drops the handler of the phase before; otherwise a timeout would run both the old and
        // the new one.
        phase->disconnect();
        // Waiting for the first sign of an answer is done in two steps, which together last the
        // answer timeout. With the defaults, the request is called slow after 10 s and given up
        // 590 s later, 600 s in all.
        if (!answering && !*slow) {
            QObject::connect(phase, &QTimer::timeout, phase, [phase, limits, give_up, set_slow] {
                set_slow(true);
                phase->disconnect();
                QObject::connect(phase, &QTimer::timeout, phase, [give_up] { give_up("slow"); });
                phase->start(std::max(0, limits.answer_timeout_ms - limits.slow_after_ms));
            });
            // If the answer timeout is the shorter, say 5 s against 10 s, this step takes 5 s and
            // the next one 0, so the total still holds.
            phase->start(std::min(limits.slow_after_ms, limits.answer_timeout_ms));
            return;
        }
        // Reached once an answer has begun, or when the request is already slow: the full answer
        // timeout runs again with no slow step, so a pause in the middle of a body is not reported
        // as slowness.
        QObject::connect(phase, &QTimer::timeout, phase, [give_up] { give_up("slow"); });
        phase->start(limits.answer_timeout_ms);
    };
    // Bytes of a large request going out are progress too: the deadline of
    // the phase it is in starts again.
    connect(reply, &QNetworkReply::uploadProgress, phase, [phase](qint64 sent, qint64) {
        // start() without an argument keeps the current interval and handler. A timer already
        // stopped is left so, or progress reported late would arm it again.
        if (sent > 0 && phase->isActive()) {
            phase->start();
        }
    });
    connect(reply, &QNetworkReply::requestSent, phase, [alive] { alive(false); });
    connect(reply, &QNetworkReply::metaDataChanged, phase, [alive] { alive(true); });
    connect(reply, &QNetworkReply::downloadProgress, phase, [alive] { alive(true); });
    // The reply lives on until its deferred deletion, so the timers must be stopped here. A
    // request that ends while slow gives back its count here too.
    connect(reply, &QNetworkReply::finished, phase, [phase, overall, set_slow] {
        phase->stop();
        overall->stop();
        set_slow(false);
    });
    phase->start(limits.connect_timeout_ms);
    // Not restarted by progress: it bounds even a server that keeps sending a few bytes at a time.
    overall->start(limits.overall_timeout_ms);
}

// Looks at the HTTP status first, because Qt also reports a 4xx or 5xx as a network error, in
// coarser terms. A status of 0 means no HTTP answer came. `into->error` is left untouched when
// nothing failed.
void CalDavClient::classify(QNetworkReply* reply, const Request& request, int status,
                            DavReply* into) {
    into->http_status = status;
    const QString detail = QStringLiteral("%1: %2").arg(reply->url().toString(QUrl::RemoveUserInfo),
                                                        reply->errorString());
    if (status >= 400) {
        // Stands for the codes not singled out below. A 405 to a PUT stays a ServerError, while a
        // 405 to a PROPFIND means the server is no calendar server.
        SyncErrorKind kind = SyncErrorKind::ServerError;
        switch (status) {
        case 401:
            kind = SyncErrorKind::WrongPassword;
            break;
        case 403:
            kind = SyncErrorKind::Forbidden;
            break;
        case 404:
        case 410:
            kind = SyncErrorKind::NotFound;
            break;
        case 412:
            kind = SyncErrorKind::PreconditionFailed;
            break;
        case 507:
            kind = SyncErrorKind::InsufficientStorage;
            break;
        case 405:
        case 501:
            // A web server that does not know WebDAV's verbs at all.
            if (request.verb == "PROPFIND" || request.verb == "REPORT") {
                kind = SyncErrorKind::NotCalendarServer;
            }
            break;
        default:
            break;
        }
        into->error = {kind, status, detail};
        return;
    }
    switch (reply->error()) {
    case QNetworkReply::NoError:
        return;
    case QNetworkReply::SslHandshakeFailedError:
        into->error = {reply->property(certificate_refused).toBool()
                           ? SyncErrorKind::CertificateNotTrusted
                           : SyncErrorKind::NotHttps,
                       status, detail};
        return;
    case QNetworkReply::TooManyRedirectsError:
        into->error = {SyncErrorKind::TooManyRedirects, status, detail};
        return;
    case QNetworkReply::InsecureRedirectError:
        into->error = {SyncErrorKind::InsecureRedirect, status, detail};
        return;
    default:
        // Both timeouts end as a cancelled operation, so the property alone tells them apart. A
        // connect timeout falls through to NoServer; an answer of 200 whose connection broke off
        // midway becomes ServerError.
        if (reply->property(timed_out).toByteArray() == "slow") {
            // It was there and working, only not done in time.
            into->error = {SyncErrorKind::TooSlow, status, detail};
            return;
        }
        // Refused, not found, never connected in time, closed early.
        into->error = {status == 0 ? SyncErrorKind::NoServer : SyncErrorKind::ServerError, status,
                       detail};
        return;
    }
}

// Decides what an ended hop means: too large, redirected, failed, or to be checked against
// `expect`. Each path either finishes `into` or starts the next hop, never both. The request is a
// copy because a redirect changes it.
void CalDavClient::on_finished(QNetworkReply* reply, Request request, DavReply* into,
                               bool too_large) {
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    into->http_status = status;
    // Must come before classify(), which would see the abort as an ordinary failure and lose the
    // real reason.
    if (too_large) {
        into->error = {SyncErrorKind::BodyTooLarge, status,
                       reply->url().toString(QUrl::RemoveUserInfo)};
        into->finish();
        return;
    }
    if (is_redirect(status) && reply->hasRawHeader("Location")) {
        // Location may be relative; it is resolved against the address that answered.
        const QUrl target = reply->url().resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
        // With a limit of 5, five redirects are followed and the sixth is refused. An address
        // already visited ends the chain sooner.
        if (request.redirects >= _limits.max_redirects || request.visited.contains(target)) {
            into->error = {SyncErrorKind::TooManyRedirects, status, target.toString()};
            into->finish();
            return;
        }
        // Going from https to http would send the request in the clear. An http address may still
        // redirect to https.
        if (request.url.scheme() == QLatin1String("https") &&
            target.scheme() != QLatin1String("https")) {
            into->error = {SyncErrorKind::InsecureRedirect, status, target.toString()};
            into->finish();
            return;
        }
        if (target.scheme() != QLatin1String("https") && target.scheme() != QLatin1String("http")) {
            into->error = {SyncErrorKind::ServerError, status, target.toString()};
            into->finish();
            return;
        }
        // WebDAV verbs keep their method and body on every redirect; a GET
        // stays a GET.
        ++request.redirects;
        request.url = target;
        request.visited.append(target);
        // The redirect's own page must not pass for the answer of the next hop.
        into->body.clear();
        // Calls start() and not send(), as the target is already in `visited`.
        start(request, into);
        return;
    }
    classify(reply, request, status, into);
    if (!into->error.ok()) {
        into->finish();
        return;
    }
    // Lowercased because media types ignore case. Parameters such as the charset are still
    // attached, so the tests below look for a part of the text.
    const QString content_type =
        reply->header(QNetworkRequest::ContentTypeHeader).toString().toLower();
    into->etag = QString::fromLatin1(reply->rawHeader("ETag"));
    switch (request.expect) {
    case Expect::Multistatus: {
        // A plain web server often answers 200 with an HTML page, which becomes WrongContentType;
        // a 200 with XML is a server that speaks the format but not as expected, a ServerError.
        if (status != 207) {
            into->error = {content_type.contains(QLatin1String("xml"))
                               ? SyncErrorKind::ServerError
                               : SyncErrorKind::WrongContentType,
                           status, QStringLiteral("esperava 207, veio %1").arg(status)};
            break;
        }
        // A missing content type is let through, and the parser decides.
        if (!content_type.isEmpty() && !content_type.contains(QLatin1String("xml"))) {
            into->error = {SyncErrorKind::WrongContentType, status, content_type};
            break;
        }
        QString reason;
        auto parsed = parse_multistatus(into->body, &reason, _limits.xml);
        if (!parsed) {
            into->error = {SyncErrorKind::BadXml, status, reason};
            break;
        }
        into->multistatus = std::move(*parsed);
        into->body.clear();
        break;
    }
    // The body stays as received; its text is not parsed here.
    case Expect::Calendar:
        if (!content_type.isEmpty() && !content_type.startsWith(QLatin1String("text/calendar"))) {
            into->error = {SyncErrorKind::WrongContentType, status, content_type};
        }
        break;
    // For writes and deletions, a status that classify() let pass is success, whatever the body
    // holds.
    case Expect::Nothing:
        break;
    }
    into->finish();
}

DavReply* CalDavClient::check_calendar(const QUrl& url) {
    auto* outer = new DavReply(this);
    DavReply* inner =
        send(Request(QByteArrayLiteral("PROPFIND"), url, dav_body::calendar_properties(), xml_type,
                     {{QByteArray("Depth"), QByteArray("0")}}, Expect::Multistatus));
    connect(inner, &DavReply::finished, outer, [outer, inner] {
        // deleteLater() waits for the event loop, so `inner` and pointers into its responses stay
        // valid to the end of this slot.
        inner->deleteLater();
        outer->url = inner->url;
        outer->http_status = inner->http_status;
        outer->error = inner->error;
        if (outer->error.ok()) {
            const DavResource* self = nullptr;
            for (const DavResource& r : inner->multistatus.responses) {
                // Starts with the first response and prefers one whose decoded path is that of the
                // address asked. The fallback matters when the server spells its own path
                // differently, for instance without the final slash.
                if (self == nullptr || href_key(inner->url, r.href) == inner->url.path()) {
                    self = &r;
                }
            }
            if (self != nullptr && holds_events(*self)) {
                outer->calendars.push_back({inner->url, self->display_name, self->components});
            } else {
                outer->error = {SyncErrorKind::NotACalendar, inner->http_status,
                                inner->url.toString()};
            }
        }
        outer->finish();
    });
    return outer;
}

// Each step below finishes `outer` or passes it to the next step, so the caller gets one
// finished() however many requests it takes.
DavReply* CalDavClient::discover(const QUrl& url) {
    auto* outer = new DavReply(this);
    discover_principal(outer, url, false);
    return outer;
}

// Runs at most twice: at the address given, then at the well-known one. `first_error` brings the
// outcome of the first try to the second, where it helps to word the failure.
void CalDavClient::discover_principal(DavReply* outer, const QUrl& url, bool tried_well_known,
                                      SyncErrorKind first_error) {
    DavReply* inner =
        send(Request(QByteArrayLiteral("PROPFIND"), url, dav_body::calendar_properties(), xml_type,
                     {{QByteArray("Depth"), QByteArray("0")}}, Expect::Multistatus));
    connect(
        inner, &DavReply::finished, outer,
        [this, outer, inner, url, tried_well_known, first_error] {
            inner->deleteLater();
            outer->url = inner->url;
            outer->http_status = inner->http_status;
            const SyncErrorKind kind = inner->error.kind;
            // Failures that another path on the same server would not cure. The others, such as
            // 404 or 403, still leave the well-known address worth a try.
            const bool fatal =
                kind == SyncErrorKind::WrongPassword || kind == SyncErrorKind::NoServer ||
                kind == SyncErrorKind::CertificateNotTrusted || kind == SyncErrorKind::NotHttps ||
                kind == SyncErrorKind::BodyTooLarge || kind == SyncErrorKind::TooSlow;
            if (!inner->error.ok() && (fatal || tried_well_known)) {
                outer->error = inner->error;
                // A web page (or a refusal of WebDAV's verbs) where WebDAV's
                // answer belongs: a plain web server, whose well-known place may
                // then be missing too.
                const auto web_page = [](SyncErrorKind k) {
                    return k == SyncErrorKind::WrongContentType ||
                           k == SyncErrorKind::NotCalendarServer;
                };
                // Example: the address gives an HTML page and the well-known one a 404. NotFound
                // would suggest a mistyped path, so the result is NotCalendarServer. With a 404
                // from both, NotFound stands.
                if (tried_well_known && (web_page(kind) || (kind == SyncErrorKind::NotFound &&
                                                            web_page(first_error)))) {
                    outer->error.kind = SyncErrorKind::NotCalendarServer;
                }
                outer->finish();
                return;
            }
            if (inner->error.ok() && !inner->multistatus.responses.empty()) {
                // Depth 0 asks about the address itself, so its answer is the first response.
                const DavResource& self = inner->multistatus.responses.front();
                if (holds_events(self)) {
                    outer->calendars.push_back({inner->url, self.display_name, self.components});
                    outer->finish();
                    return;
                }
                // A home set given already here spares the request to the principal.
                if (!self.calendar_home_set.isEmpty()) {
                    discover_list(outer, resolve(inner->url, self.calendar_home_set));
                    return;
                }
                if (!self.current_user_principal.isEmpty()) {
                    discover_home(outer, resolve(inner->url, self.current_user_principal));
                    return;
                }
            }
            if (!tried_well_known) {
                discover_principal(outer, url.resolved(QUrl(QStringLiteral("/.well-known/caldav"))),
                                   true, kind);
                return;
            }
            outer->error = {SyncErrorKind::NotACalendar, inner->http_status, url.toString()};
            outer->finish();
        });
}

// Asks the principal where its calendars are kept. The first response with a home set decides, and
// any after it are not looked at.
void CalDavClient::discover_home(DavReply* outer, const QUrl& principal) {
    DavReply* inner =
        send(Request(QByteArrayLiteral("PROPFIND"), principal, dav_body::calendar_home_set(),
                     xml_type, {{QByteArray("Depth"), QByteArray("0")}}, Expect::Multistatus));
    connect(inner, &DavReply::finished, outer, [this, outer, inner] {
        inner->deleteLater();
        outer->url = inner->url;
        if (!inner->error.ok()) {
            outer->error = inner->error;
            outer->finish();
            return;
        }
        for (const DavResource& r : inner->multistatus.responses) {
            if (!r.calendar_home_set.isEmpty()) {
                discover_list(outer, resolve(inner->url, r.calendar_home_set));
                return;
            }
        }
        outer->error = {SyncErrorKind::NotACalendar, inner->http_status, inner->url.toString()};
        outer->finish();
    });
}

// Depth 1 returns the home and its direct members. The home and other plain folders drop out
// because they are not calendars.
void CalDavClient::discover_list(DavReply* outer, const QUrl& home) {
    DavReply* inner =
        send(Request(QByteArrayLiteral("PROPFIND"), home, dav_body::calendar_properties(), xml_type,
                     {{QByteArray("Depth"), QByteArray("1")}}, Expect::Multistatus));
    connect(inner, &DavReply::finished, outer, [outer, inner] {
        inner->deleteLater();
        outer->url = inner->url;
        if (!inner->error.ok()) {
            outer->error = inner->error;
            outer->finish();
            return;
        }
        for (const DavResource& r : inner->multistatus.responses) {
            if (holds_events(r)) {
                outer->calendars.push_back(
                    {resolve(inner->url, r.href), r.display_name, r.components});
            }
        }
        // An empty listing is an error, so a discovery that ends without one has found at least
        // one calendar.
        if (outer->calendars.empty()) {
            outer->error = {SyncErrorKind::NotACalendar, inner->http_status, inner->url.toString()};
        }
        outer->finish();
    });
}

// The Depth header is 0 as RFC 6578 requires: how deep the report reaches is stated in its body.
DavReply* CalDavClient::sync_collection(const QUrl& collection, const QString& sync_token) {
    return send(Request(QByteArrayLiteral("REPORT"), collection,
                        dav_body::sync_collection(sync_token), xml_type,
                        {{QByteArray("Depth"), QByteArray("0")}}, Expect::Multistatus));
}

// With Depth 1 the collection answers for itself too, so its own entry can come among the members.
DavReply* CalDavClient::list_etags(const QUrl& collection) {
    return send(Request(QByteArrayLiteral("PROPFIND"), collection, dav_body::etag_listing(),
                        xml_type, {{QByteArray("Depth"), QByteArray("1")}}, Expect::Multistatus));
}

// Fetches many members in one round trip. An empty `hrefs` is not caught here: the request is sent
// all the same.
DavReply* CalDavClient::multiget(const QUrl& collection, const QStringList& hrefs) {
    return send(Request(QByteArrayLiteral("REPORT"), collection, dav_body::calendar_multiget(hrefs),
                        xml_type, {{QByteArray("Depth"), QByteArray("1")}}, Expect::Multistatus));
}

DavReply* CalDavClient::get(const QUrl& url) {
    return send(Request(QByteArrayLiteral("GET"), url, {}, {}, {}, Expect::Calendar));
}

// Both conditions guard against overwriting: a member that already exists, or one changed since
// `etag` was read, makes the server answer 412, reported as PreconditionFailed. The ETag goes out
// as given, so its quotes must still be there.
DavReply* CalDavClient::put(const QUrl& url, const QByteArray& ics, const QString& etag) {
    Request request(QByteArrayLiteral("PUT"), url, ics, calendar_type, {}, Expect::Nothing);
    if (etag.isEmpty()) {
        request.headers.append(qMakePair(QByteArray("If-None-Match"), QByteArray("*")));
    } else {
        request.headers.append(qMakePair(QByteArray("If-Match"), etag.toLatin1()));
    }
    return send(request);
}

// Unlike in put(), an empty `etag` sends no condition, and the member is deleted whatever its
// current state.
DavReply* CalDavClient::remove(const QUrl& url, const QString& etag) {
    Request request(QByteArrayLiteral("DELETE"), url, {}, {}, {}, Expect::Nothing);
    if (!etag.isEmpty()) {
        request.headers.append(qMakePair(QByteArray("If-Match"), etag.toLatin1()));
    }
    return send(request);
}
