/*
 * Reads each day of the book into a record of slots, one per element of the day, and links every
 * uid to the records of the days that hold it. A day is first matched whole against the state's
 * base by digests, and only when that fails read entry by entry through the book. Records are
 * named by their place in a vector that only grows, so a day read again leaves a dead record
 * behind, and lookups drop dead ones while sorting by book order. After the book changes a day,
 * refresh must run for it before positions on that day are asked for again. The free functions at
 * the end turn positions into entries and into the form the state keeps.
 */
#include "entry_index.h"

#include "appointment.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The elements of a day's packed text (nlohmann's compact rendering of an
// array), each as its own compact text, without building any value. False
// for anything else.
bool split_elements(std::string_view text, std::vector<std::string_view>& elements) {
    // The views point into `text`, so they are good only as long as it is. In `[{"a":[1,2]},3]`
    // the comma between 1 and 2 is met at depth 2 and passed over, while the one before 3 is at
    // depth 0 and ends the first element.
    elements.clear();
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') {
        return false;
    }
    const std::string_view inside = text.substr(1, text.size() - 2);
    if (inside.empty()) {
        return true;
    }
    int depth = 0;
    std::size_t start = 0;
    const char* const begin = inside.data();
    const char* const end = begin + inside.size();
    for (std::size_t i = 0; i < inside.size(); ++i) {
        const char c = inside[i];
        if (c == '"') {
            // To the quote that closes the string, by memchr: most of the
            // text is inside strings, and few of them hold an escape.
            const char* at = begin + i + 1;
            for (;;) {
                const auto* quote =
                    static_cast<const char*>(std::memchr(at, '"', std::size_t(end - at)));
                if (quote == nullptr) {
                    return false;
                }
                const auto* escape =
                    static_cast<const char*>(std::memchr(at, '\\', std::size_t(quote - at)));
                if (escape == nullptr) {
                    at = quote;
                    break;
                }
                // In `"a\"b"` the first quote found is the escaped one. The backslash before it
                // moves the search on to `b`, and the next quote found is the one that closes the
                // string. Brackets and commas inside strings thus never reach the depth count.
                at = escape + 2; // past the escaped character, a quote or not
                if (at >= end) {
                    return false;
                }
            }
            i = std::size_t(at - begin); // the closing quote
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth < 0) {
                return false;
            }
        } else if (c == ',' && depth == 0) {
            // An element without text, as between the commas of `[1,,2]`: after the first comma
            // `start` is 2, and the second comma is at 2 too.
            if (i == start) {
                return false;
            }
            elements.push_back(inside.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last element has no comma after it, so it is added here. With a trailing comma, as in
    // `[1,]`, `start` is already at the end and the text is refused.
    if (depth != 0 || start >= inside.size()) {
        return false;
    }
    elements.push_back(inside.substr(start));
    return true;
}

} // namespace

// Every day in the book gets a record, even when nothing in the base names it. The uids of the
// base take the first ids with the numbers they have there, so an id from the base index can be
// used directly in `_uids`. `base_ok` is copied because refresh clears it here, while the shared
// base stays as it is.
EntryIndex::EntryIndex(const AppointmentBook& book, const SyncState& state)
    : _book(&book), _base(SyncBaseIndex::of(state)) {
    _uids.resize(_base->uids.size());
    for (std::size_t i = 0; i < _uids.size(); ++i) {
        _uids[i].base_ok = _base->uids[i].base_ok;
    }
    _records.reserve(book.size());
    _record_of.reserve(book.size());
    for (const auto& day : book) {
        const int record = new_record(day.key);
        const auto of_day = _base->days.find(day.key.name());
        bool read = false;
        if (of_day != _base->days.end()) {
            // Asking for the packed text first keeps a packed day packed; its entries are asked
            // for only when there is no such text.
            const std::string* packed = day.packed();
            read = packed != nullptr ? read_packed(record, of_day->second, *packed)
                                     : read_unpacked(record, of_day->second, day.entries());
        }
        // A failed match has put nothing in the record, nor in any uid's count, so the day can be
        // read from the start into the same record.
        if (!read) {
            read_day(record);
        }
    }
}

