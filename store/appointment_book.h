#pragma once

#include "appointment.h"
#include "day_key.h"

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Which days an edit of the book added, changed (their value differs) or
// removed, each in the order of their names.
struct DayChanges {
    std::vector<DayKey> added;
    std::vector<DayKey> changed;
    std::vector<DayKey> removed;
    // The series table changed (a rule, a model, the window written): no day
    // shows it, but the data file must be written.
    bool series = false;

    [[nodiscard]] bool empty() const {
        return added.empty() && changed.empty() && removed.empty() && !series;
    }
};

// A repeating appointment's record under its UID, as the data file's
// "series" member keeps it (see series.h); any value, kept as read.
struct SeriesRecord {
    std::string uid;
    Json record;
    friend bool operator==(const SeriesRecord&, const SeriesRecord&) = default;
};

// The appointment book: days in insertion order, each with its ordered list of
// entries. Lookups by day go through a hash index, never a scan.
//
// A day read from the data file is kept packed, as its compact JSON text, until
// something asks for its entries: a book holds years of days, and only a few of
// them (today, the days a person opens) are ever looked into during a run. The
// packed text is exactly what nlohmann writes for the value, so saving an
// untouched day needs no parse.
class AppointmentBook final {
public:
    class Day final {
    public:
        Day(DayKey day_key, Json value, std::uint64_t day_serial);
        Day(DayKey day_key, std::string packed_value, bool holds_entries, std::uint64_t day_serial);

        DayKey key;
        std::uint64_t serial = 0;

        // The day's value: normally an array of Appointment; other values are
        // kept as read. Unpacks the day on first use.
        [[nodiscard]] const Json& entries() const;
        [[nodiscard]] Json& entries();
        // True when the day holds at least one entry; never unpacks.
        [[nodiscard]] bool has_entries() const;
        // The compact text of a day not unpacked yet, else nullptr.
        [[nodiscard]] const std::string* packed() const { return _unpacked ? nullptr : &_packed; }

    private:
        void unpack() const;

        // Unpacking changes how the value is held, not the value.
        mutable Json _entries;
        mutable std::string _packed;
        mutable bool _unpacked = true;
        bool _holds_entries = false; // while packed
    };
    using const_iterator = std::list<Day>::const_iterator;

    AppointmentBook() = default;
    AppointmentBook(const AppointmentBook& other);
    AppointmentBook& operator=(const AppointmentBook& other);
    AppointmentBook(AppointmentBook&& other) noexcept;
    AppointmentBook& operator=(AppointmentBook&& other);

    [[nodiscard]] Json* find(const DayKey& key);
    [[nodiscard]] const Json* find(const DayKey& key) const;
    // The day as held, packed or not, or nullptr when absent; never unpacks.
    [[nodiscard]] const Day* day(const DayKey& key) const { return find_day(key); }

    // Identifies one life of a day in the book: a day that is removed and added
    // again gets a new serial. 0 when the day is absent.
    [[nodiscard]] std::uint64_t serial(const DayKey& key) const;

    // True when the day holds at least one entry.
    [[nodiscard]] bool has_appt(const DayKey& key) const;

    // Replaces the day's value, keeping its place; a new day goes to the end.
    void set(const DayKey& key, Json entries);
    // As `set`, but a new day goes in at `place` of the book's order (counted
    // from 0; at the end when beyond it): for a day put back where it was.
    void set_at(const DayKey& key, Json entries, std::size_t place);
    // The day's place in the book's order, counted from 0; nothing when absent.
    [[nodiscard]] std::optional<std::size_t> place(const DayKey& key) const;
    // The same with the value packed: `packed` is the value's text as nlohmann's
    // `dump()` writes it, kept until the value is first used.
    void set_packed(const DayKey& key, std::string packed);

    // Appends an entry, creating the day's list at the end of the book when absent.
    // Returns nullptr, changing nothing, when the day holds a value that is not a
    // list (only a hand-edited file has one): that value is never overwritten.
    Appointment* append(const DayKey& key, Appointment entry);

    // The number of entries of the day: 0 when it is absent or its value is not a list.
    [[nodiscard]] std::size_t entry_count(const DayKey& key) const;
    // The entry at `index` of the day's list, or nullptr when there is none.
    [[nodiscard]] Appointment* entry(const DayKey& key, std::size_t index);
    [[nodiscard]] const Appointment* entry(const DayKey& key, std::size_t index) const;

    // Removes the entry at `index`; the day leaves the book with its last entry.
    // Returns false when there is no such entry.
    bool remove_entry(const DayKey& key, std::size_t index);

    void remove(const DayKey& key);

    [[nodiscard]] std::size_t size() const { return _days.size(); }
    [[nodiscard]] bool empty() const { return _days.empty(); }
    [[nodiscard]] const_iterator begin() const { return _days.begin(); }
    [[nodiscard]] const_iterator end() const { return _days.end(); }

    // The repeating appointments' records, in the file's order; a new one goes
    // to the end. Most books have none.
    [[nodiscard]] const std::vector<SeriesRecord>& series() const { return _series; }
    // The record of `uid`, or nullptr.
    [[nodiscard]] const Json* series_record(std::string_view uid) const;
    // Replaces the record of `uid` in its place, or appends it.
    void set_series_record(const std::string& uid, Json record);
    void remove_series_record(std::string_view uid);
    // The data file's "series" member as read: every member of an object is
    // kept under its name; any other value holds no record and is dropped.
    void load_series(const Json& member);

    friend bool operator==(const AppointmentBook& a, const AppointmentBook& b);

    // Records what edits do to the book, for those who must be told
    // (LiveBook). While a record is open, every day an edit may touch keeps
    // its value from before the first such touch; closing the record compares
    // those with the days as they are now. Records may overlap, also across
    // the event loop (a sync waiting for its server): a day first touched
    // while a newer record is open counts for the newer one only, so an edit
    // made meanwhile is never told twice or under another's name. A copy or a
    // move of the book takes no record with it.
    using RecordId = std::uint64_t;
    [[nodiscard]] RecordId open_record();
    DayChanges close_record(RecordId id);

private:
    struct Before {
        std::optional<Day> day; // absent: the day was not in the book
        RecordId newest = 0;    // the newest record open at the touch
    };
    struct Record {
        RecordId id = 0;
        std::unordered_map<DayKey, Before, DayKeyHash> before;
        // The series table before the record's first change of it.
        std::optional<std::vector<SeriesRecord>> series_before;
    };
    // Before an edit of the series table.
    void touch_series();
    // Before an edit that may change the day `key`.
    void touch(const DayKey& key);
    // Before the whole book is replaced by `incoming`; leaves the old days
    // emptied.
    void touch_all(const AppointmentBook& incoming);

    template <typename... Value> Day& add_day(const DayKey& key, Value&&... value);
    template <typename... Value>
    Day& add_day_at(std::list<Day>::iterator where, const DayKey& key, Value&&... value);
    Day* find_day(const DayKey& key) const;

    std::list<Day> _days;
    std::unordered_map<DayKey, std::list<Day>::iterator, DayKeyHash> _index;
    std::vector<SeriesRecord> _series;
    std::uint64_t _next_serial = 1;
    std::vector<Record> _records;
    RecordId _next_record = 1;
};
