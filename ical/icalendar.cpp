/*
 * Turns iCalendar text into appointment entries and back, leaving the syntax to libical. On the
 * way in, lines are parsed into component trees, events are grouped by UID, and series are
 * unrolled into single dated entries inside a window around today; merging then pairs those
 * entries with the book's by UID and original start. On the way out, an exporter writes entries in
 * the computer's zone, as a whole calendar or as edits to a stored resource whose other properties
 * stay. The UTC start key and our X- properties tie both directions together, so their format must
 * stay the same on both sides. Public functions that use libical call prepare_library() first.
 */
#include "icalendar.h"


#include <QCryptographicHash>
#include <QDate>
#include <QStringList>
#include <QTimeZone>

#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

namespace ical {

namespace {

// Properties of our own, read back by the import.
const char* const done_property = "X-TARVELIN-CONCLUIDO";
// Written when an entry could not be exported under its own UID because several entries share it.
// The import prefers this value to the event's UID, so such entries get their shared identity
// back.
const char* const uid_property = "X-TARVELIN-UID";
// Holds the start key an entry was first imported with. For an event without recurrence the import
// prefers it to DTSTART, so an entry that was moved in the book still matches itself after an
// export and a new import.
const char* const start_property = "X-TARVELIN-INICIO";
const char* const product_id = "-//Tarvelin//Tarvelin//PT-BR";

// Rule steps walked per event before giving up: a rule counted from long ago
// at a high frequency could otherwise take hours to reach the window.
constexpr int max_rule_steps = 200000;
// All-day events cover at most a year of days.
constexpr int max_all_day_days = 366;
// A summary longer than this is cut: it is shown in a one-line list.
constexpr qsizetype max_description = 4096;
// Longer UIDs are hashed: they only need to identify.
constexpr std::size_t max_uid = 512;

// The lambda runs on the first call only, as the initialiser of a static, and the language makes
// concurrent first callers wait for it. Entry points can therefore call this each time at no real
// cost.
void prepare_library() {
    // libical's default may abort on a malformed value; we count those instead.
    static const bool once = [] {
        icalerror_set_errors_are_fatal(0);
        return true;
    }();
    (void)once;
}

// Only the root of a tree belongs in a Component: a child added to a parent is freed along with
// that parent, so owning it here as well would free it twice.
struct ComponentFree {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

// Text from outside is kept only as valid UTF-8: the JSON writer refuses anything else.
std::string clean_utf8(const char* text) {
    if (text == nullptr) {
        return {};
    }
    // fromUtf8() puts U+FFFD in place of bytes it cannot decode, so the result is valid whatever
    // came in. It can also be longer than the input: the replacement takes three bytes in UTF-8,
    // which is why length limits are applied after this call and not before it.
    return QString::fromUtf8(text).toStdString();
}

// At most `max` bytes of valid UTF-8, cut before a character rather than inside one:
// half a character would make the whole text unwritable.
std::string cut_utf8(std::string text, std::size_t max) {
    if (text.size() <= max) {
        return text;
    }
    // text[end] is the first byte to be dropped. If it has the form 10xxxxxx it continues a
    // character that began earlier, so the cut moves back to where that character starts. With the
    // bytes 61 C3 A9 and max 2, text[2] is A9, end becomes 1, text[1] is C3 and stops the loop,
    // and only 61 is kept.
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    text.resize(end);
    return text;
}

// SHA-1 as 40 hex digits, used for identity and not for secrecy. Entries already in the book, and
// events already exported, carry UIDs made from it, so another algorithm or format would stop them
// from being recognised at the next import.
std::string digest(const std::string& text) {
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha1)
        .toHex()
        .toStdString();
}

icaltimezone* utc_zone() {
    return icaltimezone_get_utc_timezone();
}

// Falls back to UTC for a name libical does not know, so the result can be used without a null
// check of the name lookup. The UTC spellings listed here give the very pointer of utc_zone(),
// which the exporter compares against to decide whether it needs a VTIMEZONE.
icaltimezone* zone_named(const std::string& name) {
    if (name.empty() || name == "UTC" || name == "Etc/UTC" || name == "GMT") {
        return utc_zone();
    }
    icaltimezone* zone = icaltimezone_get_builtin_timezone(name.c_str());
    return zone != nullptr ? zone : utc_zone();
}

// A TZID that names no VTIMEZONE of the file: a zone name of the time-zone
// database, a Windows name (Outlook, Exchange), or a name with a vendor prefix
// ("/mozilla.org/20070129_1/Europe/Berlin", "/freeassociation.sourceforge.net/...").
icaltimezone* zone_for_tzid(const char* tzid) {
    // The lookups below go from exact to loose, and the first hit wins. Null at the end means the
    // zone is unknown, which resolve() turns into a skipped value rather than a guess at the time.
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
    // Windows has names of its own, such as "W. Europe Standard Time", which Qt maps to a default
    // zone of the database, here "Europe/Berlin". A name Qt does not know gives an empty array,
    // and the search goes on.
    const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(windows_id);
    if (!iana.isEmpty()) {
        if (icaltimezone* zone = icaltimezone_get_builtin_timezone(iana.constData())) {
            return zone;
        }
    }
    const std::string text(tzid);
    // Tries what follows each slash, longest first, so a zone of three parts is found before a
    // shorter tail of it could be. For "/mozilla.org/20070129_1/Europe/Berlin" the third try,
    // "Europe/Berlin", matches. A tail with no slash left, such as "Berlin", is not tried, except
    // "UTC". The length limit bounds the number of lookups a long TZID can cause.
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

// A date-time value with its zone resolved: the property's TZID looked up in
// the file's VTIMEZONEs first, then by name. Nothing when the TZID is unknown
// (its name goes to `unknown`).
std::optional<icaltimetype> resolve(icalproperty* prop, icaltimetype value, icalcomponent* calendar,
                                    std::string* unknown) {
    // These need no TZID: a null time, a plain date, and a time already in UTC. A null time is
    // passed on as a value, not as nothing, so callers still have to test the result with
    // plausible().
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
        // The name ends up in the message shown to the user, hence the cleaning and the limit of
        // 80 bytes.
        if (unknown != nullptr) {
            *unknown = cut_utf8(clean_utf8(tzid), 80);
        }
        return std::nullopt;
    }
    // Setting the zone does not shift the clock: 09:00 stays 09:00 and is now read as 09:00 in
    // that zone. Conversion comes later, in to_utc() or when the entry is made.
    value.zone = zone;
    return value;
}

// libical writes later years as a null time (00000000T000000), so a date past
// it could neither be exported nor read back the same.
constexpr int last_ical_year = 3000;

// The check that stands between values from a file and date arithmetic. The month is tested before
// the day because icaltime_days_in_month() needs a real month. Second 60 is let through for leap
// seconds, and for a plain date the clock fields are not looked at.
bool plausible(const icaltimetype& t) {
    if (icaltime_is_null_time(t) || t.year < 1 || t.year > last_ical_year || t.month < 1 ||
        t.month > 12 || t.day < 1 || t.day > icaltime_days_in_month(t.month, t.year)) {
        return false;
    }
    return t.is_date || (t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 &&
                         t.second >= 0 && t.second <= 60);
}

// Writes `value` as exactly `width` decimal digits when it fits, as
// snprintf's "%0*d" would; false when it does not (negative or too wide).
// snprintf costs a tenth of an import of many events.
bool put_digits(char* out, int value, int width) {
    if (value < 0) {
        return false;
    }
    // Fills from the right, and whatever remains of the value afterwards did not fit. Width 2
    // turns 7 into "07"; 123 writes "23" and leaves 1, so the answer is false. The digits are
    // already in the buffer by then, so a caller that gets false must write the text afresh.
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    return value == 0;
}

// Formats without converting, so the caller must pass a time that is already UTC. The usual result
// has exactly 16 characters, as in "20240305T143000Z", and at that fixed width text order is time
// order. The sorted map in expand(), the latest-start test in write_resource() and the shape check
// in original_start() depend on this.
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

// The occurrence's start as UTC; a floating time counts as local time.
icaltimetype to_utc(icaltimetype t, icaltimezone* local) {
    if (t.zone == nullptr) {
        t.zone = local;
    }
    return icaltime_convert_to_zone(t, utc_zone());
}

// The identity of an occurrence: its original start in UTC, or its date.
std::string start_key(const icaltimetype& t, icaltimezone* local) {
    // A date becomes midnight with a Z but is not converted: 5 March 2024 gives "20240305T000000Z"
    // in whatever zone the computer is. Converting it would give an all-day occurrence another
    // identity on a computer in another zone.
    if (t.is_date) {
        icaltimetype midnight = t;
        midnight.is_date = 0;
        midnight.hour = midnight.minute = midnight.second = 0;
        return utc_text(midnight);
    }
    return utc_text(to_utc(t, local));
}

// The day as the time's own zone has it, with no conversion, such as "20240305". It is compared
// with exclusions that name a day and no time.
std::string date_key(const icaltimetype& t) {
    char text[16];
    if (put_digits(text, t.year, 4) && put_digits(text + 4, t.month, 2) &&
        put_digits(text + 6, t.day, 2)) {
        return std::string(text, 8);
    }
    std::snprintf(text, sizeof text, "%04d%02d%02d", t.year, t.month, t.day);
    return text;
}

QString description_of(icalcomponent* event) {
    // An event without a summary yields an empty string here and ends with the placeholder below,
    // so an imported entry has a description to show. Line breaks and tabs become spaces because
    // the list gives an entry a single line.
    QString text = QString::fromUtf8(icalcomponent_get_summary(event));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text = text.trimmed();
    // The length is counted in UTF-16 units, not bytes. The second trim removes a space the cut
    // may have left before the ellipsis.
    if (text.size() > max_description) {
        text = text.left(max_description).trimmed() + QStringLiteral("…");
    }
    if (text.isEmpty()) {
        text = QStringLiteral("(sem título)");
    }
    return text;
}

// Returns the value of the first property with that name, ignoring case as iCalendar does for
// names. The text belongs to the property, so it must be copied before the event is changed or
// freed. The search moves the event's own property iterator, so it must not be called from inside
// another loop over that event's properties.
const char* x_value(icalcomponent* event, const char* name) {
    for (icalproperty* prop = icalcomponent_get_first_property(event, ICAL_X_PROPERTY);
         prop != nullptr; prop = icalcomponent_get_next_property(event, ICAL_X_PROPERTY)) {
        const char* prop_name = icalproperty_get_x_name(prop);
        if (prop_name != nullptr && qstricmp(prop_name, name) == 0) {
            return icalproperty_get_x(prop);
        }
    }
    return nullptr;
}

bool cancelled(icalcomponent* event) {
    return icalcomponent_get_first_property(event, ICAL_STATUS_PROPERTY) != nullptr &&
           icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED;
}

icalproperty* first(icalcomponent* event, icalproperty_kind kind) {
    return icalcomponent_get_first_property(event, kind);
}

// Empty when the event has no UID. An overlong one becomes "tarvelin-" and 40 hex digits; equal
// UIDs still give equal results, so the occurrences of a series stay together and match at the
// next import.
std::string uid_of(icalcomponent* event) {
    std::string uid = clean_utf8(icalcomponent_get_uid(event));
    if (uid.size() > max_uid) {
        uid = "tarvelin-" + digest(uid);
    }
    return uid;
}

struct Occurrence {
    icaltimetype start{};    // in the event's own zone, or a date
    icaltimetype original{}; // the start the series gives it
    icalcomponent* source = nullptr;
};

// Works in two steps: add_root() for the parsed trees, then run() once. Mapping waits for the last
// root because a changed instance may stand before its series in the file. The event pointers
// collected are borrowed, and the context and the result are held by reference, so the parsed
// trees and both of those must outlive run().
class Importer final {
public:
    Importer(const Context& context, ImportResult& result)
        : _context(context), _result(result), _local(zone_named(context.local_zone)) {
        // A context without a real date gets 1 January 2000, so that the window arithmetic below
        // starts from a date that exists.
        const auto ymd = context.today.ok() ? context.today
                                            : std::chrono::year_month_day(std::chrono::year(2000),
                                                                          std::chrono::January,
                                                                          std::chrono::day(1));
        icaltimetype from = icaltime_null_time();
        from.year = int(ymd.year()) - 1;
        from.month = int(unsigned(ymd.month()));
        // The day is limited to the length of the target month. For 29 February 2024 the window
        // runs from 28 February 2023 at 00:00 to 28 February 2026 at 23:59:59 local time, so its
        // last day counts in full. The zone is set before the copy, because both ends need it to
        // be converted to UTC.
        from.day =
            std::min(int(unsigned(ymd.day())), icaltime_days_in_month(from.month, from.year));
        from.zone = _local;
        icaltimetype to = from;
        to.year = int(ymd.year()) + 2;
        to.day = std::min(int(unsigned(ymd.day())), icaltime_days_in_month(to.month, to.year));
        to.hour = 23;
        to.minute = 59;
        to.second = 59;
        _window_from = icaltime_convert_to_zone(from, utc_zone());
        _window_to = icaltime_convert_to_zone(to, utc_zone());
    }