std::vector<EntryLoc> EntryIndex::locs(const QString& uid) const {
    std::vector<EntryLoc> locs;
    const int id = id_of(uid);
    if (id < 0) {
        return locs;
    }
    // A uid's days are stored in the order they were met and may include dead records, hence the
    // sorting. The slot number serves as the position in the day's list because elements without a
    // uid, or that are not entries, have slots too.
    for (const int record : ordered(days_of(id))) {
        const std::vector<Slot>& slots = _records[std::size_t(record)].slots;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (slots[i].uid == id) {
                locs.push_back({_records[std::size_t(record)].key, i});
            }
        }
    }
    return locs;
}

bool EntryIndex::holds(const QString& uid) const {
    // An id outlives its entries: once refresh has taken the last one away, only the count tells
    // that the book no longer holds the uid.
    const int id = id_of(uid);
    return id >= 0 && _uids[std::size_t(id)].count > 0;
}

Json EntryIndex::snapshot(const QString& uid) const {
    return snapshot_of(entries_at(*_book, locs(uid)));
}

bool EntryIndex::in_state(const QString& uid) const {
    return _base->ids.count(uid) != 0;
}

// Walks the uid's slots in book order with one cursor, `next`, over the base entries. With three
// base entries, slots matched to 0, 1 and 2 bring it to 3 and give true. If the slot for 1 is
// absent, 2 is met while `next` is 1, and the answer is false.
bool EntryIndex::unchanged(std::size_t resource, const std::vector<BaseEntry>& base) const {
    if (resource >= _base->resource_uids.size()) {
        return false;
    }
    const int id = _base->resource_uids[resource];
    const Uid& of_uid = _uids[std::size_t(id)];
    // Known to be as long as the index says then: `base` itself is read only
    // for entries that were not matched to it.
    if (!of_uid.base_ok || base.size() != _base->base_sizes[resource]) {
        return false;
    }
    const std::size_t size = _base->base_sizes[resource];
    std::size_t next = 0;
    const auto follows = [&](int record) {
        const Record& day = _records[std::size_t(record)];
        const std::vector<Slot>& slots = day.slots;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (slots[i].uid != id) {
                continue;
            }
            // More entries in the book than in the base; it also keeps `base[next]` below within
            // range.
            if (next >= size) {
                return false;
            }
            if (slots[i].base >= 0) {
                if (std::size_t(slots[i].base) != next) {
                    return false;
                }
            } else {
                // Read entry by entry, so unpacked already.
                const BaseEntry& expected = base[next];
                if (expected.day != day.key.name() ||
                    expected.digest != entry_digest((*_book->find(day.key))[i])) {
                    return false;
                }
            }
            ++next;
        }
        return true;
    };
    if (of_uid.first_day >= 0 && of_uid.more_days.empty()) {
        // The usual entry, on one day: no order of days to find.
        const Record& day = _records[std::size_t(of_uid.first_day)];
        // The same conditions by which ordered() drops a record. A day that has left the book adds
        // nothing, so `next` stays 0 and the last test decides.
        if (day.live && _book->serial(day.key) != 0 && !follows(of_uid.first_day)) {
            return false;
        }
    } else {
        for (const int record : ordered(days_of(id))) {
            if (!follows(record)) {
                return false;
            }
        }
    }
    // Missing entries at the end show only here: each slot present may fit while `next` stops
    // short of `size`.
    return next == size;
}

std::size_t EntryIndex::base_size(std::size_t resource) const {
    return _base->base_sizes[resource];
}

