/*
 * Keeps two maps that mirror each other: for each later day, the entries reaching into it, and for
 * each first day, the later days its entries reach. read() fills both from one day of the book,
 * and forget() uses the second map to undo that without searching the first. After an edit,
 * update() runs the two in that order for the days concerned, while on() only looks up.
 */
#include "span_index.h"

#include "appointment.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace {

std::optional<std::chrono::sys_days> as_date(const DayKey& key) {
    const auto& parts = key.parts();
    if (key.is_verbatim() || parts.size() != 3) {
        return std::nullopt;
    }
    // Checked before the casts below, since std::chrono::month and day hold small values reliably
    // only up to 255. What passes can still be no real date, such as 30 February, which ok() turns
    // away.
    if (parts[0] < 1 || parts[0] > 9999 || parts[1] < 1 || parts[1] > 12 || parts[2] < 1 ||
        parts[2] > 31) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(int(parts[0])),
                                           std::chrono::month(unsigned(parts[1])),
                                           std::chrono::day(unsigned(parts[2]))};
    if (!date.ok()) {
        return std::nullopt;
    }
    return std::chrono::sys_days(date);
}

// on() returns a reference, so a day without continuations needs a lasting empty list to refer to.
const std::vector<SpanIndex::Continuation> no_continuations;

} // namespace

void SpanIndex::rebuild(const AppointmentBook& book) {
    _by_day.clear();
    _spanned.clear();
    for (const auto& day : book) {
        read(book, day.key, nullptr);
    }
}

std::vector<DayKey> SpanIndex::update(const AppointmentBook& book, const DayChanges& change) {
    std::vector<DayKey> touched;
    for (const auto* days : {&change.added, &change.changed, &change.removed}) {
        for (const DayKey& key : *days) {
            // Continuations hold positions within the first day, which shift when an entry is
            // inserted or removed, so the whole day is dropped and read again. A later day can
            // thus appear in the result more than once.
            forget(key, &touched);
            read(book, key, &touched);
        }
    }
    return touched;
}

const std::vector<SpanIndex::Continuation>& SpanIndex::on(const DayKey& key) const {
    const auto it = _by_day.find(key);
    return it == _by_day.end() ? no_continuations : it->second;
}

void SpanIndex::forget(const DayKey& first, std::vector<DayKey>* touched) {
    const auto it = _spanned.find(first);
    if (it == _spanned.end()) {
        return;
    }
    for (const DayKey& day : it->second) {
        auto& list = _by_day[day];
        std::erase_if(list, [&](const Continuation& c) { return c.first == first; });
        if (list.empty()) {
            _by_day.erase(day);
        }
        if (touched != nullptr) {
            touched->push_back(day);
        }
    }
    _spanned.erase(it);
}

void SpanIndex::read(const AppointmentBook& book, const DayKey& first,
                     std::vector<DayKey>* touched) {
    const AppointmentBook::Day* day = book.day(first);
    if (day == nullptr) {
        return;
    }
    // Most days hold no end at all: looked at without unpacking them.
    if (const std::string* packed = day->packed();
        packed != nullptr && !may_hold(*packed, AppointmentField::end)) {
        return;
    }
    const auto start = as_date(first);
    const Json& entries = day->entries();
    if (!start || !entries.is_array()) {
        return;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const AppointmentView entry(entries[i]);
        const auto end = entry.end();
        if (!end || !end->day || entry.all_day()) {
            continue;
        }
        const auto last = as_date(*end->day);
        if (!last) {
            continue;
        }
        // An end at midnight ends with the day before it.
        const int span =
            int((*last - *start).count()) - (end->hour == 0 && end->minute == 0 ? 1 : 0);
        // A span over the limit is skipped whole, not cut to 31 days.
        if (span < 1 || span > max_days) {
            continue;
        }
        auto& spanned = _spanned[first];
        for (int n = 1; n <= span; ++n) {
            const DayKey key{std::chrono::year_month_day(*start + std::chrono::days(n))};
            _by_day[key].push_back({first, i});
            // Two entries of one first day may cross the same later day. Both go into _by_day, but
            // the day is listed once here, as forget() removes both in one pass.
            if (std::find(spanned.begin(), spanned.end(), key) == spanned.end()) {
                spanned.push_back(key);
            }
            if (touched != nullptr) {
                touched->push_back(key);
            }
        }
    }
}
