#include "month_calendar.h"

#include <QLocale>

#include <chrono>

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
    // Qt's own locale data, not the C library's: the names are then Portuguese
    // whatever locales the system has generated or the user has chosen.
    static const QLocale portuguese(QLocale::Portuguese, QLocale::Brazil);
    const QString name = portuguese.standaloneMonthName(month, QLocale::LongFormat);
    return name.left(1).toUpper() + name.mid(1).toLower() + QLatin1Char(' ') +
           QString::number(year);
}

QString weekday_name(int column) {
    static const QLocale portuguese(QLocale::Portuguese, QLocale::Brazil);
    // Qt counts Monday as 1 and Sunday as 7; the grid's column 0 is Sunday.
    const QString name =
        portuguese.standaloneDayName(column == 0 ? 7 : column, QLocale::LongFormat);
    return name.left(1).toUpper() + name.mid(1);
}
