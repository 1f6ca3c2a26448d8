#pragma once

#include "appointment_book.h"
#include "day_key.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

// The days after their first on which timed entries that end on a later day
// go on. The entry itself stays once, on its first day; this only says where
// else it shows. Built from the days whose packed text may hold an end (few
// in any book), then kept up to date for the days each edit touched.
class SpanIndex final {
public:
    // An entry going on through a day: where it is held.
    struct Continuation {
        DayKey first;
        std::size_t index = 0;
        friend bool operator==(const Continuation&, const Continuation&) = default;
    };

    // Days shown after the first at most: a malformed far end marks no years.
    static constexpr int max_days = 31;

    void rebuild(const AppointmentBook& book);
    // After an edit: only the days it added, changed or removed are read again.
    // Returns the days whose continuations changed.
    std::vector<DayKey> update(const AppointmentBook& book, const DayChanges& change);

    // The entries going on through `key`, in the order of their first days'
    // indexing; empty when none.
    [[nodiscard]] const std::vector<Continuation>& on(const DayKey& key) const;
    [[nodiscard]] bool continues(const DayKey& key) const { return !on(key).empty(); }

private:
    void forget(const DayKey& first, std::vector<DayKey>* touched);
    void read(const AppointmentBook& book, const DayKey& first, std::vector<DayKey>* touched);

    std::unordered_map<DayKey, std::vector<Continuation>, DayKeyHash> _by_day;
    // The days each first day's entries go on through.
    std::unordered_map<DayKey, std::vector<DayKey>, DayKeyHash> _spanned;
};
