#include "reminder_check.h"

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
    return (*hour * 60 + *minute) * 60 - now_seconds;
}

bool is_due(const Appointment& entry, LocalTime now) {
    const AppointmentView fields(entry);
    // An all-day entry has no time to be warned about.
    if (!fields.is_entry() || fields.alerted() || fields.done() || fields.all_day() ||
        !fields.has_description()) {
        return false;
    }
    const auto seconds = seconds_until(entry, now);
    return seconds && *seconds >= 0 && *seconds <= reminder_look_ahead_seconds;
}

void check_reminders(AppointmentBook& book, LocalTime agora,
                     const std::function<void(const DueReminder&)>& alert) {
    const DayKey today(local_date(agora));
    const auto serial = book.serial(today);
    for (std::size_t i = 0;; ++i) {
        // Re-found at every step: an alert may have let the day window change the list.
        Appointment* entry = book.serial(today) == serial ? book.entry(today, i) : nullptr;
        if (entry == nullptr) {
            return;
        }
        if (!is_due(*entry, agora)) {
            continue;
        }
        AppointmentRef fields(*entry);
        fields.set_alerted(true);
        // A due entry's hour and minute are valid, so text or digits.
        alert(DueReminder{fields.hour_text(), fields.minute_text(),
                          QString::fromStdString(fields.written(AppointmentField::description))});
    }
}
