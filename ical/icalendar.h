#pragma once

#include "appointment_book.h"
#include "day_key.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// iCalendar (RFC 5545) in and out of the appointment book. All reading and
// writing of iCalendar text goes through libical; this is the one place that
// knows how an event maps to entries and back. No widget code: the command
// line, the calendar's menu and a sync layer all build on these functions.
//
// Fields an imported entry carries besides the usual five (AppointmentField):
//   uid      the event's UID
//   start    the occurrence's original start as an RFC 5545 UTC date-time
//            ("20250305T130000Z"); for an all-day event, its date at 00:00Z
//   all_day  true for an entry of an all-day event (absent otherwise)
namespace ical {

// Where and when the mapping happens: both are parameters so that a test can
// pin them.
struct Context {
    // The local date: recurring events are expanded from one year before it
    // to two years after it.
    std::chrono::year_month_day today{};
    // The computer's time zone as an IANA name ("America/Sao_Paulo"); empty
    // or unknown means UTC.
    std::string local_zone;
    // Occurrences taken per event at most.
    std::size_t max_per_event = 1000;
};

// The context of this computer: today's date and its time zone.
[[nodiscard]] Context system_context();

struct ImportedEntry {
    DayKey day;
    Appointment entry;
};

// Why something was passed over, and how many times.
struct Tally {
    std::vector<std::pair<QString, int>> counts; // in the order first seen
    void add(const QString& reason, int n = 1);
    [[nodiscard]] int total() const;
    // "2 tarefas (VTODO); 1 evento cancelado"
    [[nodiscard]] QString text() const;
};

// A repeating event whose rule the book can keep (store/series.h): its
// record, beside its occurrences among the entries. They are written from
// `from` (its first day, or the window's first for an older one) through
// `through`, the moving window's end.
struct ImportedSeries {
    std::string uid;
    std::string rule; // RRULE text, UNTIL as a local date
    DayKey first;
    DayKey from;
    DayKey through;
    // The first occurrence as imported: the entry new ones copy (the book
    // keeps it without the occurrence's own members).
    Appointment model;
};

struct ImportResult {
    // False when the bytes hold no iCalendar data at all.
    bool found_calendar = false;
    std::vector<ImportedEntry> entries;
    std::vector<ImportedSeries> series;
    Tally passed_over;
    // Events whose occurrences were cut at `max_per_event`.
    int cut_events = 0;
    // Events taken at their written time because their TZID names a zone that
    // neither the file nor the zone database knows, by that name.
    Tally unknown_zones;
};

// Maps a whole .ics file (one or more VCALENDARs, or bare VEVENTs) to entries.
// Never throws; anything unusable is counted in `passed_over` with its reason.
[[nodiscard]] ImportResult import_calendar(std::string_view bytes, const Context& context);

struct MergeResult {
    int added = 0;
    int updated = 0;
    int unchanged = 0;
    // Series records written or changed (an import of a repeating event).
    int series_written = 0;
    Tally passed_over;
    // The day of the first entry added, or else of the first one updated.
    std::optional<DayKey> first_day;
    [[nodiscard]] bool changed() const { return added > 0 || updated > 0 || series_written > 0; }
};

// Puts imported entries into the book. An entry with the same UID and start
// as one in the book updates it in place (time, description, day), keeping its
// done state, and its alerted state unless its day or time changed; any other
// entry is appended to its day. Nothing else in the book changes.
MergeResult merge_into(AppointmentBook& book, const std::vector<ImportedEntry>& entries);
// The same, with the records of the repeating events the book keeps as
// series: a new one is written, a known one takes the imported rule, first
// day and model, and its written window grows to the imported one.
MergeResult merge_into(AppointmentBook& book, const ImportResult& imported);

// The book's record (store/series.h) of an imported series; `old` is the
// book's record of it, whose other members and wider written window stay.
// Null when the series' rule does not read.
[[nodiscard]] Json series_record(const ImportedSeries& series, const Json* old);

// The one-line account of an import for the user, in Portuguese.
[[nodiscard]] QString summary(const ImportResult& imported, const MergeResult& merged);

struct ExportResult {
    std::string text; // the VCALENDAR, CRLF line endings
    int exported = 0;
    Tally passed_over;
};

// The whole book as one VCALENDAR: one VEVENT per entry, in local time with the
// computer's zone (TZID and its VTIMEZONE). `stamp` is the DTSTAMP, in UTC.
[[nodiscard]] ExportResult export_book(const AppointmentBook& book, const Context& context,
                                       std::chrono::sys_seconds stamp);

// The UID an entry is exported under: its own UID when it has one, else one made
// from its day, time and description, the same at every export.
[[nodiscard]] std::string export_uid(const DayKey& day, const Appointment& entry, int ordinal = 0);

// For a sync layer that stores one event per resource.
//
// The entries of one calendar object resource (a VCALENDAR holding one event
// and its overridden instances).
[[nodiscard]] ImportResult entries_of_resource(std::string_view vcalendar, const Context& context);
// A new resource for one entry: a VCALENDAR with its VTIMEZONE and one VEVENT.
// Empty when the entry's time is not valid.
[[nodiscard]] std::string resource_for_entry(const DayKey& day, const Appointment& entry,
                                             const Context& context,
                                             std::chrono::sys_seconds stamp);
// The stored resource with its (first, non-overridden) VEVENT changed to the
// entry's day, time, description and done state. Every other property and
// component stays as it was. Empty when the text holds no such event or the
// entry's time is not valid.
[[nodiscard]] std::string update_resource(std::string_view vcalendar, const DayKey& day,
                                          const Appointment& entry, const Context& context,
                                          std::chrono::sys_seconds stamp);

// The UID of a resource's event (or task, or journal); empty when there is none.
[[nodiscard]] std::string resource_uid(std::string_view vcalendar);
// The resource text for all the book's entries of one UID, for a sync layer.
// `stored` is the server's last version, or empty for a resource the server
// has never seen. A change made in the calendar updates the stored components
// in place, so that every property of the server's own stays: a plain or
// multi-day event gets the changed entry's day, time, description and done
// state; in a series, a changed occurrence becomes an instance of its own
// (RECURRENCE-ID) and a deleted one an exception date (EXDATE). Several
// occurrences of an imported series the server has never seen go as one event
// with their dates (RDATE). Empty when the text holds no event or an entry's
// time is not valid.
//
// `record` is the book's record when it keeps the entries as a series
// (store/series.h): a new resource then holds its RRULE, EXDATEs and
// instances, and a "Todos" edit rewrites the stored series' event.
[[nodiscard]] std::string write_resource(std::string_view stored, const std::string& uid,
                                         const std::vector<ImportedEntry>& entries,
                                         const Context& context, std::chrono::sys_seconds stamp,
                                         const Json* record = nullptr);

} // namespace ical
