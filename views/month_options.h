#pragma once

// What the month shows besides the days, in ~/.config/tarvelin/calendar.conf:
// the person's own choice, never in the data file, which other computers share.
struct MonthOptions {
    bool holidays = true;      // Brazil's national holidays marked
    bool week_numbers = false; // ISO week numbers in a column of their own

    friend bool operator==(const MonthOptions&, const MonthOptions&) = default;
};

[[nodiscard]] MonthOptions read_month_options();
void write_month_options(const MonthOptions& options);
