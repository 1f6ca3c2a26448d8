#pragma once

#include <chrono>

// Local wall-clock time, with milliseconds, as the user's desktop shows it.
using LocalTime = std::chrono::local_time<std::chrono::milliseconds>;

// The program's one source of "now", passed in so tests can pin any instant.
class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual LocalTime now() const = 0;
};

// The desktop's local clock.
class SystemClock final : public Clock {
public:
    [[nodiscard]] LocalTime now() const override;
};

[[nodiscard]] std::chrono::year_month_day local_date(LocalTime time);
