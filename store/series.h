#pragma once

#include "appointment.h"
#include "day_key.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class AppointmentBook;

// Repeating appointments.
//
// A series is kept once, in the data file's top-level "series" member, under
// its UID, and its occurrences are written into their days as ordinary
// entries carrying that UID and their original start (the members uid and
// inicio, as an imported series has them). Every reader of the file therefore
// sees every occurrence; a reader that drops the "series" member leaves plain
// entries behind, nothing is lost. Occurrences are written from the series'
// first day through a window that moves forward as time passes
// (`window_end`), so a weekly meeting never stops and a birthday comes every
// year.
//
// A day the rule gives, up to the day the occurrences were written through,
// that holds no occurrence of the series is an exception: the person deleted
// that one alone ("Só este"), here or in any other reader of the file. An
// occurrence whose fields differ from the series' model was edited alone.

// How a series repeats: what the calendar offers and the plain rules other
// calendars write most (an interval, weekdays, an end date or a count, the
// second Monday or the last Friday of a month, a day of a month, Mother's Day
// in May). Kept as RFC 5545 RRULE text.
struct Recurrence {
    enum class Frequency : std::uint8_t { daily, weekly, monthly, yearly };
    Frequency frequency = Frequency::weekly;
    int interval = 1;
    // BYDAY, as a bit per weekday (bit 0 Sunday .. bit 6 Saturday); 0 means
    // the first day's weekday. Without an ordinal, only with daily or weekly.
    std::uint8_t weekdays = 0;
    // The ordinal of a single BYDAY weekday in its month ("2MO": 2, "-1FR":
    // -1), 1 to 5 or -1 to -5; 0 for none. Only with monthly, or yearly with
    // a month.
    int nth = 0;
    // BYMONTHDAY, a single day of the month: 1 to 31, or -1 for the last.
    // Only with monthly, or yearly with a month.
    int month_day = 0;
    // BYMONTH, a single month (1 to 12). Only with yearly.
    int month = 0;
    // The last day an occurrence may fall on (UNTIL), in local dates.
    std::optional<std::chrono::year_month_day> until;
    // COUNT: how many occurrences in all, from the first day.
    std::optional<int> count;

    friend bool operator==(const Recurrence&, const Recurrence&) = default;

    // Reads an RRULE value ("FREQ=WEEKLY;INTERVAL=2;UNTIL=20270630"). Nothing
    // for a rule outside this set (BYSETPOS, several month days, hourly ...):
    // such a series stays as separate occurrences.
    [[nodiscard]] static std::optional<Recurrence> parse(std::string_view rrule);
    // The RRULE value; UNTIL as a date.
    [[nodiscard]] std::string text() const;

    // The days of the series that starts on `first`, in order, from `from`
    // through `through`. A monthly rule on the 31st skips shorter months, a
    // yearly one on 29 February the years without it (RFC 5545).
    [[nodiscard]] std::vector<std::chrono::year_month_day>
    days(std::chrono::year_month_day first, std::chrono::year_month_day from,
         std::chrono::year_month_day through) const;
};

// The choices of "Repete:" in the day window.
enum class RepeatChoice : std::uint8_t {
    none,     // "não"
    daily,    // "todo dia"
    weekdays, // "dias úteis": Monday to Friday
    weekly,   // "toda semana"
    biweekly, // "a cada 2 semanas"
    monthly,  // "todo mês"
    yearly,   // "todo ano"
};
[[nodiscard]] std::optional<Recurrence>
recurrence_for(RepeatChoice choice, std::optional<std::chrono::year_month_day> until);
// The choice a rule is, or nothing for a rule the day window does not offer.
[[nodiscard]] std::optional<RepeatChoice> choice_of(const Recurrence& rule);

// The last day occurrences are written through on `today`: the end of the
// month 24 months after today's, so the window moves once a month and two
// computers sharing the file agree on it.
[[nodiscard]] std::chrono::year_month_day window_end(std::chrono::year_month_day today);

