/*
 * Writes the iCalendar text of one calendar resource, either new from the book's entries or by
 * editing the text already stored. Editing works on the parsed tree, so components and properties
 * that no step here touches stay in the output. Text to be edited must parse whole into a single
 * VCALENDAR; otherwise the result is an empty string, which is also how the other failures are
 * told. An Exporter writes the events, and its time zone component is asked for after them because
 * it covers their years. The public functions call prepare_library before they parse or build
 * anything.
 */
#include "icalendar.h"

#include "ical_internal.h"
#include "zones.h"

#include <algorithm>
#include <optional>
#include <set>

namespace ical {

using namespace detail;

std::string resource_for_entry(const DayKey& day, const Appointment& entry, const Context& context,
                               std::chrono::sys_seconds stamp) {
    prepare_library();
    Exporter exporter(context, stamp);
    const std::string uid = text_member(entry, AppointmentField::uid);
    // An entry that came with a UID keeps it, so the text still names the same event; otherwise
    // one is derived from the day and the entry.
    icalcomponent* event = exporter.new_event(
        day, entry, uid.empty() ? export_uid(day, entry) : clean_utf8(uid.c_str()));
    if (event == nullptr) {
        return {};
    }
    const Component calendar(new_calendar());
    // Asked for after new_event, though it is added before the event: the exporter must have seen
    // the event's dates first. The calendar takes ownership of both components.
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
    // Text that was cut short or nested too deep is refused, since writing back the part that was
    // read would drop the rest.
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
        // An event with a RECURRENCE-ID stands for a single occurrence; the first one without it
        // describes the event itself and is the one to edit.
        if (first(child, ICAL_RECURRENCEID_PROPERTY) == nullptr) {
            event = child;
            break;
        }
    }
    Exporter exporter(context, stamp);
    if (event == nullptr || !exporter.fill(event, day, entry)) {
        return {};
    }
    // A zone the text already defines under this TZID is left as it stands, so the identifier is
    // not defined twice.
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
    // Walks all kinds of component in file order, because a resource may hold a task or a journal
    // instead of an event. A VTIMEZONE in front is stepped over, as it has no UID.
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
    // Hour and minute are optional values, so two entries that both lack them count as equal here.
    const AppointmentView one(a.entry);
    const AppointmentView other(b.entry);
    return a.day == b.day && one.hour() == other.hour() && one.minute() == other.minute() &&
           one.all_day() == other.all_day();
}

bool same_summary(const ImportedEntry& a, const ImportedEntry& b) {
    return text_member(a.entry, AppointmentField::description) ==
           text_member(b.entry, AppointmentField::description);
}

bool same_entry(const ImportedEntry& a, const ImportedEntry& b) {
    // Also compares the done mark, which belongs to neither the time nor the summary: an entry
    // that was just ticked off counts as changed, while its time and summary still compare equal.
    return same_time(a, b) && same_summary(a, b) &&
           AppointmentView(a.entry).done() == AppointmentView(b.entry).done();
}

// An EXDATE or a RECURRENCE-ID for the occurrence that starts at `start`
// (UTC, or a date), written as the series' DTSTART is: a date, a floating
// time, a time in its TZID, or UTC. A floating DTSTART with a UTC
// RECURRENCE-ID names no occurrence, and servers refuse the resource.
icalproperty* like_start(icalproperty_kind kind, icalcomponent* root, icalcomponent* master,
                         icaltimetype start, const QTimeZone& local) {
    icalproperty* dtstart = first(master, ICAL_DTSTART_PROPERTY);
    icalparameter* tzid = dtstart != nullptr
                              ? icalproperty_get_first_parameter(dtstart, ICAL_TZID_PARAMETER)
                              : nullptr;
    // With DTSTART at 09:00 in a zone three hours behind UTC, a start of 12:00Z becomes 09:00.
    // Clearing the zone makes the value non-UTC, which is what lets the TZID be added below. With
    // a UTC DTSTART nothing is converted and 12:00Z stays.
    if (dtstart != nullptr && !start.is_date) {
        const icaltimetype own = resolve(dtstart, icalproperty_get_dtstart(dtstart), root, nullptr);
        if (!icaltime_is_utc(own)) {
            start = in_zone(start, own.zone, local);
            start.zone = nullptr;
        }
    }
    icalproperty* prop = kind == ICAL_EXDATE_PROPERTY ? icalproperty_new_exdate(start)
                                                      : icalproperty_new_recurrenceid(start);
    // Both properties default to a date-time in iCalendar, so a bare date has to be marked with
    // VALUE=DATE.
    if (start.is_date) {
        icalproperty_add_parameter(prop, icalparameter_new_value(ICAL_VALUE_DATE));
    } else if (tzid != nullptr && !icaltime_is_utc(start)) {
        // The parameter belongs to DTSTART, so the new property gets a copy of its own.
        icalproperty_add_parameter(prop, icalparameter_new_clone(tzid));
    }
    return prop;
}

