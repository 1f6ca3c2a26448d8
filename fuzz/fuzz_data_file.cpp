// libFuzzer target for the data file. Any bytes either are refused with a reason or
// load; a loaded book drives the month view's queries and the reminder check, and
// must survive save and reload whole. Every property is checked here and aborts
// the run when broken, so the fuzzer reports more than crashes.
//
// The expected book is worked out from an independent parse of the input (the JSON
// library alone) plus the day-name rules restated below, never from the store: it is
// asked only where an entry's members are, and what they hold is read here.

#include "appointment.h"
#include "data_file.h"
#include "day_key.h"
#include "month_calendar.h"
#include "reminder_check.h"
#include "series.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void fail(const char* step, const char* what, int line) {
    std::fprintf(stderr, "fuzz_data_file: %s: property broken at line %d: %s\n", step, line, what);
    std::abort();
}

#define CHECK(step, condition)                                                                     \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            fail(step, #condition, __LINE__);                                                      \
        }                                                                                          \
    } while (false)

// Runs one call of the code under test; an escaping exception is a bug of its own,
// reported with the step that threw instead of as a bare std::terminate.
template <typename F> decltype(auto) guarded(const char* step, F&& call) {
    try {
        return call();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fuzz_data_file: %s threw: %s\n", step, error.what());
        std::abort();
    }
}

// ---- expectations, from the input alone ---------------------------------------------

// The name a day is saved under: numeric parts without leading zeros joined by "-",
// or the name exactly as read when a part is empty, not plain decimal digits, or too
// long to hold (more than 18 significant digits).
std::string expected_name(const std::string& name) {
    std::string canonical;
    std::size_t start = 0;
    for (bool first = true;; first = false) {
        const std::size_t dash = name.find('-', start);
        std::string part =
            name.substr(start, dash == std::string::npos ? std::string::npos : dash - start);
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) {
            return name;
        }
        const std::size_t significant = part.find_first_not_of('0');
        part = significant == std::string::npos ? std::string("0") : part.substr(significant);
        if (part.size() > 18) {
            return name;
        }
        if (!first) {
            canonical += '-';
        }
        canonical += part;
        if (dash == std::string::npos) {
            return canonical;
        }
        start = dash + 1;
    }
}

// The book a load must give: days in order of first appearance in the file, the
// later value of two names for one day winning. Taken from the parser's events,
// since the ordered DOM already merges a repeated name into its first place
// before two different names of one day could be folded in file order.
using ExpectedDays = std::vector<std::pair<std::string, Json>>;

ExpectedDays expected_days(std::string_view bytes) {
    std::vector<std::pair<std::string, Json>> members;
    std::string top_key;
    std::string day_name;
    bool in_appointments = false;
    const auto events = [&](int depth, Json::parse_event_t event, Json& parsed) {
        using E = Json::parse_event_t;
        if (depth == 1 && event == E::key) {
            top_key = parsed.get<std::string>();
        } else if (depth == 1 && event == E::object_start && top_key == "appointments") {
            // A repeated top-level member replaces the earlier one whole.
            members.clear();
            in_appointments = true;
        } else if (depth == 1 && (event == E::object_end || event == E::array_end)) {
            in_appointments = false;
        } else if (depth == 2 && in_appointments && event == E::key) {
            day_name = parsed.get<std::string>();
        } else if (depth == 2 && in_appointments &&
                   (event == E::value || event == E::object_end || event == E::array_end)) {
            members.emplace_back(day_name, parsed);
        }
        return true;
    };
    static_cast<void>(Json::parse(bytes.begin(), bytes.end(), events, false));

    ExpectedDays days;
    for (auto& [raw_name, value] : members) {
        std::string name = expected_name(raw_name);
        const auto same = std::find_if(days.begin(), days.end(),
                                       [&name](const auto& day) { return day.first == name; });
        if (same == days.end()) {
            days.emplace_back(std::move(name), std::move(value));
        } else {
            same->second = std::move(value);
        }
    }
    return days;
}

