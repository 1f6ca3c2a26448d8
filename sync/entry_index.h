#pragma once

#include "event_mapping.h"
#include "sync_base_index.h"
#include "sync_state.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// One entry of the book: its day and its position in the day's list.
struct EntryLoc {
    DayKey day;
    std::size_t index = 0;
};

// Where the book's entries are, by uid, for one sync.
//
// Unpacking a day costs time and memory that stays taken, and a sync with
// nothing new must not unpack the whole book to learn that. A packed day is
// read from its text instead: when the digest of each of its elements is that
// of an entry the state holds as the base of that day, its entries are those
// base entries and their uids are known. A day already unpacked is known so
// when the digest of each of its entries is such a base entry's. Any other
// day is read entry by entry.
//
// Uids are numbers here: those of the state as its base index has them, the
// others numbered as they are met.
class EntryIndex final {
public:
    EntryIndex(const AppointmentBook& book, const SyncState& state);

    // The entries of `uid`, in book order.
    [[nodiscard]] std::vector<EntryLoc> locs(const QString& uid) const;

    [[nodiscard]] bool holds(const QString& uid) const;

    // The entries of `uid` as the state keeps them, in book order.
    [[nodiscard]] Json snapshot(const QString& uid) const;

    // True when a resource of the state has `uid`.
    [[nodiscard]] bool in_state(const QString& uid) const;

    // True when the book's entries of the uid of the state's `resource`th
    // resource (in the state's order, as it was when this index was made) are,
    // in order, exactly `base`, that resource's base entries: those of days
    // matched as a whole by the base entry they matched, the others by their
    // digests, none copied. False says nothing: compare them.
    [[nodiscard]] bool unchanged(std::size_t resource, const std::vector<BaseEntry>& base) const;

    // The number of base entries of the state's `resource`th resource.
    [[nodiscard]] std::size_t base_size(std::size_t resource) const;

    // Entries without a uid, in book order.
    [[nodiscard]] std::vector<EntryLoc> untracked() const;

    // The uids the book holds that no resource of the state has and that are
    // not in `claimed`.
    [[nodiscard]] std::vector<QString> new_uids(const std::unordered_set<QString>& claimed) const;

    // Reads the day again after the book changed it (or removed it).
    void refresh(const DayKey& day);

private:
    struct Uid {
        bool base_ok = false; // one resource, with a list of base entries
        int count = 0;        // entries in the book
        // The records of the days that hold them (and may name days left since).
        int first_day = -1;
        std::vector<int> more_days;
    };
    struct Slot {
        int uid;     // -1 without one
        bool object; // false for an element that is not an entry
        int base;    // the matching base entry, or -1 when read entry by entry
    };
    // One day as read in this sync; a day read again gets a new one.
    struct Record {
        DayKey key;
        std::vector<Slot> slots;
        bool live = true;
    };

    int new_record(const DayKey& day);
    [[nodiscard]] int id_of(const QString& uid) const;
    int id_for(const QString& uid);
    void note(int id, int record);
    [[nodiscard]] std::vector<int> days_of(int id) const;
    void take(int record, const SyncBaseIndex::Day& base, const std::vector<int>& matched);
    bool read_packed(int record, const SyncBaseIndex::Day& base, const std::string& packed);
    [[nodiscard]] int untaken(const SyncBaseIndex::Day& base, const EntryDigest& digest) const;
    bool claim(int match);
    bool read_unpacked(int record, const SyncBaseIndex::Day& base, const Json& entries);
    void read_day(int record);
    [[nodiscard]] std::vector<int> ordered(const std::vector<int>& records) const;

    const AppointmentBook* _book;
    std::shared_ptr<const SyncBaseIndex> _base;
    std::vector<Uid> _uids; // the state's first, then `_other_uids`
    std::vector<QString> _other_uids;
    std::unordered_map<QString, int> _other_ids;
    std::vector<Record> _records;
    std::unordered_map<DayKey, int, DayKeyHash> _record_of; // the live record of each day
    std::vector<int> _records_with_untracked;
    // Reused from one day to the next.
    std::vector<std::string_view> _elements;
    std::vector<bool> _taken;
    std::vector<int> _matched;
};

// The entry at `loc`.
[[nodiscard]] const Appointment& entry_at(const AppointmentBook& book, const EntryLoc& loc);

// The entries as the state keeps them: [{"day": name, "entry": {...}}].
[[nodiscard]] Json snapshot_of(const std::vector<BookEntry>& entries);

// True when the entries as the state keeps them ([{"day": name, "entry":
// {...}}]) are, in order, those of `base`.
[[nodiscard]] bool same_as_base(const Json& snapshot, const std::vector<BaseEntry>& base);

// The entries at `locs`, with their days.
[[nodiscard]] std::vector<BookEntry> entries_at(const AppointmentBook& book,
                                                const std::vector<EntryLoc>& locs);

// Where the entries of a uid are: (day, position in the day's list), by uid.
using Places = std::unordered_map<QString, std::vector<std::pair<DayKey, std::size_t>>>;

// Where the entries of each uid to be written are now.
void remember_places(Places& places, const EntryIndex& index, const std::vector<QString>& uids);
