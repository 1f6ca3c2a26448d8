/*
 * Holds per-computer save counts and compares or combines them as maps in which a missing name
 * counts as 0. from_json() filters what a file gave, to_json() and text() write it back, and
 * count() is the lookup that precedes_or_equals() and meet() rest on.
 */
#include "version_vector.h"

#include <algorithm>

namespace {

// A computer's name is the short random id this program makes; anything
// longer, or too many of them, is not something a calendar wrote.
constexpr std::size_t max_name_length = 64;
// from_json() stops reading once this many names are kept; entries it passed over do not use up
// the limit.
constexpr std::size_t max_computers = 256;
// Counts stay exact in every JSON reader (doubles hold integers to 2^53).
constexpr std::uint64_t max_count = (std::uint64_t(1) << 53) - 1;

} // namespace

VersionVector VersionVector::from_json(const Json& value) {
    VersionVector v;
    if (!value.is_object()) {
        return v;
    }
    for (const auto& [name, count] : value.items()) {
        if (v._counts.size() >= max_computers) {
            break;
        }
        // The length is in bytes. A negative or fractional number fails the unsigned test, so
        // get() below does not convert one.
        if (name.empty() || name.size() > max_name_length || !count.is_number_unsigned()) {
            continue;
        }
        const auto n = count.get<std::uint64_t>();
        // A zero is dropped because count() gives 0 for a missing name anyway; stored, it would
        // make equal vectors compare and print as different.
        if (n > 0 && n <= max_count) {
            v._counts[name] = n;
        }
    }
    return v;
}

Json VersionVector::to_json() const {
    Json out = Json::object();
    for (const auto& [name, count] : _counts) {
        out[name] = count;
    }
    return out;
}

std::string VersionVector::text() const {
    return to_json().dump();
}

std::uint64_t VersionVector::count(const std::string& computer) const {
    const auto it = _counts.find(computer);
    return it == _counts.end() ? 0 : it->second;
}

// {a:2} precedes {a:2, b:1}, but not the reverse, since b is 0 on the left. For {a:2, b:1} and
// {a:1, b:2} both directions are false: the versions were made side by side.
bool VersionVector::precedes_or_equals(const VersionVector& other) const {
    return std::all_of(_counts.begin(), _counts.end(), [&other](const auto& entry) {
        return entry.second <= other.count(entry.first);
    });
}

void VersionVector::join(const VersionVector& other) {
    for (const auto& [name, count] : other._counts) {
        // A name new to this vector starts at 0, so the larger is the other's count.
        auto& mine = _counts[name];
        mine = std::max(mine, count);
    }
}

void VersionVector::advance(const std::string& computer, std::uint64_t at_least) {
    auto& mine = _counts[computer];
    // With mine at 3 and `at_least` at 5 the result is 6. The cap keeps the count within what
    // from_json() accepts.
    mine = std::min(std::max(mine, at_least) + 1, max_count);
}

VersionVector VersionVector::meet(const VersionVector& other) const {
    VersionVector out;
    for (const auto& [name, count] : _counts) {
        if (const std::uint64_t theirs = other.count(name); theirs > 0) {
            out._counts[name] = std::min(count, theirs);
        }
    }
    return out;
}
