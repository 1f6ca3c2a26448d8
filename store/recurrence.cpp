/*
 * Turns the text of an iCalendar repeat rule into a Recurrence and back, and works out the dates
 * such a rule gives. A series record keeps the rule as text(), and parse() reads it again whenever
 * the series is used, so the two must agree on each part. days() then lists the dates inside a
 * window, which the series code uses to write, compare and remove occurrences. In a Recurrence,
 * zero in `weekdays`, `nth`, `month_day` or `month` means that the rule lacks that part. The last
 * functions translate between rules and the fixed choices of RepeatChoice, and set how far ahead
 * occurrences are written. Nothing here keeps state between calls.
 */
#include "series.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstdio>

using namespace std::chrono;

namespace {

// BYDAY's names, by the bit they take (bit 0 Sunday, as std::chrono::weekday
// counts).
constexpr std::array<std::string_view, 7> weekday_names = {"SU", "MO", "TU", "WE",
                                                           "TH", "FR", "SA"};
// Monday to Friday.
constexpr std::uint8_t working_days = 0b0111110;

// Far enough for any rule a person or a server writes; keeps the day
// arithmetic within its range.
constexpr long long largest_interval = 100000;
constexpr long long largest_count = 1000000;

// The whole text must be the number: "3x" stops short of the end and is refused, as are an empty
// text, a value too large for long long, and zero. Callers cast the result to int, so `largest`
// has to fit one.
std::optional<long long> positive_number(std::string_view text, long long largest) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > largest) {
        return std::nullopt;
    }
    return value;
}

// "YYYYMMDD", optionally followed by "THHMMSS" and "Z": the date part.
std::optional<year_month_day> rule_date(std::string_view text) {
    // Checked before any digit is read, because the lambda below indexes `text` without looking at
    // its size.
    if (text.size() != 8 && !(text.size() >= 15 && text[8] == 'T')) {
        return std::nullopt;
    }
    const auto digits = [&text](std::size_t from, std::size_t count) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return std::nullopt;
            }
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const auto y = digits(0, 4);
    const auto m = digits(4, 2);
    const auto d = digits(6, 2);
    if (!y || !m || !d) {
        return std::nullopt;
    }
    if (text.size() > 8) {
        const std::string_view time = text.substr(9);
        // The time must be six digits, with or without the Z, but only its form counts:
        // "20250131T225959Z" gives 31 January 2025, the same as "20250131".
        if (!(time.size() == 6 || (time.size() == 7 && time.back() == 'Z')) || !digits(9, 6)) {
            return std::nullopt;
        }
    }
    // The digits alone would let 30 February through; ok() refuses it.
    const year_month_day date{year(*y), month(unsigned(*m)), day(unsigned(*d))};
    return date.ok() ? std::optional(date) : std::nullopt;
}

// Lets parse() compare names and values in one case, so "freq=daily" reads like "FREQ=DAILY". The
// lambda takes an unsigned char because std::toupper is undefined for negative values.
std::string upper(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return result;
}

std::string date_text(year_month_day date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02u%02u", int(date.year()), unsigned(date.month()),
                  unsigned(date.day()));
    return text;
}

// The bit has the same place as the day's name in `weekday_names`: Sunday is 1, Monday 2, Saturday
// 64.
unsigned weekday_bit(sys_days date) {
    return 1u << weekday(date).c_encoding();
}

} // namespace

