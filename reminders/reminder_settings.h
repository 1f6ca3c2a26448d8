#pragma once

#include <array>

// The calendar's reminder settings, in ~/.config/tarvelin/reminders.conf: the
// person's own, never in the data file, which other computers share.
struct ReminderSettings {
    int lead_minutes = 10;        // how long before an appointment it is announced
    bool sound = true;            // the alarm sound with each warning
    bool all_day_morning = false; // all-day entries announced in the morning
    int morning_minutes = 8 * 60; // when, in minutes after midnight
};

// The lead times a person can choose, in minutes.
inline constexpr std::array<int, 5> reminder_lead_choices{5, 10, 15, 30, 60};

// Values out of range or unreadable read as the defaults.
[[nodiscard]] ReminderSettings read_reminder_settings();
void write_reminder_settings(const ReminderSettings& settings);
