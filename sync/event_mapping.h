#pragma once

#include "appointment_book.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// One entry of the book together with its day.
struct BookEntry {
    DayKey day;
    Appointment entry;
};

// What one calendar resource (one UID: an event, its recurrences and their
// overrides) gives in the book.
struct MappedResource {
    QString uid;
    std::vector<BookEntry> entries; // none for what the book cannot hold (a VTODO)
    // The book's record of the series (store/series.h) when the book keeps
    // the resource's rule; the entries are then its occurrences.
    std::optional<Json> series;
};

// The link between the book and iCalendar that the sync needs. The iCalendar
// mapping of the store implements it; the sync engine only moves text.
class EventMapping {
public:
    virtual ~EventMapping() = default;

    // The entries of one resource as fetched from the server, each carrying
    // the resource's UID in its `uid` member (the engine groups by it).
    // Nothing, with the reason, when the text is not usable iCalendar.
    [[nodiscard]] virtual std::optional<MappedResource> read_resource(const QByteArray& ics,
                                                                      QString* reason) const = 0;

    // The resource text to store for the book's entries of `uid`. `stored` is
    // the last version read from or written to the server, or null for an
    // entry the server has never seen: a change made in the calendar updates
    // the stored component, so that the server's own properties survive.
    [[nodiscard]] virtual std::optional<QByteArray>
    write_resource(const QString& uid, const QByteArray* stored,
                   const std::vector<BookEntry>& entries, QString* reason) const = 0;

    // The same for the entries of a series the book keeps, with its record:
    // by default as any other entries.
    [[nodiscard]] virtual std::optional<QByteArray>
    write_series(const QString& uid, const QByteArray* stored,
                 const std::vector<BookEntry>& entries, const Json& record, QString* reason) const {
        (void)record;
        return write_resource(uid, stored, entries, reason);
    }

    // When a server version replaces an entry of the book, what the book keeps
    // of its own: by default the alerted flag while the time is unchanged, so
    // that an entry is not alerted twice.
    virtual void carry_over(const Appointment& old_entry, Appointment& incoming) const;
};

// The uid member of an entry, or an empty string.
[[nodiscard]] QString entry_uid(const Appointment& entry);