std::vector<EntryLoc> EntryIndex::untracked() const {
    std::vector<EntryLoc> locs;
    // Days matched to the base are not in this list, as their slots take their uids from the base.
    // Days read again later may still be in it under a dead record, which ordered() leaves out.
    for (const int record : ordered(_records_with_untracked)) {
        const std::vector<Slot>& slots = _records[std::size_t(record)].slots;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (slots[i].object && slots[i].uid < 0) {
                locs.push_back({_records[std::size_t(record)].key, i});
            }
        }
    }
    return locs;
}

std::vector<QString> EntryIndex::new_uids(const std::unordered_set<QString>& claimed) const {
    std::vector<QString> uids;
    // Ids past those of the base belong to `_other_uids`, shifted by their number: with 5 uids in
    // the base, id 7 is `_other_uids[2]`. The result comes in the order the uids were first met,
    // not in book order.
    for (std::size_t id = _base->uids.size(); id < _uids.size(); ++id) {
        const QString& uid = _other_uids[id - _base->uids.size()];
        if (_uids[id].count > 0 && claimed.count(uid) == 0) {
            uids.push_back(uid);
        }
    }
    return uids;
}

// Call it after the book has changed, since it reads what the book holds now. The old record is
// emptied but not removed: uids refer to records by number, and removing one would shift those
// after it. The new reading does not try the base again, so its slots carry no base entry.
void EntryIndex::refresh(const DayKey& day) {
    if (const auto old = _record_of.find(day); old != _record_of.end()) {
        Record& record = _records[std::size_t(old->second)];
        for (const Slot& slot : record.slots) {
            if (slot.uid >= 0) {
                Uid& of_uid = _uids[std::size_t(slot.uid)];
                --of_uid.count;
                // Its entries are no longer known from the base.
                of_uid.base_ok = false;
            }
        }
        record.slots.clear();
        record.live = false;
        _record_of.erase(old);
    }
    // A serial of 0 means the book no longer has the day, which then gets no new record.
    if (_book->serial(day) != 0) {
        read_day(new_record(day));
    }
}

int EntryIndex::new_record(const DayKey& day) {
    // Callers keep the number rather than a reference, because adding a record may move the others
    // in memory.
    const int record = int(_records.size());
    _records.push_back({day, {}, true});
    _record_of[day] = record;
    return record;
}

int EntryIndex::id_of(const QString& uid) const {
    if (const auto found = _base->ids.find(uid); found != _base->ids.end()) {
        return found->second;
    }
    const auto other = _other_ids.find(uid);
    return other == _other_ids.end() ? -1 : other->second;
}

// A new id is the length of `_uids` before it grows. `_uids` and `_other_uids` must grow together,
// or the shift used in new_uids() would name the wrong uid.
int EntryIndex::id_for(const QString& uid) {
    if (const int id = id_of(uid); id >= 0) {
        return id;
    }
    const int id = int(_uids.size());
    _uids.emplace_back();
    _other_uids.push_back(uid);
    _other_ids.emplace(uid, id);
    return id;
}

// Counts entries but lists each day once. Two entries on record 4 and one on record 9 give a count
// of 3, `first_day` 4 and `more_days` holding 9. The usual uid with one day needs no vector
// storage.
void EntryIndex::note(int id, int record) {
    Uid& of_uid = _uids[std::size_t(id)];
    ++of_uid.count;
    if (of_uid.first_day < 0) {
        of_uid.first_day = record;
    } else if (of_uid.first_day != record &&
               std::find(of_uid.more_days.begin(), of_uid.more_days.end(), record) ==
                   of_uid.more_days.end()) {
        of_uid.more_days.push_back(record);
    }
}

std::vector<int> EntryIndex::days_of(int id) const {
    const Uid& of_uid = _uids[std::size_t(id)];
    std::vector<int> days;
    if (of_uid.first_day >= 0) {
        days.reserve(1 + of_uid.more_days.size());
        days.push_back(of_uid.first_day);
        days.insert(days.end(), of_uid.more_days.begin(), of_uid.more_days.end());
    }
    return days;
}