    void add_root(icalcomponent* root) {
        const icalcomponent_kind kind = icalcomponent_isa(root);
        if (kind == ICAL_VCALENDAR_COMPONENT) {
            add_calendar(root);
        } else if (kind == ICAL_XROOT_COMPONENT) {
            // An XROOT is libical's holder for several top-level components. Events found outside
            // a VCALENDAR are accepted too, but with no calendar to search, so their TZIDs can
            // only be resolved by name.
            for (icalcomponent* child = icalcomponent_get_first_component(root, ICAL_ANY_COMPONENT);
                 child != nullptr;
                 child = icalcomponent_get_next_component(root, ICAL_ANY_COMPONENT)) {
                if (icalcomponent_isa(child) == ICAL_VCALENDAR_COMPONENT) {
                    add_calendar(child);
                } else {
                    add_component(child, nullptr);
                }
            }
        } else {
            add_component(root, nullptr);
        }
    }

private:
    // The events that share one UID. A master has no RECURRENCE-ID; an override has one and
    // replaces a single occurrence. Masters are a list because a file may hold the same UID more
    // than once.
    struct Group {
        std::vector<std::pair<icalcomponent*, icalcomponent*>> masters; // event, its calendar
        std::vector<std::pair<icalcomponent*, icalcomponent*>> overrides;
    };

    void add_calendar(icalcomponent* calendar) {
        // Set even for a calendar with nothing in it, so that summary() reports zero entries
        // instead of saying that the file is no calendar.
        _result.found_calendar = true;
        for (icalcomponent* child = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT);
             child != nullptr;
             child = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
            add_component(child, calendar);
        }
    }

    void add_component(icalcomponent* component, icalcomponent* calendar) {
        // Tasks, journals and free/busy blocks are counted so that the user learns what was left
        // out. They also mark the calendar as found, since a file may hold them bare, with no
        // VCALENDAR around them.
        switch (icalcomponent_isa(component)) {
        case ICAL_VEVENT_COMPONENT:
            break;
        case ICAL_VTODO_COMPONENT:
            _result.found_calendar = true;
            _result.passed_over.add(QStringLiteral("tarefa (VTODO)"));
            return;
        case ICAL_VJOURNAL_COMPONENT:
            _result.found_calendar = true;
            _result.passed_over.add(QStringLiteral("anotação (VJOURNAL)"));
            return;
        case ICAL_VFREEBUSY_COMPONENT:
            _result.found_calendar = true;
            _result.passed_over.add(QStringLiteral("disponibilidade (VFREEBUSY)"));
            return;
        default:
            return; // VTIMEZONE and the like are read where they are used
        }
        _result.found_calendar = true;
        std::string uid = uid_of(component);
        if (uid.empty()) {
            // Not allowed, but some producers leave it out: the same event
            // gets the same identity at every import.
            const char* start = nullptr;
            if (icalproperty* prop = first(component, ICAL_DTSTART_PROPERTY)) {
                start = icalproperty_get_value_as_string(prop);
            }
            // Made from the start as written and the title, shortened to 24 hex digits. Events
            // without a UID that agree in both get the same one, and changing either in the source
            // gives a new identity at the next import.
            uid = "tarvelin-sem-uid-" + digest(std::string(start != nullptr ? start : "") + '\n' +
                                               clean_utf8(icalcomponent_get_summary(component)))
                                            .substr(0, 24);
        }
        // An unordered map has no order of its own, so a UID is noted in _order when it first
        // appears. run() follows that list, which keeps the result the same from one import to the
        // next.
        auto [it, added] = _groups.try_emplace(uid);
        if (added) {
            _order.push_back(uid);
        }
        if (first(component, ICAL_RECURRENCEID_PROPERTY) != nullptr) {
            it->second.overrides.emplace_back(component, calendar);
        } else {
            it->second.masters.emplace_back(component, calendar);
        }
    }

public:
    // Maps every event of a UID, in file order of first appearance.
    void run() {
        for (const std::string& uid : _order) {
            map_uid(uid, _groups[uid]);
        }
    }

private:
    // Counts the reason itself before it returns nothing, so callers just skip the event; counting
    // there again would report it twice.
    std::optional<icaltimetype> start_of(icalcomponent* event, icalcomponent* calendar) {
        icalproperty* prop = first(event, ICAL_DTSTART_PROPERTY);
        if (prop == nullptr) {
            _result.passed_over.add(QStringLiteral("evento sem início (DTSTART)"));
            return std::nullopt;
        }
        std::string unknown;
        const auto start = resolve(prop, icalproperty_get_dtstart(prop), calendar, &unknown);
        if (!start) {
            _result.passed_over.add(QStringLiteral("fuso horário desconhecido (%1)")
                                        .arg(QString::fromStdString(unknown)));
            return std::nullopt;
        }
        if (!plausible(*start)) {
            _result.passed_over.add(QStringLiteral("data de início inválida"));
            return std::nullopt;
        }
        return start;
    }

    // Number of days an all-day event covers.
    int days_covered(icalcomponent* event, const icaltimetype& start) {
        // DTEND is the first day after the event: a start on 5 March with an end on 8 March covers
        // 5, 6 and 7 March, so 3 days. Without an end or a duration, or with an end not after the
        // start, it is one day.
        int days = 1;
        if (icalproperty* end = first(event, ICAL_DTEND_PROPERTY)) {
            icaltimetype until = icalproperty_get_dtend(end);
            if (!icaltime_is_null_time(until) && until.year > last_ical_year) {
                // Past what libical can count with: as long as an entry may be.
                days = max_all_day_days;
            } else if (!icaltime_is_null_time(until) && plausible(until)) {
                icaltimetype from = start;
                // Both are reduced to plain dates without zones, so their difference is a whole
                // number of 86400-second days and no change to summer time can shorten it.
                until.is_date = from.is_date = 1;
                until.zone = from.zone = nullptr;
                const int span = int((icaltime_as_timet(until) - icaltime_as_timet(from)) / 86400);
                days = std::max(1, span);
            }
        } else if (icalproperty* duration = first(event, ICAL_DURATION_PROPERTY)) {
            const icaldurationtype d = icalproperty_get_duration(duration);
            if (!icaldurationtype_is_bad_duration(d) && !d.is_neg) {
                // Counts whole days and drops the rest: PT48H gives 2, P1W gives 7, P1DT12H gives
                // 1. The sum is made in long long and limited to 1 to 366 before it is narrowed,
                // so a huge duration from a file cannot wrap around.
                const long long total =
                    (long long)d.weeks * 7 + d.days + (d.hours + d.minutes / 60) / 24;
                days = int(std::clamp<long long>(total, 1, max_all_day_days));
            }
        }
        return std::min(days, max_all_day_days);
    }