// Gives nothing for a rule with an unknown part, instead of dropping that part and repeating on
// other days than the rule says. Parts may come in any order, so the checks that compare one with
// another wait until the loop has read them all.
std::optional<Recurrence> Recurrence::parse(std::string_view rrule) {
    Recurrence rule;
    bool has_frequency = false;
    std::optional<std::string> week_start;
    std::string text = upper(rrule);
    if (text.starts_with("RRULE:")) {
        text.erase(0, 6);
    }
    // `rest`, `part`, `name` and `value` all point into `text`, which must stay unchanged while
    // the loop runs.
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t semicolon = rest.find(';');
        const std::string_view part = rest.substr(0, semicolon);
        rest =
            semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        // A doubled semicolon is harmless; a part without an equals sign is not.
        if (part.empty()) {
            continue;
        }
        const std::size_t equals = part.find('=');
        if (equals == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view name = part.substr(0, equals);
        const std::string_view value = part.substr(equals + 1);
        if (name == "FREQ") {
            if (has_frequency) {
                return std::nullopt;
            }
            has_frequency = true;
            if (value == "DAILY") {
                rule.frequency = Frequency::daily;
            } else if (value == "WEEKLY") {
                rule.frequency = Frequency::weekly;
            } else if (value == "MONTHLY") {
                rule.frequency = Frequency::monthly;
            } else if (value == "YEARLY") {
                rule.frequency = Frequency::yearly;
            } else {
                return std::nullopt;
            }
        } else if (name == "INTERVAL") {
            const auto interval = positive_number(value, largest_interval);
            if (!interval) {
                return std::nullopt;
            }
            rule.interval = int(*interval);
        } else if (name == "COUNT") {
            const auto count = positive_number(value, largest_count);
            if (!count || rule.count) {
                return std::nullopt;
            }
            rule.count = int(*count);
        } else if (name == "UNTIL") {
            const auto until = rule_date(value);
            if (!until || rule.until) {
                return std::nullopt;
            }
            rule.until = until;
        } else if (name == "BYDAY") {
            // Each accepted BYDAY sets at least one bit, so a mask that is no longer zero means a
            // second BYDAY.
            if (rule.weekdays != 0 || value.empty()) {
                return std::nullopt;
            }
            std::string_view days = value;
            int items = 0;
            while (true) {
                const std::size_t comma = days.find(',');
                std::string_view one = days.substr(0, comma);
                ++items;
                // An ordinal ("2MO", "-1FR"): the weekday's place in its month.
                if (one.size() > 2) {
                    // Everything before the last two letters. For "-1FR" the ordinal is "-1": the
                    // sign is taken off, 1 is read, `nth` becomes -1 and "FR" is left to look up.
                    // No month has more than five of one weekday, hence the limit of 5.
                    const std::string_view ordinal = one.substr(0, one.size() - 2);
                    const bool negative = ordinal.front() == '-';
                    const auto n = positive_number(
                        ordinal.substr(negative || ordinal.front() == '+' ? 1 : 0), 5);
                    if (!n) {
                        return std::nullopt;
                    }
                    rule.nth = negative ? -int(*n) : int(*n);
                    one.remove_prefix(ordinal.size());
                }
                const auto found = std::find(weekday_names.begin(), weekday_names.end(), one);
                if (found == weekday_names.end()) {
                    return std::nullopt;
                }
                // "MO,WE" sets bits 1 and 3, which makes 10. A trailing comma leaves an empty
                // name, which the search above refuses.
                rule.weekdays |= std::uint8_t(1u << (found - weekday_names.begin()));
                if (comma == std::string_view::npos) {
                    break;
                }
                days.remove_prefix(comma + 1);
            }
            // "1MO,3MO" or "1MO,FR" name several days a month: not kept.
            if (rule.nth != 0 && items != 1) {
                return std::nullopt;
            }
        } else if (name == "BYMONTHDAY") {
            // -1, the month's last day, is the only negative accepted; "-2" goes to
            // positive_number and is refused.
            const bool last = value == "-1";
            const auto day_number =
                last ? std::optional<long long>(-1) : positive_number(value, 31);
            if (!day_number || rule.month_day != 0) {
                return std::nullopt;
            }
            rule.month_day = int(*day_number);
        } else if (name == "BYMONTH") {
            const auto month_number = positive_number(value, 12);
            if (!month_number || rule.month != 0) {
                return std::nullopt;
            }
            rule.month = int(*month_number);
        } else if (name == "WKST") {
            if (std::find(weekday_names.begin(), weekday_names.end(), value) ==
                weekday_names.end()) {
                return std::nullopt;
            }
            week_start = std::string(value);
        } else {
            return std::nullopt;
        }
    }
    // An end by number and an end by date exclude each other, and text() would write both.
    if (!has_frequency || (rule.count && rule.until)) {
        return std::nullopt;
    }
    const bool by_month = rule.frequency == Frequency::monthly ||
                          (rule.frequency == Frequency::yearly && rule.month != 0);
    // With an ordinal the rule needs a month to count in and no day of the month beside it, so
    // MONTHLY with "2MO" passes and YEARLY with "2MO" needs BYMONTH. Without one, weekdays fit
    // only daily and weekly rules: MONTHLY with "MO" is refused.
    if (rule.nth != 0 ? !by_month || rule.month_day != 0
                      : rule.weekdays != 0 && rule.frequency != Frequency::daily &&
                            rule.frequency != Frequency::weekly) {
        return std::nullopt;
    }
    // A day of the month picks that day in each month (or in the rule's month
    // of each year); a month alone is a filter elsewhere than in a yearly rule.
    if ((rule.month_day != 0 && !by_month) ||
        (rule.month != 0 && rule.frequency != Frequency::yearly)) {
        return std::nullopt;
    }
    // Weeks are counted from Monday here; another week start changes the days
    // only of a weekly rule with an interval and several weekdays.
    if (week_start && *week_start != "MO" && rule.frequency == Frequency::weekly &&
        rule.interval > 1 && std::popcount(unsigned(rule.weekdays)) > 1) {
        return std::nullopt;
    }
    return rule;
}

