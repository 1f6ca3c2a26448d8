/*
 * Converts Qt's local date and time to a chrono local time, and such a time to its calendar date.
 */
#include "clock.h"

#include <QDateTime>

LocalTime SystemClock::now() const {
    // Read once, so date and time cannot fall on different sides of midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const std::chrono::year_month_day ymd{std::chrono::year(date.year()),
                                          std::chrono::month(unsigned(date.month())),
                                          std::chrono::day(unsigned(date.day()))};
    return LocalTime(std::chrono::local_days(ymd).time_since_epoch()) +
           std::chrono::milliseconds(now.time().msecsSinceStartOfDay());
}

std::chrono::year_month_day local_date(LocalTime time) {
    return std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(time));
}