const Json* expected_entries(const ExpectedDays& days, const std::string& name) {
    const auto it = std::find_if(days.begin(), days.end(),
                                 [&name](const auto& day) { return day.first == name; });
    return it == days.end() ? nullptr : &it->second;
}

// The book keeps an integer beyond 64 bits as its digits, in a binary value
// (JSON text never yields one); nlohmann's own parse, the reference here,
// makes it a double. They must be the same number, and everything else the
// same value.
bool same_value(const Json& actual, const Json& expected) {
    if (actual.is_binary()) {
        const auto& bytes = actual.get_binary();
        const std::string digits(bytes.begin(), bytes.end());
        return expected.is_number_float() &&
               std::strtod(digits.c_str(), nullptr) == expected.get<double>();
    }
    if (actual.is_object() && expected.is_object() && actual.size() == expected.size()) {
        for (auto a = actual.begin(), e = expected.begin(); a != actual.end(); ++a, ++e) {
            if (a.key() != e.key() || !same_value(a.value(), e.value())) {
                return false;
            }
        }
        return true;
    }
    if (actual.is_array() && expected.is_array() && actual.size() == expected.size()) {
        for (std::size_t i = 0; i < actual.size(); ++i) {
            if (!same_value(actual[i], expected[i])) {
                return false;
            }
        }
        return true;
    }
    return actual == expected;
}

// The digits of the integers beyond 64 bits a value keeps, in order.
void kept_digits(const Json& value, std::vector<std::string>& out) {
    if (value.is_binary()) {
        out.emplace_back(value.get_binary().begin(), value.get_binary().end());
    } else if (value.is_structured()) {
        for (const Json& child : value) {
            kept_digits(child, out);
        }
    }
}

bool book_matches(const AppointmentBook& book, const ExpectedDays& days) {
    if (book.size() != days.size()) {
        return false;
    }
    auto expected = days.begin();
    for (const auto& day : book) {
        if (day.key.name() != expected->first || !same_value(day.entries(), expected->second)) {
            return false;
        }
        ++expected;
    }
    return true;
}

std::optional<int> as_int(const Json& config, const char* name) {
    const auto it = config.find(name);
    if (it == config.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        return value <= std::uint64_t(INT_MAX) ? std::optional<int>(int(value)) : std::nullopt;
    }
    const auto value = it->get<std::int64_t>();
    return value >= INT_MIN && value <= INT_MAX ? std::optional<int>(int(value)) : std::nullopt;
}

// What a save must write, as a JSON value: `appointments` then `config` with x then y.
Json expected_document(const ExpectedDays& days, int x, int y, const Json& series) {
    Json appointments = Json::object();
    for (const auto& [name, entries] : days) {
        appointments[name] = entries;
    }
    Json document = Json::object();
    document["appointments"] = std::move(appointments);
    document["config"] = Json::object();
    document["config"]["x"] = x;
    document["config"]["y"] = y;
    // Written only with at least one record, each as read.
    if (series.is_object() && !series.empty()) {
        document["series"] = series;
    }
    return document;
}

// Layout rules that hold for every save, checked on the bytes.
bool layout_holds(std::string_view text) {
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') {
        return false;
    }
    if (text.find('\r') != std::string_view::npos || text.find(" \n") != std::string_view::npos) {
        return false;
    }
    if (text.substr(0, 20) != "{\n    \"appointments\"") {
        return false;
    }
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::size_t indent = text.find_first_not_of(' ', start) - start;
        if (indent % 4 != 0) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// ---- calendar facts, computed without std::chrono ------------------------------------

