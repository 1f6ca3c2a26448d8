#include "ical_internal.h"

#include <initializer_list>

// A series the book keeps, as the one resource a sync layer stores for it.
namespace ical::detail {

namespace {

// True when the series' event of the stored text says what the record says:
// the same rule, first day and model.
bool says_the_same(const ImportedSeries& stored, const Json& record) {
    const SeriesView kept(record);
    const auto rule = kept.rule();
    const Json* model = kept.model();
    if (!rule || model == nullptr || rule->text() != stored.rule ||
        !(kept.first_day() == std::optional<DayKey>(stored.first))) {
        return false;
    }
    const AppointmentView one(*model);
    const AppointmentView other(stored.model);
    return one.hour() == other.hour() && one.minute() == other.minute() &&
           one.written(AppointmentField::description) ==
               other.written(AppointmentField::description) &&
           one.all_day() == other.all_day() && one.lead_minutes() == other.lead_minutes() &&
           one.end() == other.end();
}

// What the calendar writes of a series' event; the rest is the server's.
constexpr std::initializer_list<icalproperty_kind> owned = {
    ICAL_DTSTART_PROPERTY, ICAL_DTEND_PROPERTY,  ICAL_DURATION_PROPERTY,
    ICAL_SUMMARY_PROPERTY, ICAL_RRULE_PROPERTY,  ICAL_RDATE_PROPERTY,
    ICAL_EXDATE_PROPERTY,  ICAL_EXRULE_PROPERTY, ICAL_DTSTAMP_PROPERTY,
};

} // namespace

std::optional<std::string> series_resource(std::string_view stored, const std::string& uid,
                                           const std::vector<ImportedEntry>& entries,
                                           const Json& record, const Context& context,
                                           std::chrono::sys_seconds stamp) {
    // The store reckons the occurrences and exceptions of a book: one with
    // this series alone.
    AppointmentBook book;
    book.set_series_record(uid, record);
    for (const ImportedEntry& entry : entries) {
        book.append(entry.day, entry.entry);
    }
    Exporter exporter(context, stamp);
    std::vector<Component> events = series_events(book, exporter, uid);
    if (events.empty()) {
        return std::nullopt;
    }
    if (stored.empty()) {
        return calendar_text(exporter, events);
    }
    const ImportResult before = import_calendar(stored, context);
    if (before.series.size() == 1 && says_the_same(before.series.front(), record)) {
        return std::nullopt;
    }
    const Parsed parsed = parse(stored);
    if (parsed.roots.size() != 1 || parsed.truncated || parsed.too_deep ||
        icalcomponent_isa(parsed.roots.front().get()) != ICAL_VCALENDAR_COMPONENT) {
        return std::nullopt;
    }
    icalcomponent* root = parsed.roots.front().get();
    icalcomponent* master = nullptr;
    std::vector<icalcomponent*> instances;
    for (icalcomponent* child = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT);
         child != nullptr; child = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        if (first(child, ICAL_RECURRENCEID_PROPERTY) != nullptr) {
            instances.push_back(child);
        } else if (master == nullptr) {
            master = child;
        }
    }
    if (master == nullptr) {
        return std::nullopt;
    }
    // "Todos": the series' event takes the record's time, summary and rule;
    // its other properties (a place, attendees, its alarms) stay. The
    // instances are those the book has now.
    for (const icalproperty_kind kind : owned) {
        remove_properties(master, kind);
    }
    remove_properties(master, ICAL_X_PROPERTY, done_property);
    remove_properties(master, ICAL_X_PROPERTY, start_property);
    icalcomponent* fresh = events.front().get();
    for (const icalproperty_kind kind : owned) {
        for (icalproperty* prop = icalcomponent_get_first_property(fresh, kind); prop != nullptr;
             prop = icalcomponent_get_next_property(fresh, kind)) {
            icalcomponent_add_property(master, icalproperty_new_clone(prop));
        }
    }
    set_x(master, done_property, x_value(fresh, done_property));
    for (icalcomponent* instance : instances) {
        icalcomponent_remove_component(root, instance);
        icalcomponent_free(instance);
    }
    for (std::size_t i = 1; i < events.size(); ++i) {
        icalcomponent_add_component(root, events[i].release());
    }
    if (!exporter.tzid().empty() &&
        icalcomponent_get_timezone(root, exporter.tzid().c_str()) == nullptr) {
        icalcomponent_add_component(root, exporter.timezone_component());
    }
    return as_text(root);
}

} // namespace ical::detail
