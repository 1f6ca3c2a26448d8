/*
 * Turns member names into day keys and back, and hashes them for lookup. A key read from a name
 * holds either its numbers or the verbatim text, not both, and writing, hashing and display each
 * branch on which one is set. Writing a numeric key normalises it, so "2025-03-05" comes back as
 * "2025-3-5".
 */
#include "day_key.h"

#include <charconv>
#include <functional>

namespace {

// Digits only, no sign; leading zeros are fine. Parts longer than 18
// significant digits would overflow and are treated as not numeric.
std::optional<long long> parse_part(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    // A part of zeros alone would be left empty by the stripping below, so "00" returns 0 here.
    const auto first = text.find_first_not_of('0');
    if (first == std::string_view::npos) {
        return 0;
    }
    text.remove_prefix(first);
    if (text.size() > 18) {
        return std::nullopt;
    }
    long long value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace

DayKey::DayKey(int year, int month, int day) : _parts{year, month, day} {}

DayKey::DayKey(std::chrono::year_month_day date)
    : DayKey(int(date.year()), int(unsigned(date.month())), int(unsigned(date.day()))) {}

DayKey DayKey::from_name(std::string_view name) {
    DayKey key;
    std::size_t start = 0;
    while (true) {
        const auto dash = name.find('-', start);
        // At the last part `dash` is npos and substr clamps the huge length to the end. A trailing
        // "-" yields an empty part, which makes the whole name verbatim.
        const auto part = parse_part(name.substr(start, dash - start));
        if (!part) {
            // Numbers already read are dropped: "2025-3-x" must not keep 2025 and 3.
            key._parts.clear();
            key._verbatim = std::string(name);
            return key;
        }
        key._parts.push_back(*part);
        if (dash == std::string_view::npos) {
            return key;
        }
        start = dash + 1;
    }
}

std::string DayKey::name() const {
    if (_verbatim) {
        return *_verbatim;
    }
    std::string text;
    for (std::size_t i = 0; i < _parts.size(); ++i) {
        if (i > 0) {
            text += '-';
        }
        text += std::to_string(_parts[i]);
    }
    return text;
}

std::size_t DayKeyHash::operator()(const DayKey& key) const noexcept {
    if (key.is_verbatim()) {
        return std::hash<std::string>{}(key.name());
    }
    // Mixing is order-dependent, so swapped day and month normally hash apart.
    std::size_t seed = key.parts().size();
    for (long long part : key.parts()) {
        seed ^= std::hash<long long>{}(part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
}

std::string DayKey::display_name() const {
    if (_verbatim || _parts.empty()) {
        return name();
    }
    std::string text;
    for (auto it = _parts.rbegin(); it != _parts.rend(); ++it) {
        if (!text.empty()) {
            text += '/';
        }
        text += std::to_string(*it);
    }
    return text;
}