    bool in_window(const icaltimetype& t) const {
        // A date is taken as midnight local time: with_midnight() clears the zone and to_utc()
        // then fills in the local one. Both ends of the window are held in UTC and belong to it.
        const icaltimetype utc = to_utc(t.is_date ? with_midnight(t) : t, _local);
        return icaltime_compare(utc, _window_from) >= 0 && icaltime_compare(utc, _window_to) <= 0;
    }

    static icaltimetype with_midnight(icaltimetype t) {
        t.is_date = 0;
        t.hour = t.minute = t.second = 0;
        t.zone = nullptr;
        return t;
    }

    std::string key_of(const icaltimetype& t) const { return start_key(t, _local); }

    // The occurrences of a recurring event within the window, at most
    // `max_per_event` (+1 to tell that it was cut), in order.
    std::vector<icaltimetype> expand(icalcomponent* event, icalcomponent* calendar,
                                     const icaltimetype& start, bool* cut) {
        std::map<std::string, icaltimetype> found; // UTC key → occurrence, sorted by time
        const std::size_t limit = _context.max_per_event + 1;
        // emplace() keeps the first entry under a key, so an instant given by DTSTART, by a rule
        // and by an RDATE counts once.
        const auto take = [&](icaltimetype t) {
            t.zone = start.is_date ? nullptr : t.zone;
            if (plausible(t) && in_window(t)) {
                found.emplace(key_of(t), t);
            }
        };
        // DTSTART counts as an occurrence even if the rule would not produce it. As with RDATEs,
        // it is kept only when it lies inside the window.
        take(start);
        bool bad_rule = false;
        for (icalproperty* prop = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
             prop != nullptr; prop = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
            const icalrecurrencetype rule = icalproperty_get_rrule(prop);
            // A bad rule does not stop the others, and DTSTART and the RDATEs still count. The
            // flag makes sure the event is reported once, however many of its rules are bad.
            if (rule.freq == ICAL_NO_RECURRENCE) {
                bad_rule = true;
                continue;
            }
            icalrecur_iterator* it = icalrecur_iterator_new(rule, start);
            if (it == nullptr) {
                bad_rule = true;
                continue;
            }
            // A rule with COUNT has to be walked from DTSTART, because jumping ahead would lose
            // track of the occurrences already counted. max_rule_steps is what bounds that walk.
            if (rule.count == 0) {
                // Straight to the window: a rule from long ago need not be walked.
                icaltimetype from = icaltime_convert_to_zone(
                    _window_from, start.zone != nullptr ? (icaltimezone*)start.zone : _local);
                // The clock now shows the window's start in the event's zone. The zone pointer is
                // set back to the event's own, null for a floating time, so that the comparison
                // with start and the jump deal with values of the same kind.
                from.zone = start.zone;
                if (start.is_date) {
                    from.is_date = 1;
                    from.hour = from.minute = from.second = 0;
                }
                if (icaltime_compare(from, start) > 0) {
                    icalrecur_iterator_set_start(it, from);
                }
            }
            std::size_t in_window_count = 0;
            for (int steps = 0;; ++steps) {
                // A minutely rule makes 1440 steps a day, so it reaches this limit after about 138
                // days. The event then counts as cut, and what was found so far is kept.
                if (steps >= max_rule_steps) {
                    *cut = true;
                    break;
                }
                icaltimetype t = icalrecur_iterator_next(it);
                if (icaltime_is_null_time(t)) {
                    break;
                }
                // The zone and the date flag are put back from DTSTART, because the key and the
                // window test depend on them: a time without its zone would be taken as local.
                t.zone = start.zone;
                t.is_date = start.is_date;
                if (!plausible(t)) {
                    break;
                }
                const icaltimetype utc = to_utc(t.is_date ? with_midnight(t) : t, _local);
                // The iterator yields times in ascending order, so the first one past the window
                // ends the walk. This is also what ends a rule with neither COUNT nor UNTIL.
                if (icaltime_compare(utc, _window_to) > 0) {
                    break;
                }
                if (icaltime_compare(utc, _window_from) >= 0) {
                    found.emplace(key_of(t), t);
                    // One more than the permitted number is enough, since the final loop needs
                    // only a single surplus occurrence to know that the list was cut.
                    if (++in_window_count >= limit) {
                        break;
                    }
                }
            }
            // The loop above is left only by break, so the iterator is freed here exactly once per
            // rule.
            icalrecur_iterator_free(it);
        }
        if (bad_rule) {
            _result.passed_over.add(QStringLiteral("regra de repetição inválida (RRULE)"));
        }
        for (icalproperty* prop = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY);
             prop != nullptr; prop = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
            const icaldatetimeperiodtype rdate = icalproperty_get_rdate(prop);
            // An RDATE may carry a period instead of a time; only the period's start is used. One
            // with an unknown TZID, or one that mixes dates with times against DTSTART, is passed
            // over.
            icaltimetype t = icaltime_is_null_time(rdate.time) ? rdate.period.start : rdate.time;
            if (const auto resolved = resolve(prop, t, calendar, nullptr)) {
                t = *resolved;
                if (start.is_date != t.is_date) {
                    continue;
                }
                take(t);
            }
        }
        // Excluded dates: by exact start, or by day when the exclusion is a date.
        std::set<std::string> excluded;
        std::set<std::string> excluded_days;
        for (icalproperty* prop = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY);
             prop != nullptr; prop = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
            const auto t = resolve(prop, icalproperty_get_exdate(prop), calendar, nullptr);
            if (!t || !plausible(*t)) {
                continue;
            }
            // An exclusion given as a date removes the occurrences of that day as the event's own
            // zone counts it: 20240305 takes out one at 09:00 on 5 March. An exclusion with a time
            // needs the exact instant, but may be written in another zone, since the keys are in
            // UTC.
            if (t->is_date) {
                excluded_days.insert(date_key(*t));
            }
            excluded.insert(key_of(*t));
        }
        std::vector<icaltimetype> result;
        // Exclusions are applied after everything has been collected, so a second rule or an RDATE
        // cannot bring an excluded start back. The cut is noted only when a further occurrence
        // remains, so a series of exactly the permitted number is not reported as cut.
        for (const auto& [key, t] : found) {
            if (excluded.count(key) != 0 || excluded_days.count(date_key(t)) != 0) {
                continue;
            }
            if (result.size() >= _context.max_per_event) {
                *cut = true;
                break;
            }
            result.push_back(t);
        }
        return result;
    }

    // Works in three steps. Overrides are indexed by the UTC key of the start they replace; each
    // master is then mapped, with overrides taking the place of the occurrences they match; last
    // come the overrides no master used. `used` carries what the second step handled to the third,
    // so that an instance is not mapped twice.
    void map_uid(const std::string& uid, Group& group) {
        // Overridden instances by the start they replace.
        std::map<std::string, std::pair<icalcomponent*, icalcomponent*>> overrides;
        std::map<std::string, icaltimetype> override_starts;
        for (const auto& [event, calendar] : group.overrides) {
            icalproperty* prop = first(event, ICAL_RECURRENCEID_PROPERTY);
            std::string unknown;
            const auto original =
                resolve(prop, icalproperty_get_recurrenceid(prop), calendar, &unknown);
            if (!original || !plausible(*original)) {
                _result.passed_over.add(QStringLiteral("instância alterada com data inválida"));
                continue;
            }
            const std::string key = key_of(*original);
            // If the file has two overrides for one start, the later one replaces the earlier.
            // Both maps are filled together, so a key found in one is also in the other.
            overrides[key] = {event, calendar};
            override_starts[key] = *original;
        }

        std::set<std::string> used;
        for (const auto& [event, calendar] : group.masters) {
            if (cancelled(event)) {
                _result.passed_over.add(QStringLiteral("evento cancelado"));
                // Its instances go with it.
                for (const auto& [key, pair] : overrides) {
                    used.insert(key);
                }
                continue;
            }
            const auto start = start_of(event, calendar);
            if (!start) {
                continue;
            }
            // RDATE alone makes a series as well. Other events skip expand(), so the import window
            // does not apply to them: a single event is taken however old it is.
            const bool recurring = first(event, ICAL_RRULE_PROPERTY) != nullptr ||
                                   first(event, ICAL_RDATE_PROPERTY) != nullptr;
            if (!recurring) {
                // After an export DTSTART holds where the entry is now, while this property holds
                // the key it was first known by. Using the key keeps the identity stable, so a
                // moved entry is updated and not added again.
                const char* kept_start = x_value(event, start_property);
                map_occurrence(uid, event, calendar, *start,
                               kept_start != nullptr ? clean_utf8(kept_start) : key_of(*start));
                continue;
            }
            bool cut = false;
            const std::vector<icaltimetype> occurrences = expand(event, calendar, *start, &cut);
            if (occurrences.empty() && !cut) {
                _result.passed_over.add(
                    QStringLiteral("evento repetido sem ocorrências no período importado"));
            }
            for (const icaltimetype& t : occurrences) {
                const std::string key = key_of(t);
                // The lookup goes by the start the series gives, not by where the override moved
                // the instance. The key passed on is that original start too, so an occurrence
                // keeps its identity when it is rescheduled.
                const auto replaced = overrides.find(key);
                if (replaced != overrides.end()) {
                    used.insert(key);
                    map_override(uid, replaced->second.first, replaced->second.second, t, key);
                } else {
                    map_occurrence(uid, event, calendar, t, key);
                }
            }
            if (cut) {
                ++_result.cut_events;
            }
        }
        // Instances whose series is not in the file (an invitation to one
        // instance) or lies outside the window.
        for (const auto& [key, pair] : overrides) {
            if (used.count(key) != 0) {
                continue;
            }
            // With its series in the file, an override is dropped when the start it replaces is
            // outside the window. One inside the window is still mapped, even if the rule did not
            // yield it. Without the series there is nothing to compare with, so the instance is
            // taken whatever its date.
            if (!group.masters.empty() && !in_window(override_starts[key])) {
                continue;
            }
            map_override(uid, pair.first, pair.second, override_starts[key], key);
        }
    }

    void map_override(const std::string& uid, icalcomponent* event, icalcomponent* calendar,
                      const icaltimetype& original, const std::string& key) {
        // Nothing is mapped in its place: either the caller has already replaced the ordinary
        // occurrence by this override, or there was none.
        if (cancelled(event)) {
            _result.passed_over.add(QStringLiteral("ocorrência cancelada"));
            return;
        }
        std::optional<icaltimetype> start;
        // A missing DTSTART and a bad one are treated differently. Without one the instance keeps
        // the time its series gave it; with one that cannot be read it is dropped, and start_of()
        // has counted why.
        if (first(event, ICAL_DTSTART_PROPERTY) != nullptr) {
            start = start_of(event, calendar);
            if (!start) {
                return;
            }
        }
        map_occurrence(uid, event, calendar, start.value_or(original), key);
    }

    // The last step for single events, occurrences and overrides alike. `start` says where the
    // entry goes in the book, `inicio` what identifies it; they differ when an instance or an
    // entry has been moved.
    void map_occurrence(const std::string& uid, icalcomponent* event, icalcomponent*,
                        const icaltimetype& start, const std::string& inicio) {
        const char* done_text = x_value(event, done_property);
        const char* kept_uid = x_value(event, uid_property);

        EventAppointment fields;
        fields.description = description_of(event).toStdString();
        fields.done = done_text != nullptr && qstricmp(done_text, "TRUE") == 0;
        fields.uid = kept_uid != nullptr && *kept_uid != '\0'
                         ? cut_utf8(clean_utf8(kept_uid), max_uid)
                         : uid;
        // The text may come from an X- property in the file, so its length is limited. The keys
        // made here have 16 characters and are not affected.
        fields.start = cut_utf8(inicio, 64);
        const auto make = [&](const DayKey& day, int hour, int minute, bool all_day) {
            fields.hour = hour;
            fields.minute = minute;
            fields.all_day = all_day;
            _result.entries.push_back(ImportedEntry{day, new_appointment(fields)});
        };

        // The book holds an all-day event as one entry per day, with the same UID and start in all
        // of them. From 5 to 7 March that makes three entries, which merge_into() later tells
        // apart by the order of their days.
        if (start.is_date) {
            const int days = days_covered(event, start);
            icaltimetype day = start;
            for (int i = 0; i < days; ++i) {
                if (!plausible(day)) {
                    break;
                }
                make(DayKey(day.year, day.month, day.day), 0, 0, true);
                icaltime_adjust(&day, 1, 0, 0, 0);
            }
            return;
        }
        icaltimetype local = start;
        // A floating time is already what the local clock should show, so only a time with a zone
        // is converted.
        if (local.zone != nullptr) {
            local = icaltime_convert_to_zone(local, _local);
        }
        // Tested again because the conversion can carry a time late in the last permitted year
        // over into the next.
        if (!plausible(local)) {
            _result.passed_over.add(QStringLiteral("data de início inválida"));
            return;
        }
        make(DayKey(local.year, local.month, local.day), local.hour, local.minute, false);
    }

    const Context& _context;
    ImportResult& _result;
    icaltimezone* _local;
    // Both ends are in UTC, so a value has to go through to_utc() before it is compared with them.
    icaltimetype _window_from{};
    icaltimetype _window_to{};
    std::unordered_map<std::string, Group> _groups;
    std::vector<std::string> _order;
};

