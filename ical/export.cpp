/*
 * Turns an appointment book into iCalendar text, with one VEVENT for an ordinary entry and shared
 * events for a series. export_book goes through the book twice, first to group entries by UID and
 * then to write them, so it knows which UIDs may be series before it makes an event. Exporter
 * builds the events and remembers the years of the timed starts and ends it writes. The VTIMEZONE
 * is made from those years, so it must be asked for last.
 */
#include "icalendar.h"

#include "ical_internal.h"
#include "zones.h"

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace ical {

namespace detail {

// An empty _tzid is the mark for UTC: time_property and timezone_component branch on it. The year
// 2000 stands in when today is not a valid date.
Exporter::Exporter(const Context& context, std::chrono::sys_seconds stamp)
    : _local(local_zone(context.local_zone)),
      _this_year(context.today.ok() ? int(context.today.year()) : 2000),
      _max_per_event(context.max_per_event), _today(context.today) {
    if (_local != QTimeZone::utc()) {
        _tzid = context.local_zone;
    }
    _stamp = icaltime_from_timet_with_zone(time_t(stamp.time_since_epoch().count()), 0, utc_zone());
}

bool Exporter::in_import_window(const DayKey& day) const {
    // The parts become a calendar date below without another check, so the day is validated first.
    if (!_today.ok() || !valid_day(day)) {
        return false;
    }
    using namespace std::chrono;
    const auto at = [](year_month_day date) {
        // Adding years to 29 February can give a date that does not exist; the month's last day
        // replaces it. With today at 2024-02-29 the window runs from 2023-03-01 to 2026-02-27.
        return sys_days(date.ok() ? date : date.year() / date.month() / last);
    };
    const sys_days from = at(_today - years(1)) + days(1);
    const sys_days to = at(_today + years(2)) - days(1);
    const sys_days d = sys_days(year(int(day.parts()[0])) / month(unsigned(day.parts()[1])) /
                                std::chrono::day(unsigned(day.parts()[2])));
    return d >= from && d <= to;
}

icalcomponent* Exporter::timezone_component() const {
    if (_tzid.empty()) {
        return nullptr;
    }
    return detail::timezone_component(_local, _tzid,
                                      _years.empty() ? std::set<int>{_this_year} : _years);
}

icalcomponent* Exporter::new_event(const DayKey& day, const Appointment& entry,
                                   const std::string& uid) {
    const AppointmentView fields(entry);
    // The same conditions as in fill, checked before anything is allocated: past this point fill
    // cannot fail, so its result is ignored and no half-made event has to be freed.
    if (!fields.is_entry() || !valid_day(day) || !fields.hour() || !fields.minute()) {
        return nullptr;
    }
    icalcomponent* event = icalcomponent_new_vevent();
    icalcomponent_add_property(event, icalproperty_new_uid(uid.c_str()));
    fill(event, day, entry);
    if (!fields.all_day() && !fields.done()) {
        icalcomponent* alarm = icalcomponent_new_valarm();
        icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
        icalcomponent_add_property(alarm, icalproperty_new_description(description(entry).c_str()));
        icaltriggertype trigger{};
        trigger.time = icaltime_null_time();
        // The entry's own lead time, else the usual ten minutes.
        trigger.duration = icaldurationtype_from_int(-fields.lead_minutes().value_or(10) * 60);
        icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
        icalcomponent_add_component(event, alarm);
    }
    return event;
}

// Each property set here replaces the old one, so a stored event can be filled again without
// duplicates. Validation comes before any change: a false result leaves the event untouched.
bool Exporter::fill(icalcomponent* event, const DayKey& day, const Appointment& entry,
                    bool keep_time, bool keep_summary) {
    const AppointmentView fields(entry);
    const auto hour = fields.hour();
    const auto minute = fields.minute();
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
        // After set_time, because an end written in the entry overrides the length carried over
        // from the stored event.
        if (const auto end = fields.end(); end && !all_day) {
            set_end(event, day, start, *end);
        }
    }
    remove_properties(event, ICAL_DTSTAMP_PROPERTY);
    icalcomponent_add_property(event, icalproperty_new_dtstamp(_stamp));
    if (!keep_summary) {
        remove_properties(event, ICAL_SUMMARY_PROPERTY);
        icalcomponent_add_property(event, icalproperty_new_summary(description(entry).c_str()));
    }
    set_x(event, done_property, fields.done() ? "TRUE" : "FALSE");
    set_x(event, start_property, fields.start());
    return true;
}

void Exporter::set_time(icalcomponent* event, const icaltimetype& start, bool all_day) {
    // A stored event keeps its length.
    std::optional<icaldurationtype> length;
    // Read before the removals below, which free both properties.
    icalproperty* old_start = first(event, ICAL_DTSTART_PROPERTY);
    icalproperty* old_end = first(event, ICAL_DTEND_PROPERTY);
    if (old_start != nullptr && old_end != nullptr) {
        icaltimetype a = icalproperty_get_dtstart(old_start);
        icaltimetype b = icalproperty_get_dtend(old_end);
        // A length carries over only between starts of the same kind: 09:00 to 10:30 moved to
        // 14:00 ends at 15:30, but a timed event turned all-day drops its 90 minutes.
        if (plausible(a) && plausible(b) && a.is_date == start.is_date &&
            b.is_date == start.is_date) {
            a.zone = b.zone = nullptr;
            length = icaltime_subtract(b, a);
        }
    }
    // A date DTEND is exclusive, so one day from 5 March ends on 6 March. An existing DURATION
    // already gives the length and must not stand beside a DTEND.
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

void Exporter::set_end(icalcomponent* event, const DayKey& day, const icaltimetype& start,
                       const AppointmentEnd& end) {
    const DayKey& end_day = end.day ? *end.day : day;
    if (!valid_day(end_day)) {
        return;
    }
    icaltimetype until = start;
    until.year = int(end_day.parts()[0]);
    until.month = int(end_day.parts()[1]);
    until.day = int(end_day.parts()[2]);
    until.hour = end.hour;
    until.minute = end.minute;
    // An end no later than the start (the start moved past it) is no end.
    if (icaltime_compare(until, start) <= 0) {
        // The event keeps whatever set_time gave it. A 23:00 start with a 01:00 end on the same
        // day stops here; with the next day as end day it passes.
        return;
    }
    remove_properties(event, ICAL_DTEND_PROPERTY);
    // iCalendar allows DTEND or DURATION in an event, not both.
    remove_properties(event, ICAL_DURATION_PROPERTY);
    icalcomponent_add_property(event, time_property(until, true));
}

icalproperty* Exporter::time_property(icaltimetype t, bool end) {
    // The fields are taken as local clock time and not converted: any zone on t is dropped, and
    // the TZID parameter or the UTC mark says how to read them.
    t.zone = nullptr;
    if (!t.is_date) {
        _years.insert(t.year);
    }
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

std::string Exporter::description(const Appointment& entry) {
    std::string text = text_member(entry, AppointmentField::description);
    return text.empty() ? "(sem título)" : text;
}

} // namespace detail

using namespace detail;

// The result depends only on the arguments, so exporting an unchanged entry again gives the same
// UID and another calendar can match the two. With a UID of its own, an entry can change its title
// and keep the result; without one, a new hour, minute or description gives a new UID.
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
    // The entries of each UID: several are the occurrences of a series,
    // which go out as one event with their dates.
    std::unordered_map<std::string, std::vector<ImportedEntry>> by_uid;
    for (const auto& day : book) {
        // Only entries with a UID matter in this pass, so a packed day that may_hold rules out is
        // skipped before its entries are read.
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
                    by_uid[uid].push_back(ImportedEntry{day.key, entry});
                }
            }
        }
    }
    // UIDs written as one series, and those whose entries could not be: a
    // UID shared by several entries cannot stand for each of them, so those
    // get UIDs of their own.
    enum class Series : std::uint8_t { pending, written, apart };
    std::unordered_map<std::string, Series> as_series;
    for (const auto& [uid, entries] : by_uid) {
        if (entries.size() > 1 || book.series_record(uid) != nullptr) {
            as_series.emplace(uid, Series::pending);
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
            const auto series = uid.empty() ? as_series.end() : as_series.find(uid);
            if (series != as_series.end()) {
                if (series->second == Series::written) {
                    continue; // written with the first of its occurrences
                }
                std::vector<Component> events;
                if (series->second == Series::pending) {
                    // The rule the book keeps is tried first, then a list of dates. The outcome is
                    // stored at the first occurrence met, so later ones either skip or go straight
                    // to events of their own.
                    events = series_events(book, exporter, uid);
                    if (events.empty()) {
                        events = dated_series(exporter, uid, by_uid[uid]);
                    }
                    series->second = events.empty() ? Series::apart : Series::written;
                }
                if (!events.empty()) {
                    for (Component& event : events) {
                        icalcomponent_add_component(calendar.get(), event.release());
                    }
                    // Counts entries, not events: five occurrences in one VEVENT add 5.
                    result.exported += int(by_uid[uid].size());
                    continue;
                }
            }
            std::string export_id;
            bool keep_uid = false;
            if (!uid.empty() && series == as_series.end()) {
                export_id = uid;
            } else {
                // The digest with ordinal 0 is only the key for counting. Two identical entries
                // share it and get ordinals 0 and 1, so their UIDs differ; their order within the
                // day decides which is which.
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
            // The shared UID could not be the event's own, so it travels in a property the import
            // reads back.
            if (keep_uid) {
                set_x(event, uid_property, uid);
            }
            icalcomponent_add_component(calendar.get(), event);
            ++result.exported;
        }
    }
    // After the events, whose years it covers; libical writes it first.
    if (icalcomponent* zone = exporter.timezone_component()) {
        icalcomponent_add_component(calendar.get(), zone);
    }
    result.text = as_text(calendar.get());
    return result;
}

} // namespace ical
