/*
 * Holds the calendar's days in a list that keeps their order, with an index from day key to list
 * node, and beside them the series records by UID. A day may arrive as packed text and is parsed
 * when its entries are first asked for. Methods that alter the book call touch, touch_all or
 * touch_series beforehand, which saves the old state in each open record that lacks it.
 * close_record compares those saved states with the present ones to report what was added, changed
 * or removed.
 */
#include "appointment_book.h"

#include "json_text.h"

#include <algorithm>

namespace {

bool holds_entries(const Json& value) {
    return value.is_array() && !value.empty();
}

} // namespace

AppointmentBook::Day::Day(DayKey day_key, Json value, std::uint64_t day_serial)
    : key(std::move(day_key)), serial(day_serial), _entries(std::move(value)) {}

AppointmentBook::Day::Day(DayKey day_key, std::string packed_value, bool holds_entries,
                          std::uint64_t day_serial)
    : key(std::move(day_key)), serial(day_serial), _packed(std::move(packed_value)),
      _unpacked(false), _holds_entries(holds_entries) {}

// Even this const read may parse the text and switch the day to its unpacked form, after which
// packed() no longer serves for a cheap comparison or copy.
const Json& AppointmentBook::Day::entries() const {
    unpack();
    return _entries;
}

Json& AppointmentBook::Day::entries() {
    unpack();
    return _entries;
}

// Answers from the flag given at construction while the day is packed, so asking does not parse
// it.
bool AppointmentBook::Day::has_entries() const {
    return _unpacked ? holds_entries(_entries) : _holds_entries;
}

void AppointmentBook::Day::unpack() const {
    if (_unpacked) {
        return;
    }
    // The text is nlohmann's own rendering of a value it parsed before.
    _entries = json_text::parse(_packed);
    // The text goes only after parsing succeeded; should parse throw, the day is still packed and
    // intact.
    _packed = std::string();
    _unpacked = true;
}

AppointmentBook::AppointmentBook(const AppointmentBook& other) {
    *this = other;
}

AppointmentBook& AppointmentBook::operator=(const AppointmentBook& other) {
    if (this == &other) {
        return *this;
    }
    // Must come before the clearing below: it moves this book's old days into the open records,
    // which would otherwise have nothing to compare with.
    touch_all(other);
    _days.clear();
    _index.clear();
    _series = other._series;
    for (const Day& day : other._days) {
        // Packed days are copied as text, so copying a book parses nothing. Either way the copies
        // take serials from this book's own counter.
        if (const std::string* packed = day.packed()) {
            add_day(day.key, *packed, day.has_entries());
        } else {
            add_day(day.key, day.entries());
        }
    }
    return *this;
}

// The records stay with the book they were opened on.
AppointmentBook::AppointmentBook(AppointmentBook&& other) noexcept
    : _days(std::move(other._days)), _index(std::move(other._index)),
      _series(std::move(other._series)), _next_serial(other._next_serial) {}

AppointmentBook& AppointmentBook::operator=(AppointmentBook&& other) {
    if (this == &other) {
        return *this;
    }
    touch_all(other);
    // The records stay this book's own.
    _days = std::move(other._days);
    // Moving a std::list keeps iterators to its elements valid, so the index taken over still
    // points at the right nodes.
    _index = std::move(other._index);
    _series = std::move(other._series);
    _next_serial = other._next_serial;
    return *this;
}

AppointmentBook::Day* AppointmentBook::find_day(const DayKey& key) const {
    const auto it = _index.find(key);
    return it == _index.end() ? nullptr : &*it->second;
}

// The caller may write through the returned pointer, so the day is recorded first, even if it ends
// up only being read. Use the const overload for reading to spare open records that copy.
Json* AppointmentBook::find(const DayKey& key) {
    touch(key);
    Day* day = find_day(key);
    return day == nullptr ? nullptr : &day->entries();
}

const Json* AppointmentBook::find(const DayKey& key) const {
    const Day* day = find_day(key);
    return day == nullptr ? nullptr : &day->entries();
}

std::uint64_t AppointmentBook::serial(const DayKey& key) const {
    const Day* day = find_day(key);
    return day == nullptr ? 0 : day->serial;
}

bool AppointmentBook::has_appt(const DayKey& key) const {
    const Day* day = find_day(key);
    return day != nullptr && day->has_entries();
}

void AppointmentBook::set(const DayKey& key, Json entries) {
    touch(key);
    // Replacing the value in place keeps the day's position and its serial; only a key without a
    // day gets a new serial, at the end of the list.
    if (Day* existing = find_day(key)) {
        *existing = Day(key, std::move(entries), existing->serial);
        return;
    }
    add_day(key, std::move(entries));
}

