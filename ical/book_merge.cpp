#include "icalendar.h"

#include "series.h"

#include <algorithm>
#include <set>
#include <unordered_map>

// Imported entries into the book. Nothing of iCalendar here, only the entries an
// import made and the book's own days; it stays beside the import because what
// it takes and gives (ImportedEntry, MergeResult with its Tally) are the
// import's types, which store/ below cannot name.
namespace ical {

namespace {

// The day as the book orders dates.
bool day_before(const DayKey& a, const DayKey& b) {
    return a.parts() < b.parts();
}

// An imported entry's identity, its UID and start; empty for an entry of the
// calendar's own. An empty UID still counts, as it always has.
std::string identity(const Appointment& entry) {
    const AppointmentView fields(entry);
    const Json* uid = fields.stored(AppointmentField::uid);
    const Json* start = fields.stored(AppointmentField::start);
    if (uid == nullptr || start == nullptr || !uid->is_string() || !start->is_string()) {
        return {};
    }
    return uid->get<std::string>() + '\x1f' + start->get<std::string>();
}

// A member as stored, null when absent: imported entries are compared member
// by member, as values.
Json stored_or_null(const AppointmentView& entry, AppointmentField field) {
    const Json* member = entry.stored(field);
    return member != nullptr ? *member : Json();
}

} // namespace

Json series_record(const ImportedSeries& series, const Json* old) {
    const auto rule = Recurrence::parse(series.rule);
    if (!rule) {
        return old != nullptr ? *old : Json();
    }
    return series_record_of(*rule, series.first, series.from, series.through, series.model, old);
}

MergeResult merge_into(AppointmentBook& book, const ImportResult& imported) {
    MergeResult result = merge_into(book, imported.entries);
    for (const ImportedSeries& series : imported.series) {
        const Json* old = book.series_record(series.uid);
        Json record = series_record(series, old);
        if (!record.is_null() && (old == nullptr || *old != record)) {
            book.set_series_record(series.uid, std::move(record));
            ++result.series_written;
        }
    }
    return result;
}

MergeResult merge_into(AppointmentBook& book, const std::vector<ImportedEntry>& entries) {
    MergeResult result;
    struct Place {
        DayKey day;
        std::size_t index;
    };
    // Entries of earlier imports, by identity; several for an all-day event
    // over several days, in the order of their days.
    std::unordered_map<std::string, std::vector<Place>> known;
    for (const auto& day : book) {
        if (const std::string* packed = day.packed()) {
            if (!may_hold(*packed, AppointmentField::start)) {
                continue; // never imported into: no need to unpack it
            }
        }
        const Json& list = day.entries();
        if (!list.is_array()) {
            continue;
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::string id = identity(list[i]);
            if (!id.empty()) {
                known[id].push_back(Place{day.key, i});
            }
        }
    }
    for (auto& [id, places] : known) {
        std::stable_sort(places.begin(), places.end(),
                         [](const Place& a, const Place& b) { return day_before(a.day, b.day); });
    }

    // What to do with each incoming entry.
    struct Move {
        Place from;
        std::size_t incoming;
    };
    std::vector<Move> moves;
    std::vector<std::size_t> appends; // incoming entries to add, and moved ones, in order
    std::vector<bool> is_move(entries.size(), false);
    std::vector<Appointment> moved_entries(entries.size());
    // Incoming entries of one identity (an all-day event's days, or events
    // a file gives the same UID and start) meet the book's in day order, as
    // those are sorted: in file order, an import of the same file again
    // could pair them otherwise and change them.
    std::vector<bool> skipped(entries.size(), false);
    std::vector<std::size_t> ordinal_of(entries.size(), 0);
    {
        std::set<std::pair<std::string, std::vector<long long>>> seen_days;
        std::unordered_map<std::string, std::vector<std::size_t>> of_id;
        for (std::size_t n = 0; n < entries.size(); ++n) {
            const std::string id = identity(entries[n].entry);
            if (id.empty()) {
                continue;
            }
            if (!seen_days.emplace(id, entries[n].day.parts()).second) {
                skipped[n] = true; // the same occurrence twice in one file
                continue;
            }
            of_id[id].push_back(n);
        }
        for (auto& [id, list] : of_id) {
            std::stable_sort(list.begin(), list.end(), [&entries](std::size_t a, std::size_t b) {
                return day_before(entries[a].day, entries[b].day);
            });
            for (std::size_t i = 0; i < list.size(); ++i) {
                ordinal_of[list[i]] = i;
            }
        }
    }

    for (std::size_t n = 0; n < entries.size(); ++n) {
        const ImportedEntry& incoming = entries[n];
        if (skipped[n]) {
            continue;
        }
        const std::string id = identity(incoming.entry);
        const std::size_t ordinal = ordinal_of[n];
        const auto it = id.empty() ? known.end() : known.find(id);
        if (it == known.end() || ordinal >= it->second.size()) {
            const Json* target = book.find(incoming.day);
            if (target != nullptr && !target->is_array()) {
                result.passed_over.add(QStringLiteral("dia da agenda com dados inesperados"));
                continue;
            }
            appends.push_back(n);
            continue;
        }
        const Place place = it->second[ordinal];
        AppointmentRef entry((*book.find(place.day))[place.index]);
        const AppointmentView fresh(incoming.entry);
        bool moved_day = !(place.day == incoming.day);
        if (moved_day) {
            const Json* target = book.find(incoming.day);
            if (target != nullptr && !target->is_array()) {
                result.passed_over.add(QStringLiteral("dia da agenda com dados inesperados"));
                moved_day = false;
            }
        }
        const bool time_changed = moved_day ||
                                  stored_or_null(entry, AppointmentField::hour) !=
                                      stored_or_null(fresh, AppointmentField::hour) ||
                                  stored_or_null(entry, AppointmentField::minute) !=
                                      stored_or_null(fresh, AppointmentField::minute);
        bool changed = time_changed;
        for (const AppointmentField field :
             {AppointmentField::hour, AppointmentField::minute, AppointmentField::description}) {
            Json value = stored_or_null(fresh, field);
            if (stored_or_null(entry, field) != value) {
                entry.assign(field, std::move(value));
                changed = true;
            }
        }
        const bool all_day = fresh.all_day();
        if (entry.all_day() != all_day) {
            entry.set_all_day(all_day);
            changed = true;
        }
        if (stored_or_null(entry, AppointmentField::end) !=
            stored_or_null(fresh, AppointmentField::end)) {
            entry.set_end(fresh.end());
            changed = true;
        }
        if (time_changed && entry.alerted()) {
            entry.set_alerted(false);
        }
        if (changed) {
            ++result.updated;
        } else {
            ++result.unchanged;
        }
        if (moved_day) {
            moves.push_back(Move{place, n});
            is_move[n] = true;
            appends.push_back(n);
        }
    }

    // Moves: take the entries out (last positions first, so earlier ones stay put)...
    std::sort(moves.begin(), moves.end(), [](const Move& a, const Move& b) {
        if (!(a.from.day == b.from.day)) {
            return day_before(a.from.day, b.from.day);
        }
        return a.from.index > b.from.index;
    });
    for (const Move& move : moves) {
        moved_entries[move.incoming] = (*book.find(move.from.day))[move.from.index];
        book.remove_entry(move.from.day, move.from.index);
    }
    // ...and put them, with the new ones, on their days.
    std::optional<DayKey> first_moved;
    for (std::size_t n : appends) {
        if (is_move[n]) {
            book.append(entries[n].day, std::move(moved_entries[n]));
            if (!first_moved) {
                first_moved = entries[n].day;
            }
            continue;
        }
        book.append(entries[n].day, entries[n].entry);
        ++result.added;
        if (!result.first_day) {
            result.first_day = entries[n].day;
        }
    }
    if (!result.first_day) {
        result.first_day = first_moved;
    }
    return result;
}

} // namespace ical
