/*
 * Reads and writes the members of one calendar entry, a JSON object kept as it stands in the data
 * file. Getters look a member up by the name name_of() gives it and turn an absent or unsuitable
 * value into nothing, empty text or false. Setters go through assign() or erase the member, and
 * leave a value that is not an object untouched. The two new_appointment overloads build an entry
 * member by member, and the order of those steps is the order of the members in the file.
 */
#include "appointment.h"

#include "json_text.h"

#include <chrono>
#include <cstdio>

namespace {

// The members' names in the data file, the one place they are written.
const char* name_of(AppointmentField field) {
    switch (field) {
    case AppointmentField::hour:
        return "hora";
    case AppointmentField::minute:
        return "min";
    case AppointmentField::description:
        return "desc";
    case AppointmentField::done:
        return "concluido";
    case AppointmentField::alerted:
        return "avisado";
    case AppointmentField::uid:
        return "uid";
    case AppointmentField::start:
        return "inicio";
    case AppointmentField::all_day:
        return "dia_inteiro";
    case AppointmentField::snoozed:
        return "adiado_ate";
    case AppointmentField::lead:
        return "antecedencia";
    case AppointmentField::end:
        return "fim";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "";
}

// Text for display: a string unchanged, a number as its JSON text, and an empty string for null,
// booleans, arrays and objects, so one odd member does not spoil a row.
QString shown(const Json* member) {
    if (member == nullptr) {
        return {};
    }
    if (member->is_string()) {
        return QString::fromStdString(member->get_ref<const std::string&>());
    }
    if (member->is_number() || json_text::is_raw_integer(*member)) {
        return QString::fromStdString(json_text::dump(*member));
    }
    return {};
}

std::string text(const Json* member) {
    return member != nullptr && member->is_string() ? member->get<std::string>() : std::string();
}

QString two_digits(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// As "%02d" writes it, without snprintf's cost for the usual values: an import
// makes thousands of entries.
std::string two_digit_text(int value) {
    // For 7 the two characters are '0' + 0 and '0' + 7, giving "07"; the explicit length is needed
    // because the array has no terminator.
    if (value >= 0 && value <= 99) {
        const char text[2] = {char('0' + value / 10), char('0' + value % 10)};
        return std::string(text, 2);
    }
    // Values outside 0 to 99 are still written in full: 123 gives "123" and -5 gives "-5".
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// The entry's flag as a truth value: absent or not a boolean counts as false.
bool flag(const Appointment& entry, const char* name) {
    if (!entry.is_object()) {
        return false;
    }
    const auto it = entry.find(name);
    // The type is tested before the get, so a stored 1 or "true" counts as false instead of
    // throwing.
    return it != entry.end() && it->is_boolean() && it->get<bool>();
}

// An hour or a minute as the data file holds it: decimal text ("09") or a JSON
// integer, from 0 to `max`. Nothing for any other value.
std::optional<int> whole_number(const Appointment& entry, const char* name, int max) {
    if (!entry.is_object()) {
        return std::nullopt;
    }
    const auto it = entry.find(name);
    if (it == entry.end()) {
        return std::nullopt;
    }
    long long value = -1;
    if (it->is_number_integer()) {
        if (it->is_number_unsigned() && it->get<unsigned long long>() > 1000) {
            return std::nullopt;
        }
        value = it->get<long long>();
    } else if (it->is_string()) {
        const auto& text = it->get_ref<const std::string&>();
        if (text.empty() || text.size() > 4) {
            return std::nullopt;
        }
        // Builds the number digit by digit: "09" goes 0, then 0 * 10 + 9 = 9. A sign, a space or
        // any other non-digit refuses the whole text.
        value = 0;
        for (char c : text) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            value = value * 10 + (c - '0');
        }
    } else {
        return std::nullopt;
    }
    // The range check serves both the text and the integer form: with max 23, "23" passes while
    // "24" and 24 give nothing.
    if (value < 0 || value > max) {
        return std::nullopt;
    }
    return int(value);
}

} // namespace

std::optional<int> AppointmentView::hour() const {
    return whole_number(*_entry, name_of(AppointmentField::hour), 23);
}

std::optional<int> AppointmentView::minute() const {
    return whole_number(*_entry, name_of(AppointmentField::minute), 59);
}

QString AppointmentView::hour_text() const {
    return shown(stored(AppointmentField::hour));
}

QString AppointmentView::minute_text() const {
    return shown(stored(AppointmentField::minute));
}

QString AppointmentView::description() const {
    return shown(stored(AppointmentField::description));
}

bool AppointmentView::has_description() const {
    return stored(AppointmentField::description) != nullptr;
}

bool AppointmentView::done() const {
    return flag(*_entry, name_of(AppointmentField::done));
}

bool AppointmentView::alerted() const {
    return flag(*_entry, name_of(AppointmentField::alerted));
}

bool AppointmentView::all_day() const {
    return flag(*_entry, name_of(AppointmentField::all_day));
}

std::optional<LocalTime> AppointmentView::snoozed_until() const {
    const Json* member = stored(AppointmentField::snoozed);
    if (member == nullptr || !member->is_string()) {
        return std::nullopt;
    }
    const auto& text = member->get_ref<const std::string&>();
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    int hour = -1;
    int minute = -1;
    int second = -1;
    char end = 0;
    // The result must be exactly 6: fewer means a number or separator did not match, and 7 means
    // %c found a character after the seconds. "2024-05-07T09:30:00" has 19 characters and fills
    // all six numbers.
    if (text.size() != 19 || std::sscanf(text.c_str(), "%4d-%2u-%2uT%2d:%2d:%2d%c", &year, &month,
                                         &day, &hour, &minute, &second, &end) != 6) {
        return std::nullopt;
    }
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(month),
                              std::chrono::day(day)};
    // date.ok() refuses days the calendar lacks, such as 30 February, which the field widths alone
    // let through.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59 || hour < 0 || minute < 0 ||
        second < 0) {
        return std::nullopt;
    }
    return LocalTime(local_days(date).time_since_epoch()) + hours(hour) + minutes(minute) +
           seconds(second);
}

