#pragma once

#include "appointment_book.h"

#include <cstddef>
#include <string_view>

// Deeper documents are refused as damaged: writing one would recurse once per
// level, and a hand-edited file could nest deeply enough to exhaust the stack.
inline constexpr std::size_t max_document_depth = 64;

// What the data file's document holds, as read: each day straight into the
// book, packed as `json_text::dump` writes its value, and the members the
// program uses (`series` is handed to the book by parse_document). Other
// top-level members are dropped. Within any object a
// repeated member name keeps its first place with the later value, as
// nlohmann's ordered DOM does; a repeated `appointments` replaces the earlier
// one whole.
struct DocumentContent {
    enum class Shape { Absent, Object, Other };

    Shape document = Shape::Absent;
    Shape appointments_shape = Shape::Absent;
    Shape config_shape = Shape::Absent;
    AppointmentBook book;
    Json config = Json::object();
    // The top-level `version` member, as read (null when absent).
    Json version;
    // The top-level `series` member, as read (null when absent).
    Json series;

    // Why nlohmann's parser stopped: the byte it was at, or a nesting deeper
    // than `max_document_depth`.
    std::size_t error_byte = 0;
    bool too_deep = false;
};

// Reads a document in the form this program writes, much more cheaply than
// nlohmann's parser: an object whose values are in the form nlohmann's
// `dump()` gives them (strings of well-formed UTF-8 with the two-character
// escapes, integers of up to 18 digits, no repeated name, no "-0"), with any
// white space between. Each day's text is copied without its white space and
// is then exactly its packed text. At anything else it gives up and returns
// false; `content` is then spent, and `read_any_document` reads the bytes.
[[nodiscard]] bool read_plain_document(std::string_view bytes, DocumentContent& content);

// Reads any JSON text with nlohmann's parser, building one day at a time, so
// that a large book costs no search among the days already read (nlohmann's
// ordered object would scan them for every member added). False at a syntax
// error (`error_byte`) or too deep a nesting (`too_deep`).
[[nodiscard]] bool read_any_document(std::string_view bytes, DocumentContent& content);