// Writes the parts in a fixed order whatever order they were read in, leaving out the absent ones.
// Every two weeks on Monday and Wednesday gives "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE".
std::string Recurrence::text() const {
    std::string text = "FREQ=";
    switch (frequency) {
    case Frequency::daily:
        text += "DAILY";
        break;
    case Frequency::weekly:
        text += "WEEKLY";
        break;
    case Frequency::monthly:
        text += "MONTHLY";
        break;
    case Frequency::yearly:
        text += "YEARLY";
        break;
    }
    if (interval != 1) {
        text += ";INTERVAL=" + std::to_string(interval);
    }
    if (month != 0) {
        text += ";BYMONTH=" + std::to_string(month);
    }
    if (month_day != 0) {
        text += ";BYMONTHDAY=" + std::to_string(month_day);
    }
    if (weekdays != 0) {
        text += ";BYDAY=";
        if (nth != 0) {
            text += std::to_string(nth);
        }
        bool first = true;
        // Monday first, as calendars write the week.
        for (unsigned i = 1; i <= 7; ++i) {
            // The remainder turns 7 into 0, so Sunday's bit and name come last.
            if ((weekdays & (1u << (i % 7))) != 0) {
                if (!first) {
                    text += ',';
                }
                first = false;
                text += weekday_names[i % 7];
            }
        }
    }
    if (until) {
        text += ";UNTIL=" + date_text(*until);
    }
    if (count) {
        text += ";COUNT=" + std::to_string(*count);
    }
    return text;
}

