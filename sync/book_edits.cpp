/*
 * Applies incoming entries to the appointment book with as little movement as it can, and keeps
 * the index in step. still_there() checks remembered positions, replace_entries() relies on the
 * positions it is given, and refresh_days() belongs after it, because its removals and additions
 * shift entries within a day.
 */
#include "book_edits.h"

#include "appointment.h"

#include <algorithm>
#include <cstddef>

namespace {

// Two entries with no stored start count as the same occurrence; one with a start and one without
// do not.
bool same_occurrence(const Appointment& a, const Appointment& b) {
    const Json* a_start = AppointmentView(a).stored(AppointmentField::start);
    const Json* b_start = AppointmentView(b).stored(AppointmentField::start);
    if (a_start == nullptr || b_start == nullptr) {
        return a_start == b_start;
    }
    return *a_start == *b_start;
}

} // namespace

// The positions in `old` must still be valid, since they are used without a check. An entry
// replaced in place counts as neither added nor removed: three old places and two matching entries
// give {0, 1}.
std::pair<int, int> replace_entries(AppointmentBook& book, const std::vector<EntryLoc>& old,
                                    std::vector<BookEntry> incoming, const EventMapping& mapping) {
    std::vector<bool> used(old.size(), false);
    std::vector<BookEntry> appended;
    for (BookEntry& fresh : incoming) {
        bool placed = false;
        for (std::size_t i = 0; i < old.size() && !placed; ++i) {
            if (used[i] || !(old[i].day == fresh.day)) {
                continue;
            }
            Json& slot = (*book.find(old[i].day))[old[i].index];
            if (!same_occurrence(slot, fresh.entry)) {
                continue;
            }
            // This has to come before the move below, which overwrites the old entry that the
            // mapping reads from.
            mapping.carry_over(slot, fresh.entry);
            slot = std::move(fresh.entry);
            // A place is taken once, so two incoming entries with the same day and start cannot
            // land on the same slot.
            used[i] = true;
            placed = true;
        }
        if (!placed) {
            appended.push_back(std::move(fresh));
        }
    }
    // Removal from the back of each day keeps the other positions valid.
    std::vector<EntryLoc> unused;
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (!used[i]) {
            unused.push_back(old[i]);
        }
    }
    // Sorting by index alone is enough: days may mix, but within one day the higher index still
    // goes first.
    std::sort(unused.begin(), unused.end(),
              [](const EntryLoc& a, const EntryLoc& b) { return a.index > b.index; });
    for (const EntryLoc& loc : unused) {
        book.remove_entry(loc.day, loc.index);
    }
    int added = 0;
    // Additions wait until the removals are done, because the removal indexes describe the lists
    // as they were before anything was added.
    for (BookEntry& fresh : appended) {
        if (book.append(fresh.day, std::move(fresh.entry)) != nullptr) {
            ++added;
        }
    }
    return {added, static_cast<int>(unused.size())};
}

void refresh_days(EntryIndex& index, const std::vector<EntryLoc>& old,
                  const std::vector<BookEntry>& incoming) {
    std::vector<DayKey> days;
    for (const EntryLoc& loc : old) {
        days.push_back(loc.day);
    }
    for (const BookEntry& e : incoming) {
        days.push_back(e.day);
    }
    for (std::size_t i = 0; i < days.size(); ++i) {
        // A day is refreshed only at its first appearance: for A, B, A the third finds A at
        // position 0, not 2, and is passed over.
        if (std::find(days.begin(), days.begin() + std::ptrdiff_t(i), days[i]) ==
            days.begin() + std::ptrdiff_t(i)) {
            index.refresh(days[i]);
        }
    }
}

// The index is checked against the list's present size before it is used, as the book may have
// changed since. No places at all gives true.
bool still_there(const AppointmentBook& book, const QString& uid,
                 const std::vector<std::pair<DayKey, std::size_t>>& places) {
    for (const auto& [day, index] : places) {
        const Json* list = book.find(day);
        if (list == nullptr || !list->is_array() || index >= list->size() ||
            entry_uid((*list)[index]) != uid) {
            return false;
        }
    }
    return true;
}
