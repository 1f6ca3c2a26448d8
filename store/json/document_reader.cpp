#include "document_reader.h"

#include "json_text.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace {

// ---- the plain reader ---------------------------------------------------------------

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

// The length of the well-formed UTF-8 sequence of two bytes or more at the
// start of `text` (RFC 3629: no overlong form, no surrogate, nothing past
// U+10FFFF, as nlohmann checks it), or 0.
std::size_t utf8_sequence(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const auto byte = [&](std::size_t i) {
        return static_cast<unsigned char>(text[i]);
    };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// One grammar: every value is checked and copied without white space into
// `_compact`, which is then the value's text as nlohmann writes it. Only the
// top level is taken apart: the days go into the book as they are, and the
// small `config` and `version` are parsed from their copies.
class PlainReader final {
public:
    PlainReader(std::string_view bytes, DocumentContent& content)
        : _p(bytes.data()), _end(bytes.data() + bytes.size()), _content(content) {}

    bool document() {
        if (!skip_space() || *_p != '{') {
            return false;
        }
        _content.document = DocumentContent::Shape::Object;
        return members(1, [this](std::string_view name) { return top_member(name); }) &&
               !skip_space();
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

    // The members of the object under `_p`, at nesting level `depth`, each
    // handed to `member` with its name once past the colon; the names of
    // the top level and of the days need no escape.
    template <typename Member> bool members(std::size_t depth, Member&& member) {
        if (depth + 2 >= max_document_depth) {
            return false;
        }
        ++_p;
        if (!skip_space()) {
            return false;
        }
        if (*_p == '}') {
            ++_p;
            return true;
        }
        while (true) {
            const char* const name = _p + 1;
            if (*_p != '"' || !raw_string()) {
                return false;
            }
            const std::string_view written(name, std::size_t(_p - 1 - name));
            if (written.find('\\') != std::string_view::npos || !skip_space() || *_p != ':') {
                return false;
            }
            ++_p;
            if (!skip_space() || !member(written) || !skip_space()) {
                return false;
            }
            if (*_p == '}') {
                ++_p;
                return true;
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

    bool top_member(std::string_view name) {
        if (name == "appointments") {
            if (*_p != '{') {
                return false;
            }
            _content.appointments_shape = DocumentContent::Shape::Object;
            _content.book = AppointmentBook();
            return members(2, [this](std::string_view day) {
                _compact.clear();
                if (!compact_value(3)) {
                    return false;
                }
                _content.book.set_packed(DayKey::from_name(day), _compact);
                return true;
            });
        }
        _compact.clear();
        if (!compact_value(2)) {
            return false;
        }
        if (name == "config") {
            if (_compact.front() != '{') {
                return false;
            }
            _content.config_shape = DocumentContent::Shape::Object;
            _content.config = Json::parse(_compact, nullptr, false);
            return !_content.config.is_discarded();
        }
        if (name == "version") {
            _content.version = Json::parse(_compact, nullptr, false);
            return !_content.version.is_discarded();
        }
        if (name == "series") {
            // Its models are entries: digits beyond 64 bits stay as written.
            _content.series = json_text::parse(_compact);
        }
        return true;
    }

    // The value under `_p`, at nesting level `depth` when it is an array or
    // an object, appended to `_compact`.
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
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }

    bool literal(std::string_view word) {
        if (std::size_t(_end - _p) < word.size() || std::string_view(_p, word.size()) != word) {
            return false;
        }
        _p += word.size();
        _compact += word;
        return true;
    }

    // An integer of up to 18 digits (any 64-bit integer parses the same) and
    // not "-0" (written back as "0"); no fraction, no exponent.
    bool number() {
        const char* const start = _p;
        const char* digits = *_p == '-' ? _p + 1 : _p;
        const char* q = digits;
        if (q < _end && *q == '0') {
            ++q;
        } else {
            while (q < _end && *q >= '0' && *q <= '9') {
                ++q;
            }
        }
        if (q == digits || q - digits > 18 || (q < _end && (*q == '.' || *q == 'e' || *q == 'E')) ||
            (digits != start && q - digits == 1 && *digits == '0')) {
            return false;
        }
        _compact.append(start, q);
        _p = q;
        return true;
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
            const std::size_t length =
                byte >= 0x80 ? utf8_sequence(std::string_view(_p, std::size_t(_end - _p))) : 0;
            if (length == 0) {
                return false;
            }
            _p += length;
        }
    }

    // Past the string under `_p`, with only the escapes nlohmann writes back
    // the same (not "\/", not "\u").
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

    // Flattened: with the names of the top level and of the days read by the
    // same scanner, the compiler no longer inlined it here, which cost a
    // fifth of a load.
    [[gnu::flatten]] bool compact_container(std::size_t depth) {
        // nlohmann's reading decides near the limit.
        if (depth + 2 >= max_document_depth) {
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
        // entry has eight at most; an object with many more is left to
        // nlohmann.
        std::array<std::string_view, 32> names;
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

    const char* _p;
    const char* _end;
    DocumentContent& _content;
    std::string _compact;
};

// ---- nlohmann's reading ---------------------------------------------------------------

// nlohmann's parser events: the top level and the list of days are followed
// here, and each value below them is built on its own by a ValueBuilder.
class AnyReader final {
public:
    explicit AnyReader(DocumentContent& content) : _content(content) {}

    bool null() {
        return scalar([](json_text::ValueBuilder& b) { return b.null(); });
    }
    bool boolean(bool v) {
        return scalar([v](json_text::ValueBuilder& b) { return b.boolean(v); });
    }
    bool number_integer(Json::number_integer_t v) {
        return scalar([v](json_text::ValueBuilder& b) { return b.number_integer(v); });
    }
    bool number_unsigned(Json::number_unsigned_t v) {
        return scalar([v](json_text::ValueBuilder& b) { return b.number_unsigned(v); });
    }
    bool number_float(Json::number_float_t v, const std::string& lexeme) {
        return scalar([&](json_text::ValueBuilder& b) { return b.number_float(v, lexeme); });
    }
    bool string(std::string& v) {
        return scalar([&v](json_text::ValueBuilder& b) { return b.string(v); });
    }
    bool binary(Json::binary_t& v) {
        return scalar([&v](json_text::ValueBuilder& b) { return b.binary(v); });
    }
    bool start_object(std::size_t size) { return open(true, size); }
    bool start_array(std::size_t size) { return open(false, size); }
    bool end_object() { return close(true); }
    bool end_array() { return close(false); }
    bool key(std::string& name) {
        if (_value) {
            return _value->builder.key(name);
        }
        (_depth == 1 ? _member : _day) = std::move(name);
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
        _content.error_byte = position;
        return false;
    }

private:
    enum class Target { Day, Config, Version, Series, Dropped };

    // One value being built, and where it goes once whole.
    struct Value {
        Value(Target to, bool keep_digits) : target(to), builder(json, keep_digits) {}
        Target target;
        Json json;
        json_text::ValueBuilder builder;
        std::size_t depth = 0;
    };

    template <typename Event> bool scalar(Event&& event) {
        if (!_value) {
            begin_value(false);
        }
        if (!event(_value->builder)) {
            return false;
        }
        if (_value->depth == 0) {
            end_value();
        }
        return true;
    }

    bool open(bool is_object, std::size_t size) {
        const std::size_t depth = _depth + (_value ? _value->depth : 0);
        if (depth >= max_document_depth) {
            _content.too_deep = true;
            return false;
        }
        if (!_value && is_object && _depth == 0) {
            _content.document = DocumentContent::Shape::Object;
            _depth = 1;
            return true;
        }
        if (!_value && is_object && _depth == 1 && _member == "appointments") {
            _content.appointments_shape = DocumentContent::Shape::Object;
            _content.book = AppointmentBook();
            _depth = 2;
            return true;
        }
        if (!_value) {
            begin_value(is_object);
        }
        ++_value->depth;
        return is_object ? _value->builder.start_object(size) : _value->builder.start_array(size);
    }

    bool close(bool is_object) {
        if (!_value) {
            --_depth;
            return true;
        }
        if (!(is_object ? _value->builder.end_object() : _value->builder.end_array())) {
            return false;
        }
        if (--_value->depth == 0) {
            end_value();
        }
        return true;
    }

    // A value starts outside any other: what it is for, from where it is.
    void begin_value(bool is_object) {
        using Shape = DocumentContent::Shape;
        Target target = Target::Dropped;
        if (_depth == 0) {
            _content.document = Shape::Other;
        } else if (_depth == 2) {
            target = Target::Day;
        } else if (_member == "appointments") {
            _content.appointments_shape = Shape::Other;
        } else if (_member == "config") {
            _content.config_shape = is_object ? Shape::Object : Shape::Other;
            target = Target::Config;
        } else if (_member == "version") {
            target = Target::Version;
        } else if (_member == "series") {
            target = Target::Series;
        }
        // A day's integer beyond 64 bits is kept as written, and so is one in
        // a series' model entry; elsewhere only the window position and the
        // version are read, and neither holds one.
        _value.emplace(target, target == Target::Day || target == Target::Series);
    }

    void end_value() {
        switch (_value->target) {
        case Target::Day:
            _content.book.set_packed(DayKey::from_name(_day), json_text::dump(_value->json));
            break;
        case Target::Config:
            _content.config = std::move(_value->json);
            break;
        case Target::Version:
            _content.version = std::move(_value->json);
            break;
        case Target::Series:
            _content.series = std::move(_value->json);
            break;
        case Target::Dropped:
            break;
        }
        _value.reset();
    }

    DocumentContent& _content;
    // Levels open above any value being built: 1 in the document, 2 in its
    // list of days.
    std::size_t _depth = 0;
    std::string _member;
    std::string _day;
    std::optional<Value> _value;
};

} // namespace

bool read_plain_document(std::string_view bytes, DocumentContent& content) {
    return PlainReader(bytes, content).document();
}

bool read_any_document(std::string_view bytes, DocumentContent& content) {
    AnyReader reader(content);
    return Json::sax_parse(bytes.begin(), bytes.end(), &reader);
}
