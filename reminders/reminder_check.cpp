#include "reminder_check.h"

#include "json_text.h"

namespace {

QString text_of(const Appointment& entry, const char* name) {
    const auto it = entry.find(name);
    if (it == entry.end()) {
        return {};
    }
    if (it->is_string()) {
        return QString::fromStdString(it->get<std::string>());
    }
    return QString::fromStdString(json_text::dump(*it));
}

} // namespace

std::optional<long long> seconds_until(const Appointment& entry, LocalTime now) {
    if (!entry.is_object()) {
        return std::nullopt;
    }
    const auto hour = whole_number(entry, "hora", 23);
    const auto minute = whole_number(entry, "min", 59);
    if (!hour || !minute) {
        return std::nullopt;
    }
    using namespace std::chrono;
    const auto since_midnight = floor<seconds>(now - floor<days>(now));
    const long long now_seconds = since_midnight.count();
    return (*hour * 60 + *minute) * 60 - now_seconds;
}

bool is_due(const Appointment& entry, LocalTime now) {
    // An all-day entry has no time to be warned about.
    if (!entry.is_object() || flag(entry, "avisado") || flag(entry, "concluido") ||
        flag(entry, "dia_inteiro")) {
        return false;
    }
    if (!entry.contains("desc")) {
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
        Json* entries = book.find(today);
        if (entries == nullptr || book.serial(today) != serial || !entries->is_array() ||
            i >= entries->size()) {
            return;
        }
        Appointment& entry = (*entries)[i];
        if (!is_due(entry, agora)) {
            continue;
        }
        entry["avisado"] = true;
        alert(DueReminder{text_of(entry, "hora"), text_of(entry, "min"), text_of(entry, "desc")});
    }
}
