/*
 * Keeps the month's display choices in the user's own settings; reader and writer must name the
 * same store and keys, or saved choices would not be found.
 */
#include "month_options.h"

#include <QSettings>

namespace {

const QString holidays_key = QStringLiteral("holidays");
const QString week_numbers_key = QStringLiteral("week_numbers");

} // namespace

MonthOptions read_month_options() {
    const QSettings values(QSettings::NativeFormat, QSettings::UserScope,
                           QStringLiteral("tarvelin"), QStringLiteral("calendar"));
    MonthOptions options;
    // A key not yet stored leaves the struct's default: holidays shown, week numbers hidden.
    options.holidays = values.value(holidays_key, options.holidays).toBool();
    options.week_numbers = values.value(week_numbers_key, options.week_numbers).toBool();
    return options;
}

void write_month_options(const MonthOptions& options) {
    QSettings values(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("tarvelin"),
                     QStringLiteral("calendar"));
    values.setValue(holidays_key, options.holidays);
    values.setValue(week_numbers_key, options.week_numbers);
}