void AppointmentBook::set_at(const DayKey& key, Json entries, std::size_t place) {
    // An existing day stays where it is and `place` is ignored.
    if (find_day(key) != nullptr) {
        set(key, std::move(entries));
        return;
    }
    touch(key);
    auto where = _days.begin();
    // Stops at the end, so with three days a place of 5 appends.
    for (std::size_t i = 0; i < place && where != _days.end(); ++i) {
        ++where;
    }
    add_day_at(where, key, std::move(entries));
}

// Counts list nodes from the front, so the cost grows with the position.
std::optional<std::size_t> AppointmentBook::place(const DayKey& key) const {
    const auto it = _index.find(key);
    if (it == _index.end()) {
        return std::nullopt;
    }
    return std::size_t(std::distance(_days.begin(), std::list<Day>::const_iterator(it->second)));
}

void AppointmentBook::set_packed(const DayKey& key, std::string packed) {
    packed.shrink_to_fit();
    // "[]" is the only way that text writes an empty list.
    const bool holds = packed.size() > 2 && packed.front() == '[';
    touch(key);
    if (Day* existing = find_day(key)) {
        *existing = Day(key, std::move(packed), holds, existing->serial);
        return;
    }
    add_day(key, std::move(packed), holds);
}

Appointment* AppointmentBook::append(const DayKey& key, Appointment entry) {
    Json* entries = find(key);
    if (entries == nullptr) {
        // find() above has already noted in the open records that the day was absent, so add_day
        // needs no touch of its own.
        entries = &add_day(key, Json::array()).entries();
    } else if (!entries->is_array()) {
        return nullptr;
    }
    entries->push_back(std::move(entry));
    // Points into the day's array, so the next append or removal on that day may invalidate it.
    return &entries->back();
}

std::size_t AppointmentBook::entry_count(const DayKey& key) const {
    const Json* entries = find(key);
    return entries != nullptr && entries->is_array() ? entries->size() : 0;
}

Appointment* AppointmentBook::entry(const DayKey& key, std::size_t index) {
    Json* entries = find(key);
    if (entries == nullptr || !entries->is_array() || index >= entries->size()) {
        return nullptr;
    }
    return &(*entries)[index];
}

const Appointment* AppointmentBook::entry(const DayKey& key, std::size_t index) const {
    const Json* entries = find(key);
    if (entries == nullptr || !entries->is_array() || index >= entries->size()) {
        return nullptr;
    }
    return &(*entries)[index];
}

bool AppointmentBook::remove_entry(const DayKey& key, std::size_t index) {
    Json* entries = find(key);
    if (entries == nullptr || !entries->is_array() || index >= entries->size()) {
        return false;
    }
    entries->erase(entries->begin() + static_cast<std::ptrdiff_t>(index));
    if (entries->empty()) {
        // A day does not outlive its last entry. This frees the array `entries` points to, so
        // nothing may use that pointer afterwards.
        remove(key);
    }
    return true;
}

void AppointmentBook::remove(const DayKey& key) {
    touch(key);
    const auto it = _index.find(key);
    if (it == _index.end()) {
        return;
    }
    // The list node goes first because its iterator is stored in the index entry erased next.
    _days.erase(it->second);
    _index.erase(it);
}

template <typename... Value>
AppointmentBook::Day& AppointmentBook::add_day(const DayKey& key, Value&&... value) {
    return add_day_at(_days.end(), key, std::forward<Value>(value)...);
}

// Callers must have made sure the key has no day yet: emplace on the index keeps an existing
// entry, so a duplicate would sit in the list unreachable by key. The pack carries either a Json
// or a text with its flag, matching the two Day constructors.
template <typename... Value>
AppointmentBook::Day& AppointmentBook::add_day_at(std::list<Day>::iterator where, const DayKey& key,
                                                  Value&&... value) {
    const auto added = _days.emplace(where, key, std::forward<Value>(value)..., _next_serial++);
    _index.emplace(key, added);
    return *added;
}

const Json* AppointmentBook::series_record(std::string_view uid) const {
    const auto found = std::find_if(_series.begin(), _series.end(),
                                    [uid](const SeriesRecord& one) { return one.uid == uid; });
    return found == _series.end() ? nullptr : &found->record;
}

void AppointmentBook::set_series_record(const std::string& uid, Json record) {
    touch_series();
    const auto found = std::find_if(_series.begin(), _series.end(),
                                    [&uid](const SeriesRecord& one) { return one.uid == uid; });
    // An existing UID keeps its position, which matters because equality compares the series in
    // order.
    if (found != _series.end()) {
        found->record = std::move(record);
    } else {
        _series.push_back({uid, std::move(record)});
    }
}

void AppointmentBook::remove_series_record(std::string_view uid) {
    touch_series();
    std::erase_if(_series, [uid](const SeriesRecord& one) { return one.uid == uid; });
}

void AppointmentBook::load_series(const Json& member) {
    touch_series();
    _series.clear();
    // Anything but an object leaves the series empty rather than keeping the previous ones.
    if (!member.is_object()) {
        return;
    }
    for (const auto& [uid, record] : member.items()) {
        _series.push_back({uid, record});
    }
}