// Returns the rule's dates from `from` to `through`, both included, in ascending order. `first`
// anchors the intervals and the count, but is itself returned only if the rule gives it: a Monday
// to Friday rule that starts on a Saturday begins on the Monday.
std::vector<year_month_day> Recurrence::days(year_month_day first, year_month_day from,
                                             year_month_day through) const {
    std::vector<year_month_day> result;
    // An interval of zero would divide by zero below.
    if (!first.ok() || !from.ok() || !through.ok() || interval < 1) {
        return result;
    }
    sys_days last = sys_days(through);
    if (until) {
        last = std::min(last, sys_days(*until));
    }
    const sys_days start = sys_days(first);
    const sys_days lower = std::max(sys_days(from), start);
    if (last < lower) {
        return result;
    }
    // -1 stands for no count, and since only positive values are decremented it never reaches the
    // 0 that ends the list.
    int left = count.value_or(-1);
    // Every candidate in order; stops at the first one past `last` or when
    // the count is used up.
    const auto take = [&](sys_days candidate) {
        // Weekly, monthly and yearly rules can offer a day before the first one in their first
        // period. It is passed over without using up the count.
        if (candidate < start) {
            return true;
        }
        if (candidate > last || left == 0) {
            return false;
        }
        if (left > 0) {
            --left;
        }
        // Counted above even when not returned: a daily rule with COUNT=5 from 1 January, asked
        // from the 4th, returns only the 4th and 5th.
        if (candidate >= lower) {
            result.emplace_back(candidate);
        }
        return true;
    };
    // Without a count nothing before `from` matters: the periods before it
    // are skipped.
    const bool skip = !count.has_value();
    const long long step = interval;
    // The day a monthly or yearly rule gives in the month `ym`, if any: its
    // weekday of that place, its day of the month, or the first day's.
    const auto in_month = [this](year_month ym,
                                 std::chrono::day first_day) -> std::optional<sys_days> {
        if (nth != 0) {
            // A rule with a place has a single weekday, so its lowest set bit is that day: bit 5
            // is Friday.
            const weekday wd{unsigned(std::countr_zero(unsigned(weekdays)))};
            if (nth > 0) {
                // A fifth weekday the month lacks runs into the next one. The fifth Friday of
                // February 2025 comes out as 7 March, and the month check turns it into nothing.
                const year_month_day date(ym / wd[unsigned(nth)]);
                return date.ok() && date.month() == ym.month() ? std::optional(sys_days(date))
                                                               : std::nullopt;
            }
            const sys_days last_one(ym / wd[std::chrono::last]);
            // -1 steps back no weeks and -2 one week; -5 can land in the month before, which the
            // next line catches.
            const sys_days date = last_one - std::chrono::days(7 * (-nth - 1));
            return year_month_day(date).month() == ym.month() ? std::optional(date) : std::nullopt;
        }
        if (month_day < 0) {
            return sys_days(ym / std::chrono::last);
        }
        const year_month_day date =
            ym / (month_day > 0 ? std::chrono::day(unsigned(month_day)) : first_day);
        return date.ok() ? std::optional(sys_days(date)) : std::nullopt;
    };
    switch (frequency) {
    case Frequency::daily: {
        // Rounds down to a step at or before `lower`. Every 3 days from 1 January, asked from the
        // 12th: 11 / 3 is 3, the 10th, which take() leaves out before the 13th is kept.
        long long k = skip ? std::max(0LL, (lower - start).count() / step) : 0;
        for (;; ++k) {
            const sys_days candidate = start + std::chrono::days(k * step);
            // Needed besides the test in take(), which the weekday filter can bypass: every 7 days
            // from a Monday with BYDAY=TU never matches, and the loop would not end.
            if (candidate > last) {
                break;
            }
            if (weekdays != 0 && (weekdays & weekday_bit(candidate)) == 0) {
                continue;
            }
            if (!take(candidate)) {
                break;
            }
        }
        break;
    }
    case Frequency::weekly: {
        const unsigned mask = weekdays != 0 ? weekdays : weekday_bit(start);
        // The Monday of the first day's week.
        const sys_days week0 = start - (weekday(start) - Monday);
        long long k = skip ? std::max(0LL, (lower - week0).count() / (7 * step)) : 0;
        for (bool going = true; going; ++k) {
            const sys_days monday = week0 + std::chrono::days(7 * k * step);
            if (monday > last) {
                break;
            }
            for (int i = 0; i < 7 && going; ++i) {
                const sys_days candidate = monday + std::chrono::days(i);
                if ((mask & weekday_bit(candidate)) != 0) {
                    going = take(candidate);
                }
            }
        }
        break;
    }
    case Frequency::monthly: {
        const year_month ym0 = first.year() / first.month();
        const year_month_day low(lower);
        const long long apart = (low.year() / low.month() - ym0).count();
        long long k = skip ? std::max(0LL, apart / step) : 0;
        const year_month_day end(last);
        // Also ends the loop when no month ever has the day, as with BYMONTHDAY=31 every 12 months
        // from April.
        const long long last_index = (end.year() / end.month() - ym0).count();
        for (;; ++k) {
            // Counted as a number first: a large interval would leave the
            // years std::chrono names.
            if (k * step > last_index) {
                break;
            }
            const year_month ym = ym0 + months(k * step);
            // A month without the day uses up none of the count: monthly from 31 January with
            // COUNT=3 gives 31 January, 31 March and 31 May.
            const std::optional<sys_days> candidate = in_month(ym, first.day());
            // The 31st of a shorter month is not a day: that month has none.
            if (candidate && !take(*candidate)) {
                break;
            }
        }
        break;
    }
    case Frequency::yearly: {
        const year_month_day low(lower);
        const long long apart = (low.year() - first.year()).count();
        long long k = skip ? std::max(0LL, apart / step) : 0;
        const long long last_year = int(year_month_day(last).year());
        for (;; ++k) {
            if (int(first.year()) + k * step > last_year) {
                break;
            }
            const year y = first.year() + years(k * step);
            // The rule's month may come before the first day's: from 10 June 2025 with BYMONTH=3,
            // March 2025 is passed over and 10 March 2026 is the first date. The chrono type is
            // written in full because the member `month` hides it here.
            const year_month ym =
                y / (this->month != 0 ? std::chrono::month(unsigned(this->month)) : first.month());
            const std::optional<sys_days> candidate = in_month(ym, first.day());
            // 29 February comes in leap years only.
            if (candidate && !take(*candidate)) {
                break;
            }
        }
        break;
    }
    }
    return result;
}

