#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// Compact JSON text of the book's values that keeps integers as written.
//
// nlohmann turns an integer beyond 64 bits into a double, which would write
// "-123123123123123123123123123123" back as "-1.2312312312312312e+29". Members
// this program does not use must come back as they were read, so such an
// integer is kept as its digits (in a binary value, which JSON text can never
// produce otherwise) and written out again as they were.
namespace json_text {

using Json = nlohmann::ordered_json;

// True for an optional minus followed by decimal digits only.
[[nodiscard]] bool is_integer_lexeme(std::string_view text);
// True for a value that holds an integer's digits as read.
[[nodiscard]] bool is_raw_integer(const Json& value);

// As `Json::parse`, throwing its exceptions, but keeping integers beyond 64
// bits as written.
[[nodiscard]] Json parse(std::string_view text);
// As `value.dump(-1, ' ', false)`, writing kept integers as they were read.
[[nodiscard]] std::string dump(const Json& value);

// The length of the well-formed UTF-8 sequence of two bytes or more at the
// start of `text` (RFC 3629: no overlong form, no surrogate, nothing past
// U+10FFFF, as nlohmann checks it), or 0.
[[nodiscard]] std::size_t utf8_sequence(std::string_view text);

} // namespace json_text