// One series as the data file keeps it: a view over its record.
//   "regra"    the RRULE text
//   "primeiro" the first day, as the data file names days
//   "desde"    the first day occurrences were written from: the first day,
//              or for an old imported series a year before its import
//   "ate"      the day its occurrences are written through
//   "modelo"   the entry every new occurrence is a copy of (without uid,
//              inicio, concluido and avisado, which are the occurrence's own)
class SeriesView {
public:
    explicit SeriesView(const Json& record) : _record(&record) {}
    [[nodiscard]] std::optional<Recurrence> rule() const;
    [[nodiscard]] std::optional<DayKey> first_day() const;
    [[nodiscard]] std::optional<DayKey> written_from() const;
    [[nodiscard]] std::optional<DayKey> written_through() const;
    [[nodiscard]] const Json* model() const;
    [[nodiscard]] const Json& json() const { return *_record; }

private:
    const Json* _record;
};

// One occurrence of a series in the book.
struct Occurrence {
    DayKey day;        // where it is now
    std::size_t index; // its place in that day's list
    DayKey original;   // the day the rule gave it (its inicio)
};

// The book's series: see AppointmentBook::series(). Kept in the order the
// file lists them; a new one goes to the end.
//
// Operations on series are free functions over the book, so that they go
// through its records (LiveBook tells every day they touch):

// Makes a series of `entry` starting on `first`, writes its record and its
// occurrences through window_end(today), and returns its new UID. Days more
// than a year before today are not written ("desde" is then a year back, as
// for an old imported series). `uid`, when given, is the series' UID (an
// imported event's); when the book already keeps a series of it, or `first`
// is not a date, nothing changes and the result is empty.
std::string add_series(AppointmentBook& book, const DayKey& first, const Appointment& entry,
                       const Recurrence& rule, std::chrono::year_month_day today,
                       std::string_view uid = {});

// The record of a series whose occurrences were written elsewhere (an import,
// the sync): its rule, first day and written window, and the model made from
// one of its entries. A window that `old`, the record the book has now,
// covers further stays; the old record's other members stay in their places.
[[nodiscard]] Json series_record_of(const Recurrence& rule, const DayKey& first, const DayKey& from,
                                    const DayKey& through, const Appointment& entry,
                                    const Json* old);

// Writes every series' occurrences forward to window_end(today); true when
// anything changed. Cheap when nothing is due (once a month per series).
bool extend_series(AppointmentBook& book, std::chrono::year_month_day today);

// The series of `uid`, or nothing when the book keeps no such series (an
// entry with a UID but no series is a single event, or an imported series
// whose rule is kept on its server only).
[[nodiscard]] std::optional<SeriesView> find_series(const AppointmentBook& book,
                                                    std::string_view uid);

// Every occurrence of the series now in the book, in day order.
[[nodiscard]] std::vector<Occurrence> occurrences(const AppointmentBook& book,
                                                  std::string_view uid);

// The days the rule gives within the written window ("desde" to "ate") that
// hold no occurrence:
// the occurrences deleted alone (EXDATE on export).
[[nodiscard]] std::vector<DayKey> exceptions(const AppointmentBook& book, std::string_view uid);

// "Todos": applies `change` to the model and to every occurrence; each keeps
// its own done and alerted marks.
void edit_series(AppointmentBook& book, std::string_view uid,
                 const std::function<void(AppointmentRef)>& change);
// "Todos" with a new rule (or a new first day): occurrences the new rule no
// longer gives leave the book, new ones are written; those that stay keep
// their marks.
void set_series_rule(AppointmentBook& book, std::string_view uid, const DayKey& first,
                     const Recurrence& rule, std::chrono::year_month_day today);
// "Todos" on delete: the record and every occurrence leave the book.
void remove_series(AppointmentBook& book, std::string_view uid);
