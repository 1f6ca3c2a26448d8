#include "json_text.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace json_text {

namespace {

// Marks a binary value as an integer's digits; any value is as good, as long
// as it is the same everywhere.
constexpr std::uint64_t raw_integer_subtype = 10;

class Builder final : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    explicit Builder(Json& result) : json_sax_dom_parser(result, true) {}

    // Hides the base's: the parser calls the builder's own through its template.
    bool number_float(Json::number_float_t value, const std::string& lexeme) {
        if (is_integer_lexeme(lexeme)) {
            Json::binary_t digits(std::vector<std::uint8_t>(lexeme.begin(), lexeme.end()),
                                  raw_integer_subtype);
            return binary(digits);
        }
        return json_sax_dom_parser::number_float(value, lexeme);
    }
};

bool holds_raw_integer(const Json& value) {
    if (value.is_binary()) {
        return is_raw_integer(value);
    }
    if (value.is_structured()) {
        for (const Json& element : value) {
            if (holds_raw_integer(element)) {
                return true;
            }
        }
    }
    return false;
}

void append(std::string& out, const Json& value) {
    if (is_raw_integer(value)) {
        const auto& digits = value.get_binary();
        out.append(digits.begin(), digits.end());
    } else if (value.is_object()) {
        out += '{';
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it != value.begin()) {
                out += ',';
            }
            out += Json(it.key()).dump(-1, ' ', false);
            out += ':';
            append(out, it.value());
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it != value.begin()) {
                out += ',';
            }
            append(out, *it);
        }
        out += ']';
    } else {
        out += value.dump(-1, ' ', false);
    }
}

// Appends `text` as a JSON string when nlohmann would write it unchanged
// between its quotes (no character to escape, valid UTF-8), with the
// punctuation `before` and `after` it where not 0; false otherwise.
bool append_plain_string(std::string& out, std::string_view text, char before = 0, char after = 0) {
    // The ASCII characters written as they are: one look-up for most bytes.
    static constexpr std::array<bool, 256> plain = [] {
        std::array<bool, 256> table{};
        for (int c = 0x20; c < 0x80; ++c) {
            table[std::size_t(c)] = c != '"' && c != '\\';
        }
        return table;
    }();
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (plain[c]) {
            ++i;
        } else if (c < 0x80) {
            return false;
        } else {
            const std::size_t length = json_text::utf8_sequence(text.substr(i));
            if (length == 0) {
                return false;
            }
            i += length;
        }
    }
    // One resize rather than a call for each character around the text.
    const std::size_t at = out.size();
    out.resize(at + text.size() + 2 + (before != 0 ? 1 : 0) + (after != 0 ? 1 : 0));
    char* p = out.data() + at;
    if (before != 0) {
        *p++ = before;
    }
    *p++ = '"';
    std::memcpy(p, text.data(), text.size());
    p += text.size();
    *p++ = '"';
    if (after != 0) {
        *p = after;
    }
    return true;
}

// The compact text of an object whose members are all strings nlohmann writes
// unchanged, booleans, nulls or integers (every entry this program writes),
// byte for byte as nlohmann writes it and several times faster; nothing for
// any other value.
std::optional<std::string> flat_object_text(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(160);
    out += '{';
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!append_plain_string(out, it.key(), it != value.begin() ? ',' : char(0), ':')) {
            return std::nullopt;
        }
        const Json& member = it.value();
        char digits[24];
        switch (member.type()) {
        case Json::value_t::string:
            if (!append_plain_string(out, member.get_ref<const std::string&>())) {
                return std::nullopt;
            }
            break;
        case Json::value_t::boolean:
            out += member.get<bool>() ? "true" : "false";
            break;
        case Json::value_t::null:
            out += "null";
            break;
        case Json::value_t::number_integer:
            out.append(
                digits,
                std::to_chars(digits, digits + sizeof digits, member.get<std::int64_t>()).ptr);
            break;
        case Json::value_t::number_unsigned:
            out.append(
                digits,
                std::to_chars(digits, digits + sizeof digits, member.get<std::uint64_t>()).ptr);
            break;
        default:
            return std::nullopt;
        }
    }
    out += '}';
    return out;
}

} // namespace

bool is_integer_lexeme(std::string_view text) {
    if (!text.empty() && text.front() == '-') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool is_raw_integer(const Json& value) {
    return value.is_binary() && value.get_binary().has_subtype() &&
           value.get_binary().subtype() == raw_integer_subtype;
}

Json parse(std::string_view text) {
    Json result;
    Builder builder(result);
    Json::sax_parse(text.begin(), text.end(), &builder);
    return result;
}

std::string dump(const Json& value) {
    if (auto flat = flat_object_text(value)) {
        return std::move(*flat);
    }
    // Almost every value holds no such integer: nlohmann's own writer, whole.
    if (!holds_raw_integer(value)) {
        return value.dump(-1, ' ', false);
    }
    std::string out;
    append(out, value);
    return out;
}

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

} // namespace json_text
