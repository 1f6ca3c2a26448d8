#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

// JSON values as the data file holds them, and the one writer of their text.
//
// nlohmann turns an integer beyond 64 bits into a double, which would write
// "-123123123123123123123123123123" back as "-1.2312312312312312e+29". Members
// this program does not use must come back as they were read, so such an
// integer is kept as its digits (in a binary value, which JSON text can never
// produce otherwise) and written out again as they were.
namespace json_text {

using Json = nlohmann::ordered_json;

// True for a value that holds an integer's digits as read.
[[nodiscard]] bool is_raw_integer(const Json& value);

// Builds one value from nlohmann's parser events, as its DOM parser does; with
// `keep_digits`, an integer beyond 64 bits is kept as written.
class ValueBuilder final : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    ValueBuilder(Json& result, bool keep_digits)
        : json_sax_dom_parser(result, true), _keep_digits(keep_digits) {}

    // Hides the base's: the parser calls the builder's own through its template.
    bool number_float(Json::number_float_t value, const std::string& lexeme);

private:
    bool _keep_digits;
};

// As `Json::parse`, throwing its exceptions, but keeping integers beyond 64
// bits as written.
[[nodiscard]] Json parse(std::string_view text);

// As `value.dump(-1, ' ', false)`, writing kept integers as they were read:
// the compact text of a packed day.
[[nodiscard]] std::string dump(const Json& value);

// Appends a value's compact text (as `dump` writes it) as `dump(4)` would
// write the value, every line after the first indented by `base` more spaces.
void append_indented(std::string& out, std::string_view compact, std::size_t base);

} // namespace json_text
