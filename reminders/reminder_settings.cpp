/*
 * Keeps the reminder settings in the user's native QSettings store, with both functions using the
 * same four keys. Reading begins with a default ReminderSettings and overwrites a field when a
 * stored value is usable, so an empty store yields the defaults. The morning time is stored as
 * "HH:mm" text and held in memory as minutes after midnight.
 */
#include "reminder_settings.h"

#include <QSettings>
#include <QTime>

#include <algorithm>

namespace {

const QString lead_key = QStringLiteral("lead_minutes");
const QString sound_key = QStringLiteral("sound");
const QString morning_key = QStringLiteral("all_day_morning");
const QString morning_time_key = QStringLiteral("morning_time");

} // namespace

ReminderSettings read_reminder_settings() {
    QSettings values(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("tarvelin"),
                     QStringLiteral("reminders"));
    ReminderSettings settings;
    bool ok = false;
    const int lead = values.value(lead_key).toInt(&ok);
    // A missing key leaves ok false; a stored 12 converts but is not among the choices, so the
    // lead stays 10.
    if (ok && std::ranges::find(reminder_lead_choices, lead) != reminder_lead_choices.end()) {
        settings.lead_minutes = lead;
    }
    settings.sound = values.value(sound_key, settings.sound).toBool();
    settings.all_day_morning = values.value(morning_key, settings.all_day_morning).toBool();
    const QTime morning =
        QTime::fromString(values.value(morning_time_key).toString(), QStringLiteral("HH:mm"));
    // "07:30" becomes 7 * 60 + 30 = 450; missing or malformed text gives an invalid QTime and
    // keeps 480.
    if (morning.isValid()) {
        settings.morning_minutes = morning.hour() * 60 + morning.minute();
    }
    return settings;
}

void write_reminder_settings(const ReminderSettings& settings) {
    QSettings values(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("tarvelin"),
                     QStringLiteral("reminders"));
    values.setValue(lead_key, settings.lead_minutes);
    values.setValue(sound_key, settings.sound);
    values.setValue(morning_key, settings.all_day_morning);
    values.setValue(morning_time_key,
                    QTime(settings.morning_minutes / 60, settings.morning_minutes % 60)
                        .toString(QStringLiteral("HH:mm")));
}
