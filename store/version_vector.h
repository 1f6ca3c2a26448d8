#pragma once

#include "appointment_book.h"

#include <cstdint>
#include <map>
#include <string>

// Which saves a version of the data file has seen: for each computer that
// wrote it, how many saves of that computer it descends from. Carried in the
// file's top-level `version` member, so that a calendar handed a version by a
// file-sync tool can tell whether it descends from its own last save or was
// made beside it, and then find the last version both had.
class VersionVector final {
public:
    VersionVector() = default;

    // Reads the member as a file holds it. The file is outside input: entries
    // that are not a short name with a whole, non-negative count are passed over.
    [[nodiscard]] static VersionVector from_json(const Json& value);
    [[nodiscard]] Json to_json() const;
    // One line, the same for equal vectors: names a version in the local history.
    [[nodiscard]] std::string text() const;

    [[nodiscard]] std::uint64_t count(const std::string& computer) const;
    [[nodiscard]] bool empty() const { return _counts.empty(); }

    // True when every count here is at most the other's: the other version
    // descends from this one (or is it).
    [[nodiscard]] bool precedes_or_equals(const VersionVector& other) const;
    // The counts of both, each the larger.
    void join(const VersionVector& other);
    // The counts both have, each the smaller: what both versions descend from.
    [[nodiscard]] VersionVector meet(const VersionVector& other) const;
    // One more save of `computer`, counted from at least `at_least`.
    void advance(const std::string& computer, std::uint64_t at_least = 0);

    friend bool operator==(const VersionVector&, const VersionVector&) = default;

private:
    std::map<std::string, std::uint64_t> _counts;
};
