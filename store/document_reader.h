#pragma once

#include "appointment_book.h"

#include <cstddef>
#include <string>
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
    bool null() { return value(Json(nullptr)); }
    bool boolean(bool v) { return value(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return value(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return value(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string&) { return value(Json(v)); }
    bool string(std::string& v) { return value(Json(std::move(v))); }
    bool binary(Json::binary_t& v) { return value(Json(std::move(v))); }
    bool start_object(std::size_t);
    bool key(std::string& name);
    bool end_object();
    bool start_array(std::size_t);
    bool end_array();
    bool parse_error(std::size_t position, const std::string& last_token,
                     const nlohmann::detail::exception& error);

    // Results, valid once the parse succeeded.
    Shape document = Shape::Absent;
    Shape appointments_shape = Shape::Absent;
    Shape config_shape = Shape::Absent;
    AppointmentBook book;
    Json config = Json::object();
    std::size_t error_byte = 0;
    bool too_deep = false;

private:
    enum class Kind { Root, Days, Generic };
    struct Frame {
        Kind kind;
        Json* container; // for Generic frames
        bool completes_day;
    };

    bool value(Json v);
    // Where a value that starts now goes, for Generic targets.
    Json* slot();
    void finish_day();
    // Records what a top-level `appointments` or `config` member holds.
    void note_member_shape(Shape shape);
    // Refuses to go deeper than the data file can sensibly be.
    bool enter();

    std::vector<Frame> _frames;
    std::string _key;
    std::string _day_name;
    Json _day;
    Json _scratch;
};
