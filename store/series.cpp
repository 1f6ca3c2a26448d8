#include "series.h"

#include "appointment_book.h"
#include "json_text.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <set>

using namespace std::chrono;

namespace {

// The record's members; the entry's own are known to appointment.cpp alone.
constexpr const char* rule_member = "regra";
constexpr const char* first_member = "primeiro";
constexpr const char* from_member = "desde";
constexpr const char* through_member = "ate";
constexpr const char* model_member = "modelo";

// The members an occurrence has of its own, never copied from the model.
constexpr AppointmentField own_fields[] = {AppointmentField::uid, AppointmentField::start,
                                           AppointmentField::done, AppointmentField::alerted,
                                           AppointmentField::snoozed};

std::optional<year_month_day> date_of(const DayKey& key) {
    const auto& parts = key.parts();
    if (key.is_verbatim() || parts.size() != 3 || parts[0] < 1 || parts[0] > 9999 || parts[1] < 1 ||
        parts[1] > 12 || parts[2] < 1 || parts[2] > 31) {
        return std::nullopt;
    }
    const year_month_day date{year(int(parts[0])), month(unsigned(parts[1])),
                              day(unsigned(parts[2]))};
    return date.ok() ? std::optional(date) : std::nullopt;
}

std::optional<DayKey> day_member(const Json& record, const char* name) {
    if (!record.is_object()) {
        return std::nullopt;
    }
    const auto it = record.find(name);
    if (it == record.end() || !it->is_string()) {
        return std::nullopt;
    }
    DayKey key = DayKey::from_name(it->get_ref<const std::string&>());
    if (!date_of(key)) {
        return std::nullopt;
    }
    return key;
}

// Original starts as iCalendar UTC text, in this computer's zone: looked up
// once for all the occurrences of an operation.
class Starts final {
public:
    // The local date and time, or for an all-day entry its date at 00:00Z.
    [[nodiscard]] std::string text(year_month_day date, const Json& model) const {
        const AppointmentView fields(model);
        const QDate day(int(date.year()), int(unsigned(date.month())), int(unsigned(date.day())));
        if (fields.all_day()) {
            return utc_text(day, QTime(0, 0));
        }
        const QDateTime utc =
            QDateTime(day, QTime(fields.hour().value_or(0), fields.minute().value_or(0)), _zone)
                .toUTC();
        return utc_text(utc.date(), utc.time());
    }

    // The local day a start names.
    [[nodiscard]] std::optional<year_month_day> day(std::string_view start,
                                                    const Json& model) const {
        if (start.size() != 16 || start[8] != 'T' || start[15] != 'Z') {
            return std::nullopt;
        }
        const auto digits = [start](std::size_t from, std::size_t count) {
            int value = 0;
            for (std::size_t i = from; i < from + count; ++i) {
                if (start[i] < '0' || start[i] > '9') {
                    return -1;
                }
                value = value * 10 + (start[i] - '0');
            }
            return value;
        };
        QDate date(digits(0, 4), digits(4, 2), digits(6, 2));
        const QTime time(digits(9, 2), digits(11, 2), digits(13, 2));
        if (!date.isValid() || !time.isValid()) {
            return std::nullopt;
        }
        if (!AppointmentView(model).all_day()) {
            date = QDateTime(date, time, QTimeZone::utc()).toTimeZone(_zone).date();
        }
        return year_month_day{year(date.year()), month(unsigned(date.month())), day_of(date)};
    }

private:
    static std::chrono::day day_of(const QDate& date) {
        return std::chrono::day(unsigned(date.day()));
    }

    static std::string utc_text(const QDate& date, const QTime& time) {
        char text[32];
        std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", date.year(), date.month(),
                      date.day(), time.hour(), time.minute(), time.second());
        return text;
    }

    QTimeZone _zone = QTimeZone::systemTimeZone();
};

// The model of an entry: the entry without what each occurrence has of its own.
Json model_of(const Appointment& entry) {
    Json model = entry.is_object() ? entry : Json::object();
    AppointmentRef fields(model);
    for (const AppointmentField field : own_fields) {
        fields.erase(field);
    }
    return model;
}

