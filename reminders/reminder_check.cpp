/*
 * Decides which appointments are to be announced at a given clock reading, and walks today's list
 * for those due ahead. The tests only read an entry; check_reminders alone writes, setting the
 * alerted mark. For a timed entry not yet alerted, is_due covers zero seconds left up to the lead
 * time and is_overdue takes over below zero. Once an entry is alerted, only a snooze that has run
 * out brings it back.
 */
#include "reminder_check.h"

#include <algorithm>
#include <vector>

std::optional<long long> seconds_until(const Appointment& entry, LocalTime now) {
    const AppointmentView fields(entry);
    const auto hour = fields.hour();
    const auto minute = fields.minute();
    if (!hour || !minute) {
        return std::nullopt;
    }
    using namespace std::chrono;
    const auto since_midnight = floor<seconds>(now - floor<days>(now));
    const long long now_seconds = since_midnight.count();
    // For 14:30 at 14:20:30 this is 52200 - 51630 = 570; at 14:31:05 it is -65.
    return (*hour * 60 + *minute) * 60 - now_seconds;
}

namespace {

// A timed entry that can be announced at all.
bool is_timed_entry(const AppointmentView& fields) {
    // An all-day entry has no time to be warned about.
    return fields.is_entry() && !fields.done() && !fields.all_day() && fields.has_description();
}

} // namespace

bool is_due(const Appointment& entry, LocalTime now, long long lead_seconds) {
    const AppointmentView fields(entry);
    if (!is_timed_entry(fields) || fields.alerted()) {
        return false;
    }
    // The entry's own lead replaces the caller's, even when shorter: 5 gives 300 seconds.
    if (const auto own = fields.lead_minutes()) {
        lead_seconds = *own * 60LL;
    }
    const auto seconds = seconds_until(entry, now);
    return seconds && *seconds >= 0 && *seconds <= lead_seconds;
}

bool is_overdue(const Appointment& entry, LocalTime now, std::optional<LocalTime> since) {
    const AppointmentView fields(entry);
    if (!is_timed_entry(fields)) {
        return false;
    }
    if (fields.alerted()) {
        const auto again = fields.snoozed_until();
        return again && *again <= now;
    }
    const auto seconds = seconds_until(entry, now);
    if (!seconds || *seconds >= 0) {
        return false;
    }
    using namespace std::chrono;
    const LocalTime moment = floor<days>(now) + minutes(*fields.hour() * 60 + *fields.minute());
    // With checks at 14:28 and 14:31, an entry for 14:30 is taken, while one for 14:20 is not,
    // since it already lay behind the earlier check. The hour and minute read above have values,
    // because seconds_until returned one.
    return !since || moment > *since;
}

bool is_snooze_over(const Appointment& entry, LocalTime now) {
    const AppointmentView fields(entry);
    if (!fields.is_entry() || fields.done() || !fields.has_description() || !fields.alerted()) {
        return false;
    }
    const auto again = fields.snoozed_until();
    return again && *again <= now;
}

bool holds_snooze(const AppointmentBook::Day& day) {
    // A packed text that cannot hold the member settles the answer without unpacking; one that may
    // hold it still has its entries looked at.
    if (const std::string* packed = day.packed();
        packed != nullptr && !may_hold(*packed, AppointmentField::snoozed)) {
        return false;
    }
    const Json& entries = day.entries();
    return entries.is_array() && std::ranges::any_of(entries, [](const Appointment& entry) {
               return AppointmentView(entry).snoozed_until().has_value();
           });
}

bool is_before(const DayKey& day, std::chrono::year_month_day date) {
    if (day.is_verbatim() || day.parts().size() != 3) {
        return false;
    }
    const std::vector<long long> parts{int(date.year()), unsigned(date.month()),
                                       unsigned(date.day())};
    // Compares year, month and day as numbers in turn, so {2025, 9, 30} comes before {2025, 10,
    // 1}.
    return day.parts() < parts;
}

bool is_morning_due(const Appointment& entry, LocalTime now, int morning_minutes) {
    const AppointmentView fields(entry);
    if (!fields.is_entry() || fields.done() || !fields.all_day() || !fields.has_description()) {
        return false;
    }
    if (fields.alerted()) {
        const auto again = fields.snoozed_until();
        return again && *again <= now;
    }
    using namespace std::chrono;
    // With 480 as the morning time, 07:59:59 counts as 479 and is too early; 08:00:00 is due.
    return floor<minutes>(now - floor<days>(now)).count() >= morning_minutes;
}

void check_reminders(AppointmentBook& book, LocalTime agora,
                     const std::function<void(const DueReminder&)>& alert, long long lead_seconds) {
    const DayKey today(local_date(agora));
    // Taken once before the walk: if the day's serial differs after an alert, positions no longer
    // refer to the same list and the walk stops.
    const auto serial = book.serial(today);
    for (std::size_t i = 0;; ++i) {
        // Re-found at every step: an alert may have let the day window change the list.
        Appointment* entry = book.serial(today) == serial ? book.entry(today, i) : nullptr;
        if (entry == nullptr) {
            return;
        }
        // Judged by the reading the walk began with, however long the alerts took.
        if (!is_due(*entry, agora, lead_seconds)) {
            continue;
        }
        AppointmentRef fields(*entry);
        // Marked before the alert, so a check that runs while the alert waits does not find this
        // entry due again.
        fields.set_alerted(true);
        // A due entry's hour and minute are valid, so text or digits.
        alert(DueReminder{fields.hour_text(), fields.minute_text(),
                          QString::fromStdString(fields.written(AppointmentField::description)),
                          i});
    }
}