void AppointmentBook::touch_series() {
    for (Record& record : _records) {
        // Only the first change after a record opened is saved; a later one would overwrite the
        // starting state with an intermediate one.
        if (!record.series_before) {
            record.series_before = _series;
        }
    }
}

// Order counts, for days as well as series; serials and open records do not. Days with equal keys
// are unpacked for the comparison.
bool operator==(const AppointmentBook& a, const AppointmentBook& b) {
    return a._series == b._series &&
           std::equal(a._days.begin(), a._days.end(), b._days.begin(), b._days.end(),
                      [](const AppointmentBook::Day& x, const AppointmentBook::Day& y) {
                          return x.key == y.key && x.entries() == y.entries();
                      });
}

AppointmentBook::RecordId AppointmentBook::open_record() {
    // New records go at the back, so back() is the newest one, which touch() relies on.
    _records.push_back({_next_record++, {}, std::nullopt});
    return _records.back().id;
}

// Saves the day as it is now, or its absence, in each open record that has not seen the key. Call
// it before the change. The newest record's id is stored along with it, for close_record to tell
// whose change it was.
void AppointmentBook::touch(const DayKey& key) {
    if (_records.empty()) {
        return;
    }
    const RecordId newest = _records.back().id;
    const Day* day = find_day(key);
    for (Record& record : _records) {
        if (record.before.count(key) == 0) {
            record.before.emplace(key,
                                  Before{day ? std::optional<Day>(*day) : std::nullopt, newest});
        }
    }
}

void AppointmentBook::touch_all(const AppointmentBook& incoming) {
    if (_records.empty()) {
        return;
    }
    // The old days are about to go: moved into the records rather than copied
    // (a merge replaces a book of years of days).
    const RecordId newest = _records.back().id;
    for (Day& day : _days) {
        // Copied because day.key may be moved away with the day before the key is used.
        const DayKey key = day.key;
        Record* last = nullptr;
        for (Record& record : _records) {
            if (record.before.count(key) != 0) {
                continue;
            }
            // Only the last record lacking the day receives the original, the earlier ones get
            // copies: with records 1 and 2 both lacking it, 1 gets a copy and 2 the moved day. A
            // single record costs no copy.
            if (last != nullptr) {
                last->before.emplace(key, Before{day, newest});
            }
            last = &record;
        }
        if (last != nullptr) {
            last->before.emplace(key, Before{std::move(day), newest});
        }
    }
    // Notes the absence of days that only the incoming book has. Days in both are already in every
    // record from the loop above, so their moved-from remains are not saved again.
    for (const Day& day : incoming._days) {
        touch(day.key);
    }
    touch_series();
}

DayChanges AppointmentBook::close_record(RecordId id) {
    const auto found = std::find_if(_records.begin(), _records.end(),
                                    [id](const Record& record) { return record.id == id; });
    // An unknown or already closed id reports no changes.
    if (found == _records.end()) {
        return {};
    }
    DayChanges changes;
    for (const auto& [key, before] : found->before) {
        const Day* now = find_day(key);
        // A day absent both before and now, such as one added and removed again, is not reported.
        if (!before.day) {
            if (now != nullptr) {
                changes.added.push_back(key);
            }
        } else if (now == nullptr) {
            changes.removed.push_back(key);
        } else if (const std::string* packed = now->packed();
                   packed != nullptr && before.day->packed() != nullptr) {
            // Two packed days are compared as text, which spares parsing both.
            if (*packed != *before.day->packed()) {
                changes.changed.push_back(key);
            }
        } else {
            // Compared on copies: the book's days stay packed as they were.
            const Day was = *before.day;
            const Day is = *now;
            if (was.entries() != is.entries()) {
                changes.changed.push_back(key);
            }
        }
    }
    changes.series = found->series_before && *found->series_before != _series;
    // Copied out because erasing the record invalidates `found`.
    const RecordId closed = found->id;
    _records.erase(found);
    // The days touched while this record was the newest were its own.
    for (Record& record : _records) {
        // With record 1 open and 2 opened inside it, a day first touched during 2 is saved in both
        // with newest 2. Closing 2 drops it from 1, so 1 does not report it, while a day first
        // touched before 2 opened carries newest 1 and stays.
        std::erase_if(record.before,
                      [closed](const auto& item) { return item.second.newest == closed; });
    }
    // Orders by the key's parts, and by name where the parts are equal, so the lists come out in a
    // fixed order.
    const auto by_name = [](const DayKey& a, const DayKey& b) {
        return a.parts() != b.parts() ? a.parts() < b.parts() : a.name() < b.name();
    };
    for (std::vector<DayKey>* list : {&changes.added, &changes.changed, &changes.removed}) {
        std::sort(list->begin(), list->end(), by_name);
    }
    return changes;
}