// An occurrence on `date` of the series that starts on `first`: the members
// of an imported event's entry, in their order, with the model's values, then
// the model's other members. An end on a later day keeps its distance.
Appointment occurrence_of(const Starts& starts, const Json& model, const std::string& uid,
                          year_month_day first, year_month_day date) {
    const AppointmentView fields(model);
    EventAppointment event;
    event.uid = uid;
    event.start = starts.text(date, model);
    event.all_day = fields.all_day();
    event.end = fields.end();
    Appointment entry = new_appointment(event);
    if (model.is_object()) {
        for (const auto& [name, value] : model.items()) {
            entry[name] = value;
        }
    }
    if (event.end && event.end->day) {
        if (const auto end_day = date_of(*event.end->day)) {
            AppointmentEnd moved = *event.end;
            moved.day =
                DayKey(year_month_day(sys_days(*end_day) + (sys_days(date) - sys_days(first))));
            AppointmentRef(entry).set_end(moved);
        }
    }
    return entry;
}

// The entries of `uid`, each with its day and place, in day order.
std::vector<std::pair<DayKey, std::size_t>> places_of(const AppointmentBook& book,
                                                      std::string_view uid) {
    std::vector<std::pair<DayKey, std::size_t>> found;
    // A packed day that does not hold the UID's text holds none of its entries.
    const std::string needle = appointment_text(Json(std::string(uid)));
    for (const auto& day : book) {
        if (const std::string* packed = day.packed();
            packed != nullptr && packed->find(needle) == std::string::npos) {
            continue;
        }
        const Json& entries = day.entries();
        if (!entries.is_array()) {
            continue;
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (AppointmentView(entries[i]).uid() == uid) {
                found.emplace_back(day.key, i);
            }
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first.parts() < b.first.parts();
    });
    return found;
}

// The earliest day occurrences are written from on `today`: a year back, as
// an import writes an old series. A series begun long ago (or a record whose
// window ended long ago) never fills the book with years of past days.
sys_days earliest_written(year_month_day today) {
    const year_month_day back = today - years(1);
    return back.ok() ? sys_days(back) : sys_days(back.year() / back.month() / last);
}

// Everything a series operation needs of a usable record.
struct Usable {
    Recurrence rule;
    year_month_day first;
    year_month_day from;
    year_month_day through;
    Json model;
};

std::optional<Usable> usable(const Json* record) {
    if (record == nullptr) {
        return std::nullopt;
    }
    const SeriesView view(*record);
    const auto rule = view.rule();
    const auto first = view.first_day();
    const auto through = view.written_through();
    const Json* model = view.model();
    if (!rule || !first || !through || model == nullptr) {
        return std::nullopt;
    }
    const auto from = view.written_from().value_or(*first);
    return Usable{*rule, *date_of(*first), *date_of(from), *date_of(*through), *model};
}

void write_days(AppointmentBook& book, const std::string& uid, const Usable& series,
                const std::vector<year_month_day>& days) {
    const Starts starts;
    for (const year_month_day date : days) {
        book.append(DayKey(date), occurrence_of(starts, series.model, uid, series.first, date));
    }
}

Json record_of(const Recurrence& rule, const DayKey& first, const DayKey& from,
               const DayKey& through, Json model) {
    Json record = Json::object();
    record[rule_member] = rule.text();
    record[first_member] = first.name();
    record[from_member] = from.name();
    record[through_member] = through.name();
    record[model_member] = std::move(model);
    return record;
}

// Keeps the record's other members (a newer program's) in their places.
void update_record(AppointmentBook& book, const std::string& uid, const Json& changes) {
    const Json* old = book.series_record(uid);
    Json record = old != nullptr && old->is_object() ? *old : Json::object();
    for (const auto& [name, value] : changes.items()) {
        record[name] = value;
    }
    book.set_series_record(uid, std::move(record));
}

} // namespace

std::optional<Recurrence> SeriesView::rule() const {
    if (!_record->is_object()) {
        return std::nullopt;
    }
    const auto it = _record->find(rule_member);
    if (it == _record->end() || !it->is_string()) {
        return std::nullopt;
    }
    return Recurrence::parse(it->get_ref<const std::string&>());
}

std::optional<DayKey> SeriesView::first_day() const {
    return day_member(*_record, first_member);
}

std::optional<DayKey> SeriesView::written_from() const {
    return day_member(*_record, from_member);
}

std::optional<DayKey> SeriesView::written_through() const {
    return day_member(*_record, through_member);
}

