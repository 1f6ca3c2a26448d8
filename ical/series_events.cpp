#include "ical_internal.h"
#include "zones.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>

// The events that stand for several entries of one UID: the occurrences of
// a series, written once with their dates instead of as unrelated events.
namespace ical::detail {

std::optional<icaltimetype> original_start(const std::string& inicio, bool all_day) {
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

icalproperty* Exporter::start_property_of(icalproperty_kind kind, icaltimetype t) {
    icalproperty* probe = time_property(t, false);
    const icaltimetype value = icalproperty_get_dtstart(probe);
    icalproperty* prop = nullptr;
    switch (kind) {
    case ICAL_RDATE_PROPERTY: {
        icaldatetimeperiodtype rdate{};
        rdate.time = value;
        rdate.period = icalperiodtype_null_period();
        prop = icalproperty_new_rdate(rdate);
        break;
    }
    case ICAL_EXDATE_PROPERTY:
        prop = icalproperty_new_exdate(value);
        break;
    default:
        prop = icalproperty_new_recurrenceid(value);
        break;
    }
    for (icalparameter* param = icalproperty_get_first_parameter(probe, ICAL_ANY_PARAMETER);
         param != nullptr; param = icalproperty_get_next_parameter(probe, ICAL_ANY_PARAMETER)) {
        icalproperty_add_parameter(prop, icalparameter_new_clone(param));
    }
    icalproperty_free(probe);
    return prop;
}

namespace {

// A local start as the exporter takes it: a floating wall time, or a date.
icaltimetype local_start(const DayKey& day, int hour, int minute, bool all_day) {
    icaltimetype t = icaltime_null_time();
    t.year = int(day.parts()[0]);
    t.month = int(day.parts()[1]);
    t.day = int(day.parts()[2]);
    t.is_date = all_day ? 1 : 0;
    if (!all_day) {
        t.hour = hour;
        t.minute = minute;
    }
    return t;
}

std::chrono::sys_days days_of(const DayKey& day) {
    return std::chrono::sys_days(std::chrono::year_month_day(
        std::chrono::year(int(day.parts()[0])), std::chrono::month(unsigned(day.parts()[1])),
        std::chrono::day(unsigned(day.parts()[2]))));
}

// How long a timed entry lasts, in minutes; nothing without an end.
std::optional<long long> length_minutes(const DayKey& day, const AppointmentView& entry) {
    const auto end = entry.end();
    if (!end || !entry.hour() || !entry.minute()) {
        return std::nullopt;
    }
    long long days = 0;
    if (end->day && !valid_day(*end->day)) {
        return std::nullopt;
    }
    if (end->day) {
        days = (days_of(*end->day) - days_of(day)).count();
    }
    return days * 24 * 60 + end->hour * 60 + end->minute - (*entry.hour() * 60 + *entry.minute());
}

// An occurrence as the book holds it: one entry, or for an all-day event the
// entries of its days.
struct Dated {
    icaltimetype original{}; // local wall time, or the date
    const ImportedEntry* entry = nullptr;
    int span = 1;
};

// True when the occurrence is what the series' event gives at its original
// start: the same time there, and everything else as the first occurrence.
// `pattern` is the entry of the series' event on `pattern_day`.
bool as_given(const AppointmentView& fields, const DayKey& day, const icaltimetype& t,
              const AppointmentView& pattern, const DayKey& pattern_day) {
    if (!(day == DayKey(t.year, t.month, t.day)) || fields.all_day() != pattern.all_day()) {
        return false;
    }
    if (!t.is_date && (fields.hour() != t.hour || fields.minute() != t.minute)) {
        return false;
    }
    return fields.written(AppointmentField::description) ==
               pattern.written(AppointmentField::description) &&
           fields.done() == pattern.done() && fields.lead_minutes() == pattern.lead_minutes() &&
           length_minutes(day, fields) == length_minutes(pattern_day, pattern);
}

bool as_given(const Dated& occurrence, const Dated& head) {
    return occurrence.span == head.span &&
           as_given(AppointmentView(occurrence.entry->entry), occurrence.entry->day,
                    occurrence.original, AppointmentView(head.entry->entry), head.entry->day);
}

// The entry moved to the local start `t`: the series' event is written at the
// original start of its first occurrence, wherever that one is now.
Appointment at_start(const Appointment& entry, const icaltimetype& t) {
    Appointment copy = entry;
    if (!t.is_date) {
        char text[3];
        AppointmentRef fields(copy);
        std::snprintf(text, sizeof text, "%02d", t.hour);
        fields.assign(AppointmentField::hour, std::string(text));
        std::snprintf(text, sizeof text, "%02d", t.minute);
        fields.assign(AppointmentField::minute, std::string(text));
    }
    return copy;
}

// An all-day event over `span` days.
void set_span(Exporter& exporter, icalcomponent* event, icaltimetype start, int span) {
    remove_properties(event, ICAL_DTEND_PROPERTY);
    remove_properties(event, ICAL_DURATION_PROPERTY);
    icaltime_adjust(&start, span, 0, 0, 0);
    start.is_date = 1;
    icalcomponent_add_property(event, exporter.time_property(start, true));
}

} // namespace

std::string calendar_text(Exporter& exporter, std::vector<Component>& events) {
    const Component calendar(new_calendar());
    for (Component& event : events) {
        icalcomponent_add_component(calendar.get(), event.release());
    }
    // After the events, whose years it covers; libical writes it first.
    if (icalcomponent* zone = exporter.timezone_component()) {
        icalcomponent_add_component(calendar.get(), zone);
    }
    return as_text(calendar.get());
}

std::vector<Component> dated_series(Exporter& exporter, const std::string& uid,
                                    const std::vector<ImportedEntry>& entries) {
    // More than an import takes of one event would not come back whole.
    if (entries.empty() || entries.size() > exporter.max_per_event()) {
        return {};
    }
    const bool all_day = AppointmentView(entries.front().entry).all_day();
    std::map<std::string, Dated> by_start; // UTC text orders as time does
    for (const ImportedEntry& entry : entries) {
        const AppointmentView fields(entry.entry);
        if (fields.all_day() != all_day || !valid_day(entry.day)) {
            return {};
        }
        const std::string inicio = fields.start();
        const auto original = original_start(inicio, all_day);
        if (!original) {
            return {};
        }
        auto [it, added] = by_start.try_emplace(inicio);
        if (!added) {
            if (!all_day) {
                return {}; // the same occurrence twice
            }
            // Another day of an all-day event: the book holds each day, in
            // whatever order; the occurrence is on the first.
            ++it->second.span;
            if (entry.day.parts() < it->second.entry->day.parts()) {
                it->second.entry = &entry;
            }
            continue;
        }
        it->second.entry = &entry;
        it->second.original =
            all_day ? *original
                    : local_time_at(utc_seconds(*original, exporter.local()), exporter.local());
        it->second.original.is_date = all_day ? 1 : 0;
        it->second.original.zone = nullptr;
    }

    // An import takes the dates of a repeating event within its window only.
    if (by_start.size() > 1) {
        for (const auto& [inicio, occurrence] : by_start) {
            const icaltimetype& t = occurrence.original;
            if (!exporter.in_import_window(DayKey(t.year, t.month, t.day))) {
                return {};
            }
        }
    }
    const Dated& head = by_start.begin()->second;
    // One occurrence (an all-day event's days) is no series: away from its
    // original start it would need an instance of an event that does not
    // repeat.
    if (by_start.size() == 1 && !as_given(head, head)) {
        return {};
    }
    std::vector<Component> events;
    const DayKey head_day(head.original.year, head.original.month, head.original.day);
    Component master(exporter.new_event(head_day, at_start(head.entry->entry, head.original),
                                        clean_utf8(uid.c_str())));
    if (!master) {
        return {};
    }
    if (all_day && head.span > 1) {
        set_span(exporter, master.get(), head.original, head.span);
    }
    for (const auto& [inicio, occurrence] : by_start) {
        if (&occurrence != &head) {
            icalcomponent_add_property(
                master.get(), exporter.start_property_of(ICAL_RDATE_PROPERTY, occurrence.original));
        }
        if (as_given(occurrence, head)) {
            continue;
        }
        Component instance(exporter.new_event(occurrence.entry->day, occurrence.entry->entry,
                                              clean_utf8(uid.c_str())));
        if (!instance) {
            return {};
        }
        if (all_day && occurrence.span > 1) {
            icaltimetype start = local_start(occurrence.entry->day, 0, 0, true);
            set_span(exporter, instance.get(), start, occurrence.span);
        }
        remove_properties(instance.get(), ICAL_X_PROPERTY, start_property);
        icalcomponent_add_property(
            instance.get(),
            exporter.start_property_of(ICAL_RECURRENCEID_PROPERTY, occurrence.original));
        events.push_back(std::move(instance));
    }
    events.insert(events.begin(), std::move(master));
    return events;
}

std::vector<Component> rule_series(Exporter& exporter, const std::string& uid,
                                   const Recurrence& rule, const DayKey& first,
                                   const Appointment& model,
                                   const std::vector<SeriesOccurrence>& occurrences,
                                   const std::vector<DayKey>& exceptions) {
    const AppointmentView pattern(model);
    const auto hour = pattern.hour();
    const auto minute = pattern.minute();
    if (!pattern.is_entry() || !hour || !minute || !valid_day(first)) {
        return {};
    }
    const bool all_day = pattern.all_day();
    const std::string id = clean_utf8(uid.c_str());
    Component master(exporter.new_event(first, model, id));
    if (!master) {
        return {};
    }
    icalrecurrencetype recurrence = icalrecurrencetype_from_string(rule.text().c_str());
    if (recurrence.freq == ICAL_NO_RECURRENCE) {
        return {};
    }
    if (rule.until && !all_day) {
        // RFC 5545: with a timed start, UNTIL is a UTC date-time. The end of
        // the last day in the computer's zone, which reads back as that day.
        icaltimetype until = icaltime_null_time();
        until.year = int(rule.until->year());
        until.month = int(unsigned(rule.until->month()));
        until.day = int(unsigned(rule.until->day()));
        until.hour = 23;
        until.minute = 59;
        until.second = 59;
        recurrence.until = to_utc(until, exporter.local());
    }
    icalcomponent_add_property(master.get(), icalproperty_new_rrule(recurrence));
    // DTSTART is an occurrence even off the rule's days (RFC 5545), as when
    // "dias úteis" began on a Saturday; the book has none there.
    std::vector<DayKey> excluded = exceptions;
    const std::chrono::year_month_day first_date(std::chrono::year(int(first.parts()[0])),
                                                 std::chrono::month(unsigned(first.parts()[1])),
                                                 std::chrono::day(unsigned(first.parts()[2])));
    if (rule.days(first_date, first_date, first_date).empty() &&
        std::find(excluded.begin(), excluded.end(), first) == excluded.end()) {
        excluded.insert(excluded.begin(), first);
    }
    for (const DayKey& day : excluded) {
        if (valid_day(day)) {
            icalcomponent_add_property(
                master.get(), exporter.start_property_of(
                                  ICAL_EXDATE_PROPERTY, local_start(day, *hour, *minute, all_day)));
        }
    }
    std::vector<Component> events;
    events.push_back(std::move(master));
    for (const SeriesOccurrence& occurrence : occurrences) {
        if (!valid_day(occurrence.original)) {
            continue;
        }
        const icaltimetype original = local_start(occurrence.original, *hour, *minute, all_day);
        const AppointmentView fields(occurrence.entry);
        if (as_given(fields, occurrence.day, original, pattern, occurrence.original)) {
            continue;
        }
        Component instance(exporter.new_event(occurrence.day, occurrence.entry, id));
        if (!instance) {
            continue; // an occurrence no export can carry: the series' own date stands
        }
        remove_properties(instance.get(), ICAL_X_PROPERTY, start_property);
        icalcomponent_add_property(
            instance.get(), exporter.start_property_of(ICAL_RECURRENCEID_PROPERTY, original));
        events.push_back(std::move(instance));
    }
    return events;
}

// The events of a series the book keeps, or nothing when it keeps none for
// `uid` or its record cannot be used.
std::vector<Component> series_events(const AppointmentBook& book, Exporter& exporter,
                                     const std::string& uid) {
    const auto series = find_series(book, uid);
    if (!series) {
        return {};
    }
    const auto rule = series->rule();
    const auto first = series->first_day();
    const Json* model = series->model();
    if (!rule || !first || model == nullptr) {
        return {};
    }
    std::vector<SeriesOccurrence> written;
    std::set<std::vector<long long>> originals;
    for (const Occurrence& one : occurrences(book, uid)) {
        // Two entries for one occurrence (a copy a file-sync tool made) would
        // be two instances of one date: such a series is written apart.
        if (!originals.insert(one.original.parts()).second) {
            return {};
        }
        written.push_back({one.day, *book.entry(one.day, one.index), one.original});
    }
    return rule_series(exporter, uid, *rule, *first, *model, written, exceptions(book, uid));
}

} // namespace ical::detail
