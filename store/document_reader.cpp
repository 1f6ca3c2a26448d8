#include "document_reader.h"

#include "data_file.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace {

// A text as nlohmann writes it without escaping non-ASCII: the quote, the
// backslash and the control characters escaped, everything else as it is.
// The parser only hands over valid UTF-8, whose multi-byte sequences never
// contain a byte below 0x80, so this can go byte by byte.
void append_quoted(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // Runs of bytes that need no escape go in whole.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
            continue;
        }
        out.append(text.data() + run, i - run);
        run = i + 1;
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
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    out.append(text.data() + run, text.size() - run);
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
        if (_key == "version") {
            return &version;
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

namespace {

// What append_quoted writes for a text that needs no escape.
void append_plain_quoted(std::string& out, std::string_view text) {
    out += '"';
    out += text;
    out += '"';
}

} // namespace

bool DocumentReader::pack_string(const std::string& v, bool plain) {
    pack_value_start();
    if (plain) {
        append_plain_quoted(_day_text, v);
    } else {
        append_quoted(_day_text, v);
    }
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

bool DocumentReader::packed_day(std::string_view text) {
    _day_name = _key;
    book.set_packed(DayKey::from_name(_day_name), std::string(text));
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

bool DocumentReader::key(std::string& name, bool plain) {
    Frame& top = _frames.back();
    if (top.kind == Kind::Packed) {
        if (!top.empty) {
            _day_text += ',';
        }
        top.empty = false;
        if (plain) {
            append_plain_quoted(_day_text, name);
        } else {
            append_quoted(_day_text, name);
        }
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

namespace {

// Eight bytes of text as one word, for the scans below.
std::uint64_t word_at(const char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;
constexpr std::uint64_t blanks = ones * ' ';

// Whether a byte of the word is a quote, a backslash, a control character or
// not ASCII (the bit tricks of "Bit Twiddling Hacks": a byte below n).
constexpr bool needs_look(std::uint64_t word) {
    const auto has_below = [](std::uint64_t w, std::uint64_t n) {
        return (w - ones * n) & ~w & highs;
    };
    const auto has_zero = [](std::uint64_t w) {
        return (w - ones) & ~w & highs;
    };
    return (has_below(word, 0x20) | has_zero(word ^ (ones * '"')) | has_zero(word ^ (ones * '\\')) |
            (word & highs)) != 0;
}

constexpr std::uint64_t word_of(const char (&text)[9]) {
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) {
        word = (word << 8) | static_cast<unsigned char>(text[i]);
    }
    return word;
}

static_assert(!needs_look(word_of("abcdefgh")) && !needs_look(word_of("~ !#[]{}")));
static_assert(needs_look(word_of("abc\"efgh")) && needs_look(word_of("abc\\efgh")));
static_assert(needs_look(word_of("abc\x1f"
                                 "efgh")) &&
              needs_look(word_of("abcdefg\xc3")));

class PlainParser final {
public:
    PlainParser(std::string_view bytes, DocumentReader& reader)
        : _p(bytes.data()), _end(bytes.data() + bytes.size()), _reader(reader) {}

    bool document() {
        // The data file is an object; anything else is left to nlohmann.
        if (!skip_space() || *_p != '{' || !object()) {
            return false;
        }
        return !skip_space();
    }

private:
    // Past spaces; false at the end of the text.
    bool skip_space() {
        // Most of a written file is indentation: runs of blanks are taken
        // eight at a time.
        while (_p < _end) {
            const char c = *_p;
            if (c == ' ') {
                while (_end - _p >= 8 && word_at(_p) == blanks) {
                    _p += 8;
                }
                while (_p < _end && *_p == ' ') {
                    ++_p;
                }
            } else if (c == '\n' || c == '\r' || c == '\t') {
                ++_p;
            } else {
                break;
            }
        }
        return _p < _end;
    }

    bool value() {
        switch (*_p) {
        case '{':
            return object();
        case '[':
            return array();
        case '"':
            if (!string(_text)) {
                return false;
            }
            return _escaped ? _reader.string(_text) : _reader.plain_string(_text);
        case 't':
            return literal("true") && _reader.boolean(true);
        case 'f':
            return literal("false") && _reader.boolean(false);
        case 'n':
            return literal("null") && _reader.null();
        default:
            return number();
        }
    }

    bool literal(std::string_view word) {
        if (std::size_t(_end - _p) < word.size() || std::string_view(_p, word.size()) != word) {
            return false;
        }
        _p += word.size();
        return true;
    }

    // The end of the integer's digits at `digits`, or nullptr where it is left
    // to nlohmann: no digit, a fraction, an exponent, or too long for any
    // 64-bit integer.
    [[nodiscard]] const char* integer_end(const char* digits) const {
        const char* q = digits;
        if (q < _end && *q == '0') {
            ++q;
        } else {
            while (q < _end && *q >= '0' && *q <= '9') {
                ++q;
            }
        }
        if (q == digits || q - digits > 18 || (q < _end && (*q == '.' || *q == 'e' || *q == 'E'))) {
            return nullptr;
        }
        return q;
    }

    bool number() {
        const bool negative = *_p == '-';
        const char* digits = negative ? _p + 1 : _p;
        const char* q = integer_end(digits);
        if (q == nullptr) {
            return false;
        }
        std::uint64_t magnitude = 0;
        for (const char* d = digits; d < q; ++d) {
            magnitude = magnitude * 10 + std::uint64_t(*d - '0');
        }
        _p = q;
        return negative ? _reader.number_integer(-static_cast<std::int64_t>(magnitude))
                        : _reader.number_unsigned(magnitude);
    }

    // The length of the well-formed UTF-8 sequence of two bytes or more at
    // `p`, or 0.
    std::size_t sequence(const char* p) const {
        return json_text::utf8_sequence(std::string_view(p, std::size_t(_end - p)));
    }

    // Past plain text (printable ASCII and well-formed UTF-8) up to the quote
    // or backslash under `_p`; false at a control character, bad UTF-8 or the
    // end of the text. Runs without either are taken eight bytes at a time.
    bool skip_plain_text() {
        while (true) {
            while (_end - _p >= 8 && !needs_look(word_at(_p))) {
                _p += 8;
            }
            while (_p < _end && static_cast<unsigned char>(*_p) >= 0x20 &&
                   static_cast<unsigned char>(*_p) < 0x80 && *_p != '"' && *_p != '\\') {
                ++_p;
            }
            if (_p == _end) {
                return false;
            }
            const auto byte = static_cast<unsigned char>(*_p);
            if (byte == '"' || byte == '\\') {
                return true;
            }
            const std::size_t length = byte >= 0x80 ? sequence(_p) : 0;
            if (length == 0) {
                return false;
            }
            _p += length;
        }
    }

    // The string at the quote under `_p`, decoded into `out`; `_escaped` says
    // whether it held an escape (without one, it needs none when written).
    bool string(std::string& out) {
        out.clear();
        _escaped = false;
        const char* start = ++_p;
        while (skip_plain_text()) {
            if (*_p == '"') {
                out.append(start, _p);
                ++_p;
                return true;
            }
            if (_end - _p < 2) {
                return false;
            }
            out.append(start, _p);
            _escaped = true;
            switch (_p[1]) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            default:
                return false; // \u, or no escape at all
            }
            _p += 2;
            start = _p;
        }
        return false;
    }

    // A member's value. A day's list is copied straight into its packed text
    // when it holds nothing that packing it event by event would write
    // differently; anything else (or any doubt) takes the general way.
    bool member_value() {
        if (_reader.at_days() && (*_p == '[' || *_p == '{')) {
            const char* const start = _p;
            _compact.clear();
            if (compact_value(1)) {
                return _reader.packed_day(_compact);
            }
            _p = start;
        }
        return value();
    }

    // The value under `_p` appended to `_compact` without white space; false
    // for what the general way must see: an escape that is written back
    // otherwise ("\/", "\u"), "-0", a repeated name, nesting near the limit,
    // and everything the parser refuses.
    bool compact_value(std::size_t depth) {
        switch (*_p) {
        case '{':
        case '[':
            return compact_container(depth);
        case '"': {
            const char* const start = _p;
            if (!raw_string()) {
                return false;
            }
            _compact.append(start, _p);
            return true;
        }
        case 't':
            return compact_literal("true");
        case 'f':
            return compact_literal("false");
        case 'n':
            return compact_literal("null");
        default:
            return compact_number();
        }
    }

    bool compact_literal(std::string_view word) {
        if (!literal(word)) {
            return false;
        }
        _compact += word;
        return true;
    }

    bool compact_number() {
        const char* const start = _p;
        const char* digits = *_p == '-' ? _p + 1 : _p;
        const char* q = integer_end(digits);
        // As number() takes them, but "-0" (written back as "0") is left out.
        if (q == nullptr || (digits != start && q - digits == 1 && *digits == '0')) {
            return false;
        }
        _compact.append(start, q);
        _p = q;
        return true;
    }

    // Past the string under `_p`, checked as string() checks it; only the
    // escapes that are written back the same are allowed.
    bool raw_string() {
        ++_p;
        while (skip_plain_text()) {
            if (*_p == '"') {
                ++_p;
                return true;
            }
            if (_end - _p < 2) {
                return false;
            }
            switch (_p[1]) {
            case '"':
            case '\\':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                _p += 2;
                break;
            default:
                return false;
            }
        }
        return false;
    }

    bool compact_container(std::size_t depth) {
        // The general way counts the document, the list of days and each
        // level; it decides near its limit.
        if (depth + 4 >= max_document_depth) {
            return false;
        }
        const bool is_object = *_p == '{';
        const char close = is_object ? '}' : ']';
        _compact += *_p;
        ++_p;
        if (!skip_space()) {
            return false;
        }
        if (*_p == close) {
            _compact += close;
            ++_p;
            return true;
        }
        // The names of this object as written: with the escapes above, two
        // names are the same text exactly when they are written the same. An
        // entry has five; an object with many more goes the general way.
        std::array<std::string_view, 16> names;
        std::size_t named = 0;
        while (true) {
            if (is_object) {
                const char* const name = _p;
                if (*_p != '"' || !raw_string() || named == names.size()) {
                    return false;
                }
                const std::string_view written(name, std::size_t(_p - name));
                for (std::size_t i = 0; i < named; ++i) {
                    if (names[i] == written) {
                        return false;
                    }
                }
                names[named++] = written;
                _compact += written;
                if (!skip_space() || *_p != ':') {
                    return false;
                }
                _compact += ':';
                ++_p;
                if (!skip_space()) {
                    return false;
                }
            }
            if (!compact_value(depth + 1) || !skip_space()) {
                return false;
            }
            if (*_p == close) {
                _compact += close;
                ++_p;
                return true;
            }
            if (*_p != ',') {
                return false;
            }
            _compact += ',';
            ++_p;
            if (!skip_space()) {
                return false;
            }
        }
    }

    bool object() {
        ++_p;
        if (!_reader.start_object(std::size_t(-1)) || !skip_space()) {
            return false;
        }
        if (*_p == '}') {
            ++_p;
            return _reader.end_object();
        }
        while (true) {
            if (*_p != '"' || !string(_key) || !_reader.key(_key, !_escaped) || !skip_space() ||
                *_p != ':') {
                return false;
            }
            ++_p;
            if (!skip_space() || !member_value() || !skip_space()) {
                return false;
            }
            if (*_p == '}') {
                ++_p;
                return _reader.end_object();
            }
            if (*_p != ',') {
                return false;
            }
            ++_p;
            if (!skip_space()) {
                return false;
            }
        }
    }

    bool array() {
        ++_p;
        if (!_reader.start_array(std::size_t(-1)) || !skip_space()) {
            return false;
        }
        if (*_p == ']') {
            ++_p;
            return _reader.end_array();
        }
        while (true) {
            if (!value() || !skip_space()) {
                return false;
            }
            if (*_p == ']') {
                ++_p;
                return _reader.end_array();
            }
            if (*_p != ',') {
                return false;
            }
            ++_p;
            if (!skip_space()) {
                return false;
            }
        }
    }

    const char* _p;
    const char* _end;
    DocumentReader& _reader;
    std::string _key;
    std::string _text;
    std::string _compact;
    bool _escaped = false;
};

} // namespace

bool read_plain_document(std::string_view bytes, DocumentReader& reader) {
    return PlainParser(bytes, reader).document();
}