const Json* SeriesView::model() const {
    if (!_record->is_object()) {
        return nullptr;
    }
    const auto it = _record->find(model_member);
    return it != _record->end() && it->is_object() ? &*it : nullptr;
}

std::string add_series(AppointmentBook& book, const DayKey& first, const Appointment& entry,
                       const Recurrence& rule, year_month_day today, std::string_view given) {
    auto start = date_of(first);
    if (!start || (!given.empty() && book.series_record(given) != nullptr)) {
        return {};
    }
    DayKey first_day = first;
    {
        // A rule that skips the chosen day ("dias úteis" picked on a Saturday)
        // begins on its first day after it: iCalendar counts the first day as
        // an occurrence whatever the rule, so another calendar would show one
        // more than the book holds.
        const auto next =
            rule.days(*start, *start, year_month_day(sys_days(*start) + std::chrono::days(366)));
        if (!next.empty() && next.front() != *start) {
            start = next.front();
            first_day = DayKey(*start);
        }
    }
    // As the sync names the events it makes.
    std::string uid = given.empty()
                          ? QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()
                          : std::string(given);
    const year_month_day end = window_end(today);
    const year_month_day from(std::max(sys_days(*start), earliest_written(today)));
    Usable series{rule, *start, from, end, model_of(entry)};
    book.set_series_record(uid,
                           record_of(rule, first_day, DayKey(from), DayKey(end), series.model));
    write_days(book, uid, series, rule.days(*start, from, end));
    return uid;
}

Json series_record_of(const Recurrence& rule, const DayKey& first, const DayKey& from,
                      const DayKey& through, const Appointment& entry, const Json* old) {
    Json record = old != nullptr && old->is_object() ? *old : Json::object();
    DayKey written_from = from;
    DayKey written_through = through;
    if (old != nullptr) {
        const SeriesView known(*old);
        // A window written further by another computer, or from earlier, stays.
        const auto earlier = [](const std::optional<DayKey>& a, const DayKey& b) {
            const auto da = a ? date_of(*a) : std::nullopt;
            const auto db = date_of(b);
            return da && db && sys_days(*da) < sys_days(*db);
        };
        if (const auto day = known.written_from(); earlier(day, from)) {
            written_from = *day;
        }
        if (const auto day = known.written_through(); day && earlier(through, *day)) {
            written_through = *day;
        }
    }
    const Json fresh = record_of(rule, first, written_from, written_through, model_of(entry));
    for (const auto& [name, value] : fresh.items()) {
        record[name] = value;
    }
    return record;
}

bool extend_series(AppointmentBook& book, year_month_day today) {
    const year_month_day end = window_end(today);
    bool changed = false;
    // Copied: writing a record would move the table under the loop.
    std::vector<std::string> due;
    for (const SeriesRecord& one : book.series()) {
        const auto through = SeriesView(one.record).written_through();
        if (through && sys_days(*date_of(*through)) < sys_days(end)) {
            due.push_back(one.uid);
        }
    }
    for (const std::string& uid : due) {
        const auto series = usable(book.series_record(uid));
        if (!series) {
            continue;
        }
        // Only days after the written window: a day inside it without its
        // occurrence was deleted alone, and stays so.
        year_month_day after(sys_days(series->through) + std::chrono::days(1));
        Json moved = Json::object({{through_member, DayKey(end).name()}});
        if (sys_days(after) < earliest_written(today)) {
            // Not run for over a year: the written window starts again a year
            // back, so the days skipped do not count as deleted.
            after = year_month_day(earliest_written(today));
            moved[from_member] = DayKey(after).name();
        }
        write_days(book, uid, *series, series->rule.days(series->first, after, end));
        update_record(book, uid, moved);
        changed = true;
    }
    return changed;
}

std::optional<SeriesView> find_series(const AppointmentBook& book, std::string_view uid) {
    const Json* record = book.series_record(uid);
    if (record == nullptr) {
        return std::nullopt;
    }
    return SeriesView(*record);
}

