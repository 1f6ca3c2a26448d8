/*
 * Tests whether an event's recurrence rule and its excluded dates account for the occurrences
 * already worked out for it. Times are first turned into days and wall times on the computer's
 * clock, then the rule's days and the occurrences are walked side by side. Any mismatch gives an
 * empty result; otherwise the caller gets the rule, the first day and the day the comparison
 * began.
 */
#include "ical_internal.h"
#include "zones.h"

#include <algorithm>
#include <set>

// Which repeating events the book can keep as a series.
namespace ical::detail {

// `occurrences` must be in ascending order, since the walk only moves forward: an earlier day, or
// a second occurrence on the same day, counts as a mismatch.
std::optional<KeptRule>
kept_rule(icalcomponent* event, icalcomponent* calendar, const icaltimetype& start,
          const std::vector<std::pair<std::string, icaltimetype>>& occurrences,
          const QTimeZone& local, std::chrono::year_month_day window_from,
          std::chrono::year_month_day through) {
    icalproperty* rrule = first(event, ICAL_RRULE_PROPERTY);
    if (rrule == nullptr ||
        icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY) != nullptr ||
        first(event, ICAL_RDATE_PROPERTY) != nullptr ||
        first(event, ICAL_EXRULE_PROPERTY) != nullptr) {
        return std::nullopt;
    }
    const char* rule_text = icalproperty_get_value_as_string(rrule);
    std::optional<Recurrence> rule = Recurrence::parse(rule_text != nullptr ? rule_text : "");
    if (!rule) {
        return std::nullopt;
    }
    const auto local_of = [&local, &start](icaltimetype t) {
        if (t.is_date) {
            return t;
        }
        if (t.zone == nullptr && !icaltime_is_utc(t)) {
            t.zone = start.zone; // floating: in the start's zone
        }
        return local_time_at(utc_seconds(t, local), local);
    };
    const auto ymd_of = [](const icaltimetype& t) {
        return std::chrono::year_month_day(std::chrono::year(t.year),
                                           std::chrono::month(unsigned(t.month)),
                                           std::chrono::day(unsigned(t.day)));
    };
    // A date-time UNTIL is a moment: its day is the computer's.
    const icalrecurrencetype parts = icalproperty_get_rrule(rrule);
    // On a New York computer UNTIL=20240401T010000Z is 21:00 on 31 March, so the rule must end on
    // 31 March, not 1 April.
    if (!icaltime_is_null_time(parts.until) && !parts.until.is_date) {
        const icaltimetype until = local_of(parts.until);
        if (!plausible(until)) {
            return std::nullopt;
        }
        rule->until = ymd_of(until);
    }
    const icaltimetype first_start = local_of(start);
    if (!plausible(first_start)) {
        return std::nullopt;
    }
    std::set<std::chrono::year_month_day> excluded;
    for (icalproperty* prop = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY);
         prop != nullptr; prop = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
        const icaltimetype t =
            local_of(resolve(prop, icalproperty_get_exdate(prop), calendar, nullptr));
        if (plausible(t)) {
            excluded.insert(ymd_of(t));
        }
    }
    const auto first_day = ymd_of(first_start);
    const auto from = std::max(first_day, window_from);
    const std::vector<std::chrono::year_month_day> days = rule->days(first_day, from, through);
    std::size_t next = 0;
    for (const auto& [key, t] : occurrences) {
        const icaltimetype at = local_of(t);
        // A 09:00 New York event is usually 15:00 in Berlin, but 14:00 from 10 to 30 March 2024.
        // On a Berlin computer a series with occurrences on both sides of such a shift is refused.
        if (!plausible(at) ||
            (!start.is_date && (at.hour != first_start.hour || at.minute != first_start.minute))) {
            return std::nullopt;
        }
        const auto day = ymd_of(at);
        // Rule days in between may only be excluded ones.
        while (next < days.size() && days[next] < day) {
            if (excluded.count(days[next]) == 0) {
                return std::nullopt;
            }
            ++next;
        }
        if (next == days.size() || days[next] != day) {
            return std::nullopt; // a day the rule does not give
        }
        ++next;
    }
    // Rule days after the last occurrence must be excluded ones too; with no occurrences this loop
    // checks every rule day.
    for (; next < days.size(); ++next) {
        if (excluded.count(days[next]) == 0) {
            return std::nullopt;
        }
    }
    return KeptRule{*rule, first_day, from};
}

} // namespace ical::detail
