#include "event_mapping.h"

void EventMapping::carry_over(const Appointment& old_entry, Appointment& incoming) const {
    if (!old_entry.is_object() || !incoming.is_object()) {
        return;
    }
    const auto same = [&](const char* name) {
        return old_entry.contains(name) && incoming.contains(name) &&
               old_entry[name] == incoming[name];
    };
    if (same("hora") && same("min") && flag(old_entry, "avisado")) {
        incoming["avisado"] = true;
    }
}

QString entry_uid(const Appointment& entry) {
    if (!entry.is_object()) {
        return {};
    }
    const auto found = entry.find("uid");
    if (found == entry.end() || !found->is_string()) {
        return {};
    }
    return QString::fromStdString(found->get<std::string>());
}