// The resource's instance (RECURRENCE-ID) for the occurrence of its series
// that starts at `start`, or nullptr.
icalcomponent* find_override(icalcomponent* root, const icaltimetype& start,
                             const QTimeZone& local) {
    // The stored RECURRENCE-ID may be in UTC, in a named zone or floating. Both sides are turned
    // into keys with the same local zone, so the form in which it was written does not matter.
    const std::string key = start_key(start, local);
    for (icalcomponent* child = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT);
         child != nullptr; child = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        icalproperty* prop = first(child, ICAL_RECURRENCEID_PROPERTY);
        if (prop == nullptr) {
            continue;
        }
        const icaltimetype t = resolve(prop, icalproperty_get_recurrenceid(prop), root, nullptr);
        if (plausible(t) && start_key(t, local) == key) {
            return child;
        }
    }
    return nullptr;
}

// The resource's event for an occurrence of its series: the one there is, or
// a copy of the series' event for that occurrence alone.
icalcomponent* override_for(icalcomponent* root, icalcomponent* master, const icaltimetype& start,
                            const QTimeZone& local, bool* made) {
    // `*made` is not touched on this path, so the caller must set it to false beforehand.
    if (icalcomponent* existing = find_override(root, start, local)) {
        return existing;
    }
    *made = true;
    // The copy keeps the UID, which ties it to its series, and also the series' own DTSTART. Until
    // the caller fills it, it has the wrong time for this occurrence.
    icalcomponent* copy = icalcomponent_new_clone(master);
    // With these left in, the copy would repeat as well instead of standing for one occurrence.
    for (icalproperty_kind kind :
         {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY, ICAL_EXRULE_PROPERTY}) {
        remove_properties(copy, kind);
    }
    remove_properties(copy, ICAL_X_PROPERTY, start_property);
    icalcomponent_add_property(copy,
                               like_start(ICAL_RECURRENCEID_PROPERTY, root, master, start, local));
    // The calendar now owns the copy; the pointer returned is for editing and must not be freed.
    icalcomponent_add_component(root, copy);
    return copy;
}

void remove_override(icalcomponent* root, const icaltimetype& start, const QTimeZone& local) {
    if (icalcomponent* instance = find_override(root, start, local)) {
        // Removing only detaches the component from its parent, so it must be freed as well.
        icalcomponent_remove_component(root, instance);
        icalcomponent_free(instance);
    }
}

// A new resource for entries the server has never seen.
std::string new_resource(const std::string& uid, const std::vector<ImportedEntry>& entries,
                         const Context& context, std::chrono::sys_seconds stamp) {
    Exporter exporter(context, stamp);
    if (entries.size() > 1) {
        // The occurrences of a series, each with its original start.
        std::vector<Component> events = dated_series(exporter, uid, entries);
        if (!events.empty()) {
            return calendar_text(exporter, events);
        }
    }
    // Needs at least one entry; write_resource returns before this point when there is none.
    const ImportedEntry& head = entries.front();
    icalcomponent* event = exporter.new_event(head.day, head.entry, clean_utf8(uid.c_str()));
    if (event == nullptr) {
        return {};
    }
    const Component calendar(new_calendar());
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
        // Entries of one all-day event share their original start. Three such entries, the head
        // included, give a span of 3 and no extra dates.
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
        // This start comes from the entry's present day and time, and serves both as the RDATE and
        // as the RECURRENCE-ID below. The two must agree, or the instance would name a date the
        // event does not have.
        icaltimetype start = icaltime_null_time();
        start.year = int(other.day.parts()[0]);
        start.month = int(other.day.parts()[1]);
        start.day = int(other.day.parts()[2]);
        start.is_date = all_day ? 1 : 0;
        if (!all_day) {
            start.hour = *hour;
            start.minute = *minute;
        }
        // A throwaway DTSTART: the exporter decides the value and its parameters, such as TZID or
        // VALUE, and both are carried over to the RDATE so that it is written in the same form as
        // the event's start.
        icalproperty* probe = exporter.time_property(start, false);
        icaltimetype when = icalproperty_get_dtstart(probe);
        icaldatetimeperiodtype rdate{};
        rdate.time = when;
        // A null period tells libical that this RDATE is a point in time and not a period.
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
            icalcomponent* instance = icalcomponent_new_clone(event);
            // The clone was taken after the RDATE was added, so it holds the dates gathered so
            // far. They must go, or the instance would repeat.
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
        // DTEND is exclusive: an event from 10 March with a span of 3 ends on 13 March. The
        // one-day end written by new_event goes first, since an event may have just one DTEND.
        remove_properties(event, ICAL_DTEND_PROPERTY);
        icaltimetype end = icalproperty_get_dtstart(first(event, ICAL_DTSTART_PROPERTY));
        icaltime_adjust(&end, span, 0, 0, 0);
        end.is_date = 1;
        icalcomponent_add_property(event, exporter.time_property(end, true));
    }
    // After the events, whose years it covers; libical writes it first.
    if (icalcomponent* zone = exporter.timezone_component()) {
        icalcomponent_add_component(calendar.get(), zone);
    }
    return as_text(calendar.get());
}

} // namespace

