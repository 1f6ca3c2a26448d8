/*
 * Reads WebDAV multistatus answers into plain structures and writes the XML bodies of the requests
 * that ask for them. The parser goes down the document in a single pass, one method per level, and
 * each method must leave the reader at the end tag of its element so that the level above can go
 * on. The first error is remembered and makes all the loops stop, and run() then returns nothing
 * rather than a partial result. The functions in dav_body share no state and build one body each.
 */
#include "dav_xml.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <functional>

namespace {

const QString dav_ns = QStringLiteral("DAV:");
const QString caldav_ns = QStringLiteral("urn:ietf:params:xml:ns:caldav");

// Compares the namespace URI and not the prefix, which each server picks for itself: d:href and
// D:href are the same element when both prefixes stand for DAV:.
bool is(const QXmlStreamReader& xml, const QString& ns, const char* name) {
    return xml.namespaceUri() == ns && xml.name() == QLatin1String(name);
}

// Good for one document: the reader cannot go back, and a failure once set is not cleared.
class Parser final {
public:
    Parser(const QByteArray& bytes, const DavXmlLimits& limits) : _xml(bytes), _limits(limits) {}

    std::optional<Multistatus> run(QString* reason) {
        Multistatus result;
        if (!_xml.readNextStartElement()) {
            return fail(reason, QStringLiteral("sem elemento raiz"));
        }
        if (!is(_xml, dav_ns, "multistatus")) {
            return fail(reason, QStringLiteral("a raiz não é multistatus"));
        }
        while (next_child(1)) {
            if (is(_xml, dav_ns, "response")) {
                // Checked before the next response is read, so the list does not grow past the
                // cap. Going over it fails the whole document, as a shortened list could pass for
                // members that are gone.
                if (result.responses.size() >= _limits.max_responses) {
                    return fail(reason, QStringLiteral("respostas demais"));
                }
                result.responses.push_back(read_response());
            } else if (is(_xml, dav_ns, "sync-token")) {
                result.sync_token = read_text();
            } else {
                skip();
            }
            if (_failed) {
                break;
            }
        }
        if (_failed) {
            return fail(reason, _reason);
        }
        // Anything after the root, including a truncated document, is an error.
        while (!_xml.atEnd()) {
            _xml.readNext();
        }
        if (_xml.hasError()) {
            return fail(reason, _xml.errorString());
        }
        return result;
    }

private:
    std::optional<Multistatus> fail(QString* reason, const QString& why) {
        if (reason != nullptr) {
            *reason = why;
        }
        return std::nullopt;
    }

    // Moves to the next child element of the current one; false at its end
    // tag, on an error or past the depth cap.
    bool next_child(std::size_t depth) {
        if (_failed) {
            return false;
        }
        // The depth is the level the caller states, not one counted here: 1 under the root, 3 in a
        // response, 4 in a propstat, 5 in a prop and 6 below that. With a cap of 5, a resourcetype
        // would already fail.
        if (depth > _limits.max_depth) {
            set_failed(QStringLiteral("XML aninhado demais"));
            return false;
        }
        // False means either the parent's end tag or broken XML, and only hasError() tells the two
        // apart.
        if (!_xml.readNextStartElement()) {
            if (_xml.hasError()) {
                set_failed(_xml.errorString());
            }
            return false;
        }
        return true;
    }

    void set_failed(const QString& why) {
        // The first reason is kept, since later errors usually follow from it.
        if (!_failed) {
            _failed = true;
            _reason = why;
        }
    }

    // Skips the current element with all it holds, without recursion.
    void skip() {
        // Starts at 1 for the element already entered, and reaches 0 at its end tag. Here the
        // depth cap counts from this element, not from the root.
        std::size_t depth = 1;
        while (depth > 0 && !_xml.atEnd()) {
            switch (_xml.readNext()) {
            case QXmlStreamReader::StartElement:
                if (++depth > _limits.max_depth) {
                    set_failed(QStringLiteral("XML aninhado demais"));
                    return;
                }
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                break;
            default:
                break;
            }
        }
        // Input that breaks off inside the element ends the loop through atEnd() and is recorded
        // here.
        if (_xml.hasError()) {
            set_failed(_xml.errorString());
        }
    }

    // The text of an element that holds only text; child elements are skipped.
    QString read_text() {
        QString text;
        std::size_t depth = 1;
        // Loops because the reader may deliver one text in several pieces, for example around a
        // CDATA section.
        while (depth > 0 && !_xml.atEnd()) {
            switch (_xml.readNext()) {
            case QXmlStreamReader::Characters:
                // Only text directly in the element counts: a<b>c</b>d gives "ad".
                if (depth == 1) {
                    // The size is tested before appending, so the string does not exceed the cap.
                    // It counts UTF-16 units, not bytes.
                    if (static_cast<std::size_t>(text.size() + _xml.text().size()) >
                        _limits.max_text) {
                        set_failed(QStringLiteral("texto grande demais"));
                        return {};
                    }
                    text += _xml.text();
                }
                break;
            case QXmlStreamReader::StartElement:
                if (++depth > _limits.max_depth) {
                    set_failed(QStringLiteral("XML aninhado demais"));
                    return {};
                }
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                break;
            default:
                break;
            }
        }
        if (_xml.hasError()) {
            set_failed(_xml.errorString());
        }
        return text;
    }

