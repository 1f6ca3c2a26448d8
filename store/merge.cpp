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
    for (const SeriesRecord& one : book.series()) {
        add_series(one.uid, json_text::dump(one.record));
    }
}

void BookDigest::add_series(const std::string& uid, std::string_view compact) {
    const std::uint64_t digest = of_text(compact);
    for (auto& [known, value] : _series) {
        if (known == uid) {
            value = digest;
            return;
        }
    }
    _series.emplace_back(uid, digest);
}

const std::uint64_t* BookDigest::find_series(std::string_view uid) const {
    for (const auto& [known, value] : _series) {
        if (known == uid) {
            return &value;
        }
    }
    return nullptr;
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

Digest series_digest_in(const BookDigest& digest, std::string_view uid) {
    const std::uint64_t* found = digest.find_series(uid);
    return found == nullptr ? Digest() : Digest(*found);
}

// The series table, three-way by UID as days go: a record only theirs changed
// takes theirs, one only ours changed keeps ours, one both changed keeps ours
// (its occurrences are days, merged with them). Theirs keeps its order, and the
// records only ours has follow in our order. True when `theirs` changed.
bool merge_series(const BookDigest& base, const AppointmentBook& ours,
                  const BookDigest& ours_digest, const BookDigest& theirs_digest,
                  AppointmentBook& theirs) {
    bool changed = false;
    std::vector<std::string> drop;
    for (const SeriesRecord& one : theirs.series()) {
        // Ours removed it: gone, whatever theirs did to it.
        if (series_digest_in(base, one.uid) && !series_digest_in(ours_digest, one.uid)) {
            drop.push_back(one.uid);
        }
    }
    for (const SeriesRecord& one : ours.series()) {
        const Digest b = series_digest_in(base, one.uid);
        const Digest o = series_digest_in(ours_digest, one.uid);
        const Digest t = series_digest_in(theirs_digest, one.uid);
        // Ours changed it (or added it) and theirs has another value or none:
        // a record theirs removed comes back only when ours changed it.
        if (o != b && o != t) {
            theirs.set_series_record(one.uid, one.record);
            changed = true;
        }
    }
    for (const std::string& uid : drop) {
        theirs.remove_series_record(uid);
        changed = true;
    }
    return changed;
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

    const bool series_kept = merge_series(base, ours, ours_digest, theirs_digest, theirs);
    result.same_as_theirs = replace.empty() && drop.empty() && !appended && !series_kept;
    result.book = std::move(theirs);
    result.ours_changed = !(BookDigest(result.book) == ours_digest);
    return result;
}

MergeResult merge_books(const AppointmentBook& base, const AppointmentBook& ours,
                        AppointmentBook theirs) {
    return merge_books(BookDigest(base), ours, std::move(theirs));
}

namespace {

// The identity of each entry of a day's list, in list order. Two entries
// with the same identity (the same time and text twice) are told apart by
// their place among those.
std::vector<std::string> identities(const Json& list) {
    std::vector<std::string> ids;
    std::unordered_map<std::string, int> seen;
    for (const auto& entry : list) {
        std::string id;
        const AppointmentView fields(entry);
        if (fields.is_entry()) {
            if (std::string uid = fields.uid(); !uid.empty()) {
                id = "u" + uid;
            } else {
                id = "c";
                for (const AppointmentField field :
                     {AppointmentField::hour, AppointmentField::minute,
                      AppointmentField::description}) {
                    const Json* member = fields.stored(field);
                    id += member == nullptr ? std::string("-") : member->dump();
                    id += '\x1f';
                }
            }
        } else {
            id = "v" + entry.dump();
        }
        const int n = seen[id]++;
        if (n > 0) {
            id += '#' + std::to_string(n);
        }
        ids.push_back(std::move(id));
    }
    return ids;
}

using EntryMap = std::unordered_map<std::string, const Json*>;

EntryMap by_identity(const Json& list, const std::vector<std::string>& ids) {
    EntryMap map;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        map.emplace(ids[i], &list[i]);
    }
    return map;
}

const Json* lookup(const EntryMap& map, const std::string& id) {
    const auto it = map.find(id);
    return it == map.end() ? nullptr : it->second;
}

bool same(const Json* a, const Json* b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    return *a == *b;
}

// Member by member, the same rule as for entries; members keep theirs' order,
// and the ones only ours added follow.
Json merge_members(const Json* base, const Json& ours, const Json& theirs, bool& conflict) {
    Json out = Json::object();
    const auto member = [](const Json* object, const std::string& name) -> const Json* {
        if (object == nullptr || !object->is_object()) {
            return nullptr;
        }
        const auto it = object->find(name);
        return it == object->end() ? nullptr : &*it;
    };
    const auto settle = [&](const std::string& name) {
        const Json* b = member(base, name);
        const Json* o = member(&ours, name);
        const Json* t = member(&theirs, name);
        const Json* pick = nullptr;
        if (same(o, t) || same(t, b)) {
            pick = o;
        } else if (same(o, b)) {
            pick = t;
        } else {
            conflict = true;
            pick = o;
        }
        if (pick != nullptr) {
            out[name] = *pick;
        }
    };
    for (const auto& [name, value] : theirs.items()) {
        settle(name);
    }
    for (const auto& [name, value] : ours.items()) {
        if (!theirs.contains(name)) {
            settle(name);
        }
    }
    return out;
}

// One day that both sides changed. `base`, `ours`, `theirs` are its lists
// (empty when the day is absent there). Sets `conflict` when a change of ours
// had to win over a different change of theirs.
Json merge_day(const Json& base, const Json& ours, const Json& theirs, bool& conflict) {
    const auto base_ids = identities(base);
    const auto ours_ids = identities(ours);
    const auto theirs_ids = identities(theirs);
    const EntryMap b_map = by_identity(base, base_ids);
    const EntryMap o_map = by_identity(ours, ours_ids);
    const EntryMap t_map = by_identity(theirs, theirs_ids);

    Json out = Json::array();
    const auto settle = [&](const std::string& id) {
        const Json* b = lookup(b_map, id);
        const Json* o = lookup(o_map, id);
        const Json* t = lookup(t_map, id);
        if (same(o, t) || same(t, b)) {
            if (o != nullptr) {
                out.push_back(*o);
            }
            return;
        }
        if (same(o, b)) {
            if (t != nullptr) {
                out.push_back(*t);
            }
            return;
        }
        // Changed on both sides, differently.
        if (o != nullptr && t != nullptr && o->is_object() && t->is_object()) {
            out.push_back(merge_members(b, *o, *t, conflict));
            return;
        }
        conflict = true; // one side removed what the other changed: ours stands
        if (o != nullptr) {
            out.push_back(*o);
        }
    };
    for (const auto& id : theirs_ids) {
        settle(id);
    }
    for (const auto& id : ours_ids) {
        if (t_map.find(id) == t_map.end()) {
            settle(id);
        }
    }
    return out;
}

const Json& list_or_empty(const Json* value) {
    static const Json empty = Json::array();
    return value != nullptr && value->is_array() ? *value : empty;
}

} // namespace

