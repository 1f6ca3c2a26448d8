#include "month_calendar.h"

#include <chrono>
#include <ctime>
#include <cwchar>

MonthMatrix month_matrix(int year, int month) {
    using namespace std::chrono;
    const year_month ym{std::chrono::year(year), std::chrono::month(unsigned(month))};
    const unsigned first = weekday(sys_days(ym / 1)).c_encoding(); // 0 = Sunday
    const unsigned length = unsigned((ym / last).day());
    MonthMatrix weeks((first + length + 6) / 7);
    for (auto& week : weeks) {
        week.fill(0);
    }
    for (unsigned d = 1; d <= length; ++d) {
        const unsigned place = first + d - 1;
        weeks[place / 7][place % 7] = int(d);
    }
    return weeks;
}

QString month_label_text(int year, int month) {
    std::tm when{};
    when.tm_year = 100;
    when.tm_mon = month - 1;
    when.tm_mday = 1;
    // Wide-character formatting decodes the name in whatever code page the locale uses.
    wchar_t buffer[64];
    const std::size_t length = std::wcsftime(buffer, std::size(buffer), L"%B", &when);
    const QString name = QString::fromWCharArray(buffer, qsizetype(length));
    return name.left(1).toUpper() + name.mid(1).toLower() + QLatin1Char(' ') +
           QString::number(year);
}
