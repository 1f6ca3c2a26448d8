#include "merge.h"

#include "json_text.h"

#include <functional>
#include <optional>

BookDigest::BookDigest(const AppointmentBook& book) {
    _days.reserve(book.size());
    _index.reserve(book.size());
    for (const auto& day : book) {
        _index.emplace(day.key, _days.size());
        _days.emplace_back(day.key, of_day(day));
    }
}

void BookDigest::add(const DayKey& key, std::string_view compact) {
    const std::uint64_t digest = of_text(compact);
    if (const auto it = _index.find(key); it != _index.end()) {
        _days[it->second].second = digest;
        return;
    }
    _index.emplace(key, _days.size());
    _days.emplace_back(key, digest);
}

const std::uint64_t* BookDigest::find(const DayKey& key) const {
    const auto it = _index.find(key);
    return it == _index.end() ? nullptr : &_days[it->second].second;
}

std::uint64_t BookDigest::of_text(std::string_view compact) {
    // The length is mixed in so that texts differing only past a collision of
    // the hash still need the same length to collide.
    return std::hash<std::string_view>{}(compact) ^ (std::uint64_t(compact.size()) << 48);
}

std::uint64_t BookDigest::of_day(const AppointmentBook::Day& day) {
    if (const std::string* packed = day.packed()) {
        return of_text(*packed);
    }
    return of_text(json_text::dump(day.entries()));
}

namespace {

using Digest = std::optional<std::uint64_t>;

Digest digest_in(const BookDigest& digest, const DayKey& key) {
    const std::uint64_t* found = digest.find(key);
    return found == nullptr ? Digest() : Digest(*found);
}

// Puts our value of a day into `target`, keeping the day's place there.
void take_ours(AppointmentBook& target, const AppointmentBook::Day& day) {
    if (const std::string* packed = day.packed()) {
        target.set_packed(day.key, *packed);
    } else {
        target.set(day.key, day.entries());
    }
}

} // namespace

MergeResult merge_books(const BookDigest& base, const AppointmentBook& ours,
                        AppointmentBook theirs) {
    const BookDigest ours_digest(ours);
    const BookDigest theirs_digest(theirs);
    MergeResult result;

    if (ours_digest == base) {
        // Nothing of ours to keep: the usual case, every change already saved.
        result.ours_changed = !(theirs_digest == ours_digest);
        result.same_as_theirs = true;
        result.book = std::move(theirs);
        return result;
    }

    // Built on theirs, so their days keep their order (and their text, never
    // copied); ours replaces or removes a day in place, and the days only ours
    // has are appended in our order.
    std::vector<const AppointmentBook::Day*> ours_by_place;
    ours_by_place.reserve(ours.size());
    std::unordered_map<DayKey, const AppointmentBook::Day*, DayKeyHash> ours_days;
    ours_days.reserve(ours.size());
    for (const auto& day : ours) {
        ours_days.emplace(day.key, &day);
        ours_by_place.push_back(&day);
    }

    std::vector<DayKey> drop;
    std::vector<const AppointmentBook::Day*> replace;
    for (const auto& day : theirs) {
        const Digest b = digest_in(base, day.key);
        const Digest o = digest_in(ours_digest, day.key);
        const Digest t = digest_in(theirs_digest, day.key);
        if (o == b || o == t) {
            continue; // theirs, or both the same
        }
        if (t != b) {
            result.conflicts.push_back(day.key);
        }
        if (o) {
            replace.push_back(ours_days.at(day.key));
        } else {
            drop.push_back(day.key);
        }
    }
    for (const auto* day : replace) {
        take_ours(theirs, *day);
    }
    for (const auto& key : drop) {
        theirs.remove(key);
    }
    bool appended = false;
    for (const auto* day : ours_by_place) {
        if (theirs_digest.find(day->key) != nullptr) {
            continue;
        }
        const Digest b = digest_in(base, day->key);
        if (digest_in(ours_digest, day->key) != b) {
            // Ours added it or changed it; when the base had it, theirs removed it.
            if (b) {
                result.conflicts.push_back(day->key);
            }
            take_ours(theirs, *day);
            appended = true;
        }
        // Unchanged on our side: theirs removed it, and so it goes.
    }

    result.same_as_theirs = replace.empty() && drop.empty() && !appended;
    result.book = std::move(theirs);
    result.ours_changed = !(BookDigest(result.book) == ours_digest);
    return result;
}

MergeResult merge_books(const AppointmentBook& base, const AppointmentBook& ours,
                        AppointmentBook theirs) {
    return merge_books(BookDigest(base), ours, std::move(theirs));
}
