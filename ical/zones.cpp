/*
 * Attaches zones to calendar times, converts them between zones, UTC and the computer's clock, and
 * writes them as keys. `resolve` gives a parsed value its zone; `to_utc` then converts it, and
 * `in_zone`, `utc_seconds` and `start_key` build on that. Two signals run through the conversions:
 * a null libical zone means floating, read as local time, and an invalid QTimeZone means libical's
 * own rules must be used.
 */
#include "zones.h"

#include "ical_internal.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ical::detail {

namespace {

// Writes `value` as exactly `width` decimal digits when it fits, as
// snprintf's "%0*d" would; false when it does not (negative or too wide).
// snprintf costs a tenth of an import of many events.
bool put_digits(char* out, int value, int width) {
    // Digits go in from the right: 7 at width 2 gives "07", while 123 writes "23", has 1 left over
    // and returns false. `out` may then be partly written, so a fallback must fill it again from
    // the start.
    if (value < 0) {
        return false;
    }
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    return value == 0;
}

// The system database's zone for one of libical's own zones, known by the
// prefix libical gives their TZIDs (see prepare_library); invalid for a zone
// a file defines.
QTimeZone database_zone(const icaltimezone* zone) {
    if (zone == nullptr) {
        return {};
    }
    const char* tzid = icaltimezone_get_tzid(const_cast<icaltimezone*>(zone));
    const std::size_t length = std::strlen(builtin_tzid_prefix);
    // Without the prefix the zone is not one of libical's own, and the invalid result makes
    // `to_utc` and `in_zone` leave the conversion to libical.
    if (tzid == nullptr || std::strncmp(tzid, builtin_tzid_prefix, length) != 0) {
        return {};
    }
    return QTimeZone(QByteArray(tzid + length));
}

// QTime accepts seconds 0 to 59 only, so a leap second of 60, which `plausible` lets through,
// becomes 59 instead of making the time invalid.
QDateTime date_time(const icaltimetype& t, const QTimeZone& zone) {
    return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, std::min(t.second, 59)),
                     zone);
}

// Copies the clock reading of `moment` and only labels it with `zone`; the caller must have
// converted the moment to that zone first.
icaltimetype from_date_time(const QDateTime& moment, const icaltimezone* zone) {
    icaltimetype t = icaltime_null_time();
    const QDate date = moment.date();
    const QTime time = moment.time();
    t.year = date.year();
    t.month = date.month();
    t.day = date.day();
    t.hour = time.hour();
    t.minute = time.minute();
    t.second = time.second();
    t.zone = zone;
    return t;
}

// The database's zone of a date-time: the local zone for a floating time.
QTimeZone zone_of(const icaltimetype& t, const QTimeZone& local) {
    return t.zone == nullptr ? local : database_zone(t.zone);
}

int offset_at(const QTimeZone& zone, const QDateTime& utc) {
    return zone.offsetFromUtc(utc);
}

icalcomponent* observance(bool daylight, const QDateTime& onset_utc, int from, int to,
                          const QString& name) {
    icalcomponent* part = daylight ? icalcomponent_new_xdaylight() : icalcomponent_new_xstandard();
    // DTSTART is the wall time before the change, as the old offset gives it.
    icaltimetype start = from_date_time(onset_utc.toOffsetFromUtc(from), nullptr);
    // For Berlin's change at 01:00 UTC on 31 March 2024, with `from` 3600, this writes 02:00 with
    // no zone.
    icalcomponent_add_property(part, icalproperty_new_dtstart(start));
    icalcomponent_add_property(part, icalproperty_new_tzoffsetfrom(from));
    icalcomponent_add_property(part, icalproperty_new_tzoffsetto(to));
    if (!name.isEmpty()) {
        icalcomponent_add_property(part, icalproperty_new_tzname(name.toUtf8().constData()));
    }
    return part;
}

} // namespace

QTimeZone local_zone(const std::string& name) {
    if (name.empty() || name == "UTC" || name == "Etc/UTC" || name == "GMT") {
        return QTimeZone::utc();
    }
    QTimeZone zone(QByteArray::fromStdString(name));
    // An unknown name must not leave here as an invalid zone: `to_utc` would take that as the sign
    // to convert floating times by libical's rules.
    return zone.isValid() ? zone : QTimeZone::utc();
}

icalcomponent* timezone_component(const QTimeZone& zone, const std::string& tzid,
                                  const std::set<int>& years) {
    icalcomponent* result = icalcomponent_new_vtimezone();
    icalcomponent_add_property(result, icalproperty_new_tzid(tzid.c_str()));
    for (const int year : years) {
        const QDateTime from = QDateTime(QDate(year, 1, 1), QTime(0, 0), zone).toUTC();
        const QDateTime to = QDateTime(QDate(year + 1, 1, 1), QTime(0, 0), zone).toUTC();
        int offset = offset_at(zone, from.addSecs(-1));
        // For 2024, 2025 and 2027 the opening observance is written for 2024 and 2027; 2025
        // carries on from the changes of 2024.
        if (years.count(year - 1) == 0) {
            // The first of a run of years: what holds when it begins.
            icalcomponent_add_component(result,
                                        observance(zone.isDaylightTime(from), from, offset,
                                                   offset_at(zone, from), zone.abbreviation(from)));
            offset = offset_at(zone, from);
        }
        // The range stops a second before the next year, so a change at that exact moment is left
        // to that year. `offset` hands each change's new offset to the next one as its old offset.
        for (const QTimeZone::OffsetData& change : zone.transitions(from, to.addSecs(-1))) {
            icalcomponent_add_component(
                result, observance(change.daylightTimeOffset != 0, change.atUtc, offset,
                                   change.offsetFromUtc, change.abbreviation));
            offset = change.offsetFromUtc;
        }
    }
    // The component has no parent yet, so the caller must add it to one or free it.
    return result;
}

