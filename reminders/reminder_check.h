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

// Not done, not yet alerted, and due within the look-ahead: the entry's own
// lead time where it has one, `lead_seconds` otherwise.
[[nodiscard]] bool is_due(const Appointment& entry, LocalTime now,
                          long long lead_seconds = reminder_look_ahead_seconds);

// A timed entry of today that was never announced and whose time has passed
// after `since` (a box was open, the machine slept, the calendar started
// late), or whose snooze has run out: to be announced now. `since` is the
// previous check's reading, nothing at start-up (the day back to midnight):
// an entry made for a time already past when it was made is not announced.
[[nodiscard]] bool is_overdue(const Appointment& entry, LocalTime now,
                              std::optional<LocalTime> since);

// An entry of any day whose snooze has run out by `now`: alerted, not done,
// with a description, and its snooze time reached.
[[nodiscard]] bool is_snooze_over(const Appointment& entry, LocalTime now);

// True when the day holds an entry with a snooze set. A packed day is
// unpacked only when its text may name the member.
[[nodiscard]] bool holds_snooze(const AppointmentBook::Day& day);

// True for a day of the calendar that comes before `date`.
[[nodiscard]] bool is_before(const DayKey& day, std::chrono::year_month_day date);

// An all-day entry of today, not done and not announced, once `now` has reached
// the morning time `morning_minutes` after midnight.
[[nodiscard]] bool is_morning_due(const Appointment& entry, LocalTime now, int morning_minutes);

struct DueReminder {
    QString hora;
    QString min;
    QString desc;
    // The entry's place in today's list at the time of the alert.
    std::size_t position = 0;
};

// Walks today's list in its stored order and, for every due entry, marks it
// alerted and calls `alert`, which may take as long as it likes: the list is
// re-read by position after each alert, so changes made meanwhile are honoured,
// and the walk ends if the day leaves the book.
void check_reminders(AppointmentBook& book, LocalTime agora,
                     const std::function<void(const DueReminder&)>& alert,
                     long long lead_seconds = reminder_look_ahead_seconds);
