/*
 * Shared groundwork for import and export: it reads iCalendar bytes into libical components,
 * cleans text, and edits or writes an event's properties. parse feeds libical through next_piece,
 * which hands over a line or part of one per call, and returns the resulting components as owned
 * roots. prepare_library sets process-wide libical options and belongs before other libical work.
 */
#include "ical_internal.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <algorithm>

namespace ical::detail {

namespace {

const char* const product_id = "-//Tarvelin//Tarvelin//PT-BR";

// Components deeper than this are not read: nothing real nests so deep, and
// libical walks nested components recursively.
constexpr int max_nesting = 16;

// A view, not a copy: the bytes must outlive the parser that reads from it.
struct Reader {
    std::string_view rest;
};

// fgets() over the bytes, as libical's line reader expects.
char* next_piece(char* out, std::size_t size, void* data) {
    auto* reader = static_cast<Reader*>(data);
    if (reader->rest.empty() || size < 2) {
        return nullptr;
    }
    std::size_t n = std::min(reader->rest.size(), size - 1);
    const std::string_view window = reader->rest.substr(0, n);
    const std::size_t newline = window.find('\n');
    // Some servers end lines with a bare CR: it counts as a line end.
    const std::size_t bare_cr = window.find('\r');
    // A CR as the last byte of the window is left alone, since the LF of a CRLF may follow in the
    // next piece. "A\rB" gives "A" as a line, while "A\r\nB" is cut after the LF.
    const bool cr_ends_line = bare_cr != std::string_view::npos && bare_cr + 1 < n &&
                              window[bare_cr + 1] != '\n' && bare_cr < newline;
    if (cr_ends_line) {
        n = bare_cr + 1;
    } else if (newline != std::string_view::npos) {
        n = newline + 1;
    }
    std::copy_n(reader->rest.data(), n, out);
    if (cr_ends_line) {
        // libical looks for LF, so the bare CR is replaced by one.
        out[n - 1] = '\n';
    }
    out[n] = '\0';
    reader->rest.remove_prefix(n);
    return out;
}

bool starts_with_word(const char* line, const char* word) {
    return qstrnicmp(line, word, qstrlen(word)) == 0;
}

} // namespace

// The static initialiser runs once, even with several threads calling.
void prepare_library() {
    // libical's default may abort on a malformed value; we count those instead.
    static const bool once = [] {
        icalerror_set_errors_are_fatal(0);
        icaltimezone_set_tzid_prefix(builtin_tzid_prefix);
        return true;
    }();
    (void)once;
}

// Invalid sequences become U+FFFD rather than failing, so the result can be longer than the input.
// Null gives an empty string.
std::string clean_utf8(const char* text) {
    if (text == nullptr) {
        return {};
    }
    return QString::fromUtf8(text).toStdString();
}

std::string cut_utf8(std::string text, std::size_t max) {
    if (text.size() <= max) {
        return text;
    }
    std::size_t end = max;
    // text[end] is the first byte to go; while it is a continuation byte (10xxxxxx) the cut would
    // split a character. "aé" is 61 C3 A9: with max 2 the cut moves from A9 back to C3 and leaves
    // "a".
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    text.resize(end);
    return text;
}

std::string digest(const std::string& text) {
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha1)
        .toHex()
        .toStdString();
}

const char* x_value(icalcomponent* event, const char* name) {
    for (icalproperty* prop = icalcomponent_get_first_property(event, ICAL_X_PROPERTY);
         prop != nullptr; prop = icalcomponent_get_next_property(event, ICAL_X_PROPERTY)) {
        const char* prop_name = icalproperty_get_x_name(prop);
        if (prop_name != nullptr && qstricmp(prop_name, name) == 0) {
            return icalproperty_get_x(prop);
        }
    }
    return nullptr;
}

std::string uid_of(icalcomponent* event) {
    std::string uid = clean_utf8(icalcomponent_get_uid(event));
    if (uid.size() > max_uid) {
        // The same long UID always gives the same 40 hex digits, so entries can still be matched
        // by it.
        uid = "tarvelin-" + digest(uid);
    }
    return uid;
}

void remove_properties(icalcomponent* event, icalproperty_kind kind, const char* x_name) {
    // Collected first: libical keeps its place in the walk inside the component, and removing a
    // property meanwhile would disturb it.
    std::vector<icalproperty*> doomed;
    for (icalproperty* prop = icalcomponent_get_first_property(event, kind); prop != nullptr;
         prop = icalcomponent_get_next_property(event, kind)) {
        const char* name = kind == ICAL_X_PROPERTY ? icalproperty_get_x_name(prop) : nullptr;
        if (x_name == nullptr || (name != nullptr && qstricmp(name, x_name) == 0)) {
            doomed.push_back(prop);
        }
    }
    for (icalproperty* prop : doomed) {
        // Removal only detaches the property; it still has to be freed.
        icalcomponent_remove_property(event, prop);
        icalproperty_free(prop);
    }
}

void set_x(icalcomponent* event, const char* name, const std::string& value) {
    remove_properties(event, ICAL_X_PROPERTY, name);
    if (!value.empty()) {
        icalproperty* prop = icalproperty_new_x(value.c_str());
        icalproperty_set_x_name(prop, name);
        icalcomponent_add_property(event, prop);
    }
}

std::string as_text(icalcomponent* component) {
    char* text = icalcomponent_as_ical_string_r(component);
    std::string result = text != nullptr ? text : "";
    icalmemory_free_buffer(text);
    return result;
}

// The caller owns the result. PRODID and VERSION are required in a VCALENDAR.
icalcomponent* new_calendar() {
    icalcomponent* calendar = icalcomponent_new_vcalendar();
    icalcomponent_add_property(calendar, icalproperty_new_prodid(product_id));
    icalcomponent_add_property(calendar, icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar, icalproperty_new_calscale("GREGORIAN"));
    return calendar;
}

Parsed parse(std::string_view bytes) {
    // A byte-order mark would hide the first line from the parser.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    // The parser reads C strings: a NUL byte ends the text.
    bytes = bytes.substr(0, bytes.find('\0'));
    Parsed parsed;
    Reader reader{bytes};
    icalparser* parser = icalparser_new();
    icalparser_set_gen_data(parser, &reader);
    int depth = 0;
    for (;;) {
        char* line = icalparser_get_line(parser, next_piece);
        if (line != nullptr) {
            if (starts_with_word(line, "BEGIN:")) {
                ++depth;
            } else if (starts_with_word(line, "END:")) {
                // A stray END must not take the depth below zero, or later nesting could pass the
                // limit unseen.
                depth = std::max(0, depth - 1);
            }
            // Sixteen levels are read; the seventeenth BEGIN stops the loop before the parser sees
            // it.
            if (depth > max_nesting) {
                parsed.too_deep = true;
                icalmemory_free_buffer(line);
                break;
            }
        }
        icalcomponent* done = icalparser_add_line(parser, line);
        if (done != nullptr) {
            // Only the END of an outermost component returns one, so a text with several calendars
            // gives several roots.
            parsed.roots.emplace_back(done);
        }
        if (line == nullptr) {
            break;
        }
        icalmemory_free_buffer(line);
    }
    // What an unfinished component held so far; the parser keeps and frees
    // its own copy.
    if (icalcomponent* rest = icalparser_clean(parser)) {
        // Stopping for depth was our choice, so the text is not called truncated.
        parsed.truncated = !parsed.too_deep;
        parsed.roots.emplace_back(icalcomponent_new_clone(rest));
    }
    icalparser_free(parser);
    return parsed;
}

} // namespace ical::detail
