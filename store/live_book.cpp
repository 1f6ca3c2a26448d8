/*
 * Each edit runs between opening a record on the book and `tell`, which closes it and emits at
 * most one `changed`. The short edits hand a lambda to `edit`, whose guard calls `tell` on
 * leaving; a LongEdit does so from its destructor. Receivers then query the BookChange by day or
 * month.
 */
#include "live_book.h"

#include <algorithm>

namespace {

// The size check comes before the indexing, so a key without exactly three parts matches no month.
bool in_month(const DayKey& key, int year, int month) {
    const auto& parts = key.parts();
    return !key.is_verbatim() && parts.size() == 3 && parts[0] == year && parts[1] == month;
}

} // namespace

bool BookChange::touches(const DayKey& key) const {
    for (const auto* list : {&added, &changed, &removed}) {
        if (std::find(list->begin(), list->end(), key) != list->end()) {
            return true;
        }
    }
    return false;
}

bool BookChange::shows(const DayKey& key) const {
    return touches(key) || std::find(continued.begin(), continued.end(), key) != continued.end();
}

// `continued` is not searched: a changed entry running from 30 January into February touches
// January alone.
bool BookChange::touches_month(int year, int month) const {
    for (const auto* list : {&added, &changed, &removed}) {
        if (std::any_of(list->begin(), list->end(),
                        [=](const DayKey& key) { return in_month(key, year, month); })) {
            return true;
        }
    }
    return false;
}

bool LiveBook::append(const DayKey& key, Appointment entry, BookChange::Source source) {
    return edit(source, [&](AppointmentBook& book) {
        return book.append(key, std::move(entry)) != nullptr;
    });
}

bool LiveBook::remove_entry(const DayKey& key, std::size_t index, BookChange::Source source) {
    return edit(source, [&](AppointmentBook& book) { return book.remove_entry(key, index); });
}

void LiveBook::set(const DayKey& key, Json entries, BookChange::Source source) {
    edit(source, [&](AppointmentBook& book) { book.set(key, std::move(entries)); });
}

void LiveBook::remove(const DayKey& key, BookChange::Source source) {
    edit(source, [&](AppointmentBook& book) { book.remove(key); });
}

void LiveBook::tell(AppointmentBook::RecordId record, BookChange::Source source) {
    BookChange change;
    // Assigns only the DayChanges part; `source` and `continued` are filled in separately.
    static_cast<DayChanges&>(change) = _book.close_record(record);
    change.source = source;
    if (!change.empty()) {
        // Must precede the signal, so that receivers reading `spans()` find it matching the edited
        // book.
        change.continued = _spans.update(_book, change);
        Q_EMIT changed(change);
    }
}

LiveBook::LongEdit::LongEdit(LiveBook& book, BookChange::Source source)
    : _book(&book), _source(source), _record(book._book.open_record()) {}

LiveBook::LongEdit::~LongEdit() {
    // The book may be gone first, when its owner ends.
    if (_book) {
        _book->tell(_record, _source);
    }
}
