#include "zones.h"

#include "ical_internal.h"

#include <QByteArray>
#include <QDate>
#include <QTimeZone>

#include <cstdio>

namespace ical::detail {

namespace {

// Writes `value` as exactly `width` decimal digits when it fits, as
// snprintf's "%0*d" would; false when it does not (negative or too wide).
// snprintf costs a tenth of an import of many events.
bool put_digits(char* out, int value, int width) {
    if (value < 0) {
        return false;
    }
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    return value == 0;
}

} // namespace

icaltimezone* zone_named(const std::string& name) {
    if (name.empty() || name == "UTC" || name == "Etc/UTC" || name == "GMT") {
        return utc_zone();
    }
    icaltimezone* zone = icaltimezone_get_builtin_timezone(name.c_str());
    return zone != nullptr ? zone : utc_zone();
}

icaltimezone* zone_for_tzid(const char* tzid) {
    if (tzid == nullptr || *tzid == '\0') {
        return nullptr;
    }
    if (icaltimezone* zone = icaltimezone_get_builtin_timezone(tzid)) {
        return zone;
    }
    if (icaltimezone* zone = icaltimezone_get_builtin_timezone_from_tzid(tzid)) {
        return zone;
    }
    const QByteArray windows_id(tzid);
    const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(windows_id);
    if (!iana.isEmpty()) {
        if (icaltimezone* zone = icaltimezone_get_builtin_timezone(iana.constData())) {
            return zone;
        }
    }
    const std::string text(tzid);
    if (text.size() < 200) {
        for (std::size_t slash = text.find('/'); slash != std::string::npos;
             slash = text.find('/', slash + 1)) {
            const std::string rest = text.substr(slash + 1);
            if (rest.find('/') != std::string::npos || rest == "UTC") {
                if (icaltimezone* zone = icaltimezone_get_builtin_timezone(rest.c_str())) {
                    return zone;
                }
            }
        }
    }
    if (text == "UTC" || text == "GMT" || text == "Z") {
        return utc_zone();
    }
    return nullptr;
}

icaltimetype resolve(icalproperty* prop, icaltimetype value, icalcomponent* calendar,
                     std::string* unknown) {
    if (icaltime_is_null_time(value) || value.is_date || icaltime_is_utc(value)) {
        value.zone = value.is_date ? nullptr : value.zone;
        return value;
    }
    icalparameter* param = icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER);
    if (param == nullptr) {
        value.zone = nullptr; // floating: as written
        return value;
    }
    const char* tzid = icalparameter_get_tzid(param);
    icaltimezone* zone = nullptr;
    if (calendar != nullptr && tzid != nullptr) {
        zone = icalcomponent_get_timezone(calendar, tzid);
    }
    if (zone == nullptr) {
        zone = zone_for_tzid(tzid);
    }
    if (zone == nullptr) {
        if (unknown != nullptr) {
            *unknown = cut_utf8(clean_utf8(tzid), 80);
        }
        value.zone = nullptr;
        return value;
    }
    value.zone = zone;
    return value;
}

bool plausible(const icaltimetype& t) {
    if (icaltime_is_null_time(t) || t.year < 1 || t.year > last_ical_year || t.month < 1 ||
        t.month > 12 || t.day < 1 || t.day > icaltime_days_in_month(t.month, t.year)) {
        return false;
    }
    return t.is_date || (t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 &&
                         t.second >= 0 && t.second <= 60);
}

std::string utc_text(const icaltimetype& t) {
    char text[32];
    if (put_digits(text, t.year, 4) && put_digits(text + 4, t.month, 2) &&
        put_digits(text + 6, t.day, 2) && put_digits(text + 9, t.hour, 2) &&
        put_digits(text + 11, t.minute, 2) && put_digits(text + 13, t.second, 2)) {
        text[8] = 'T';
        text[15] = 'Z';
        return std::string(text, 16);
    }
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

icaltimetype to_utc(icaltimetype t, icaltimezone* local) {
    if (t.zone == nullptr) {
        t.zone = local;
    }
    return icaltime_convert_to_zone(t, utc_zone());
}

std::string start_key(const icaltimetype& t, icaltimezone* local) {
    if (t.is_date) {
        icaltimetype midnight = t;
        midnight.is_date = 0;
        midnight.hour = midnight.minute = midnight.second = 0;
        return utc_text(midnight);
    }
    return utc_text(to_utc(t, local));
}

std::string date_key(const icaltimetype& t) {
    char text[16];
    if (put_digits(text, t.year, 4) && put_digits(text + 4, t.month, 2) &&
        put_digits(text + 6, t.day, 2)) {
        return std::string(text, 8);
    }
    std::snprintf(text, sizeof text, "%04d%02d%02d", t.year, t.month, t.day);
    return text;
}

bool valid_day(const DayKey& day) {
    const auto& parts = day.parts();
    return !day.is_verbatim() && parts.size() == 3 && parts[0] >= 1 && parts[0] <= last_ical_year &&
           parts[1] >= 1 && parts[1] <= 12 && parts[2] >= 1 &&
           parts[2] <= icaltime_days_in_month(int(parts[1]), int(parts[0]));
}

} // namespace ical::detail

namespace ical {

Context system_context() {
    const QDate date = QDate::currentDate();
    Context context;
    context.today = std::chrono::year_month_day(std::chrono::year(date.year()),
                                                std::chrono::month(unsigned(date.month())),
                                                std::chrono::day(unsigned(date.day())));
    context.local_zone = QTimeZone::systemTimeZoneId().toStdString();
    return context;
}

} // namespace ical
