#pragma once

#include "appointment_book.h"
#include "clock.h"

#include <QString>

#include <functional>
#include <optional>

// How far ahead an appointment of today is announced, both ends included.
inline constexpr long long reminder_look_ahead_seconds = 600;

// Whole seconds from `now` (cut to the second) to the entry's HH:MM:00 today.
// Nothing when the entry's hour or minute is not valid.
[[nodiscard]] std::optional<long long> seconds_until(const Appointment& entry, LocalTime now);

// Not done, not yet alerted, and due within the look-ahead.
[[nodiscard]] bool is_due(const Appointment& entry, LocalTime now);

struct DueReminder {
    QString hora;
    QString min;
    QString desc;
};

// Walks today's list in its stored order and, for every due entry, marks it
// alerted and calls `alert`, which may take as long as it likes: the list is
// re-read by position after each alert, so changes made meanwhile are honoured,
// and the walk ends if the day leaves the book.
void check_reminders(AppointmentBook& book, LocalTime agora,
                     const std::function<void(const DueReminder&)>& alert);