// A member as written: text as it is, any other value as its JSON text.
std::string text_member(const Appointment& entry, AppointmentField field) {
    return AppointmentView(entry).written(field);
}

// The range tests come before the casts: parts may be larger than an int, and only a year and
// month already known to be in range reach icaltime_days_in_month(). The upper limit on the year
// matches what libical can write.
bool valid_day(const DayKey& day) {
    const auto& parts = day.parts();
    return !day.is_verbatim() && parts.size() == 3 && parts[0] >= 1 && parts[0] <= last_ical_year &&
           parts[1] >= 1 && parts[1] <= 12 && parts[2] >= 1 &&
           parts[2] <= icaltime_days_in_month(int(parts[1]), int(parts[0]));
}

// Collects first and removes afterwards, since removing a property while walking would disturb the
// iterator kept in the component. Removal only detaches a property, so it is freed here too. With
// no x_name every property of the kind goes, which for ICAL_X_PROPERTY includes those of other
// programs.
void remove_properties(icalcomponent* event, icalproperty_kind kind, const char* x_name = nullptr) {
    std::vector<icalproperty*> doomed;
    for (icalproperty* prop = icalcomponent_get_first_property(event, kind); prop != nullptr;
         prop = icalcomponent_get_next_property(event, kind)) {
        const char* name = kind == ICAL_X_PROPERTY ? icalproperty_get_x_name(prop) : nullptr;
        if (x_name == nullptr || (name != nullptr && qstricmp(name, x_name) == 0)) {
            doomed.push_back(prop);
        }
    }
    for (icalproperty* prop : doomed) {
        icalcomponent_remove_property(event, prop);
        icalproperty_free(prop);
    }
}

// Replaces the value rather than adding a second one, as x_value() reads just the first. An empty
// value only removes the property.
void set_x(icalcomponent* event, const char* name, const std::string& value) {
    remove_properties(event, ICAL_X_PROPERTY, name);
    if (!value.empty()) {
        icalproperty* prop = icalproperty_new_x(value.c_str());
        icalproperty_set_x_name(prop, name);
        icalcomponent_add_property(event, prop);
    }
}

std::string as_text(icalcomponent* component) {
    // The _r variant hands over a buffer that the caller has to free, so the text is copied into
    // the string first.
    char* text = icalcomponent_as_ical_string_r(component);
    std::string result = text != nullptr ? text : "";
    icalmemory_free_buffer(text);
    return result;
}

// Writes entries as events in the computer's zone.
class Exporter final {
public:
    Exporter(const Context& context, std::chrono::sys_seconds stamp)
        : _local(zone_named(context.local_zone)) {
        // An empty _tzid stands for UTC in the rest of the class: no VTIMEZONE, no TZID parameter,
        // and times with a Z. A computer zone that libical does not know ends up here as well,
        // through the fallback of zone_named().
        if (_local != utc_zone()) {
            const char* location = icaltimezone_get_location(_local);
            _tzid = location != nullptr ? location : "";
        }
        _stamp =
            icaltime_from_timet_with_zone(time_t(stamp.time_since_epoch().count()), 0, utc_zone());
    }

    // The zone's VTIMEZONE under its plain name, which other calendars know.
    icalcomponent* timezone_component() const {
        if (_tzid.empty()) {
            return nullptr;
        }
        // The built-in component belongs to libical, hence the clone, which the caller must add to
        // a calendar or free. Its TZID is replaced by the same name time_property() writes,
        // because readers match the two by text.
        icalcomponent* zone = icalcomponent_new_clone(icaltimezone_get_component(_local));
        remove_properties(zone, ICAL_TZID_PROPERTY);
        icalcomponent_add_property(zone, icalproperty_new_tzid(_tzid.c_str()));
        return zone;
    }
    [[nodiscard]] const std::string& tzid() const { return _tzid; }

    // Nothing when the entry's time is not valid.
    icalcomponent* new_event(const DayKey& day, const Appointment& entry, const std::string& uid) {
        const AppointmentView fields(entry);
        // These are the same conditions fill() tests, checked before anything is allocated, so the
        // call to fill() below succeeds and no half-made event is left behind. The caller owns the
        // result until it adds it to a calendar.
        if (!fields.is_entry() || !valid_day(day) || !fields.hour() || !fields.minute()) {
            return nullptr;
        }
        icalcomponent* event = icalcomponent_new_vevent();
        icalcomponent_add_property(event, icalproperty_new_uid(uid.c_str()));
        fill(event, day, entry);
        // Only an entry with a time that is still open gets a reminder. The trigger is -600
        // seconds from the start, which is 10 minutes before it; the null time is what marks the
        // trigger as a duration and not a fixed moment.
        if (!fields.all_day() && !fields.done()) {
            icalcomponent* alarm = icalcomponent_new_valarm();
            icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
            icalcomponent_add_property(alarm,
                                       icalproperty_new_description(description(entry).c_str()));
            icaltriggertype trigger{};
            trigger.time = icaltime_null_time();
            trigger.duration = icaldurationtype_from_int(-10 * 60);
            icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
            icalcomponent_add_component(event, alarm);
        }
        return event;
    }

    // Sets the entry's start, summary and done state on the event; any other
    // property stays. False when the entry's time is not valid.
    // `keep_time` and `keep_summary` leave those as the event has them (the
    // calendar did not change them): its zone and its full text stay.
    bool fill(icalcomponent* event, const DayKey& day, const Appointment& entry,
              bool keep_time = false, bool keep_summary = false) {
        const AppointmentView fields(entry);
        const auto hour = fields.hour();
        const auto minute = fields.minute();
        // Tested before the first change, so an event for which this returns false is still as it
        // was.
        if (!fields.is_entry() || !valid_day(day) || !hour || !minute) {
            return false;
        }
        const bool all_day = fields.all_day();
        icaltimetype start = icaltime_null_time();
        start.year = int(day.parts()[0]);
        start.month = int(day.parts()[1]);
        start.day = int(day.parts()[2]);
        if (all_day) {
            start.is_date = 1;
        } else {
            start.hour = *hour;
            start.minute = *minute;
        }

        if (!keep_time) {
            set_time(event, start, all_day);
        }
        remove_properties(event, ICAL_DTSTAMP_PROPERTY);
        icalcomponent_add_property(event, icalproperty_new_dtstamp(_stamp));
        if (!keep_summary) {
            remove_properties(event, ICAL_SUMMARY_PROPERTY);
            icalcomponent_add_property(event, icalproperty_new_summary(description(entry).c_str()));
        }
        // FALSE is written out too, so a stored TRUE does not survive when the entry is reopened.
        // The start key follows the entry: without one, an old property is removed.
        set_x(event, done_property, fields.done() ? "TRUE" : "FALSE");
        set_x(event, start_property, fields.start());
        return true;
    }

