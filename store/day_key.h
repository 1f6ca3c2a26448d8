#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One day of the appointment book. A name read from the data file is split at
// every "-"; a well-formed day has three parts (year, month, day), but names of
// other lengths are kept so that they survive every save. A name that is not
// made of decimal numbers at all is kept verbatim and never matches a real day.
class DayKey final {
public:
    DayKey() = default;
    DayKey(int year, int month, int day);
    explicit DayKey(std::chrono::year_month_day date);

    // Reads a member name of the data file ("2025-03-05" and "2025-3-5" give the same day).
    static DayKey from_name(std::string_view name);

    // The member name the data file gets: decimal parts without leading zeros, joined by "-".
    [[nodiscard]] std::string name() const;
    // As a person reads it: "5/3/2026", the parts from the day back to the
    // year; a name kept verbatim as it is.
    [[nodiscard]] std::string display_name() const;

    [[nodiscard]] const std::vector<long long>& parts() const { return _parts; }
    [[nodiscard]] bool is_verbatim() const { return _verbatim.has_value(); }

    friend bool operator==(const DayKey&, const DayKey&) = default;

private:
    std::vector<long long> _parts;
    std::optional<std::string> _verbatim;
};

struct DayKeyHash {
    std::size_t operator()(const DayKey& key) const noexcept;
};