MergeResult merge_by_entry(const AppointmentBook& base, const AppointmentBook& ours,
                           AppointmentBook theirs) {
    return merge_by_entry(
        BookDigest(base), [&base] { return base; }, ours, std::move(theirs));
}

MergeResult merge_by_entry(const BookDigest& base_digest,
                           const std::function<AppointmentBook()>& load_base,
                           const AppointmentBook& ours, AppointmentBook theirs) {
    const BookDigest ours_digest(ours);
    const BookDigest theirs_digest(theirs);
    MergeResult result;
    if (ours_digest == base_digest) {
        result.ours_changed = !(theirs_digest == ours_digest);
        result.same_as_theirs = true;
        result.book = std::move(theirs);
        return result;
    }

    // The days both changed, differently: the only ones that need their
    // entries looked at.
    std::vector<DayKey> both;
    std::vector<const AppointmentBook::Day*> take;
    std::vector<DayKey> drop;
    const auto visit = [&](const DayKey& key) {
        const Digest b = digest_in(base_digest, key);
        const Digest o = digest_in(ours_digest, key);
        const Digest t = digest_in(theirs_digest, key);
        if (o == b || o == t) {
            return; // theirs stands
        }
        if (t == b) {
            if (o) {
                for (const auto& day : ours) {
                    if (day.key == key) {
                        take.push_back(&day);
                        break;
                    }
                }
            } else {
                drop.push_back(key);
            }
            return;
        }
        both.push_back(key);
    };
    for (const auto& day : theirs) {
        visit(day.key);
    }
    for (const auto& day : ours) {
        if (theirs_digest.find(day.key) == nullptr) {
            visit(day.key);
        }
    }

    for (const auto* day : take) {
        take_ours(theirs, *day);
    }
    for (const auto& key : drop) {
        theirs.remove(key);
    }
    bool same_as_theirs = take.empty() && drop.empty();
    const AppointmentBook base = both.empty() ? AppointmentBook() : load_base();
    for (const auto& key : both) {
        const Json* t = theirs.find(key);
        const Json* o = ours.find(key);
        const Json* b = base.find(key);
        const bool lists = (t == nullptr || t->is_array()) && (o == nullptr || o->is_array()) &&
                           (b == nullptr || b->is_array());
        bool conflict = false;
        Json merged;
        if (lists) {
            merged = merge_day(list_or_empty(b), list_or_empty(o), list_or_empty(t), conflict);
        } else {
            // A value that is not a list (a hand-edited file): ours, as a whole.
            conflict = true;
            merged = o != nullptr ? *o : Json();
        }
        if (conflict) {
            result.conflicts.push_back(key);
        }
        if (merged.is_null() || (merged.is_array() && merged.empty())) {
            // Emptied: a day leaves the book with its last entry.
            if (t != nullptr) {
                theirs.remove(key);
                same_as_theirs = false;
            }
            continue;
        }
        if (t == nullptr || *t != merged) {
            theirs.set(key, std::move(merged));
            same_as_theirs = false;
        }
    }
    if (merge_series(base_digest, ours, ours_digest, theirs_digest, theirs)) {
        same_as_theirs = false;
    }
    result.same_as_theirs = same_as_theirs;
    result.book = std::move(theirs);
    result.ours_changed = !(BookDigest(result.book) == ours_digest);
    return result;
}