    // The old start and end are read before they are removed, and their distance is applied to the
    // new start: 10:00 to 11:30 moved to 14:00 ends at 15:30. The length is kept only if both old
    // values and the new start are of one kind, dates or times; a switch between all-day and timed
    // loses it.
    void set_time(icalcomponent* event, const icaltimetype& start, bool all_day) const {
        // A stored event keeps its length.
        std::optional<icaldurationtype> length;
        icalproperty* old_start = first(event, ICAL_DTSTART_PROPERTY);
        icalproperty* old_end = first(event, ICAL_DTEND_PROPERTY);
        if (old_start != nullptr && old_end != nullptr) {
            icaltimetype a = icalproperty_get_dtstart(old_start);
            icaltimetype b = icalproperty_get_dtend(old_end);
            if (plausible(a) && plausible(b) && a.is_date == start.is_date &&
                b.is_date == start.is_date) {
                // Without zones the length is the difference of the two clock readings as they are
                // written.
                a.zone = b.zone = nullptr;
                length = icaltime_subtract(b, a);
            }
        }
        // An all-day event gets an end one day on, as DTEND names the day after the last. An event
        // with a DURATION gets no DTEND, because iCalendar does not permit both; a timed event
        // without either stays without an end.
        if (!length && all_day && first(event, ICAL_DURATION_PROPERTY) == nullptr) {
            length = icaldurationtype_from_int(24 * 60 * 60);
        }
        remove_properties(event, ICAL_DTSTART_PROPERTY);
        remove_properties(event, ICAL_DTEND_PROPERTY);
        icalcomponent_add_property(event, time_property(start, false));
        if (length) {
            icaltimetype end = icaltime_add(start, *length);
            end.is_date = start.is_date;
            icalcomponent_add_property(event, time_property(end, true));
        }
    }

    // A start or end as this exporter writes them: a date, a time in the
    // computer's zone with its TZID, or UTC when the zone is UTC.
    icalproperty* time_property(icaltimetype t, bool end) const {
        // The value carries no zone of its own: a named zone is given by the TZID parameter, and
        // UTC by the Z that libical writes for its UTC zone. A date needs VALUE=DATE because the
        // default type of these properties is a date with a time. The caller owns the property.
        t.zone = nullptr;
        if (!t.is_date && _tzid.empty()) {
            t.zone = utc_zone();
        }
        icalproperty* prop = end ? icalproperty_new_dtend(t) : icalproperty_new_dtstart(t);
        if (t.is_date) {
            icalproperty_add_parameter(prop, icalparameter_new_value(ICAL_VALUE_DATE));
        } else if (!_tzid.empty()) {
            icalproperty_add_parameter(prop, icalparameter_new_tzid(_tzid.c_str()));
        }
        return prop;
    }

private:
    static std::string description(const Appointment& entry) {
        std::string text = text_member(entry, AppointmentField::description);
        return text.empty() ? "(sem título)" : text;
    }

    icaltimezone* _local;
    std::string _tzid;
    icaltimetype _stamp{};
};

icalcomponent* new_calendar() {
    icalcomponent* calendar = icalcomponent_new_vcalendar();
    icalcomponent_add_property(calendar, icalproperty_new_prodid(product_id));
    icalcomponent_add_property(calendar, icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar, icalproperty_new_calscale("GREGORIAN"));
    return calendar;
}

// Components deeper than this are not read: nothing real nests so deep, and
// libical walks nested components recursively.
constexpr int max_nesting = 16;

// Owns the parsed trees, so pointers to events inside them are valid only as long as this object
// lives. parse() sets at most one of the two flags.
struct Parsed {
    std::vector<Component> roots;
    bool truncated = false; // ended inside a component: what was complete is kept
    bool too_deep = false;
};

// What is still to be read. It is a view, so the bytes given to parse() must stay in place until
// the parser is done.
struct Reader {
    std::string_view rest;
};

// fgets() over the bytes, as libical's line reader expects.
char* next_piece(char* out, std::size_t size, void* data) {
    auto* reader = static_cast<Reader*>(data);
    // Null tells libical that the input has ended. A buffer under two bytes could not hold a
    // character and its terminator, so reading stops there instead of returning empty pieces for
    // ever.
    if (reader->rest.empty() || size < 2) {
        return nullptr;
    }
    std::size_t n = std::min(reader->rest.size(), size - 1);
    const std::string_view window = reader->rest.substr(0, n);
    const std::size_t newline = window.find('\n');
    // Some servers end lines with a bare CR: it counts as a line end.
    const std::size_t bare_cr = window.find('\r');
    // A CR counts as a line end only when the next byte is in view and is not LF. "A\rB\n" gives
    // "A\n" first, with the CR turned into LF, while "A\r\nB" gives "A\r\n" whole. A CR that is
    // the last byte in view is not judged here, as its LF may still follow.
    const bool cr_ends_line = bare_cr != std::string_view::npos && bare_cr + 1 < n &&
                              window[bare_cr + 1] != '\n' && bare_cr < newline;
    if (cr_ends_line) {
        n = bare_cr + 1;
    } else if (newline != std::string_view::npos) {
        n = newline + 1;
    }
    std::copy_n(reader->rest.data(), n, out);
    if (cr_ends_line) {
        out[n - 1] = '\n';
    }
    // n is at most size - 1, so the terminator fits in the buffer.
    out[n] = '\0';
    reader->rest.remove_prefix(n);
    return out;
}

bool starts_with_word(const char* line, const char* word) {
    return qstrnicmp(line, word, qstrlen(word)) == 0;
}

// Feeds libical line by line instead of the whole text at once, so that the nesting can be counted
// before the parser sees a line. Complete trees are collected as they close, and the caller owns
// them through the result.
Parsed parse(std::string_view bytes) {
    // A byte-order mark would hide the first line from the parser.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    // The parser reads C strings: a NUL byte ends the text.
    bytes = bytes.substr(0, bytes.find('\0'));
    Parsed parsed;
    Reader reader{bytes};
    icalparser* parser = icalparser_new();
    icalparser_set_gen_data(parser, &reader);
    int depth = 0;
    for (;;) {
        char* line = icalparser_get_line(parser, next_piece);
        if (line != nullptr) {
            if (starts_with_word(line, "BEGIN:")) {
                ++depth;
            } else if (starts_with_word(line, "END:")) {
                // A stray END must not push the count below zero, or later components could nest
                // deeper than the limit without being noticed.
                depth = std::max(0, depth - 1);
            }
            // Stops at the 17th open level, before that line reaches the parser. What was read up
            // to then is still collected below.
            if (depth > max_nesting) {
                parsed.too_deep = true;
                icalmemory_free_buffer(line);
                break;
            }
        }
        // The null line at the end of the input is handed on as well before the loop ends. The
        // call returns a component only when a line completes a top-level one.
        icalcomponent* done = icalparser_add_line(parser, line);
        if (done != nullptr) {
            parsed.roots.emplace_back(done);
        }
        if (line == nullptr) {
            break;
        }
        icalmemory_free_buffer(line);
    }
    // What an unfinished component held so far; the parser keeps and frees
    // its own copy.
    if (icalcomponent* rest = icalparser_clean(parser)) {
        // When reading stopped because of the depth, the open component is a result of that, so
        // only too_deep is reported.
        parsed.truncated = !parsed.too_deep;
        parsed.roots.emplace_back(icalcomponent_new_clone(rest));
    }
    icalparser_free(parser);
    return parsed;
}

// The day as the book orders dates.
bool day_before(const DayKey& a, const DayKey& b) {
    // Compares the numbers one after another, so day 5 comes before day 10, which a comparison of
    // texts without leading zeros would get wrong.
    return a.parts() < b.parts();
}

// An imported entry's identity, its UID and start; empty for an entry of the
// calendar's own. An empty UID still counts, as it always has.
std::string identity(const Appointment& entry) {
    const AppointmentView fields(entry);
    const Json* uid = fields.stored(AppointmentField::uid);
    const Json* start = fields.stored(AppointmentField::start);
    if (uid == nullptr || start == nullptr || !uid->is_string() || !start->is_string()) {
        return {};
    }
    // The separator is a control character, so that two different pairs do not run together into
    // one text, as "a" with "bc" and "ab" with "c" would. It also keeps the result from being
    // empty when both members are, which is how an empty UID still counts.
    return uid->get<std::string>() + '\x1f' + start->get<std::string>();
}

// A member as stored, null when absent: imported entries are compared member
// by member, as values.
Json stored_or_null(const AppointmentView& entry, AppointmentField field) {
    const Json* member = entry.stored(field);
    return member != nullptr ? *member : Json();
}

QString plural(int n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(n == 1 ? one : many));
}

} // namespace

// Reasons are kept in the order they first came up, which is the order text() shows them in. The
// search is linear, which does for the handful of different reasons there are.
void Tally::add(const QString& reason, int n) {
    for (auto& [text, count] : counts) {
        if (text == reason) {
            count += n;
            return;
        }
    }
    counts.emplace_back(reason, n);
}

int Tally::total() const {
    int sum = 0;
    for (const auto& [text, count] : counts) {
        sum += count;
    }
    return sum;
}

// Gives, for example, "evento cancelado: 2; data de início inválida: 1".
QString Tally::text() const {
    QStringList parts;
    for (const auto& [text, count] : counts) {
        parts << QStringLiteral("%1: %2").arg(text).arg(count);
    }
    return parts.join(QStringLiteral("; "));
}

Context system_context() {
    const QDate date = QDate::currentDate();
    Context context;
    context.today = std::chrono::year_month_day(std::chrono::year(date.year()),
                                                std::chrono::month(unsigned(date.month())),
                                                std::chrono::day(unsigned(date.day())));
    context.local_zone = QTimeZone::systemTimeZoneId().toStdString();
    return context;
}

