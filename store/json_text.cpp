#include "json_text.h"

#include <cstdint>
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
    // Almost every value holds no such integer: nlohmann's own writer, whole.
    if (!holds_raw_integer(value)) {
        return value.dump(-1, ' ', false);
    }
    std::string out;
    append(out, value);
    return out;
}

} // namespace json_text