std::vector<Occurrence> occurrences(const AppointmentBook& book, std::string_view uid) {
    std::vector<Occurrence> result;
    const Json* record = book.series_record(uid);
    const Json* model = record != nullptr ? SeriesView(*record).model() : nullptr;
    const Starts starts;
    for (const auto& [key, index] : places_of(book, uid)) {
        const Appointment* entry = book.entry(key, index);
        // An entry moved alone keeps the day it came from in its start; one
        // whose start does not read counts where it is.
        const auto original =
            starts.day(AppointmentView(*entry).start(), model != nullptr ? *model : *entry);
        result.push_back({key, index, original ? DayKey(*original) : key});
    }
    return result;
}

std::vector<DayKey> exceptions(const AppointmentBook& book, std::string_view uid) {
    const auto series = usable(book.series_record(uid));
    if (!series) {
        return {};
    }
    std::set<std::vector<long long>> present;
    for (const Occurrence& one : occurrences(book, uid)) {
        present.insert(one.original.parts());
    }
    std::vector<DayKey> missing;
    for (const year_month_day date :
         series->rule.days(series->first, series->from, series->through)) {
        const DayKey key(date);
        if (present.count(key.parts()) == 0) {
            missing.push_back(key);
        }
    }
    return missing;
}

void edit_series(AppointmentBook& book, std::string_view uid,
                 const std::function<void(AppointmentRef)>& change) {
    const std::string name(uid);
    const auto series = usable(book.series_record(uid));
    if (!series) {
        return;
    }
    Json model = series->model;
    change(AppointmentRef(model));
    model = model_of(model);
    const Starts starts;
    for (const Occurrence& one : occurrences(book, uid)) {
        Appointment* entry = book.entry(one.day, one.index);
        AppointmentRef fields(*entry);
        // The marks are the occurrence's own; an occurrence edited alone takes
        // the change too.
        std::vector<std::pair<AppointmentField, std::optional<Json>>> kept;
        for (const AppointmentField field : own_fields) {
            const Json* member = fields.stored(field);
            kept.emplace_back(field, member ? std::optional<Json>(*member) : std::nullopt);
        }
        change(fields);
        for (auto& [field, value] : kept) {
            if (value) {
                fields.assign(field, std::move(*value));
            } else {
                fields.erase(field);
            }
        }
        // A new time is a new start for every occurrence, from the day the
        // rule gave it.
        if (const auto original = date_of(one.original)) {
            fields.assign(AppointmentField::start, starts.text(*original, model));
        }
    }
    update_record(book, name, Json::object({{model_member, model}}));
}

void set_series_rule(AppointmentBook& book, std::string_view uid, const DayKey& first,
                     const Recurrence& rule, year_month_day today) {
    const std::string name(uid);
    const auto old = usable(book.series_record(uid));
    const auto start = date_of(first);
    if (!old || !start) {
        return;
    }
    const year_month_day from =
        first == DayKey(old->first)
            ? old->from
            : year_month_day(std::max(sys_days(*start), earliest_written(today)));
    const year_month_day end =
        year_month_day(std::max(sys_days(window_end(today)), sys_days(old->through)));
    const std::vector<year_month_day> wanted = rule.days(*start, from, end);
    std::set<std::vector<long long>> given;
    for (const year_month_day date : wanted) {
        given.insert(DayKey(date).parts());
    }
    // The days deleted alone stay deleted where the new rule also gives them.
    std::set<std::vector<long long>> skip;
    for (const DayKey& key : exceptions(book, uid)) {
        skip.insert(key.parts());
    }
    // Removed from the last, so the places of the others stay right.
    const std::vector<Occurrence> now = occurrences(book, uid);
    for (auto it = now.rbegin(); it != now.rend(); ++it) {
        if (given.count(it->original.parts()) == 0) {
            book.remove_entry(it->day, it->index);
        } else {
            skip.insert(it->original.parts());
        }
    }
    std::vector<year_month_day> added;
    for (const year_month_day date : wanted) {
        if (skip.count(DayKey(date).parts()) == 0) {
            added.push_back(date);
        }
    }
    const Usable series{rule, *start, from, end, old->model};
    write_days(book, name, series, added);
    update_record(book, name, record_of(rule, first, DayKey(from), DayKey(end), old->model));
}

void remove_series(AppointmentBook& book, std::string_view uid) {
    const auto places = places_of(book, uid);
    for (auto it = places.rbegin(); it != places.rend(); ++it) {
        book.remove_entry(it->first, it->second);
    }
    book.remove_series_record(uid);
}