ImportResult import_calendar(std::string_view bytes, const Context& context) {
    prepare_library();
    ImportResult result;
    // The trees have to live until run() returns, because the importer only borrows the events in
    // them.
    const Parsed parsed = parse(bytes);
    Importer importer(context, result);
    for (const Component& root : parsed.roots) {
        importer.add_root(root.get());
    }
    importer.run();
    if (parsed.too_deep) {
        result.passed_over.add(QStringLiteral("componentes aninhados demais; o resto do arquivo"));
    }
    // Cut-off text in which no calendar was found is not reported as incomplete; summary() then
    // says that the file is no calendar.
    if (parsed.truncated && result.found_calendar) {
        result.passed_over.add(QStringLiteral("arquivo incompleto; o trecho interrompido"));
    }
    return result;
}

ImportResult entries_of_resource(std::string_view vcalendar, const Context& context) {
    return import_calendar(vcalendar, context);
}

// Goes in three steps: index the book's imported entries by identity, decide on each incoming
// entry and edit matches in place, then carry out moves and additions. The index holds positions
// within days, which stay right only while no entry is added or taken out; that is why the second
// step merely notes such changes for the third.
MergeResult merge_into(AppointmentBook& book, const std::vector<ImportedEntry>& entries) {
    MergeResult result;
    struct Place {
        DayKey day;
        std::size_t index;
    };
    // Entries of earlier imports, by identity; several for an all-day event
    // over several days, in the order of their days.
    std::unordered_map<std::string, std::vector<Place>> known;
    for (const auto& day : book) {
        if (const std::string* packed = day.packed()) {
            if (!may_hold(*packed, AppointmentField::start)) {
                continue; // never imported into: no need to unpack it
            }
        }
        const Json& list = day.entries();
        if (!list.is_array()) {
            continue;
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::string id = identity(list[i]);
            if (!id.empty()) {
                known[id].push_back(Place{day.key, i});
            }
        }
    }
    for (auto& [id, places] : known) {
        // Sorted by day so that the position in the list can stand for the day of a longer event;
        // see the use of `ordinal` below.
        std::stable_sort(places.begin(), places.end(),
                         [](const Place& a, const Place& b) { return day_before(a.day, b.day); });
    }

    // What to do with each incoming entry.
    struct Move {
        Place from;
        std::size_t incoming;
    };
    std::vector<Move> moves;
    std::vector<std::size_t> appends; // incoming entries to add, and moved ones, in order
    std::vector<bool> is_move(entries.size(), false);
    std::vector<Appointment> moved_entries(entries.size());
    std::unordered_map<std::string, std::size_t> seen; // identity → how many so far
    std::set<std::pair<std::string, std::vector<long long>>> seen_days;

    for (std::size_t n = 0; n < entries.size(); ++n) {
        const ImportedEntry& incoming = entries[n];
        const std::string id = identity(incoming.entry);
        // Several days of one all-day event share an identity, so a repeat is recognised by
        // identity and day together. Entries without an identity are not compared and are added
        // each time.
        if (!id.empty() && !seen_days.emplace(id, incoming.day.parts()).second) {
            continue; // the same occurrence twice in one file
        }
        // The n-th incoming entry of an identity is paired with the n-th one in the book. A
        // three-day event moved from 5-7 to 6-8 March thus pairs 5 with 6, 6 with 7 and 7 with 8.
        // Incoming days beyond those in the book are added; book entries without a partner are
        // left as they are.
        const std::size_t ordinal = id.empty() ? 0 : seen[id]++;
        const auto it = id.empty() ? known.end() : known.find(id);
        if (it == known.end() || ordinal >= it->second.size()) {
            const Json* target = book.find(incoming.day);
            if (target != nullptr && !target->is_array()) {
                result.passed_over.add(QStringLiteral("dia da agenda com dados inesperados"));
                continue;
            }
            appends.push_back(n);
            continue;
        }
        const Place place = it->second[ordinal];
        AppointmentRef entry((*book.find(place.day))[place.index]);
        const AppointmentView fresh(incoming.entry);
        bool moved_day = !(place.day == incoming.day);
        // If the target day does not hold a list, the entry stays on its old day, but its other
        // fields are still updated below.
        if (moved_day) {
            const Json* target = book.find(incoming.day);
            if (target != nullptr && !target->is_array()) {
                result.passed_over.add(QStringLiteral("dia da agenda com dados inesperados"));
                moved_day = false;
            }
        }
        // Has to be worked out before the loop below copies the new hour and minute over the old
        // ones, after which no difference would be left to see.
        const bool time_changed = moved_day ||
                                  stored_or_null(entry, AppointmentField::hour) !=
                                      stored_or_null(fresh, AppointmentField::hour) ||
                                  stored_or_null(entry, AppointmentField::minute) !=
                                      stored_or_null(fresh, AppointmentField::minute);
        bool changed = time_changed;
        // Only what the calendar decides is taken over. The done state is not compared or copied,
        // so an entry ticked off in the book stays so when the file is imported again.
        for (const AppointmentField field :
             {AppointmentField::hour, AppointmentField::minute, AppointmentField::description}) {
            Json value = stored_or_null(fresh, field);
            if (stored_or_null(entry, field) != value) {
                entry.assign(field, std::move(value));
                changed = true;
            }
        }
        const bool all_day = fresh.all_day();
        if (entry.all_day() != all_day) {
            entry.set_all_day(all_day);
            changed = true;
        }
        // The mark belonged to the old time. A change of title alone leaves it set.
        if (time_changed && entry.alerted()) {
            entry.set_alerted(false);
        }
        if (changed) {
            ++result.updated;
        } else {
            ++result.unchanged;
        }
        // Noted twice: `moves` says where the entry is taken from, while `appends` keeps its turn
        // among the incoming ones, so days are filled in the order of the file.
        if (moved_day) {
            moves.push_back(Move{place, n});
            is_move[n] = true;
            appends.push_back(n);
        }
    }

    // Moves: take the entries out (last positions first, so earlier ones stay put)...
    std::sort(moves.begin(), moves.end(), [](const Move& a, const Move& b) {
        if (!(a.from.day == b.from.day)) {
            return day_before(a.from.day, b.from.day);
        }
        // With positions 1 and 3 of a day to be taken out, 3 goes first and 1 still points at the
        // right entry. The other way round, the entry at 3 would have slipped to 2.
        return a.from.index > b.from.index;
    });
    for (const Move& move : moves) {
        // What moves is the book's own entry, already updated above, and not the incoming one, so
        // members the import does not touch go with it.
        moved_entries[move.incoming] = (*book.find(move.from.day))[move.from.index];
        book.remove_entry(move.from.day, move.from.index);
    }
    // ...and put them, with the new ones, on their days.
    std::optional<DayKey> first_moved;
    for (std::size_t n : appends) {
        // Already counted as updated, so a moved entry is not counted again as added.
        if (is_move[n]) {
            book.append(entries[n].day, std::move(moved_entries[n]));
            if (!first_moved) {
                first_moved = entries[n].day;
            }
            continue;
        }
        book.append(entries[n].day, entries[n].entry);
        ++result.added;
        if (!result.first_day) {
            result.first_day = entries[n].day;
        }
    }
    // The first entry added has priority as the day to show; a moved one is used only when nothing
    // was added.
    if (!result.first_day) {
        result.first_day = first_moved;
    }
    return result;
}

QString summary(const ImportResult& imported, const MergeResult& merged) {
    if (!imported.found_calendar) {
        return QStringLiteral("O arquivo não contém um calendário iCalendar; nada foi importado.");
    }
    const int passed = imported.passed_over.total() + merged.passed_over.total();
    QString text =
        QStringLiteral("%1, %2, %3")
            .arg(plural(merged.added, "compromisso adicionado", "compromissos adicionados"),
                 plural(merged.updated, "atualizado", "atualizados"),
                 plural(passed, "ignorado", "ignorados"));
    if (merged.unchanged > 0) {
        text += QStringLiteral(", %1 sem alteração").arg(merged.unchanged);
    }
    if (passed > 0) {
        // Works on a copy, and goes through add() so that a reason found in both the import and
        // the merge shows as one sum.
        Tally all = imported.passed_over;
        for (const auto& [reason, count] : merged.passed_over.counts) {
            all.add(reason, count);
        }
        text += QStringLiteral(" (%1)").arg(all.text());
    }
    text += QLatin1Char('.');
    if (imported.cut_events > 0) {
        text +=
            QStringLiteral(" %1 limitado a 1000 ocorrências.")
                .arg(plural(imported.cut_events, "evento repetido foi", "eventos repetidos foram"));
    }
    return text;
}

// The same entry gives the same UID at each export, so a calendar that reads the file twice can
// recognise it. For an entry without a UID, a change of day, time or title gives a new one. The
// ordinal tells apart entries that agree in all of these.
std::string export_uid(const DayKey& day, const Appointment& entry, int ordinal) {
    const AppointmentView fields(entry);
    const std::string uid = fields.written(AppointmentField::uid);
    const std::string basis =
        uid.empty() ? day.name() + '\n' + fields.written(AppointmentField::hour) + '\n' +
                          fields.written(AppointmentField::minute) + '\n' +
                          fields.written(AppointmentField::description)
                    : uid + '\n' + fields.written(AppointmentField::start) + '\n' + day.name();
    return digest(basis + '\n' + std::to_string(ordinal)) + "@tarvelin";
}

