#pragma once

#include "day_key.h"

#include <QTimeZone>

#include <libical/ical.h>

#include <optional>
#include <set>
#include <string>

// Time zones and times as the iCalendar files need them: a zone by its name in
// any of the forms other calendars write, and an occurrence's start as UTC text.
namespace ical::detail {

inline icaltimezone* utc_zone() {
    return icaltimezone_get_utc_timezone();
}

// The computer's zone from the system's zone database, by its IANA name; UTC
// when empty or unknown. Times are turned into the computer's local time with
// it, never with libical's own copy of the zone, whose rules are wrong for
// some years (America/Sao_Paulo in 2014).
QTimeZone local_zone(const std::string& name);

// A VTIMEZONE under `tzid` that follows `zone` through the given years: the
// offset in force when the first of a run of years begins, then every change
// the database knows in those years.
icalcomponent* timezone_component(const QTimeZone& zone, const std::string& tzid,
                                  const std::set<int>& years);

// A TZID that names no VTIMEZONE of the file: a zone name of the time-zone
// database, a Windows name (Outlook, Exchange), or a name with a vendor prefix
// ("/mozilla.org/20070129_1/Europe/Berlin", "/freeassociation.sourceforge.net/...").
icaltimezone* zone_for_tzid(const char* tzid);

// A date-time value with its zone resolved: a TZID that is a zone name of the
// system's database stands for that zone (a file's VTIMEZONE under such a name
// is often one year's rules written for all years); any other TZID is looked
// up in the file's VTIMEZONEs first, then by name. A TZID known to neither leaves the
// time floating, as written, and its name goes to `unknown`: the appointment
// is worth more than its zone.
icaltimetype resolve(icalproperty* prop, icaltimetype value, icalcomponent* calendar,
                     std::string* unknown);

// libical writes later years as a null time (00000000T000000), so a date past
// it could neither be exported nor read back the same.
constexpr int last_ical_year = 3000;

bool plausible(const icaltimetype& t);

std::string utc_text(const icaltimetype& t);
// A date-time in UTC: a floating time counts as local time, a zone of the
// database goes through the system's database, a file's own zone by its rules.
icaltimetype to_utc(icaltimetype t, const QTimeZone& local);
// The same moment as a floating wall time in `zone` (the local zone when null).
icaltimetype in_zone(const icaltimetype& t, const icaltimezone* zone, const QTimeZone& local);
// Seconds since the epoch of a date-time, and the local wall time of such a moment.
qint64 utc_seconds(const icaltimetype& t, const QTimeZone& local);
icaltimetype local_time_at(qint64 seconds, const QTimeZone& local);
// The identity of an occurrence: its original start in UTC, or its date.
std::string start_key(const icaltimetype& t, const QTimeZone& local);
std::string date_key(const icaltimetype& t);

// A day libical can write: a real date up to `last_ical_year`.
bool valid_day(const DayKey& day);

} // namespace ical::detail