bool is_leap(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int month_length(int year, int month) {
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : lengths[month - 1];
}

// 0 = Sunday (Sakamoto's method, for years from 1 on).
int first_weekday(int year, int month) {
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    const int y = month < 3 ? year - 1 : year;
    return (y + y / 4 - y / 100 + y / 400 + offsets[month - 1] + 1) % 7;
}

std::string day_name(int year, int month, int day) {
    return std::to_string(year) + '-' + std::to_string(month) + '-' + std::to_string(day);
}

struct Date {
    int year;
    int month;
    int day;
};

// The range std::chrono's calendar holds; the program never shows years outside it.
bool year_in_range(long long year) {
    return year >= 1 && year <= 32767;
}

// ---- the month view's queries ----------------------------------------------------------

void check_month(const AppointmentBook& book, const ExpectedDays& days, int year, int month) {
    const MonthMatrix weeks = guarded("month_matrix", [&] { return month_matrix(year, month); });
    const int first = first_weekday(year, month);
    const int length = month_length(year, month);
    CHECK("month_matrix", weeks.size() == std::size_t((first + length + 6) / 7));
    for (std::size_t row = 0; row < weeks.size(); ++row) {
        for (int column = 0; column < 7; ++column) {
            const int place = int(row) * 7 + column;
            const int day = place >= first && place < first + length ? place - first + 1 : 0;
            CHECK("month_matrix", weeks[row][std::size_t(column)] == day);
        }
    }
    for (int day = 1; day <= length; ++day) {
        const Json* entries = expected_entries(days, day_name(year, month, day));
        const bool marked = entries != nullptr && entries->is_array() && !entries->empty();
        CHECK("has_appt", book.has_appt(DayKey(year, month, day)) == marked);
    }
    const QString label =
        guarded("month_label_text", [&] { return month_label_text(year, month); });
    CHECK("month_label_text", label.endsWith(QLatin1Char(' ') + QString::number(year)));
    CHECK("month_label_text", label.size() > QString::number(year).size() + 1);
}

// ---- the reminder check ----------------------------------------------------------------

const Json* member(const Json& entry, AppointmentField field) {
    return AppointmentView(entry).stored(field);
}

bool is_true(const Json& entry, AppointmentField field) {
    const Json* value = member(entry, field);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

std::optional<int> two_digits(const Json& entry, AppointmentField field, int max) {
    const Json* found = member(entry, field);
    if (found == nullptr || !found->is_string()) {
        return std::nullopt;
    }
    const auto& text = found->get_ref<const std::string&>();
    if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') {
        return std::nullopt;
    }
    const int value = (text[0] - '0') * 10 + (text[1] - '0');
    return value <= max ? std::optional<int>(value) : std::nullopt;
}

bool flag_well_formed(const Json& entry, AppointmentField field) {
    const Json* value = member(entry, field);
    return value == nullptr || value->is_boolean();
}

// The time of an entry as the day window writes it, in seconds after midnight; nothing
// for entries of any other shape, about which the check below makes no claim.
std::optional<int> well_formed_time(const Json& entry) {
    if (!entry.is_object()) {
        return std::nullopt;
    }
    const auto hour = two_digits(entry, AppointmentField::hour, 23);
    const auto minute = two_digits(entry, AppointmentField::minute, 59);
    const Json* desc = member(entry, AppointmentField::description);
    if (!hour || !minute || desc == nullptr || !desc->is_string() ||
        !flag_well_formed(entry, AppointmentField::done) ||
        !flag_well_formed(entry, AppointmentField::alerted)) {
        return std::nullopt;
    }
    return (*hour * 60 + *minute) * 60;
}

QString shown_text(const Json& entry, AppointmentField field) {
    const Json* value = member(entry, field);
    if (value == nullptr) {
        return {};
    }
    if (value->is_binary()) {
        // An integer beyond 64 bits, shown as it was written.
        const auto& bytes = value->get_binary();
        return QString::fromStdString(std::string(bytes.begin(), bytes.end()));
    }
    return value->is_string() ? QString::fromStdString(value->get<std::string>())
                              : QString::fromStdString(value->dump());
}

// The description a reminder announces: as shown_text gives it, except that a
// structured value holding an integer beyond 64 bits (which nlohmann's own
// writer, the reference, cannot write as digits) must read back as the same
// value with those digits as written.
bool announced_as_written(const QString& announced, const Json& entry) {
    const Json* value = member(entry, AppointmentField::description);
    std::vector<std::string> digits;
    if (value != nullptr && value->is_structured()) {
        kept_digits(*value, digits);
    }
    if (digits.empty()) {
        return announced == shown_text(entry, AppointmentField::description);
    }
    const std::string text = announced.toStdString();
    const Json read_back = Json::parse(text, nullptr, false);
    if (read_back.is_discarded() || !same_value(*value, read_back)) {
        return false;
    }
    return std::all_of(digits.begin(), digits.end(), [&text](const std::string& number) {
        return text.find(number) != std::string::npos;
    });
}

// The entry after the reminder marked it: the same members in the same order, the
// alert flag true in its place, or added after all the others when it was missing.
bool marked_alerted(const Json& before, const Json& after) {
    if (!before.is_object() || !after.is_object()) {
        return false;
    }
    const Json* flag = member(after, AppointmentField::alerted);
    if (flag == nullptr || !flag->is_boolean() || !flag->get<bool>()) {
        return false;
    }
    const bool had = member(before, AppointmentField::alerted) != nullptr;
    if (after.size() != before.size() + (had ? 0 : 1)) {
        return false;
    }
    auto now = after.items().begin();
    for (const auto& [key, value] : before.items()) {
        if (now.key() != key || (&now.value() != flag && now.value() != value)) {
            return false;
        }
        ++now;
    }
    return had || &now.value() == flag;
}

LocalTime reading(const Date& date, long long milliseconds) {
    using namespace std::chrono;
    const year_month_day ymd{std::chrono::year(date.year), std::chrono::month(unsigned(date.month)),
                             std::chrono::day(unsigned(date.day))};
    return LocalTime(local_days(ymd).time_since_epoch()) + std::chrono::milliseconds(milliseconds);
}

void check_reminder_reading(const AppointmentBook& book, const Date& date, long long milliseconds) {
    const LocalTime now = reading(date, milliseconds);
    const long long now_seconds = milliseconds / 1000;
    const std::string today = day_name(date.year, date.month, date.day);

    AppointmentBook work = book;
    std::vector<DueReminder> alerts;
    guarded("check_reminders", [&] {
        check_reminders(work, now, [&alerts](const DueReminder& due) { alerts.push_back(due); });
    });

    // Only today's entries change, and only by their `avisado` becoming true.
    CHECK("check_reminders", work.size() == book.size());
    std::size_t next_alert = 0;
    auto after = work.begin();
    for (const auto& before : book) {
        CHECK("check_reminders", after->key == before.key);
        if (before.key.name() != today || !before.entries().is_array()) {
            CHECK("check_reminders", after->entries() == before.entries());
            ++after;
            continue;
        }
        CHECK("check_reminders", after->entries().is_array());
        CHECK("check_reminders", after->entries().size() == before.entries().size());
        for (std::size_t i = 0; i < before.entries().size(); ++i) {
            const Json& old_entry = before.entries()[i];
            const Json& new_entry = after->entries()[i];
            const bool alerted = new_entry != old_entry;
            if (alerted) {
                CHECK("check_reminders", old_entry.is_object());
                CHECK("check_reminders", !is_true(old_entry, AppointmentField::alerted));
                CHECK("check_reminders", !is_true(old_entry, AppointmentField::done));
                CHECK("check_reminders", marked_alerted(old_entry, new_entry));
                CHECK("check_reminders", next_alert < alerts.size());
                CHECK("check_reminders", announced_as_written(alerts[next_alert].desc, old_entry));
                CHECK("check_reminders",
                      alerts[next_alert].hora == shown_text(old_entry, AppointmentField::hour));
                CHECK("check_reminders",
                      alerts[next_alert].min == shown_text(old_entry, AppointmentField::minute));
                ++next_alert;
            }
            if (const auto at = well_formed_time(old_entry)) {
                const long long ahead = *at - now_seconds;
                const bool due = !is_true(old_entry, AppointmentField::done) &&
                                 !is_true(old_entry, AppointmentField::alerted) && ahead >= 0 &&
                                 ahead <= 600;
                CHECK("check_reminders", alerted == due);
            }
        }
        ++after;
    }
    CHECK("check_reminders", next_alert == alerts.size());

    // Once per appointment: a second check at the same reading finds nothing.
    const AppointmentBook alerted_book = work;
    std::size_t again = 0;
    guarded("check_reminders",
            [&] { check_reminders(work, now, [&again](const DueReminder&) { ++again; }); });
    CHECK("check_reminders", again == 0);
    CHECK("check_reminders", work == alerted_book);

    // What the check changed saves and loads back like anything else.
    const std::string text =
        guarded("serialize_document", [&] { return serialize_document(work, 0, 0); });
    QString reason;
    const auto reloaded = guarded("parse_document", [&] { return parse_document(text, &reason); });
    CHECK("reload after check", reloaded.has_value());
    CHECK("reload after check", reloaded->appointments == work);
}

void check_reminders_for(const AppointmentBook& book, const std::vector<Date>& dates) {
    for (const Date& date : dates) {
        check_reminder_reading(book, date, 0);
        check_reminder_reading(book, date, 86'399'999);
        // Both ends of the look-ahead, and just past them, for the first well-formed
        // entries of the day.
        const Json* entries = book.find(DayKey(date.year, date.month, date.day));
        if (entries == nullptr || !entries->is_array()) {
            continue;
        }
        int probed = 0;
        for (const Json& entry : *entries) {
            const auto at = well_formed_time(entry);
            if (!at || probed++ == 2) {
                continue;
            }
            for (const long long offset :
                 {-601'000LL, -600'999LL, -600'000LL, 0LL, 999LL, 1'000LL}) {
                const long long milliseconds = *at * 1000LL + offset;
                if (milliseconds >= 0 && milliseconds < 86'400'000LL) {
                    check_reminder_reading(book, date, milliseconds);
                }
            }
        }
    }
}

// Levels of arrays and objects, counted without recursion.
std::size_t nesting_depth(const Json& root) {
    std::size_t deepest = 0;
    std::vector<std::pair<const Json*, std::size_t>> pending{{&root, 1}};
    while (!pending.empty()) {
        const auto [value, depth] = pending.back();
        pending.pop_back();
        if (!value->is_structured()) {
            continue;
        }
        deepest = std::max(deepest, depth);
        for (const auto& child : *value) {
            pending.emplace_back(&child, depth + 1);
        }
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const Json input = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    const auto member_is_object = [&input](const char* name) {
        const auto it = input.find(name);
        return it == input.end() || it->is_object();
    };
    const bool loadable = !input.is_discarded() && input.is_object() &&
                          member_is_object("appointments") && member_is_object("config") &&
                          nesting_depth(input) <= max_document_depth;

    QString reason;
    const auto loaded = guarded("parse_document", [&] { return parse_document(bytes, &reason); });
    CHECK("parse_document", loaded.has_value() == loadable);
    if (!loaded) {
        CHECK("parse_document", !reason.isEmpty());
        return 0;
    }

    const ExpectedDays days = expected_days(bytes);
    const Json config = input.contains("config") ? input["config"] : Json::object();
    const Json series = input.contains("series") ? input["series"] : Json();
    const AppointmentBook& book = loaded->appointments;
    // Days just read are kept packed; a save of them must not differ from a
    // save of the same days once unpacked (which the checks below do to `book`).
    const std::string saved_packed =
        guarded("serialize_document", [&] { return serialize_document(book, 1, 2); });
    CHECK("parse_document", book_matches(book, days));
    CHECK("serialize_document", saved_packed == serialize_document(book, 1, 2));
    CHECK("parse_document", loaded->config == config);

    const auto x = as_int(config, "x");
    const auto y = as_int(config, "y");
    const auto position = guarded("saved_position", [&] { return saved_position(config); });
    CHECK("saved_position", position.has_value() == (x && y));
    if (position) {
        CHECK("saved_position", position->x == *x && position->y == *y);
    }

    // The position written is the window's, never the loaded one; vary it anyway.
    const int save_x = position ? position->x : -int(size);
    const int save_y = position ? position->y : INT_MAX - int(size);

    // A save keeps every day and every entry member, and writes nothing else.
    const std::string saved =
        guarded("serialize_document", [&] { return serialize_document(book, save_x, save_y); });
    CHECK("serialize_document", layout_holds(saved));
    const Json written = Json::parse(saved.begin(), saved.end(), nullptr, false);
    CHECK("serialize_document", !written.is_discarded());
    CHECK("serialize_document", written == expected_document(days, save_x, save_y, series));
    std::vector<std::string> digits;
    for (const auto& day : book) {
        kept_digits(day.entries(), digits);
    }
    for (const SeriesRecord& one : book.series()) {
        kept_digits(one.record, digits);
    }
    if (digits.empty()) {
        CHECK("serialize_document",
              saved == expected_document(days, save_x, save_y, series).dump(4));
    } else {
        // nlohmann's writer, the reference, has them as doubles: the save must
        // have the digits as read instead.
        for (const std::string& number : digits) {
            CHECK("serialize_document", saved.find(number) != std::string::npos);
        }
    }

    // What a save writes loads to the same book, and saving that is a fixed point.
    QString reload_reason;
    const auto reloaded =
        guarded("parse_document", [&] { return parse_document(saved, &reload_reason); });
    CHECK("reload", reloaded.has_value());
    CHECK("reload", reloaded->appointments == book);
    CHECK("reload", book_matches(reloaded->appointments, days));
    CHECK("reload", reloaded->config == Json::object({{"x", save_x}, {"y", save_y}}));
    const std::string saved_again = guarded("serialize_document", [&] {
        return serialize_document(reloaded->appointments, save_x, save_y);
    });
    CHECK("fixed point", saved_again == saved);

    // Whatever the series' records hold: moved forward, read and removed
    // without harm, and what that writes loads back.
    if (!book.series().empty()) {
        AppointmentBook moved = book;
        using namespace std::chrono;
        guarded("extend_series", [&] { return extend_series(moved, year(2027) / January / 3); });
        CHECK("extend_series", moved.series().size() == book.series().size());
        for (const SeriesRecord& one : book.series()) {
            guarded("occurrences", [&] { return occurrences(moved, one.uid); });
            guarded("exceptions", [&] { return exceptions(moved, one.uid); });
        }
        const std::string moved_text =
            guarded("serialize_document", [&] { return serialize_document(moved, 0, 0); });
        const auto moved_back =
            guarded("parse_document", [&] { return parse_document(moved_text, &reload_reason); });
        CHECK("reload after extend_series", moved_back.has_value());
        CHECK("reload after extend_series", moved_back->appointments == moved);
        for (const SeriesRecord& one : book.series()) {
            guarded("remove_series", [&] {
                remove_series(moved, one.uid);
                return 0;
            });
            CHECK("remove_series", occurrences(moved, one.uid).empty());
        }
        CHECK("remove_series", moved.series().empty());
    }

    // Dates the book names: the months around them, and their reminder checks.
    std::vector<std::pair<int, int>> months;
    std::vector<Date> dates;
    for (const auto& day : book) {
        const auto& parts = day.key.parts();
        if (day.key.is_verbatim() || parts.size() != 3 || !year_in_range(parts[0]) ||
            parts[1] < 1 || parts[1] > 12) {
            continue;
        }
        const int year = int(parts[0]);
        const int month = int(parts[1]);
        if (months.size() < 4 &&
            std::find(months.begin(), months.end(), std::pair(year, month)) == months.end()) {
            months.emplace_back(year, month);
        }
        if (dates.size() < 3 && parts[2] >= 1 && parts[2] <= month_length(year, month)) {
            dates.push_back(Date{year, month, int(parts[2])});
        }
    }
    for (const auto& [year, month] : months) {
        for (int step = -1; step <= 1; ++step) {
            const int index = year * 12 + (month - 1) + step;
            if (year_in_range(index / 12)) {
                check_month(book, days, index / 12, index % 12 + 1);
            }
        }
    }
    check_reminders_for(book, dates);
    return 0;
}
