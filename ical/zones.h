#pragma once

#include "day_key.h"

#include <libical/ical.h>

#include <optional>
#include <string>

// Time zones and times as the iCalendar files need them: a zone by its name in
// any of the forms other calendars write, and an occurrence's start as UTC text.
namespace ical::detail {

inline icaltimezone* utc_zone() {
    return icaltimezone_get_utc_timezone();
}

// The zone of an IANA name; UTC when empty or unknown.
icaltimezone* zone_named(const std::string& name);

// A TZID that names no VTIMEZONE of the file: a zone name of the time-zone
// database, a Windows name (Outlook, Exchange), or a name with a vendor prefix
// ("/mozilla.org/20070129_1/Europe/Berlin", "/freeassociation.sourceforge.net/...").
icaltimezone* zone_for_tzid(const char* tzid);

// A date-time value with its zone resolved: the property's TZID looked up in
// the file's VTIMEZONEs first, then by name. A TZID known to neither leaves the
// time floating, as written, and its name goes to `unknown`: the appointment
// is worth more than its zone.
icaltimetype resolve(icalproperty* prop, icaltimetype value, icalcomponent* calendar,
                     std::string* unknown);

// libical writes later years as a null time (00000000T000000), so a date past
// it could neither be exported nor read back the same.
constexpr int last_ical_year = 3000;

bool plausible(const icaltimetype& t);

std::string utc_text(const icaltimetype& t);
// The occurrence's start as UTC; a floating time counts as local time.
icaltimetype to_utc(icaltimetype t, icaltimezone* local);
// The identity of an occurrence: its original start in UTC, or its date.
std::string start_key(const icaltimetype& t, icaltimezone* local);
std::string date_key(const icaltimetype& t);

// A day libical can write: a real date up to `last_ical_year`.
bool valid_day(const DayKey& day);

} // namespace ical::detail
