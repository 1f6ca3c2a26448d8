#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <vector>

// One <response> of a WebDAV multistatus, with the properties this program
// asks for. Only properties whose propstat says 200 are filled in.
struct DavResource {
    QString href;   // as the server wrote it (a path or a URL)
    int status = 0; // the response's own status, when it has one (404: gone)
    QString etag;   // getetag, quotes kept: it goes back verbatim in If-Match
    QString display_name;
    bool is_collection = false;
    bool is_calendar = false;
    bool has_components = false; // the server listed supported components
    QStringList components;      // supported-calendar-component-set, e.g. "VEVENT"
    QString current_user_principal;
    QString calendar_home_set;
    bool has_calendar_data = false;
    QByteArray calendar_data;
};

struct Multistatus {
    std::vector<DavResource> responses;
    QString sync_token;
};

// Caps that keep a hostile answer from costing more than a large real one.
struct DavXmlLimits {
    std::size_t max_responses = 200000;
    std::size_t max_depth = 64;
    std::size_t max_text = 4 * 1024 * 1024; // one property's text
};

// Parses a multistatus body. A body that is not well-formed XML, is not a
// multistatus, or passes a cap gives nothing, with the reason.
[[nodiscard]] std::optional<Multistatus> parse_multistatus(const QByteArray& xml, QString* reason,
                                                           const DavXmlLimits& limits = {});

// The status code of an HTTP status line such as "HTTP/1.1 404 Not Found"; 0 if none.
[[nodiscard]] int parse_status_line(const QString& line);

// Request bodies.
namespace dav_body {
[[nodiscard]] QByteArray current_user_principal();
[[nodiscard]] QByteArray calendar_home_set();
// resourcetype, displayname, components, current-user-principal, calendar-home-set
[[nodiscard]] QByteArray calendar_properties();
[[nodiscard]] QByteArray etag_listing();
[[nodiscard]] QByteArray sync_collection(const QString& sync_token);
[[nodiscard]] QByteArray calendar_multiget(const QStringList& hrefs);
} // namespace dav_body
