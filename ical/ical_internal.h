#pragma once

#include "icalendar.h"
#include "series.h"

#include <QTimeZone>

#include <libical/ical.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the iCalendar files share: our own properties, libical's set-up, text
// from outside, the reader and the writer of events. Not for use outside ical/.
namespace ical::detail {

// Properties of our own, read back by the import.
inline constexpr const char* done_property = "X-TARVELIN-CONCLUIDO";
inline constexpr const char* uid_property = "X-TARVELIN-UID";
inline constexpr const char* start_property = "X-TARVELIN-INICIO";

// The TZID prefix of libical's own zones (its default, set again in
// prepare_library), by which they are told from the zones a file defines.
inline constexpr const char* builtin_tzid_prefix = "/freeassociation.sourceforge.net/";

// Longer UIDs are hashed: they only need to identify.
constexpr std::size_t max_uid = 512;

void prepare_library();

struct ComponentFree {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

// Text from outside is kept only as valid UTF-8: the JSON writer refuses anything else.
std::string clean_utf8(const char* text);
// At most `max` bytes of valid UTF-8, cut before a character rather than inside one:
// half a character would make the whole text unwritable.
std::string cut_utf8(std::string text, std::size_t max);
std::string digest(const std::string& text);

inline icalproperty* first(icalcomponent* event, icalproperty_kind kind) {
    return icalcomponent_get_first_property(event, kind);
}
const char* x_value(icalcomponent* event, const char* name);
std::string uid_of(icalcomponent* event);

void remove_properties(icalcomponent* event, icalproperty_kind kind, const char* x_name = nullptr);
void set_x(icalcomponent* event, const char* name, const std::string& value);
std::string as_text(icalcomponent* component);
icalcomponent* new_calendar();

// A member as written: text as it is, any other value as its JSON text.
inline std::string text_member(const Appointment& entry, AppointmentField field) {
    return AppointmentView(entry).written(field);
}

struct Parsed {
    std::vector<Component> roots;
    bool truncated = false; // ended inside a component: what was complete is kept
    bool too_deep = false;
};

Parsed parse(std::string_view bytes);

// Writes entries as events in the computer's zone.
class Exporter final {
public:
    Exporter(const Context& context, std::chrono::sys_seconds stamp);

    // The zone's VTIMEZONE under its plain name, which other calendars know,
    // from the system's zone database for the years of the times written so
    // far (this year when none). Nothing when the zone is UTC.
    icalcomponent* timezone_component() const;
    [[nodiscard]] const std::string& tzid() const { return _tzid; }

    // Nothing when the entry's time is not valid.
    icalcomponent* new_event(const DayKey& day, const Appointment& entry, const std::string& uid);

    // Sets the entry's start, summary and done state on the event; any other
    // property stays. False when the entry's time is not valid.
    // `keep_time` and `keep_summary` leave those as the event has them (the
    // calendar did not change them): its zone and its full text stay.
    bool fill(icalcomponent* event, const DayKey& day, const Appointment& entry,
              bool keep_time = false, bool keep_summary = false);

    void set_time(icalcomponent* event, const icaltimetype& start, bool all_day);
    // DTEND from the entry's end, in place of the event's own end.
    void set_end(icalcomponent* event, const DayKey& day, const icaltimetype& start,
                 const AppointmentEnd& end);

    // A start or end as this exporter writes them: a date, a time in the
    // computer's zone with its TZID, or UTC when the zone is UTC. Its year
    // is one the VTIMEZONE covers.
    icalproperty* time_property(icaltimetype t, bool end);
    // The same for a start named by another property (RDATE, EXDATE,
    // RECURRENCE-ID), which must be written as the event's DTSTART is.
    icalproperty* start_property_of(icalproperty_kind kind, icaltimetype t);