ExportResult export_book(const AppointmentBook& book, const Context& context,
                         std::chrono::sys_seconds stamp) {
    prepare_library();
    ExportResult result;
    Exporter exporter(context, stamp);
    const Component calendar(new_calendar());
    if (icalcomponent* zone = exporter.timezone_component()) {
        icalcomponent_add_component(calendar.get(), zone);
    }
    // A UID shared by several entries (the occurrences of a repeated event)
    // cannot stand for each of them: those get UIDs of their own.
    std::unordered_map<std::string, int> uid_uses;
    // A first pass over the whole book, because whether a UID is shared can only be known once the
    // last day has been seen. Days still packed whose text cannot hold a UID are not unpacked for
    // it.
    for (const auto& day : book) {
        if (const std::string* packed = day.packed()) {
            if (!may_hold(*packed, AppointmentField::uid)) {
                continue;
            }
        }
        const Json& list = day.entries();
        if (list.is_array()) {
            for (const Json& entry : list) {
                const std::string uid = text_member(entry, AppointmentField::uid);
                if (!uid.empty()) {
                    ++uid_uses[uid];
                }
            }
        }
    }
    for (const auto& day : book) {
        const Json& list = day.entries();
        if (!list.is_array()) {
            result.passed_over.add(QStringLiteral("dia que não é uma lista"));
            continue;
        }
        std::unordered_map<std::string, int> repeats; // identical entries of one day
        for (const Json& entry : list) {
            if (!entry.is_object()) {
                result.passed_over.add(QStringLiteral("compromisso inválido"));
                continue;
            }
            const std::string uid = text_member(entry, AppointmentField::uid);
            std::string export_id;
            bool keep_uid = false;
            // A UID used once is exported as it is. If three occurrences share "abc", each gets a
            // hashed UID and keeps "abc" in our X- property, from which the import restores it.
            if (!uid.empty() && uid_uses[uid] == 1) {
                export_id = uid;
            } else {
                // The UID with ordinal 0 serves as the key for counting repeats. The first of two
                // identical entries gets ordinal 0, the second 1, so both have UIDs of their own
                // that come out the same at the next export.
                const std::string basis = export_uid(day.key, entry, 0);
                export_id = export_uid(day.key, entry, repeats[basis]++);
                keep_uid = !uid.empty();
            }
            icalcomponent* event =
                exporter.new_event(day.key, entry, clean_utf8(export_id.c_str()));
            if (event == nullptr) {
                result.passed_over.add(valid_day(day.key) ? QStringLiteral("horário inválido")
                                                          : QStringLiteral("dia inválido"));
                continue;
            }
            if (keep_uid) {
                set_x(event, uid_property, uid);
            }
            // From here on the calendar owns the event and frees it along with itself.
            icalcomponent_add_component(calendar.get(), event);
            ++result.exported;
        }
    }
    result.text = as_text(calendar.get());
    return result;
}

std::string resource_for_entry(const DayKey& day, const Appointment& entry, const Context& context,
                               std::chrono::sys_seconds stamp) {
    prepare_library();
    Exporter exporter(context, stamp);
    const std::string uid = text_member(entry, AppointmentField::uid);
    // The event is made first, so an entry with an invalid day or time returns an empty text
    // before a calendar is built around it.
    icalcomponent* event = exporter.new_event(
        day, entry, uid.empty() ? export_uid(day, entry) : clean_utf8(uid.c_str()));
    if (event == nullptr) {
        return {};
    }
    const Component calendar(new_calendar());
    if (icalcomponent* zone = exporter.timezone_component()) {
        icalcomponent_add_component(calendar.get(), zone);
    }
    icalcomponent_add_component(calendar.get(), event);
    return as_text(calendar.get());
}

std::string update_resource(std::string_view vcalendar, const DayKey& day, const Appointment& entry,
                            const Context& context, std::chrono::sys_seconds stamp) {
    prepare_library();
    const Parsed parsed = parse(vcalendar);
    // The result is meant to replace the stored text, so anything not read in full is refused:
    // writing it back would lose the part that was not read.
    if (parsed.roots.size() != 1 || parsed.truncated || parsed.too_deep ||
        icalcomponent_isa(parsed.roots.front().get()) != ICAL_VCALENDAR_COMPONENT) {
        return {};
    }
    const Component& root = parsed.roots.front();
    icalcomponent* event = nullptr;
    for (icalcomponent* child =
             icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT);
         child != nullptr;
         child = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
        // An event without a RECURRENCE-ID is the event or series itself; the others are single
        // changed instances of it.
        if (first(child, ICAL_RECURRENCEID_PROPERTY) == nullptr) {
            event = child;
            break;
        }
    }
    Exporter exporter(context, stamp);
    if (event == nullptr || !exporter.fill(event, day, entry)) {
        return {};
    }
    // The event's times may now name the computer's zone, so its definition has to be in the
    // calendar. A VTIMEZONE already there under that TZID is left as it is.
    if (!exporter.tzid().empty() &&
        icalcomponent_get_timezone(root.get(), exporter.tzid().c_str()) == nullptr) {
        // The zone goes before the events, where other producers put it.
        icalcomponent* zone = exporter.timezone_component();
        icalcomponent_add_component(root.get(), zone);
    }
    return as_text(root.get());
}

std::string resource_uid(std::string_view vcalendar) {
    prepare_library();
    const Parsed parsed = parse(vcalendar);
    if (parsed.roots.size() != 1 || parsed.truncated || parsed.too_deep) {
        return {};
    }
    icalcomponent* root = parsed.roots.front().get();
    if (icalcomponent_isa(root) != ICAL_VCALENDAR_COMPONENT) {
        return {};
    }
    // Walks past components such as VTIMEZONE, which have no UID. uid_of() also shortens long
    // ones, so the answer compares equal to the UID stored in imported entries.
    for (icalcomponent* child = icalcomponent_get_first_component(root, ICAL_ANY_COMPONENT);
         child != nullptr; child = icalcomponent_get_next_component(root, ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind kind = icalcomponent_isa(child);
        if (kind == ICAL_VEVENT_COMPONENT || kind == ICAL_VTODO_COMPONENT ||
            kind == ICAL_VJOURNAL_COMPONENT) {
            return uid_of(child);
        }
    }
    return {};
}

namespace {

// What the calendar can change in an entry.
bool same_time(const ImportedEntry& a, const ImportedEntry& b) {
    const AppointmentView one(a.entry);
    const AppointmentView other(b.entry);
    return a.day == b.day && one.hour() == other.hour() && one.minute() == other.minute() &&
           one.all_day() == other.all_day();
}

bool same_summary(const ImportedEntry& a, const ImportedEntry& b) {
    return text_member(a.entry, AppointmentField::description) ==
           text_member(b.entry, AppointmentField::description);
}

// Compares day, time, title and done state. Other members are left out, so an entry that differs
// only in having alerted does not count as changed.
bool same_entry(const ImportedEntry& a, const ImportedEntry& b) {
    return same_time(a, b) && same_summary(a, b) &&
           AppointmentView(a.entry).done() == AppointmentView(b.entry).done();
}

// An occurrence's original start from its entry's start: a UTC date-time, or the
// date alone for a series of all-day events.
std::optional<icaltimetype> original_start(const std::string& inicio, bool all_day) {
    // Accepts only the form utc_text() writes. "20240305T120000Z" is read as that moment in UTC,
    // or for an all-day series as the date 20240305. A missing or foreign start gives nothing, and
    // the caller leaves that occurrence alone.
    if (inicio.size() != 16 || inicio[8] != 'T' || inicio[15] != 'Z') {
        return std::nullopt;
    }
    icaltimetype t = icaltime_from_string(all_day ? inicio.substr(0, 8).c_str() : inicio.c_str());
    if (!plausible(t)) {
        return std::nullopt;
    }
    t.zone = all_day ? nullptr : utc_zone();
    return t;
}

icalproperty* with_date_value(icalproperty* prop, const icaltimetype& t) {
    if (t.is_date) {
        icalproperty_add_parameter(prop, icalparameter_new_value(ICAL_VALUE_DATE));
    }
    return prop;
}

// The resource's event for an occurrence of its series: the one there is, or
// a copy of the series' event for that occurrence alone.
icalcomponent* override_for(icalcomponent* root, icalcomponent* master, const icaltimetype& start,
                            icaltimezone* local, bool* made) {
    // Compared as UTC keys, so a RECURRENCE-ID written in another zone still finds its occurrence.
    const std::string key = start_key(start, local);
    for (icalcomponent* child = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT);
         child != nullptr; child = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        icalproperty* prop = first(child, ICAL_RECURRENCEID_PROPERTY);
        if (prop == nullptr) {
            continue;
        }
        const auto t = resolve(prop, icalproperty_get_recurrenceid(prop), root, nullptr);
        if (t && plausible(*t) && start_key(*t, local) == key) {
            return child;
        }
    }
    *made = true;
    // `made` warns the caller that the copy still shows the series' first start, so its time must
    // be written and not kept. The recurrence properties have to go, or the copy would be a series
    // itself. The root owns the copy once it has been added.
    icalcomponent* copy = icalcomponent_new_clone(master);
    for (icalproperty_kind kind :
         {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY, ICAL_EXRULE_PROPERTY}) {
        remove_properties(copy, kind);
    }
    remove_properties(copy, ICAL_X_PROPERTY, start_property);
    icalcomponent_add_property(copy, with_date_value(icalproperty_new_recurrenceid(start), start));
    icalcomponent_add_component(root, copy);
    return copy;
}

// Returns right after the first match, as the iterator must not be used once its child is gone.
// Removal only detaches the child, so it is freed here.
void remove_override(icalcomponent* root, const icaltimetype& start, icaltimezone* local) {
    const std::string key = start_key(start, local);
    for (icalcomponent* child = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT);
         child != nullptr; child = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        icalproperty* prop = first(child, ICAL_RECURRENCEID_PROPERTY);
        if (prop == nullptr) {
            continue;
        }
        const auto t = resolve(prop, icalproperty_get_recurrenceid(prop), root, nullptr);
        if (t && plausible(*t) && start_key(*t, local) == key) {
            icalcomponent_remove_component(root, child);
            icalcomponent_free(child);
            return;
        }
    }
}