    // The text of the first DAV:href inside the current element.
    QString read_inner_href(std::size_t depth) {
        QString href;
        while (next_child(depth)) {
            // Once an href is found the others are skipped, not left unread, so that the loop
            // still ends at the parent's end tag.
            if (is(_xml, dav_ns, "href") && href.isEmpty()) {
                href = read_text().trimmed();
            } else {
                skip();
            }
        }
        return href;
    }

    // A response may hold several propstat groups, one for each status, and they are merged into a
    // single resource. A status directly under the response concerns the member as a whole, such
    // as 404 for one that was deleted.
    DavResource read_response() {
        DavResource resource;
        while (next_child(3)) {
            if (is(_xml, dav_ns, "href")) {
                resource.href = read_text().trimmed();
            } else if (is(_xml, dav_ns, "status")) {
                resource.status = parse_status_line(read_text());
            } else if (is(_xml, dav_ns, "propstat")) {
                read_propstat(resource);
            } else {
                skip();
            }
        }
        return resource;
    }

    void read_propstat(DavResource& resource) {
        // The status follows the properties, so they are read aside first.
        DavResource found;
        int status = 0;
        while (next_child(4)) {
            if (is(_xml, dav_ns, "prop")) {
                read_prop(found);
            } else if (is(_xml, dav_ns, "status")) {
                status = parse_status_line(read_text());
            } else {
                skip();
            }
        }
        // Keeps only properties the server could give: 200 / 100 is 2, while a 404 group lists
        // names without values. A missing or unreadable status stays 0 and drops the group too.
        if (status / 100 != 2) {
            return;
        }
        // Only values that were found are copied, so a later group does not wipe what an earlier
        // one set.
        if (!found.etag.isEmpty()) {
            resource.etag = found.etag;
        }
        if (!found.display_name.isEmpty()) {
            resource.display_name = found.display_name;
        }
        resource.is_collection |= found.is_collection;
        resource.is_calendar |= found.is_calendar;
        // The flag travels with the list because an empty list given by the server differs from no
        // list at all.
        if (found.has_components) {
            resource.has_components = true;
            resource.components = found.components;
        }
        if (!found.current_user_principal.isEmpty()) {
            resource.current_user_principal = found.current_user_principal;
        }
        if (!found.calendar_home_set.isEmpty()) {
            resource.calendar_home_set = found.calendar_home_set;
        }
        if (found.has_calendar_data) {
            resource.has_calendar_data = true;
            resource.calendar_data = found.calendar_data;
        }
    }

    // Each branch has to consume its element to the end tag, through read_text(),
    // read_inner_href(), an inner loop or skip(); otherwise the next call would go into its
    // children instead of on to its sibling.
    void read_prop(DavResource& found) {
        while (next_child(5)) {
            if (is(_xml, dav_ns, "getetag")) {
                found.etag = read_text().trimmed();
            } else if (is(_xml, dav_ns, "displayname")) {
                found.display_name = read_text().trimmed();
            } else if (is(_xml, dav_ns, "resourcetype")) {
                while (next_child(6)) {
                    if (is(_xml, dav_ns, "collection")) {
                        found.is_collection = true;
                    } else if (is(_xml, caldav_ns, "calendar")) {
                        found.is_calendar = true;
                    }
                    // Needed for the recognised types as well: they are only noted above, and the
                    // reader still stands at their start tag.
                    skip();
                }
            } else if (is(_xml, caldav_ns, "supported-calendar-component-set")) {
                found.has_components = true;
                while (next_child(6)) {
                    if (is(_xml, caldav_ns, "comp")) {
                        // Upper case, so that a later search for VEVENT also finds a name written
                        // in small letters.
                        const QString name =
                            _xml.attributes().value(QLatin1String("name")).toString().toUpper();
                        // Names past the 64th are ignored without failing the document.
                        if (!name.isEmpty() && found.components.size() < 64) {
                            found.components.append(name);
                        }
                    }
                    skip();
                }
            } else if (is(_xml, dav_ns, "current-user-principal")) {
                found.current_user_principal = read_inner_href(6);
            } else if (is(_xml, caldav_ns, "calendar-home-set")) {
                found.calendar_home_set = read_inner_href(6);
            } else if (is(_xml, caldav_ns, "calendar-data")) {
                found.has_calendar_data = true;
                // The reader has already decoded the document, so the calendar text is turned back
                // into bytes as UTF-8, whatever encoding the answer used.
                found.calendar_data = read_text().toUtf8();
            } else {
                skip();
            }
        }
    }