icaltimezone* zone_for_tzid(const char* tzid) {
    if (tzid == nullptr || *tzid == '\0') {
        return nullptr;
    }
    // The attempts run from exact to loose: a database name, a TZID in libical's own form, a
    // Windows name, a name behind a prefix, and last the bare names for UTC.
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
    // For "/vendor/1/Europe/Berlin" the tails tried are "vendor/1/Europe/Berlin",
    // "1/Europe/Berlin" and "Europe/Berlin", which matches. A tail without a slash is skipped
    // unless it is "UTC". The length limit bounds the copies and lookups a long TZID can cause.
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
    // A date has no clock time to convert, so it drops its zone; a UTC value keeps its zone
    // whatever TZID the property carries.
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
    // libical's own zones are those of the system's database, by name.
    if (tzid != nullptr) {
        zone = icaltimezone_get_builtin_timezone(tzid);
    }
    if (zone == nullptr && calendar != nullptr && tzid != nullptr) {
        zone = icalcomponent_get_timezone(calendar, tzid);
    }
    // The loose matching comes last, so it cannot override a VTIMEZONE the file defines under this
    // name.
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
    // The month is checked before the day because the month's length depends on it: 29 February
    // passes for 2024 but not for 2023.
    if (icaltime_is_null_time(t) || t.year < 1 || t.year > last_ical_year || t.month < 1 ||
        t.month > 12 || t.day < 1 || t.day > icaltime_days_in_month(t.month, t.year)) {
        return false;
    }
    return t.is_date || (t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 &&
                         t.second >= 0 && t.second <= 60);
}

std::string utc_text(const icaltimetype& t) {
    char text[32];
    // The offsets leave positions 8 and 15 free for the letters, as in 20240331T010000Z.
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

icaltimetype to_utc(icaltimetype t, const QTimeZone& local) {
    if (icaltime_is_utc(t)) {
        return t;
    }
    const QTimeZone zone = zone_of(t, local);
    // The database has no zone for this time, typically because the file defines it, so libical
    // converts by that zone's rules.
    if (!zone.isValid()) {
        return icaltime_convert_to_zone(t, utc_zone());
    }
    return from_date_time(date_time(t, zone).toUTC(), utc_zone());
}

icaltimetype in_zone(const icaltimetype& t, const icaltimezone* zone, const QTimeZone& local) {
    const icaltimetype utc = to_utc(t, local);
    // A blank time carrying just the zone lets `zone_of` choose, so a null `zone` becomes the
    // local one.
    icaltimetype target = icaltime_null_time();
    target.zone = zone;
    const QTimeZone database = zone_of(target, local);
    if (!database.isValid()) {
        return icaltime_convert_to_zone(utc, const_cast<icaltimezone*>(zone));
    }
    return from_date_time(date_time(utc, QTimeZone::utc()).toTimeZone(database), zone);
}

qint64 utc_seconds(const icaltimetype& t, const QTimeZone& local) {
    return date_time(to_utc(t, local), QTimeZone::utc()).toSecsSinceEpoch();
}

icaltimetype local_time_at(qint64 seconds, const QTimeZone& local) {
    // The result is floating, so turning it back into a moment needs the same `local`.
    return from_date_time(QDateTime::fromSecsSinceEpoch(seconds, local), nullptr);
}

std::string start_key(const icaltimetype& t, const QTimeZone& local) {
    // A date is not shifted by any zone: 1 May 2024 gives 20240501T000000Z whatever `local` is.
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
    // The count is tested before the parts are indexed, and the month before its length is looked
    // up.
    const auto& parts = day.parts();
    return !day.is_verbatim() && parts.size() == 3 && parts[0] >= 1 && parts[0] <= last_ical_year &&
           parts[1] >= 1 && parts[1] <= 12 && parts[2] >= 1 &&
           parts[2] <= icaltime_days_in_month(int(parts[1]), int(parts[0]));
}

} // namespace ical::detail

namespace ical {

Context system_context() {
    // This is the day on the computer's clock, which near midnight can differ from the UTC day.
    const QDate date = QDate::currentDate();
    Context context;
    context.today = std::chrono::year_month_day(std::chrono::year(date.year()),
                                                std::chrono::month(unsigned(date.month())),
                                                std::chrono::day(unsigned(date.day())));
    context.local_zone = QTimeZone::systemTimeZoneId().toStdString();
    return context;
}

} // namespace ical
