#pragma once

#include "clock.h"
#include "day_key.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>
#include <string>
#include <string_view>

using Json = nlohmann::ordered_json;

// One entry of a day, kept exactly as the data file holds it: a generic ordered
// object, so that members this program does not know about, their order and
// their text survive every save.
using Appointment = Json;

// The members of an entry that the program reads or writes. Their names in the
// data file are known to appointment.cpp alone.
enum class AppointmentField {
    hour,        // "HH" text or an integer
    minute,      // "MM" text or an integer
    description, // text
    done,        // a truth value
    alerted,     // a truth value: today's reminder was shown
    uid,         // an imported or synchronised event's UID
    start,       // the occurrence's original start, as iCalendar UTC text
    all_day,     // a truth value: an entry of an all-day event
    snoozed,     // local "YYYY-MM-DDTHH:MM:SS" text: announce again at that time
    lead,        // whole minutes: this entry's own reminder ahead of its time
    end,         // text: the end, see AppointmentEnd
};

// When an entry ends, in local time: "HH:MM" on the entry's own day, or
// "YYYY-M-D HH:MM" (the day as the data file names days) on a later day.
// Absent when the entry has no end (most have none).
struct AppointmentEnd {
    std::optional<DayKey> day; // only when it is not the entry's own day
    int hour = 0;
    int minute = 0;
    friend bool operator==(const AppointmentEnd&, const AppointmentEnd&) = default;
};

// Typed access to an entry held in the book (or anywhere else).
//
// These are views over the stored object rather than a struct filled from it:
// the day stays the JSON list the file holds (packed until first opened), a read
// costs one member lookup, and a write touches one member and nothing else, so
// an entry nobody changes is written back byte for byte. A view holds a pointer
// and is as cheap to copy; it must not outlive the entry it was made from.
//
// Any value may be found where an entry is expected (only a hand-edited file
// has one that is not an object): it reads as an entry without members, and
// writes to it are dropped.
class AppointmentView {
public:
    explicit AppointmentView(const Appointment& entry) : _entry(&entry) {}

    // False for a value that is not an object, which has no fields.
    [[nodiscard]] bool is_entry() const { return _entry->is_object(); }

    // The hour (0..23) and the minute (0..59), from "09" text or an integer;
    // nothing when absent, out of range or of another type.
    [[nodiscard]] std::optional<int> hour() const;
    [[nodiscard]] std::optional<int> minute() const;

    // The hour, the minute and the description as the day's list shows them:
    // text as it is, a number as its digits, anything else as nothing rather
    // than refusing the whole row.
    [[nodiscard]] QString hour_text() const;
    [[nodiscard]] QString minute_text() const;
    [[nodiscard]] QString description() const;
    // True when the entry has a description member, of whatever type.
    [[nodiscard]] bool has_description() const;

    // Flags: absent or not a boolean counts as false.
    [[nodiscard]] bool done() const;
    [[nodiscard]] bool alerted() const;
    [[nodiscard]] bool all_day() const;
    // The time a snoozed reminder is due again; nothing when not snoozed or
    // not readable.
    [[nodiscard]] std::optional<LocalTime> snoozed_until() const;
    // The entry's own lead time in minutes (0 to 10080); nothing when it has none.
    [[nodiscard]] std::optional<int> lead_minutes() const;

    // The UID and the original start: empty when absent or not text.
    [[nodiscard]] std::string uid() const;
    [[nodiscard]] std::string start() const;

    // The end; nothing when absent or not of the form above.
    [[nodiscard]] std::optional<AppointmentEnd> end() const;

    // The member as written, for text that identifies or compares entries
    // and for the description a reminder announces (never less than the file
    // holds): text as it is, any other value as its JSON text, empty when
    // absent.
    [[nodiscard]] std::string written(AppointmentField field) const;

    // The member as stored, whatever its type, or nullptr when absent: for
    // comparing members as values (two entries at the same time, say).
    [[nodiscard]] const Json* stored(AppointmentField field) const;

    [[nodiscard]] const Appointment& json() const { return *_entry; }

private:
    const Appointment* _entry;
};

// The same, for an entry that may be changed. Assigning a field keeps an
// existing member in its place and appends a missing one after the others.
class AppointmentRef final : public AppointmentView {
public:
    explicit AppointmentRef(Appointment& entry) : AppointmentView(entry), _entry(&entry) {}

    void set_done(bool value) { assign(AppointmentField::done, value); }
    void set_alerted(bool value) { assign(AppointmentField::alerted, value); }
    void set_all_day(bool value) { assign(AppointmentField::all_day, value); }
    // Nothing (after the reminder came again) removes the member.
    void set_snoozed_until(std::optional<LocalTime> when);
    void set_lead_minutes(int minutes) { assign(AppointmentField::lead, minutes); }
    // Nothing takes the member away.
    void set_end(const std::optional<AppointmentEnd>& end);
    // Any value, as `stored()` gives it: for copying a member from another entry.
    void assign(AppointmentField field, Json value);
    // Takes the member away.
    void erase(AppointmentField field);

    [[nodiscard]] Appointment& json() const { return *_entry; }

private:
    Appointment* _entry;
};

// A new entry as the day window makes it: "HH" and "MM" text, not done, not
// alerted, in the members' usual order.
[[nodiscard]] Appointment new_appointment(int hour, int minute, const QString& description);

// What an entry of an imported or synchronised event holds.
struct EventAppointment {
    int hour = 0;
    int minute = 0;
    std::string description;
    bool done = false;
    std::string uid;
    std::string start;
    bool all_day = false;
    std::optional<AppointmentEnd> end;
};

// The entry of one day of an event: "HH" and "MM" text, the description, done,
// not alerted, the UID and the start, then the all-day flag for an all-day
// event only, then the end when it has one.
[[nodiscard]] Appointment new_appointment(const EventAppointment& event);

// The compact text of an entry (or any value) as a packed day holds it; a
// string that is not valid UTF-8 is written with replacement characters, so
// that every value still has one text.
[[nodiscard]] std::string appointment_text(const Json& value);

// False when a day's packed text surely holds no member for `field`, so that
// the day need not be unpacked to look. True may still mean none: a text equal
// to the member's name reads the same.
[[nodiscard]] bool may_hold(std::string_view packed_day, AppointmentField field);