// The day's entries are the base entries `matched` (indices in the day's
// expected ones), in this order.
void EntryIndex::take(int record, const SyncBaseIndex::Day& base, const std::vector<int>& matched) {
    // Called only once the whole day has matched, because it raises the counts of the uids and
    // nothing here could take that back.
    std::vector<Slot>& slots = _records[std::size_t(record)].slots;
    slots.reserve(matched.size());
    for (const int m : matched) {
        const SyncBaseIndex::Expected& e = base.expected[std::size_t(m)];
        slots.push_back({e.uid, true, e.position});
        note(e.uid, record);
    }
}

// True, with the day read, when each element of the packed text has the
// digest of one of the day's base entries, each taken once.
bool EntryIndex::read_packed(int record, const SyncBaseIndex::Day& base,
                             const std::string& packed) {
    if (!split_elements(packed, _elements)) {
        return false;
    }
    // Only the day's own elements must all find a match; base entries left untaken do not fail it.
    // A day with two of its three expected entries still matches, and the absent one is noticed in
    // unchanged().
    _taken.assign(base.expected.size(), false);
    _matched.clear();
    for (const std::string_view element : _elements) {
        if (!claim(untaken(base, text_digest(element)))) {
            return false;
        }
    }
    take(record, base, _matched);
    return true;
}

// Among the day's base entries of this digest, the first not taken yet, or -1.
int EntryIndex::untaken(const SyncBaseIndex::Day& base, const EntryDigest& digest) const {
    // `by_digest` is sorted by digest, then by index, and -1 comes before every index, so the
    // search lands on the first entry of that digest. If entries 2 and 5 are identical, the first
    // request gives 2, the second 5 and a third -1.
    for (auto it = std::lower_bound(base.by_digest.begin(), base.by_digest.end(),
                                    std::pair<EntryDigest, int>(digest, -1));
         it != base.by_digest.end() && it->first == digest; ++it) {
        if (!_taken[std::size_t(it->second)]) {
            return it->second;
        }
    }
    return -1;
}

// Takes base entry `match` for the next of a day's entries; false when
// there was none (-1).
bool EntryIndex::claim(int match) {
    if (match < 0) {
        return false;
    }
    _taken[std::size_t(match)] = true;
    _matched.push_back(match);
    return true;
}

// The same for a day already unpacked: each entry of a uid with the digest
// of one of the day's base entries, each taken once.
bool EntryIndex::read_unpacked(int record, const SyncBaseIndex::Day& base, const Json& entries) {
    // Each entry must take a different base entry, so a day with more entries than expected cannot
    // match, and no digest needs computing.
    if (!entries.is_array() || entries.size() > base.expected.size()) {
        return false;
    }
    _taken.assign(base.expected.size(), false);
    _matched.clear();
    for (const Json& entry : entries) {
        if (!entry.is_object()) {
            return false;
        }
        // An entry without a text uid sends the whole day to read_day(), which can list it as
        // untracked.
        const Json* uid = AppointmentView(entry).stored(AppointmentField::uid);
        if (uid == nullptr || !uid->is_string()) {
            return false;
        }
        if (!claim(untaken(base, entry_digest(entry)))) {
            return false;
        }
    }
    take(record, base, _matched);
    return true;
}

void EntryIndex::read_day(int record) {
    const DayKey& day = _records[std::size_t(record)].key;
    const Json* entries = _book->find(day);
    // The record stays live but without slots, so the day adds no entries to any answer.
    if (entries == nullptr || !entries->is_array()) {
        return;
    }
    std::vector<Slot> slots;
    slots.reserve(entries->size());
    bool untracked = false;
    for (const Json& entry : *entries) {
        const QString uid = entry_uid(entry);
        const int id = uid.isEmpty() ? -1 : id_for(uid);
        // An element that is not an object still gets a slot, which keeps slot numbers equal to
        // positions in the day's list. It is not untracked, though: only objects without a uid
        // are.
        slots.push_back({id, entry.is_object(), -1});
        if (id >= 0) {
            note(id, record);
        } else if (entry.is_object()) {
            untracked = true;
        }
    }
    _records[std::size_t(record)].slots = std::move(slots);
    if (untracked) {
        _records_with_untracked.push_back(record);
    }
}