std::optional<int> AppointmentView::lead_minutes() const {
    constexpr int a_week = 7 * 24 * 60;
    return whole_number(*_entry, name_of(AppointmentField::lead), a_week);
}

std::string AppointmentView::uid() const {
    return text(stored(AppointmentField::uid));
}

std::string AppointmentView::start() const {
    return text(stored(AppointmentField::start));
}

namespace {

// "HH:MM", both in range.
std::optional<std::pair<int, int>> clock_time(std::string_view text) {
    const auto digit = [&text](std::size_t i) {
        return text[i] >= '0' && text[i] <= '9';
    };
    // The length is tested first, so the fixed positions read after it, here and below, exist even
    // for empty text. "9:05" fails for having four characters.
    if (text.size() != 5 || text[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4)) {
        return std::nullopt;
    }
    const int hour = (text[0] - '0') * 10 + (text[1] - '0');
    const int minute = (text[3] - '0') * 10 + (text[4] - '0');
    if (hour > 23 || minute > 59) {
        return std::nullopt;
    }
    return std::pair{hour, minute};
}

} // namespace

std::optional<AppointmentEnd> AppointmentView::end() const {
    const Json* member = stored(AppointmentField::end);
    if (member == nullptr || !member->is_string()) {
        return std::nullopt;
    }
    const std::string_view text = member->get_ref<const std::string&>();
    AppointmentEnd end;
    std::string_view time = text;
    // A space separates an optional day from the time: "2024-5-7 18:30" splits into "2024-5-7" and
    // "18:30". Without one the whole text is the time and end.day stays empty, meaning the entry's
    // own day.
    if (const std::size_t space = text.find(' '); space != std::string_view::npos) {
        const DayKey day = DayKey::from_name(text.substr(0, space));
        // A day that is verbatim or lacks three parts makes the whole end unreadable; the time is
        // not kept without its day.
        if (day.is_verbatim() || day.parts().size() != 3) {
            return std::nullopt;
        }
        end.day = day;
        time = text.substr(space + 1);
    }
    const auto hour_minute = clock_time(time);
    if (!hour_minute) {
        return std::nullopt;
    }
    end.hour = hour_minute->first;
    end.minute = hour_minute->second;
    return end;
}

std::string AppointmentView::written(AppointmentField field) const {
    const Json* member = stored(field);
    if (member == nullptr) {
        return {};
    }
    return member->is_string() ? member->get<std::string>() : json_text::dump(*member);
}

// The single lookup behind most getters. The pointer leads into the entry itself, and ordered_json
// keeps members in a vector, so adding or erasing a member can invalidate it.
const Json* AppointmentView::stored(AppointmentField field) const {
    if (!_entry->is_object()) {
        return nullptr;
    }
    const auto it = _entry->find(name_of(field));
    return it == _entry->end() ? nullptr : &*it;
}