// A new resource for entries the server has never seen.
std::string new_resource(const std::string& uid, const std::vector<ImportedEntry>& entries,
                         const Context& context, std::chrono::sys_seconds stamp) {
    Exporter exporter(context, stamp);
    // The list must not be empty, which write_resource() checks. The first entry becomes the event
    // itself, and the others are expressed relative to it as further days, RDATEs or instances.
    const ImportedEntry& head = entries.front();
    icalcomponent* event = exporter.new_event(head.day, head.entry, clean_utf8(uid.c_str()));
    if (event == nullptr) {
        return {};
    }
    const Component calendar(new_calendar());
    if (icalcomponent* zone = exporter.timezone_component()) {
        icalcomponent_add_component(calendar.get(), zone);
    }
    icalcomponent_add_component(calendar.get(), event);
    const AppointmentView head_fields(head.entry);
    const std::string head_start = head_fields.written(AppointmentField::start);
    const bool all_day = head_fields.all_day();
    int span = 1; // days of an all-day event the book holds day by day
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const ImportedEntry& other = entries[i];
        if (!valid_day(other.day)) {
            continue;
        }
        const AppointmentView fields(other.entry);
        // The days of one all-day event share their start key, so an equal key means a longer
        // event and not another occurrence.
        if (all_day && fields.written(AppointmentField::start) == head_start) {
            ++span;
            continue;
        }
        // Another occurrence of an imported series: one more date of this
        // event, with an instance of its own where it differs.
        const auto hour = fields.hour();
        const auto minute = fields.minute();
        if (!hour || !minute || fields.all_day() != all_day) {
            continue;
        }
        icaltimetype start = icaltime_null_time();
        start.year = int(other.day.parts()[0]);
        start.month = int(other.day.parts()[1]);
        start.day = int(other.day.parts()[2]);
        start.is_date = all_day ? 1 : 0;
        if (!all_day) {
            start.hour = *hour;
            start.minute = *minute;
        }
        // Built only to see how the exporter writes this time. Its value and its TZID or VALUE
        // parameters are copied to the RDATE, so both name the moment in the same way. The
        // parameters belong to the probe, hence the clones before it is freed.
        icalproperty* probe = exporter.time_property(start, false);
        icaltimetype when = icalproperty_get_dtstart(probe);
        icaldatetimeperiodtype rdate{};
        rdate.time = when;
        rdate.period = icalperiodtype_null_period();
        icalproperty* prop = icalproperty_new_rdate(rdate);
        for (icalparameter* param = icalproperty_get_first_parameter(probe, ICAL_ANY_PARAMETER);
             param != nullptr; param = icalproperty_get_next_parameter(probe, ICAL_ANY_PARAMETER)) {
            icalproperty_add_parameter(prop, icalparameter_new_clone(param));
        }
        icalproperty_free(probe);
        icalcomponent_add_property(event, prop);
        if (fields.written(AppointmentField::description) !=
                head_fields.written(AppointmentField::description) ||
            fields.done() != head_fields.done()) {
            // The clone already holds the RDATEs added so far, which are removed because an
            // instance must not repeat. fill() then gives it the time, title and done state of its
            // own entry.
            icalcomponent* instance = icalcomponent_new_clone(event);
            remove_properties(instance, ICAL_RDATE_PROPERTY);
            remove_properties(instance, ICAL_X_PROPERTY, start_property);
            icalproperty* id = exporter.time_property(start, false);
            icalproperty* recurrence_id =
                icalproperty_new_recurrenceid(icalproperty_get_dtstart(id));
            for (icalparameter* param = icalproperty_get_first_parameter(id, ICAL_ANY_PARAMETER);
                 param != nullptr;
                 param = icalproperty_get_next_parameter(id, ICAL_ANY_PARAMETER)) {
                icalproperty_add_parameter(recurrence_id, icalparameter_new_clone(param));
            }
            icalproperty_free(id);
            icalcomponent_add_property(instance, recurrence_id);
            exporter.fill(instance, other.day, other.entry);
            icalcomponent_add_component(calendar.get(), instance);
        }
    }
    if (all_day && span > 1) {
        // Done after the loop, when the number of days is known. Three days from 5 March give an
        // end on 8 March, since DTEND is the day after the last.
        remove_properties(event, ICAL_DTEND_PROPERTY);
        icaltimetype end = icalproperty_get_dtstart(first(event, ICAL_DTSTART_PROPERTY));
        icaltime_adjust(&end, span, 0, 0, 0);
        end.is_date = 1;
        icalcomponent_add_property(event, exporter.time_property(end, true));
    }
    return as_text(calendar.get());
}

} // namespace

// Brings a stored resource into line with the book's entries while changing as little of it as
// possible. An empty result means that no text could be made, so it must not be stored as the new
// content. Entries are compared with a fresh import of the stored text, which shows what was
// changed in the book and what merely looks different there.
std::string write_resource(std::string_view stored, const std::string& uid,
                           const std::vector<ImportedEntry>& entries, const Context& context,
                           std::chrono::sys_seconds stamp) {
    prepare_library();
    if (entries.empty()) {
        return {};
    }
    if (stored.empty()) {
        return new_resource(uid, entries, context, stamp);
    }
    const Parsed parsed = parse(stored);
    if (parsed.roots.size() != 1 || parsed.truncated || parsed.too_deep ||
        icalcomponent_isa(parsed.roots.front().get()) != ICAL_VCALENDAR_COMPONENT) {
        return {};
    }
    icalcomponent* root = parsed.roots.front().get();
    icalcomponent* master = nullptr;
    for (icalcomponent* child = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT);
         child != nullptr; child = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        if (first(child, ICAL_RECURRENCEID_PROPERTY) == nullptr) {
            master = child;
            break;
        }
    }
    if (master == nullptr) {
        return {};
    }
    // What the stored text gives, to tell which entries the calendar changed.
    const ImportResult before = import_calendar(stored, context);
    // Prefers an entry with the same start key on the same day, since the days of a longer event
    // share their key. Otherwise the first one with that key is taken: the entry was moved, and
    // the difference in day then shows it as changed.
    const auto counterpart = [&](const ImportedEntry& entry) -> const ImportedEntry* {
        const std::string inicio = text_member(entry.entry, AppointmentField::start);
        const ImportedEntry* same_start = nullptr;
        for (const ImportedEntry& old : before.entries) {
            if (text_member(old.entry, AppointmentField::start) != inicio) {
                continue;
            }
            if (old.day == entry.day) {
                return &old;
            }
            if (same_start == nullptr) {
                same_start = &old;
            }
        }
        return same_start;
    };
    Exporter exporter(context, stamp);
    icaltimezone* local = zone_named(context.local_zone);
    const bool series = first(master, ICAL_RRULE_PROPERTY) != nullptr ||
                        first(master, ICAL_RDATE_PROPERTY) != nullptr;
    if (!series) {
        // One event, over one day or several: its first day, and the entry
        // the calendar changed (or the first one).
        const ImportedEntry* changed = nullptr;
        for (const ImportedEntry& entry : entries) {
            const ImportedEntry* old = counterpart(entry);
            if (old == nullptr || !same_entry(*old, entry)) {
                changed = &entry;
                break;
            }
        }
        const ImportedEntry& source = changed != nullptr ? *changed : entries.front();
        // An event over several days must go on starting on its first day even when the entry that
        // changed is a later one. If the title was edited on the second of three days, the title
        // comes from that entry and the day from the first.
        const DayKey& day = entries.size() > 1 && AppointmentView(source.entry).all_day()
                                ? entries.front().day
                                : source.day;
        const ImportedEntry* old = counterpart(source);
        if (!exporter.fill(master, day, source.entry, old != nullptr && same_time(*old, source),
                           old != nullptr && same_summary(*old, source))) {
            return {};
        }
    } else {
        // A series: a changed occurrence becomes an instance of its own, a
        // deleted one an exception date. Occurrences past the book's last one
        // of this series are left alone: they may only have come into the
        // window since the book was filled.
        const bool all_day = icalproperty_get_dtstart(first(master, ICAL_DTSTART_PROPERTY)).is_date;
        std::set<std::string> kept;
        std::string last;
        bool wrote = false;
        for (const ImportedEntry& entry : entries) {
            const std::string inicio = text_member(entry.entry, AppointmentField::start);
            kept.insert(inicio);
            // Start keys written here have a fixed width, so the greatest text is also the latest
            // start.
            last = std::max(last, inicio);
            const ImportedEntry* old = counterpart(entry);
            if (old == nullptr || same_entry(*old, entry)) {
                continue;
            }
            const auto start = original_start(inicio, all_day);
            if (!start) {
                continue;
            }
            bool made = false;
            icalcomponent* instance = override_for(root, master, *start, local, &made);
            // An instance that was already there keeps its time or title where the entry did not
            // change them. A fresh copy keeps neither, because it still has the master's values.
            if (!exporter.fill(instance, entry.day, entry.entry, !made && same_time(*old, entry),
                               !made && same_summary(*old, entry))) {
                return {};
            }
            wrote = true;
        }
        for (const ImportedEntry& old : before.entries) {
            const std::string inicio = text_member(old.entry, AppointmentField::start);
            if (kept.count(inicio) != 0 || inicio > last) {
                continue;
            }
            const auto start = original_start(inicio, all_day);
            if (!start) {
                continue;
            }
            // Noted as handled, so that an occurrence over several days, which appears once per
            // day in `before`, gets a single EXDATE.
            kept.insert(inicio);
            // The instance has to go along with the new exception date. If it stayed, map_uid()
            // would still import it as an override whose occurrence the series no longer gives.
            remove_override(root, *start, local);
            icalcomponent_add_property(master,
                                       with_date_value(icalproperty_new_exdate(*start), *start));
            wrote = true;
        }
        if (!wrote) {
            // Nothing the series holds changed (an entry alerted): the text stays.
            return std::string(stored);
        }
    }
    // fill() may have written times with the computer's TZID, which readers can resolve only if
    // the calendar defines it.
    if (!exporter.tzid().empty() &&
        icalcomponent_get_timezone(root, exporter.tzid().c_str()) == nullptr) {
        icalcomponent_add_component(root, exporter.timezone_component());
    }
    return as_text(root);
}

} // namespace ical