    [[nodiscard]] const QTimeZone& local() const { return _local; }
    // The occurrences an import takes of one event at most.
    [[nodiscard]] std::size_t max_per_event() const { return _max_per_event; }
    // True when an import takes an occurrence of a repeating event on `day`:
    // from a year before today to two years after it (a day's margin each
    // side, for the zones).
    [[nodiscard]] bool in_import_window(const DayKey& day) const;

private:
    static std::string description(const Appointment& entry);

    QTimeZone _local;
    std::string _tzid;
    icaltimetype _stamp{};
    int _this_year = 0;
    std::size_t _max_per_event = 0;
    std::chrono::year_month_day _today{};
    std::set<int> _years;
};

// A new VCALENDAR holding `events` (taken) and the exporter's VTIMEZONE.
std::string calendar_text(Exporter& exporter, std::vector<Component>& events);

// An occurrence's original start from its entry's start (UTC text): a UTC
// date-time, or the date alone for an all-day event.
std::optional<icaltimetype> original_start(const std::string& inicio, bool all_day);

// The events for the book's entries of one UID that no series record keeps
// (an imported series whose rule stays on its server): one VEVENT with
// DTSTART at the earliest original start and an RDATE for each other one,
// and an instance of its own (RECURRENCE-ID) for each occurrence that differs
// from that first one. Nothing when they cannot be one event (all-day and
// timed ones mixed, one occurrence twice, a start that is not ours): the
// caller writes them one by one, as before.
std::vector<Component> dated_series(Exporter& exporter, const std::string& uid,
                                    const std::vector<ImportedEntry>& entries);

// An occurrence of a series the book keeps: where it is, and the day the
// rule gave it.
struct SeriesOccurrence {
    DayKey day;
    Appointment entry;
    DayKey original;
};

// The events of a series the book keeps: one VEVENT on its first day at the
// model's time, with its RRULE (UNTIL a UTC date-time for a timed series),
// an EXDATE for each exception, and an instance (RECURRENCE-ID) for each
// occurrence that is not the model on its own day (edited alone, moved, or
// done: the done mark is each occurrence's own). Nothing when the model has
// no valid time.
std::vector<Component> rule_series(Exporter& exporter, const std::string& uid,
                                   const Recurrence& rule, const DayKey& first,
                                   const Appointment& model,
                                   const std::vector<SeriesOccurrence>& occurrences,
                                   const std::vector<DayKey>& exceptions);

// The same for the series `book` keeps under `uid`; nothing when it keeps
// none, or its record cannot be used.
std::vector<Component> series_events(const AppointmentBook& book, Exporter& exporter,
                                     const std::string& uid);

// A repeating event's rule as the book can keep it, with the series' first
// day and the first day its occurrences are written from.
struct KeptRule {
    Recurrence rule;
    std::chrono::year_month_day first;
    std::chrono::year_month_day from;
};

// The rule of a repeating event when the book can keep it as a series: one
// RRULE that Recurrence reads (a date-time UNTIL taken as the computer's
// day), no RDATE or EXRULE, and `occurrences` (as the import expanded them,
// from `window_from` through `through`) exactly the rule's days at the first
// one's local time, less its excluded dates: an event in another zone may
// move against the computer's, and then stays as separate occurrences.
std::optional<KeptRule>
kept_rule(icalcomponent* event, icalcomponent* calendar, const icaltimetype& start,
          const std::vector<std::pair<std::string, icaltimetype>>& occurrences,
          const QTimeZone& local, std::chrono::year_month_day window_from,
          std::chrono::year_month_day through);

// The resource text for a series the book keeps (`record`, as
// store/series.h has it) and its occurrences: a new resource holds its
// events; a stored one whose series' event no longer says what the record
// says (a "Todos" edit) gets them in place of its own, keeping the other
// properties of its series' event. Nothing when the stored event says what
// the record says (each occurrence is then written on its own) or the
// record cannot be used.
std::optional<std::string> series_resource(std::string_view stored, const std::string& uid,
                                           const std::vector<ImportedEntry>& entries,
                                           const Json& record, const Context& context,
                                           std::chrono::sys_seconds stamp);

} // namespace ical::detail
