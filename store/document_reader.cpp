#include "document_reader.h"

#include "data_file.h"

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
    case Kind::Days:
        _day_name = _key;
        return &_day;
    case Kind::Generic:
        if (top.container->is_array()) {
            top.container->push_back(nullptr);
            return &top.container->back();
        }
        return &(*top.container)[_key];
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
    book.set_packed(DayKey::from_name(_day_name), _day);
    _day = nullptr;
}

bool DocumentReader::value(Json v) {
    if (_frames.empty()) {
        document = Shape::Other;
        return true;
    }
    const Kind kind = _frames.back().kind;
    if (kind == Kind::Root) {
        note_member_shape(Shape::Other);
    }
    *slot() = std::move(v);
    if (kind == Kind::Days) {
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
    _frames.push_back({Kind::Generic, target, kind == Kind::Days});
    return true;
}

bool DocumentReader::start_array(std::size_t) {
    if (!enter()) {
        return false;
    }
    if (_frames.empty()) {
        document = Shape::Other;
        _frames.push_back({Kind::Generic, &_scratch, false});
        _scratch = Json::array();
        return true;
    }
    const Kind kind = _frames.back().kind;
    if (kind == Kind::Root) {
        note_member_shape(Shape::Other);
    }
    Json* target = slot();
    *target = Json::array();
    _frames.push_back({Kind::Generic, target, kind == Kind::Days});
    return true;
}

bool DocumentReader::key(std::string& name) {
    _key = std::move(name);
    return true;
}

bool DocumentReader::end_object() {
    const Frame frame = _frames.back();
    _frames.pop_back();
    const bool completes_day = frame.completes_day;
    if (completes_day) {
        finish_day();
    }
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
