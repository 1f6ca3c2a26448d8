#pragma once

#include "appointment_book.h"
#include "json_text.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Reads the data file's document with nlohmann's event parser, putting each
// day straight into the book, packed. Building one big ordered object first would cost
// a scan of all earlier days for every day read (quadratic in the book's size).
// Within any object a repeated member name keeps its first place with the later
// value, as the ordered DOM parser does.
class DocumentReader final {
public:
    enum class Shape { Absent, Object, Other };

    // nlohmann's SAX interface.
    bool null() { return packing() ? pack_literal("null") : value(Json(nullptr)); }
    bool boolean(bool v) { return packing() ? pack_literal(v ? "true" : "false") : value(Json(v)); }
    bool number_integer(Json::number_integer_t v) {
        return packing() ? pack_number(v) : value(Json(v));
    }
    bool number_unsigned(Json::number_unsigned_t v) {
        return packing() ? pack_number(v) : value(Json(v));
    }
    bool number_float(Json::number_float_t v, const std::string& lexeme) {
        // In a day, an integer beyond 64 bits is kept as written; elsewhere
        // only the window position is read, and it is never such a number.
        if (packing()) {
            if (json_text::is_integer_lexeme(lexeme)) {
                return pack_literal(lexeme);
            }
            return pack_literal(Json(v).dump());
        }
        return value(Json(v));
    }
    bool string(std::string& v) { return packing() ? pack_string(v) : value(Json(std::move(v))); }
    // The same for a text known to need no escape in JSON (no quote, no
    // backslash, no control character), which is then packed as it is.
    bool plain_string(std::string& v) {
        return packing() ? pack_string(v, true) : value(Json(std::move(v)));
    }
    bool binary(Json::binary_t& v) { return value(Json(std::move(v))); }
    bool start_object(std::size_t);
    bool key(std::string& name, bool plain = false);
    bool end_object();
    bool start_array(std::size_t);
    bool end_array();
    bool parse_error(std::size_t position, const std::string& last_token,
                     const nlohmann::detail::exception& error);

    // Whether the next value is a day's, and that day's value already packed
    // by the caller exactly as the events above would pack it.
    [[nodiscard]] bool at_days() const {
        return !_frames.empty() && _frames.back().kind == Kind::Days;
    }
    bool packed_day(std::string_view text);

    // Results, valid once the parse succeeded.
    Shape document = Shape::Absent;
    Shape appointments_shape = Shape::Absent;
    Shape config_shape = Shape::Absent;
    AppointmentBook book;
    Json config = Json::object();
    // The top-level `version` member, as read (null when absent).
    Json version;
    std::size_t error_byte = 0;
    bool too_deep = false;

private:
    // Days are written straight into their compact text (Packed frames): no
    // tree is built for them.
    enum class Kind { Root, Days, Generic, Packed };
    struct Frame {
        Kind kind;
        Json* container; // for Generic frames
        bool completes_day;
        bool empty = true;     // Packed: no member or element yet
        bool is_object = true; // Packed
    };

    bool value(Json v);
    // Where a value that starts now goes, for Generic targets.
    Json* slot();
    void finish_day();
    // Records what a top-level `appointments` or `config` member holds.
    void note_member_shape(Shape shape);
    // Refuses to go deeper than the data file can sensibly be.
    bool enter();

    // True when the next value belongs to a day.
    [[nodiscard]] bool packing() const {
        return !_frames.empty() &&
               (_frames.back().kind == Kind::Packed || _frames.back().kind == Kind::Days);
    }
    // Starts a value in the day's text: the separator it needs, and a new day's text.
    void pack_value_start();
    bool pack_value_end();
    bool pack_literal(std::string_view text);
    template <typename Number> bool pack_number(Number v);
    bool pack_string(const std::string& v, bool plain = false);
    bool pack_open(bool is_object);
    bool pack_close();

    std::vector<Frame> _frames;
    std::string _key;
    std::string _day_name;
    Json _scratch;
    // The day being read, as nlohmann's compact text, and the member names seen
    // in each of its open objects (a repeated one is merged when the day ends).
    std::string _day_text;
    std::vector<std::vector<std::string>> _day_keys;
    bool _day_repeats_a_name = false;
};

// Reads the document the way this program writes it, much more cheaply than
// nlohmann's parser, handing `reader` the events that parser would: plain JSON
// with objects, arrays, strings (well-formed UTF-8, the two-character escapes),
// integers of up to 18 digits and the three literals. At anything else (a
// \u escape, a fraction or exponent, a longer number, a byte order mark, a
// syntax error, a refused event) it gives up and returns false; `reader` is
// then spent, and the document goes to nlohmann's parser, so that every
// error and every rarer form is read exactly as before.
[[nodiscard]] bool read_plain_document(std::string_view bytes, DocumentReader& reader);