void AppointmentRef::assign(AppointmentField field, Json value) {
    // Indexing a null value would turn it into an object, and an array would throw.
    if (!_entry->is_object()) {
        return;
    }
    (*_entry)[name_of(field)] = std::move(value);
}

void AppointmentRef::erase(AppointmentField field) {
    // Erasing by key throws on a value that is not an object, hence the test; erasing an absent
    // key does nothing.
    if (_entry->is_object()) {
        _entry->erase(name_of(field));
    }
}

// Writes the form that snoozed_until() reads back, with zero-padded fields so that a four-digit
// year gives the 19 characters it insists on.
void AppointmentRef::set_snoozed_until(std::optional<LocalTime> when) {
    if (!_entry->is_object()) {
        return;
    }
    if (!when) {
        _entry->erase(name_of(AppointmentField::snoozed));
        return;
    }
    using namespace std::chrono;
    // floor rather than a plain cast keeps the remainder non-negative for times before the epoch
    // as well, so the time of day below stays between 00:00:00 and 23:59:59. Any fraction of a
    // second is dropped.
    const auto day = floor<days>(*when);
    const year_month_day date(day);
    const hh_mm_ss time(floor<seconds>(*when - day));
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()));
    assign(AppointmentField::snoozed, std::string(text));
}

namespace {

// The inverse of AppointmentView::end(): hour 18 and minute 5 give "18:05", preceded by the day's
// name and one space when a day is set. The values are not range-checked here, and end() would
// refuse an hour of 24.
std::string end_text(const AppointmentEnd& end) {
    return (end.day ? end.day->name() + ' ' : std::string()) + two_digit_text(end.hour) + ':' +
           two_digit_text(end.minute);
}

} // namespace

void AppointmentRef::set_end(const std::optional<AppointmentEnd>& end) {
    if (end) {
        assign(AppointmentField::end, end_text(*end));
    } else if (_entry->is_object()) {
        _entry->erase(name_of(AppointmentField::end));
    }
}

// The assignments start from an empty object, so each one appends and their sequence fixes the
// member order. The hour and minute are not checked: 9 and 5 become "09" and "05".
Appointment new_appointment(int hour, int minute, const QString& description) {
    Appointment entry = Json::object();
    AppointmentRef fields(entry);
    fields.assign(AppointmentField::hour, two_digits(hour).toStdString());
    fields.assign(AppointmentField::minute, two_digits(minute).toStdString());
    fields.assign(AppointmentField::description, description.toStdString());
    fields.set_done(false);
    fields.set_alerted(false);
    return entry;
}

Appointment new_appointment(const EventAppointment& event) {
    // Members appended in place: the names are distinct, so the lookup of each
    // assignment would only cost time.
    Appointment entry = Json::object();
    auto& members = entry.get_ref<Json::object_t&>();
    // Seven members are unconditional, and the all-day flag and the end add one each, so an
    // all-day event with an end reserves 9 and the vector never regrows.
    members.reserve(7 + int(event.all_day) + int(event.end.has_value()));
    members.emplace_back(name_of(AppointmentField::hour), two_digit_text(event.hour));
    members.emplace_back(name_of(AppointmentField::minute), two_digit_text(event.minute));
    members.emplace_back(name_of(AppointmentField::description), event.description);
    members.emplace_back(name_of(AppointmentField::done), event.done);
    members.emplace_back(name_of(AppointmentField::alerted), false);
    members.emplace_back(name_of(AppointmentField::uid), event.uid);
    members.emplace_back(name_of(AppointmentField::start), event.start);
    if (event.all_day) {
        members.emplace_back(name_of(AppointmentField::all_day), true);
    }
    if (event.end) {
        members.emplace_back(name_of(AppointmentField::end), end_text(*event.end));
    }
    return entry;
}

// Searches the text without parsing it. Both quotes are part of the needle, so "min" does not
// match inside a longer word such as "minuto".
bool may_hold(std::string_view packed_day, AppointmentField field) {
    // A member's name, quoted, as the compact text writes every key.
    const std::string quoted = std::string(1, '"') + name_of(field) + '"';
    return packed_day.find(quoted) != std::string_view::npos;
}

std::string appointment_text(const Json& value) {
    try {
        return json_text::dump(value);
    } catch (const Json::exception&) {
        // Strict dumping throws on invalid UTF-8; this second pass substitutes replacement
        // characters instead. The indent of -1 keeps the text on one line, and false leaves
        // non-ASCII characters unescaped.
        return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}
