#include "json_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace json_text {

namespace {

// Marks a binary value as an integer's digits; any value is as good, as long
// as it is the same everywhere.
constexpr std::uint64_t raw_integer_subtype = 10;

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

// True for an optional minus followed by decimal digits only.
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

} // namespace

bool is_raw_integer(const Json& value) {
    return value.is_binary() && value.get_binary().has_subtype() &&
           value.get_binary().subtype() == raw_integer_subtype;
}

bool ValueBuilder::number_float(Json::number_float_t value, const std::string& lexeme) {
    if (_keep_digits && is_integer_lexeme(lexeme)) {
        Json::binary_t digits(std::vector<std::uint8_t>(lexeme.begin(), lexeme.end()),
                              raw_integer_subtype);
        return binary(digits);
    }
    return json_sax_dom_parser::number_float(value, lexeme);
}

Json parse(std::string_view text) {
    Json result;
    ValueBuilder builder(result, true);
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

// Only white space differs between the two: a line break and indentation after
// an opening bracket and after a comma, one before a closing bracket, a blank
// after a colon; empty containers stay "[]" and "{}". Strings are copied as they
// are (a raw line break or bracket never occurs inside one: it is escaped).
void append_indented(std::string& out, std::string_view compact, std::size_t base) {
    // Runs of plain characters (numbers, literals, the inside of strings) are
    // copied whole, and everything goes straight into place in `out`, grown
    // ahead: appending piece by piece was most of a save's time.
    static constexpr auto structural = [] {
        std::array<bool, 256> table{};
        for (const unsigned char c : std::string_view("\"{}[],:")) {
            table[c] = true;
        }
        return table;
    }();
    const char* const text = compact.data();
    const std::size_t size = compact.size();
    std::size_t at = out.size();
    out.resize(at + size + 64);
    char* to = out.data();
    // Room for `n` more bytes; the ones beyond `at` are cut off at the end.
    const auto room = [&out, &to, &at](std::size_t n) {
        if (at + n > out.size()) {
            out.resize(std::max(out.size() * 2, at + n));
            to = out.data();
        }
    };
    const auto copy = [&to, &at](const char* from, std::size_t n) {
        std::memcpy(to + at, from, n);
        at += n;
    };
    std::size_t depth = base;
    // A line break and the indentation of the line.
    const auto line = [&] {
        room(depth + 2);
        to[at++] = '\n';
        std::memset(to + at, ' ', depth);
        at += depth;
    };
    std::size_t i = 0;
    while (i < size) {
        std::size_t run = i;
        while (run < size && !structural[static_cast<unsigned char>(text[run])]) {
            ++run;
        }
        room(run - i + 2);
        copy(text + i, run - i);
        if (run == size) {
            break;
        }
        i = run;
        switch (text[i]) {
        case '"': {
            // The string up to its closing quote; an escaped character (a
            // quote among them) is taken with its backslash.
            std::size_t end = i + 1;
            while (end < size && text[end] != '"') {
                end += text[end] == '\\' ? 2 : 1;
            }
            end = std::min(end + 1, size);
            room(end - i);
            copy(text + i, end - i);
            i = end;
            continue;
        }
        case '{':
        case '[':
            to[at++] = text[i];
            if (i + 1 < size && (text[i + 1] == '}' || text[i + 1] == ']')) {
                to[at++] = text[++i];
            } else {
                depth += 4;
                line();
            }
            break;
        case '}':
        case ']':
            depth -= 4;
            line();
            room(1);
            to[at++] = text[i];
            break;
        case ',':
            to[at++] = ',';
            line();
            break;
        default: // ':'
            to[at++] = ':';
            to[at++] = ' ';
        }
        ++i;
    }
    out.resize(at);
}

} // namespace json_text