// The records of days still in the book, in book order (a day's serial
// grows with its place), once each.
std::vector<int> EntryIndex::ordered(const std::vector<int>& records) const {
    // Serials are taken from the book at each call. For records 7, 3, 7 with serials 20, 10, 20,
    // the sorted pairs are (10, 3), (20, 7), (20, 7). Repeats end up side by side, so comparing
    // with the last one added is enough to give 3, 7.
    std::vector<std::pair<std::uint64_t, int>> by_place;
    by_place.reserve(records.size());
    for (const int record : records) {
        const Record& day = _records[std::size_t(record)];
        if (!day.live) {
            continue;
        }
        const std::uint64_t serial = _book->serial(day.key);
        if (serial != 0) {
            by_place.emplace_back(serial, record);
        }
    }
    std::sort(by_place.begin(), by_place.end());
    std::vector<int> ordered;
    ordered.reserve(by_place.size());
    for (const auto& [serial, record] : by_place) {
        if (ordered.empty() || ordered.back() != record) {
            ordered.push_back(record);
        }
    }
    return ordered;
}

// `loc` must name a day the book has and a position within it; neither is checked. The reference
// is to the book's own entry, so take a copy before changing the book if it is needed afterwards.
const Appointment& entry_at(const AppointmentBook& book, const EntryLoc& loc) {
    return (*book.find(loc.day))[loc.index];
}

Json snapshot_of(const std::vector<BookEntry>& entries) {
    // Made an array from the start, so that no entries give `[]` and not null; same_as_base()
    // refuses anything but an array.
    Json snapshot = Json::array();
    for (const BookEntry& e : entries) {
        snapshot.push_back(Json{{"day", e.day.name()}, {"entry", e.entry}});
    }
    return snapshot;
}

bool same_as_base(const Json& snapshot, const std::vector<BaseEntry>& base) {
    if (!snapshot.is_array() || snapshot.size() != base.size()) {
        return false;
    }
    for (std::size_t i = 0; i < base.size(); ++i) {
        const Json& item = snapshot[i];
        const auto day = item.find("day");
        const auto entry = item.find("entry");
        // The order of the tests matters: the iterators are checked before use, and the type
        // before get_ref, which throws on a value that is not a string.
        if (day == item.end() || entry == item.end() || !day->is_string() ||
            day->get_ref<const std::string&>() != base[i].day ||
            entry_digest(*entry) != base[i].digest) {
            return false;
        }
    }
    return true;
}

std::vector<BookEntry> entries_at(const AppointmentBook& book, const std::vector<EntryLoc>& locs) {
    std::vector<BookEntry> entries;
    entries.reserve(locs.size());
    for (const EntryLoc& loc : locs) {
        // The entry is copied, so the result stays as it was when the book changes later.
        entries.push_back({loc.day, entry_at(book, loc)});
    }
    return entries;
}

void remember_places(Places& places, const EntryIndex& index, const std::vector<QString>& uids) {
    // Starts afresh, so places from an earlier call do not linger. A uid without entries gets no
    // key at all. The places are plain copies and do not follow a later refresh of the index.
    places.clear();
    for (const QString& uid : uids) {
        const std::vector<EntryLoc> locs = index.locs(uid);
        if (locs.empty()) {
            continue;
        }
        auto& of_uid = places[uid];
        of_uid.reserve(locs.size());
        for (const EntryLoc& loc : locs) {
            of_uid.emplace_back(loc.day, loc.index);
        }
    }
}
