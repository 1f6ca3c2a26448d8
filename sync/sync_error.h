#pragma once

#include <QMetaType>
#include <QString>

// What went wrong in a talk with the server, sorted so that the person can be
// told in Portuguese what to do about it.
enum class SyncErrorKind {
    None,
    NoServer,              // host not found, connection refused, timed out
    WrongPassword,         // 401
    Forbidden,             // 403 on something the person should be able to use
    NotFound,              // 404 on the collection itself
    NotACalendar,          // the URL answers, but is no calendar collection
    CertificateNotTrusted, // TLS handshake refused over the certificate
    NotHttps,              // https:// to a server that speaks plain HTTP there
    NotCalendarServer,     // a web server that knows no WebDAV (501, 405 to PROPFIND)
    InvalidAddress,        // the URL as typed cannot be read
    PreconditionFailed,    // 412: changed on the server since it was read
    InsufficientStorage,   // 507
    BadXml,                // a multistatus that does not parse
    BodyTooLarge,          // the answer passed the size cap
    TooManyRedirects,      // more redirects than the cap, or a loop
    InsecureRedirect,      // https sent to http
    WrongContentType,      // e.g. an HTML page where XML or iCalendar belongs
    InvalidICalendar,      // a resource that the mapping cannot read
    ServerError,           // any other HTTP failure
    TooSlow,               // answers kept coming, but past the overall limit
    Cancelled,
};
Q_DECLARE_METATYPE(SyncErrorKind)

struct SyncError {
    SyncErrorKind kind = SyncErrorKind::None;
    int http_status = 0;
    QString detail; // technical detail (URL, status line); not shown alone

    [[nodiscard]] bool ok() const { return kind == SyncErrorKind::None; }
    explicit operator bool() const { return !ok(); }
};

// The message for the person, in Portuguese.
[[nodiscard]] QString sync_error_message(const SyncError& error);
