#pragma once

#include <QString>

#include <chrono>
#include <vector>

// Brazil's national holidays of a year, computed: the fixed dates and those
// that follow Easter. Carnaval (Monday and Tuesday) and Corpus Christi are
// "pontos facultativos" rather than holidays by federal law, but a day off
// for most people, and marked with them.
struct Holiday {
    std::chrono::year_month_day date;
    QString name;
};

// Easter Sunday of a Gregorian year (the anonymous Gregorian algorithm).
[[nodiscard]] std::chrono::year_month_day easter_sunday(int year);

// In the order of the year.
[[nodiscard]] std::vector<Holiday> brazilian_holidays(int year);

// The names of the holidays of a month, by day (index 0 for the 1st); empty
// where a day has none.
[[nodiscard]] std::vector<QString> holiday_names_of_month(int year, int month);
