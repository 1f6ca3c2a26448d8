#include "appointment_book.h"

#include <algorithm>

AppointmentBook::AppointmentBook(const AppointmentBook& other) {
    *this = other;
}

AppointmentBook& AppointmentBook::operator=(const AppointmentBook& other) {
    if (this == &other) {
        return *this;
    }
    _days.clear();
    _index.clear();
    for (const Day& day : other._days) {
        add_day(day.key, day.entries);
    }
    return *this;
}

Json* AppointmentBook::find(const DayKey& key) {
    const auto it = _index.find(key);
    return it == _index.end() ? nullptr : &it->second->entries;
}

const Json* AppointmentBook::find(const DayKey& key) const {
    const auto it = _index.find(key);
    return it == _index.end() ? nullptr : &it->second->entries;
}

std::uint64_t AppointmentBook::serial(const DayKey& key) const {
    const auto it = _index.find(key);
    return it == _index.end() ? 0 : it->second->serial;
}

bool AppointmentBook::has_appt(const DayKey& key) const {
    const Json* entries = find(key);
    return entries != nullptr && entries->is_array() && !entries->empty();
}

void AppointmentBook::set(const DayKey& key, Json entries) {
    if (Json* existing = find(key)) {
        *existing = std::move(entries);
        return;
    }
    add_day(key, std::move(entries));
}

Appointment* AppointmentBook::append(const DayKey& key, Appointment entry) {
    Json* entries = find(key);
    if (entries == nullptr) {
        entries = &add_day(key, Json::array()).entries;
    } else if (!entries->is_array()) {
        return nullptr;
    }
    entries->push_back(std::move(entry));
    return &entries->back();
}

bool AppointmentBook::remove_entry(const DayKey& key, std::size_t index) {
    Json* entries = find(key);
    if (entries == nullptr || !entries->is_array() || index >= entries->size()) {
        return false;
    }
    entries->erase(entries->begin() + static_cast<std::ptrdiff_t>(index));
    if (entries->empty()) {
        remove(key);
    }
    return true;
}

void AppointmentBook::remove(const DayKey& key) {
    const auto it = _index.find(key);
    if (it == _index.end()) {
        return;
    }
    _days.erase(it->second);
    _index.erase(it);
}

AppointmentBook::Day& AppointmentBook::add_day(const DayKey& key, Json entries) {
    _days.push_back(Day{key, std::move(entries), _next_serial++});
    auto last = std::prev(_days.end());
    _index.emplace(key, last);
    return *last;
}

bool operator==(const AppointmentBook& a, const AppointmentBook& b) {
    return std::equal(a._days.begin(), a._days.end(), b._days.begin(), b._days.end(),
                      [](const AppointmentBook::Day& x, const AppointmentBook::Day& y) {
                          return x.key == y.key && x.entries == y.entries;
                      });
}

bool flag(const Appointment& entry, const char* name) {
    if (!entry.is_object()) {
        return false;
    }
    const auto it = entry.find(name);
    return it != entry.end() && it->is_boolean() && it->get<bool>();
}