// Apart from the working days, the rules name no weekday or day of the month, so days() takes
// those from the series' first day.
std::optional<Recurrence> recurrence_for(RepeatChoice choice, std::optional<year_month_day> until) {
    Recurrence rule;
    rule.until = until;
    switch (choice) {
    case RepeatChoice::none:
        return std::nullopt;
    case RepeatChoice::daily:
        rule.frequency = Recurrence::Frequency::daily;
        break;
    case RepeatChoice::weekdays:
        rule.frequency = Recurrence::Frequency::weekly;
        rule.weekdays = working_days;
        break;
    case RepeatChoice::weekly:
        rule.frequency = Recurrence::Frequency::weekly;
        break;
    case RepeatChoice::biweekly:
        rule.frequency = Recurrence::Frequency::weekly;
        rule.interval = 2;
        break;
    case RepeatChoice::monthly:
        rule.frequency = Recurrence::Frequency::monthly;
        break;
    case RepeatChoice::yearly:
        rule.frequency = Recurrence::Frequency::yearly;
        break;
    }
    return rule;
}

// The way back from recurrence_for. Nothing means that no choice describes the rule exactly, as
// with every three weeks; the end date plays no part in the answer.
std::optional<RepeatChoice> choice_of(const Recurrence& rule) {
    // The day window offers an end date, never a count, and none of the
    // month's places.
    if (rule.count || rule.nth != 0 || rule.month_day != 0 || rule.month != 0) {
        return std::nullopt;
    }
    using Frequency = Recurrence::Frequency;
    // With an interval of 1, daily and weekly rules limited to these days give the same dates.
    // With 2 they would differ, so neither matches.
    if (rule.weekdays == working_days && rule.interval == 1 &&
        (rule.frequency == Frequency::weekly || rule.frequency == Frequency::daily)) {
        return RepeatChoice::weekdays;
    }
    // Even a weekly rule on one named day has no choice: whether that is the first day's weekday
    // cannot be told from the rule.
    if (rule.weekdays != 0) {
        return std::nullopt;
    }
    switch (rule.frequency) {
    case Frequency::daily:
        return rule.interval == 1 ? std::optional(RepeatChoice::daily) : std::nullopt;
    case Frequency::weekly:
        if (rule.interval == 1) {
            return RepeatChoice::weekly;
        }
        return rule.interval == 2 ? std::optional(RepeatChoice::biweekly) : std::nullopt;
    case Frequency::monthly:
        return rule.interval == 1 ? std::optional(RepeatChoice::monthly) : std::nullopt;
    case Frequency::yearly:
        return rule.interval == 1 ? std::optional(RepeatChoice::yearly) : std::nullopt;
    }
    return std::nullopt;
}

// The last day of the month 24 months ahead: 10 March 2025 gives 31 March 2027. It stays the same
// all month, so extend_series finds a series already written that far not due again until the
// month changes.
year_month_day window_end(year_month_day today) {
    const year_month last = today.year() / today.month() + months(24);
    return last / std::chrono::last;
}