std::string write_resource(std::string_view stored, const std::string& uid,
                           const std::vector<ImportedEntry>& entries, const Context& context,
                           std::chrono::sys_seconds stamp, const Json* record) {
    prepare_library();
    if (entries.empty()) {
        return {};
    }
    // The book's own record of the series is tried first. When that gives no text, the stored text
    // is edited instead, and the record still serves below to tell how far the book was written.
    if (record != nullptr) {
        if (auto text = series_resource(stored, uid, entries, *record, context, stamp)) {
            return *text;
        }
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
    // A resource made up of nothing but single instances has no event to edit.
    if (master == nullptr) {
        return {};
    }
    // What the stored text gives, to tell which entries the calendar changed.
    const ImportResult before = import_calendar(stored, context);
    // Finds the stored entry for one of the book's by its original start, which stays the same
    // when the entry moves. The same day is preferred, as the days of an all-day event share one
    // start; failing that, the first with that start is taken, so an entry moved from the 5th to
    // the 7th still finds its old self. The pointer is into `before`, which must not change
    // meanwhile.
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
    const QTimeZone local = local_zone(context.local_zone);
    // Decides between two ways of editing: one event is rewritten in place, while a series keeps
    // its event and gets instances and exception dates.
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
        // If the third day of an all-day event was the one edited, using its day would push the
        // whole event two days on. The first entry is taken to hold the first day, so the order of
        // `entries` matters.
        const DayKey& day = entries.size() > 1 && AppointmentView(source.entry).all_day()
                                ? entries.front().day
                                : source.day;
        const ImportedEntry* old = counterpart(source);
        // The two flags tell the exporter whether time and summary are as stored. Without a
        // counterpart both are false.
        if (!exporter.fill(master, day, source.entry, old != nullptr && same_time(*old, source),
                           old != nullptr && same_summary(*old, source))) {
            return {};
        }
    } else {
        // A series: a changed occurrence becomes an instance of its own, a
        // deleted one an exception date. Occurrences past the book's last one
        // of this series are left alone: they may only have come into the
        // window since the book was filled. A series the book keeps says how
        // far it was written: up to there, a missing one was deleted, the
        // last one too.
        const bool all_day = icalproperty_get_dtstart(first(master, ICAL_DTSTART_PROPERTY)).is_date;
        std::set<std::string> kept;
        // The latest start up to which a missing occurrence counts as deleted. Starts are UTC text
        // of fixed width, so comparing them as strings orders them by time.
        std::string last;
        if (record != nullptr) {
            if (const auto through = SeriesView(*record).written_through();
                through && valid_day(*through)) {
                icaltimetype end = icaltime_null_time();
                end.year = int(through->parts()[0]);
                end.month = int(through->parts()[1]);
                end.day = int(through->parts()[2]);
                end.hour = 23;
                end.minute = 59;
                end.second = 59;
                // The bound is the end of the day on the local clock: 10 March in a zone three
                // hours behind UTC gives 02:59:59Z on 11 March, so an evening occurrence is still
                // covered. All-day starts carry their date with a zero time, hence the fixed
                // ending.
                last = all_day ? date_key(end) + "T000000Z" : utc_text(to_utc(end, local));
            }
        }
        bool wrote = false;
        for (const ImportedEntry& entry : entries) {
            const std::string inicio = text_member(entry.entry, AppointmentField::start);
            // Recorded before any of the skips below, so that an unchanged or unmatched entry is
            // not taken for a deleted one further down.
            kept.insert(inicio);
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
            // A newly made instance still has the series' first start, so `!made` has the time and
            // summary written even when this entry's own did not change.
            if (!exporter.fill(instance, entry.day, entry.entry, !made && same_time(*old, entry),
                               !made && same_summary(*old, entry))) {
                return {};
            }
            wrote = true;
        }
        for (const ImportedEntry& old : before.entries) {
            const std::string inicio = text_member(old.entry, AppointmentField::start);
            // With stored starts on the 3rd, 10th, 17th and 24th, entries for the 3rd and 17th and
            // no record, the 10th gets an exception date and the 24th is left alone.
            if (kept.count(inicio) != 0 || inicio > last) {
                continue;
            }
            const auto start = original_start(inicio, all_day);
            if (!start) {
                continue;
            }
            // An all-day occurrence over several days has several old entries with one start; this
            // keeps it to a single EXDATE.
            kept.insert(inicio);
            // An instance left behind would go on describing the occurrence that the EXDATE takes
            // out.
            remove_override(root, *start, local);
            icalcomponent_add_property(
                master, like_start(ICAL_EXDATE_PROPERTY, root, master, *start, local));
            wrote = true;
        }
        if (!wrote) {
            // Nothing the series holds changed (an entry alerted): the text stays.
            return std::string(stored);
        }
    }
    // Comes after all the filling, since the zone has to cover the years of the instances too.
    if (!exporter.tzid().empty() &&
        icalcomponent_get_timezone(root, exporter.tzid().c_str()) == nullptr) {
        icalcomponent_add_component(root, exporter.timezone_component());
    }
    return as_text(root);
}

} // namespace ical
