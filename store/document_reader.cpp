#include "document_reader.h"

#include "data_file.h"

#include <charconv>

namespace {

// A text as nlohmann writes it without escaping non-ASCII: the quote, the
// backslash and the control characters escaped, everything else as it is.
// The parser only hands over valid UTF-8, whose multi-byte sequences never
// contain a byte below 0x80, so this can go byte by byte.
void append_quoted(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

} // namespace

Json* DocumentReader::slot() {
    if (_frames.empty()) {
        return &_scratch;
    }
    Frame& top = _frames.back();
    switch (top.kind) {
    case Kind::Root:
        if (_key == "appointments") {
            return &_scratch;
        }
        if (_key == "config") {
            return &config;
        }
        return &_scratch;
    case Kind::Generic:
        if (top.container->is_array()) {
            top.container->push_back(nullptr);
            return &top.container->back();
        }
        return &(*top.container)[_key];
    case Kind::Days:
    case Kind::Packed:
        break;
    }
    return &_scratch;
}

void DocumentReader::note_member_shape(Shape shape) {
    if (_key == "appointments") {
        appointments_shape = shape;
    } else if (_key == "config") {
        config_shape = shape;
    }
}

void DocumentReader::finish_day() {
    std::string text =
        _day_repeats_a_name ? json_text::dump(json_text::parse(_day_text)) : std::string(_day_text);
    book.set_packed(DayKey::from_name(_day_name), std::move(text));
}

bool DocumentReader::value(Json v) {
    if (_frames.empty()) {
        document = Shape::Other;
        return true;
    }
    if (_frames.back().kind == Kind::Root) {
        note_member_shape(Shape::Other);
    }
    *slot() = std::move(v);
    return true;
}

void DocumentReader::pack_value_start() {
    Frame& top = _frames.back();
    if (top.kind == Kind::Days) {
        _day_name = _key;
        _day_text.clear();
        _day_repeats_a_name = false;
        return;
    }
    // Inside an object the separator went before the member's name.
    if (!top.is_object && !top.empty) {
        _day_text += ',';
    }
    top.empty = false;
}

bool DocumentReader::pack_value_end() {
    if (_frames.back().kind == Kind::Days) {
        finish_day();
    }
    return true;
}

bool DocumentReader::pack_literal(std::string_view text) {
    pack_value_start();
    _day_text += text;
    return pack_value_end();
}

template <typename Number> bool DocumentReader::pack_number(Number v) {
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), v).ptr;
    return pack_literal(std::string_view(digits, std::size_t(end - digits)));
}

template bool DocumentReader::pack_number(Json::number_integer_t);
template bool DocumentReader::pack_number(Json::number_unsigned_t);

bool DocumentReader::pack_string(const std::string& v) {
    pack_value_start();
    append_quoted(_day_text, v);
    return pack_value_end();
}

bool DocumentReader::pack_open(bool is_object) {
    pack_value_start();
    const bool starts_day = _frames.back().kind == Kind::Days;
    _day_text += is_object ? '{' : '[';
    _frames.push_back({Kind::Packed, nullptr, starts_day, true, is_object});
    // One list of names per open object, kept for reuse from day to day.
    const std::size_t depth = _frames.size();
    if (_day_keys.size() < depth) {
        _day_keys.resize(depth);
    }
    _day_keys[depth - 1].clear();
    return true;
}

bool DocumentReader::pack_close() {
    const Frame frame = _frames.back();
    _frames.pop_back();
    _day_text += frame.is_object ? '}' : ']';
    if (frame.completes_day) {
        finish_day();
    }
    return true;
}

bool DocumentReader::enter() {
    too_deep = _frames.size() >= max_document_depth;
    return !too_deep;
}

bool DocumentReader::start_object(std::size_t) {
    if (!enter()) {
        return false;
    }
    if (packing()) {
        return pack_open(true);
    }
    if (_frames.empty()) {
        document = Shape::Object;
        _frames.push_back({Kind::Root, nullptr, false});
        return true;
    }
    const Kind kind = _frames.back().kind;
    if (kind == Kind::Root && _key == "appointments") {
        // A repeated member replaces the earlier one whole.
        appointments_shape = Shape::Object;
        book = AppointmentBook();
        _frames.push_back({Kind::Days, nullptr, false});
        return true;
    }
    if (kind == Kind::Root && _key == "config") {
        config_shape = Shape::Object;
    }
    Json* target = slot();
    *target = Json::object();
    _frames.push_back({Kind::Generic, target, false});
    return true;
}

bool DocumentReader::start_array(std::size_t) {
    if (!enter()) {
        return false;
    }
    if (packing()) {
        return pack_open(false);
    }
    if (_frames.empty()) {
        document = Shape::Other;
        _frames.push_back({Kind::Generic, &_scratch, false});
        _scratch = Json::array();
        return true;
    }
    if (_frames.back().kind == Kind::Root) {
        note_member_shape(Shape::Other);
    }
    Json* target = slot();
    *target = Json::array();
    _frames.push_back({Kind::Generic, target, false});
    return true;
}

bool DocumentReader::key(std::string& name) {
    Frame& top = _frames.back();
    if (top.kind == Kind::Packed) {
        if (!top.empty) {
            _day_text += ',';
        }
        top.empty = false;
        append_quoted(_day_text, name);
        _day_text += ':';
        // Entries have a handful of members: a scan is the cheapest check.
        auto& names = _day_keys[_frames.size() - 1];
        for (const std::string& seen : names) {
            _day_repeats_a_name = _day_repeats_a_name || seen == name;
        }
        names.push_back(name);
        // The value that follows must not add a separator of its own.
        return true;
    }
    _key = std::move(name);
    return true;
}

bool DocumentReader::end_object() {
    if (_frames.back().kind == Kind::Packed) {
        return pack_close();
    }
    _frames.pop_back();
    return true;
}

bool DocumentReader::end_array() {
    return end_object();
}

bool DocumentReader::parse_error(std::size_t position, const std::string&,
                                 const nlohmann::detail::exception&) {
    error_byte = position;
    return false;
}
