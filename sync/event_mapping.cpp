/*
 * Supplies the default for what an entry keeps when a server version replaces it, and reads an
 * entry's uid as Qt text.
 */
#include "event_mapping.h"

#include "appointment.h"

void EventMapping::carry_over(const Appointment& old_entry, Appointment& incoming) const {
    if (!old_entry.is_object() || !incoming.is_object()) {
        return;
    }
    const AppointmentView old_fields(old_entry);
    AppointmentRef fields(incoming);
    // A field absent on either side counts as changed: two entries that both lack an hour pass no
    // flag on.
    const auto same = [&](AppointmentField field) {
        const Json* before = old_fields.stored(field);
        const Json* now = fields.stored(field);
        return before != nullptr && now != nullptr && *before == *now;
    };
    if (same(AppointmentField::hour) && same(AppointmentField::minute) && old_fields.alerted()) {
        fields.set_alerted(true);
    }
}

QString entry_uid(const Appointment& entry) {
    return QString::fromStdString(AppointmentView(entry).uid());
}
