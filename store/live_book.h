#pragma once

#include "appointment_book.h"
#include "span_index.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <utility>

// What an edit of the book changed, and who made it.
struct BookChange : DayChanges {
    enum class Source {
        Calendar,    // this calendar: the person, an import, a reminder's mark
        OtherWriter, // another program's version of the data file, merged in
        Sync,        // the calendar server's changes, brought by the sync
    };
    Source source = Source::Calendar;

    // True when the change added, changed or removed `key`.
    [[nodiscard]] bool touches(const DayKey& key) const;
    // The days on which an entry begun on an earlier day came, went or
    // changed, without their own days being touched.
    std::vector<DayKey> continued;
    // True when the change touched `key` or what continues through it.
    [[nodiscard]] bool shows(const DayKey& key) const;
    // True when it touched a day of that month.
    [[nodiscard]] bool touches_month(int year, int month) const;
};

// The running calendar's appointment book: every edit goes through it, and it
// tells which days each edit added, changed or removed (`changed`), so that
// the month view, an open day window and the sync follow the book instead of
// being told by whoever edited it. An edit that changes nothing tells nothing.
// The book itself stays a plain value that anyone may copy.
class LiveBook final : public QObject {
    Q_OBJECT
public:
    explicit LiveBook(QObject* parent = nullptr) : QObject(parent) {}

    [[nodiscard]] const AppointmentBook& book() const { return _book; }
    [[nodiscard]] const Json* find(const DayKey& key) const { return _book.find(key); }
    [[nodiscard]] bool has_appt(const DayKey& key) const { return _book.has_appt(key); }
    [[nodiscard]] std::size_t entry_count(const DayKey& key) const {
        return _book.entry_count(key);
    }
    [[nodiscard]] const Appointment* entry(const DayKey& key, std::size_t index) const {
        return _book.entry(key, index);
    }
    [[nodiscard]] bool empty() const { return _book.empty(); }
    [[nodiscard]] std::size_t size() const { return _book.size(); }

    // The days on which entries begun earlier go on.
    [[nodiscard]] const SpanIndex& spans() const { return _spans; }

    // The book as read at start-up, before anyone follows it: tells nothing.
    void load(AppointmentBook book) {
        _book = std::move(book);
        _spans.rebuild(_book);
    }

    // Runs `edit` on the book and tells what it changed; returns what `edit`
    // returns.
    template <typename Edit> decltype(auto) edit(BookChange::Source source, Edit&& edit) {
        const Told told(*this, source);
        return std::forward<Edit>(edit)(_book);
    }

    // The edits a person makes in the calendar, as AppointmentBook's.
    bool append(const DayKey& key, Appointment entry,
                BookChange::Source source = BookChange::Source::Calendar);
    bool remove_entry(const DayKey& key, std::size_t index,
                      BookChange::Source source = BookChange::Source::Calendar);
    void set(const DayKey& key, Json entries,
             BookChange::Source source = BookChange::Source::Calendar);
    void remove(const DayKey& key, BookChange::Source source = BookChange::Source::Calendar);

    // An edit that spans the event loop, such as a sync waiting for its
    // server: what it changes is told when it ends. Edits made meanwhile by
    // others are told by them, not here.
    class LongEdit final {
    public:
        LongEdit(LiveBook& book, BookChange::Source source);
        ~LongEdit();
        LongEdit(const LongEdit&) = delete;
        LongEdit& operator=(const LongEdit&) = delete;

        [[nodiscard]] AppointmentBook& book() { return _book->_book; }

    private:
        QPointer<LiveBook> _book;
        BookChange::Source _source;
        AppointmentBook::RecordId _record = 0;
    };
    [[nodiscard]] std::unique_ptr<LongEdit> begin_edit(BookChange::Source source) {
        return std::make_unique<LongEdit>(*this, source);
    }

Q_SIGNALS:
    // After the edit, with the book as it left it.
    void changed(const BookChange& change);

private:
    // Records while alive, and tells on leaving.
    class Told final {
    public:
        Told(LiveBook& book, BookChange::Source source)
            : _book(book), _source(source), _record(book._book.open_record()) {}
        ~Told() { _book.tell(_record, _source); }
        Told(const Told&) = delete;
        Told& operator=(const Told&) = delete;

    private:
        LiveBook& _book;
        BookChange::Source _source;
        AppointmentBook::RecordId _record;
    };
    void tell(AppointmentBook::RecordId record, BookChange::Source source);

    AppointmentBook _book;
    SpanIndex _spans;
};