    QXmlStreamReader _xml;
    DavXmlLimits _limits;
    bool _failed = false;
    QString _reason;
};

// Builds the frame that the property requests share; `props` writes the empty elements naming the
// wanted properties and must close whatever it opens.
QByteArray propfind(const std::function<void(QXmlStreamWriter&)>& props) {
    QByteArray body;
    QXmlStreamWriter xml(&body);
    xml.writeStartDocument();
    // Declared before the first element, so both prefixes are written on the root and hold for
    // everything inside it.
    xml.writeNamespace(dav_ns, QStringLiteral("d"));
    xml.writeNamespace(caldav_ns, QStringLiteral("c"));
    xml.writeStartElement(dav_ns, QStringLiteral("propfind"));
    xml.writeStartElement(dav_ns, QStringLiteral("prop"));
    props(xml);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return body;
}

} // namespace

std::optional<Multistatus> parse_multistatus(const QByteArray& xml, QString* reason,
                                             const DavXmlLimits& limits) {
    return Parser(xml, limits).run(reason);
}

int parse_status_line(const QString& line) {
    // "HTTP/1.1 404 Not Found" gives 404. A line without the protocol part, such as "404", gives
    // 0, which read_propstat() treats as a failure.
    static const QRegularExpression pattern(QStringLiteral("^\\s*HTTP/\\S+\\s+(\\d{3})"));
    const auto match = pattern.match(line);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

namespace dav_body {

QByteArray current_user_principal() {
    return propfind([](QXmlStreamWriter& xml) {
        xml.writeEmptyElement(dav_ns, QStringLiteral("current-user-principal"));
        xml.writeEmptyElement(dav_ns, QStringLiteral("resourcetype"));
    });
}

QByteArray calendar_home_set() {
    return propfind([](QXmlStreamWriter& xml) {
        xml.writeEmptyElement(caldav_ns, QStringLiteral("calendar-home-set"));
    });
}

// One body serves the calendar check and two steps of discovery: it asks what the resource is and
// also where to look next, which saves a request when the first URL already knows the home.
QByteArray calendar_properties() {
    return propfind([](QXmlStreamWriter& xml) {
        xml.writeEmptyElement(dav_ns, QStringLiteral("resourcetype"));
        xml.writeEmptyElement(dav_ns, QStringLiteral("displayname"));
        xml.writeEmptyElement(caldav_ns, QStringLiteral("supported-calendar-component-set"));
        xml.writeEmptyElement(dav_ns, QStringLiteral("current-user-principal"));
        xml.writeEmptyElement(caldav_ns, QStringLiteral("calendar-home-set"));
    });
}

QByteArray etag_listing() {
    return propfind([](QXmlStreamWriter& xml) {
        xml.writeEmptyElement(dav_ns, QStringLiteral("getetag"));
        // A Depth 1 listing also returns the collection itself; its resource type lets the caller
        // tell it from the members.
        xml.writeEmptyElement(dav_ns, QStringLiteral("resourcetype"));
    });
}

QByteArray sync_collection(const QString& sync_token) {
    QByteArray body;
    QXmlStreamWriter xml(&body);
    xml.writeStartDocument();
    xml.writeNamespace(dav_ns, QStringLiteral("d"));
    xml.writeStartElement(dav_ns, QStringLiteral("sync-collection"));
    // An empty token still writes the element, which asks for a first, complete listing.
    xml.writeTextElement(dav_ns, QStringLiteral("sync-token"), sync_token);
    // Level 1 limits the report to direct members of the collection.
    xml.writeTextElement(dav_ns, QStringLiteral("sync-level"), QStringLiteral("1"));
    xml.writeStartElement(dav_ns, QStringLiteral("prop"));
    // Only ETags are asked for, which keeps the answer small; the content of changed members can
    // then be fetched with calendar_multiget().
    xml.writeEmptyElement(dav_ns, QStringLiteral("getetag"));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return body;
}

QByteArray calendar_multiget(const QStringList& hrefs) {
    QByteArray body;
    QXmlStreamWriter xml(&body);
    xml.writeStartDocument();
    xml.writeNamespace(dav_ns, QStringLiteral("d"));
    xml.writeNamespace(caldav_ns, QStringLiteral("c"));
    xml.writeStartElement(caldav_ns, QStringLiteral("calendar-multiget"));
    xml.writeStartElement(dav_ns, QStringLiteral("prop"));
    xml.writeEmptyElement(dav_ns, QStringLiteral("getetag"));
    xml.writeEmptyElement(caldav_ns, QStringLiteral("calendar-data"));
    xml.writeEndElement();
    for (const QString& href : hrefs) {
        // The writer escapes characters such as & in the XML, but leaves percent-encoding alone,
        // so hrefs should be passed in the form the server gave them.
        xml.writeTextElement(dav_ns, QStringLiteral("href"), href);
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return body;
}

} // namespace dav_body
