/*
 * Converts between iCalendar text and book entries by way of a libical component tree. Reading
 * parses the text, takes the first VEVENT and builds one entry from it. Writing goes the other
 * way: it starts from the stored tree when that has a VEVENT, or from a new one, sets the start,
 * summary and done state, and serializes the result. Each tree is owned by a `Component` for the
 * length of one call, so what leaves it is copied first. Both directions return nullopt with a
 * text in `reason` on failure, which must therefore not be null.
 */
#include "minimal_test_mapping.h"

#include <libical/ical.h>

#include <cstdlib>
#include <memory>

namespace {

// Freeing the root frees the events and properties attached to it, so only the root is held in a
// smart pointer.
struct ComponentFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

QString two(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Extension properties share one kind in libical, so the name decides. The result still belongs to
// the event; null means it has none.
icalproperty* done_property(icalcomponent* event) {
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_X_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(event, ICAL_X_PROPERTY)) {
        if (qstrcmp(icalproperty_get_x_name(p), "X-TARVELIN-DONE") == 0) {
            return p;
        }
    }
    return nullptr;
}

QByteArray text_of(icalcomponent* calendar) {
    // The _r form hands its buffer to the caller, hence the copy and the free.
    char* text = icalcomponent_as_ical_string_r(calendar);
    QByteArray bytes(text);
    std::free(text);
    return bytes;
}

} // namespace

// Hour and minute are stored as two-digit strings, so 9 and 5 become "09" and "05".
Appointment make_entry(int hour, int minute, const std::string& desc, bool done) {
    return Json{{"hora", two(hour).toStdString()},
                {"min", two(minute).toStdString()},
                {"desc", desc},
                {"concluido", done},
                {"avisado", false}};
}

std::optional<MappedResource> MinimalTestMapping::read_resource(const QByteArray& ics,
                                                                QString* reason) const {
    Component calendar(icalparser_parse_string(ics.constData()));
    if (calendar == nullptr || icalcomponent_isa(calendar.get()) != ICAL_VCALENDAR_COMPONENT) {
        *reason = QStringLiteral("não é um VCALENDAR");
        return std::nullopt;
    }
    icalcomponent* event = icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT);
    if (event == nullptr) {
        icalcomponent* todo =
            icalcomponent_get_first_component(calendar.get(), ICAL_VTODO_COMPONENT);
        // A task with a UID is a successful read with no entries, which the caller can tell apart
        // from the failure below.
        if (todo != nullptr && icalcomponent_get_uid(todo) != nullptr) {
            return MappedResource{QString::fromUtf8(icalcomponent_get_uid(todo)), {}};
        }
        *reason = QStringLiteral("sem VEVENT");
        return std::nullopt;
    }
    const char* uid = icalcomponent_get_uid(event);
    const icaltimetype start = icalcomponent_get_dtstart(event);
    if (uid == nullptr || *uid == '\0' || icaltime_is_null_time(start)) {
        *reason = QStringLiteral("VEVENT sem UID ou DTSTART");
        return std::nullopt;
    }
    const char* summary = icalcomponent_get_summary(event);
    icalproperty* done = done_property(event);
    // A missing summary becomes an empty description, and a missing done property, or a value
    // other than "1", means not done.
    Appointment entry = make_entry(start.hour, start.minute, summary != nullptr ? summary : "",
                                   done != nullptr && qstrcmp(icalproperty_get_x(done), "1") == 0);
    MappedResource mapped{QString::fromUtf8(uid), {}};
    mapped.entries.push_back({DayKey(start.year, start.month, start.day), std::move(entry)});
    return mapped;
}

std::optional<QByteArray> MinimalTestMapping::write_resource(const QString& uid,
                                                             const QByteArray* stored,
                                                             const std::vector<BookEntry>& entries,
                                                             QString* reason) const {
    // The day must have exactly three parts, since they are read below as year, month and day.
    // Only the first entry is written; further ones are ignored.
    if (entries.empty() || entries.front().day.parts().size() != 3) {
        *reason = QStringLiteral("nada a escrever");
        return std::nullopt;
    }
    const BookEntry& first = entries.front();
    Component calendar;
    icalcomponent* event = nullptr;
    if (stored != nullptr) {
        calendar.reset(icalparser_parse_string(stored->constData()));
        if (calendar != nullptr) {
            event = icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT);
        }
    }
    // Reached with nothing stored, with text that does not parse, or with no VEVENT in it. The
    // reset releases whatever tree was parsed. `uid` is used only here: an event updated in place
    // keeps its own.
    if (event == nullptr) {
        calendar.reset(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
        icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
        icalcomponent_add_property(calendar.get(),
                                   icalproperty_new_prodid("-//Tarvelin//sync tests//PT"));
        event = icalcomponent_new(ICAL_VEVENT_COMPONENT);
        icalcomponent_set_uid(event, uid.toUtf8().constData());
        icalcomponent_set_dtstamp(event,
                                  icaltime_current_time_with_zone(icaltimezone_get_utc_timezone()));
        // The calendar owns the event from here on, so it must not be freed separately.
        icalcomponent_add_component(calendar.get(), event);
    }
    const auto& parts = first.day.parts();
    // Starting from the null time leaves the seconds at 0 and no zone set. Day 2025-3-7 with "09"
    // and "05" is written as 20250307T090500; atoi reads base ten, so "08" gives 8.
    icaltimetype start = icaltime_null_time();
    start.year = static_cast<int>(parts[0]);
    start.month = static_cast<int>(parts[1]);
    start.day = static_cast<int>(parts[2]);
    start.hour = std::atoi(first.entry.value("hora", std::string("0")).c_str());
    start.minute = std::atoi(first.entry.value("min", std::string("0")).c_str());
    start.is_date = 0;
    icalcomponent_set_dtstart(event, start);
    icalcomponent_set_summary(event, first.entry.value("desc", std::string()).c_str());
    if (icalproperty* old = done_property(event)) {
        // Removing only detaches the property and makes it ours to free. Without this step an
        // update would add a second done mark, and reading would still find the old one first.
        icalcomponent_remove_property(event, old);
        icalproperty_free(old);
    }
    icalproperty* done = icalproperty_new_x(AppointmentView(first.entry).done() ? "1" : "0");
    icalproperty_set_x_name(done, "X-TARVELIN-DONE");
    icalcomponent_add_property(event, done);
    return text_of(calendar.get());
}
