#pragma once

#include "appointment_book.h"
#include "day_key.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// What one version of the book held, day by day, without the entries: enough
// to tell later whether a day was added, removed or changed since. A merge
// needs the common ancestor only for that, so keeping this instead of a whole
// second book costs a few bytes a day rather than the book's size again.
class BookDigest final {
public:
    BookDigest() = default;
    // Digests every day; packed days are hashed from their text, never unpacked.
    explicit BookDigest(const AppointmentBook& book);

    // Adds a day whose compact text (as nlohmann's `dump()` writes the value)
    // is `compact`, in book order.
    void add(const DayKey& key, std::string_view compact);

    // Adds the record of the series `uid`, whose compact text is `compact`.
    void add_series(const std::string& uid, std::string_view compact);

    // The digest of the day's value, or nothing when the day is absent.
    [[nodiscard]] const std::uint64_t* find(const DayKey& key) const;
    // The same for a series' record.
    [[nodiscard]] const std::uint64_t* find_series(std::string_view uid) const;
    [[nodiscard]] std::size_t size() const { return _days.size(); }

    friend bool operator==(const BookDigest& a, const BookDigest& b) {
        return a._days == b._days && a._series == b._series;
    }

    // The digest of one day's compact text.
    [[nodiscard]] static std::uint64_t of_text(std::string_view compact);
    [[nodiscard]] static std::uint64_t of_day(const AppointmentBook::Day& day);

private:
    std::vector<std::pair<DayKey, std::uint64_t>> _days;
    std::unordered_map<DayKey, std::size_t, DayKeyHash> _index;
    // The series' records in the book's order; a book holds few.
    std::vector<std::pair<std::string, std::uint64_t>> _series;
};

struct MergeResult {
    AppointmentBook book;
    // Days that both sides changed since the base, differently. The merged book
    // holds ours for each; theirs is only in `theirs` (keep it somewhere).
    std::vector<DayKey> conflicts;
    // True when the merged book is exactly `theirs`, days and order: nothing
    // needs writing back to wherever `theirs` came from.
    bool same_as_theirs = false;
    // True when the merged book differs from `ours`: views need rebuilding.
    bool ours_changed = false;
};

// Three-way merge of two versions of the book that share the ancestor `base`,
// day by day:
//   - a day only theirs changed (added, removed or different) takes theirs;
//   - a day only ours changed keeps ours;
//   - a day both changed the same way takes that value;
//   - a day both changed differently keeps ours and is listed in `conflicts`.
// Day order: theirs, then the days that only ours has, in our order. When ours
// did not change at all since the base, the result is theirs, whole.
//
// Pure: no files, no widgets. "Ours" is the side whose edits win a conflict
// (the running calendar against its data file, the local book against a server).
[[nodiscard]] MergeResult merge_books(const BookDigest& base, const AppointmentBook& ours,
                                      AppointmentBook theirs);
[[nodiscard]] MergeResult merge_books(const AppointmentBook& base, const AppointmentBook& ours,
                                      AppointmentBook theirs);

// Three-way merge of two versions of the book made side by side from `base`
// (the last version both had), entry by entry:
//   - a day only one side changed takes that side's value, as above;
//   - a day both changed is merged entry by entry, an entry known by its `uid`
//     or, without one, by its time and text (the fields this program never
//     changes once written): an entry added on either side is kept, one removed
//     on either side stays removed, one changed on one side takes the change,
//     and one changed on both is merged member by member;
//   - only a member both sides changed differently, or an entry one side
//     changed and the other removed, is a conflict: ours stays, and the day is
//     listed in `conflicts`.
// Entries keep their order in theirs, and the ones only ours added follow in
// our order; days keep the order of merge_books.
[[nodiscard]] MergeResult merge_by_entry(const AppointmentBook& base, const AppointmentBook& ours,
                                         AppointmentBook theirs);
// The same with the base known by its digest, its entries read only when both
// sides changed a day (`load_base` is called at most once): a version made
// beside ours usually changed other days, and a large base then costs no parse.
[[nodiscard]] MergeResult merge_by_entry(const BookDigest& base,
                                         const std::function<AppointmentBook()>& load_base,
                                         const AppointmentBook& ours, AppointmentBook theirs);
