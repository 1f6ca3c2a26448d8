/*
 * Builds a year's list of named dates around one computed Easter Sunday, with the movable days as
 * fixed offsets from it, then filters that list into a table by day for one month. Nothing is
 * cached: each month asked for computes its whole year again.
 */
#include "holidays.h"

#include <algorithm>

namespace {

using namespace std::chrono;

year_month_day on(int year, unsigned month, unsigned day) {
    return std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day);
}

year_month_day from_easter(const year_month_day& easter, int days) {
    // The sum goes through a day count, which carries across month ends: 23 April 2000 less 48
    // days is 6 March.
    return year_month_day(sys_days(easter) + std::chrono::days(days));
}

} // namespace

year_month_day easter_sunday(int year) {
    // Meeus, Jones and Butcher, as in "Astronomical Algorithms".
    const int a = year % 19;
    const int b = year / 100;
    const int c = year % 100;
    const int d = b / 4;
    const int e = b % 4;
    const int f = (b + 8) / 25;
    const int g = (b - f + 1) / 3;
    const int h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4;
    const int k = c % 4;
    // The 32 keeps the dividend from going negative, as h is at most 29 and k at most 3.
    const int l = (32 + 2 * e + 2 * i - h - k) % 7;
    // m is 0 or 1; 1 moves the date a week earlier. For 2000, h = 29, l = 3 and m = 0, so 146
    // gives month 4, day 22 + 1.
    const int m = (a + 11 * h + 22 * l) / 451;
    const int month = (h + l - 7 * m + 114) / 31;
    const int day = (h + l - 7 * m + 114) % 31 + 1;
    return on(year, unsigned(month), unsigned(day));
}

std::vector<Holiday> brazilian_holidays(int year) {
    const year_month_day easter = easter_sunday(year);
    std::vector<Holiday> days{
        {on(year, 1, 1), QStringLiteral("Confraternização Universal")},
        {from_easter(easter, -48), QStringLiteral("Carnaval")},
        {from_easter(easter, -47), QStringLiteral("Carnaval")},
        {from_easter(easter, -2), QStringLiteral("Sexta-feira Santa")},
        {on(year, 4, 21), QStringLiteral("Tiradentes")},
        {on(year, 5, 1), QStringLiteral("Dia do Trabalho")},
        {from_easter(easter, 60), QStringLiteral("Corpus Christi")},
        {on(year, 9, 7), QStringLiteral("Independência do Brasil")},
        {on(year, 10, 12), QStringLiteral("Nossa Senhora Aparecida")},
        {on(year, 11, 2), QStringLiteral("Finados")},
        {on(year, 11, 15), QStringLiteral("Proclamação da República")},
        {on(year, 12, 25), QStringLiteral("Natal")},
    };
    // A national holiday by the law of December 2023.
    if (year >= 2024) {
        // Appended after Natal, so the list needs the sort below.
        days.push_back({on(year, 11, 20), QStringLiteral("Dia da Consciência Negra")});
    }
    // Sexta-feira Santa falls between 20 March and 23 April: before or after
    // Tiradentes.
    std::stable_sort(days.begin(), days.end(),
                     [](const Holiday& a, const Holiday& b) { return a.date < b.date; });
    return days;
}

std::vector<QString> holiday_names_of_month(int year, int month) {
    // Always 31 slots, so any day fits; those past a shorter month's end stay empty, as do all for
    // a month outside 1 to 12.
    std::vector<QString> names(31);
    for (const Holiday& holiday : brazilian_holidays(year)) {
        if (unsigned(holiday.date.month()) != unsigned(month)) {
            continue;
        }
        QString& name = names[unsigned(holiday.date.day()) - 1];
        // Two on one day (Tiradentes on Sexta-feira Santa, as in 2000).
        name = name.isEmpty() ? holiday.name : name + QStringLiteral(", ") + holiday.name;
    }
    return names;
}
