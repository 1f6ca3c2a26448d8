/*
 * Carries calendar resources between the sync's types and the `ical` functions, which do the
 * reading and writing of the text. Reading first needs a UID, then imports the entries, then
 * decides whether an empty result is acceptable. Both ways of writing end in one shared method and
 * differ only in whether a series record goes along. The context and the time stamp are held as
 * functions, so they may be worked out at each use or stay fixed.
 */
#include "icalendar_mapping.h"

#include <string_view>

namespace {

// No copy is made: the view is good only while `bytes` lives unchanged.
std::string_view view_of(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// What the import passes over without anything being wrong: kinds of
// component the book does not hold, and cancelled events. A resource that
// gives nothing for any other reason is an error, and never empties the book.
bool harmless(const QString& reason) {
    // These texts must agree with the reasons the import gives as keys of its counts. The first
    // three match by their beginning, so more words may follow; the cancelled ones must match
    // exactly.
    return reason.startsWith(QStringLiteral("tarefa")) ||
           reason.startsWith(QStringLiteral("anotação")) ||
           reason.startsWith(QStringLiteral("disponibilidade")) ||
           reason == QStringLiteral("evento cancelado") ||
           reason == QStringLiteral("ocorrência cancelada");
}

} // namespace

ICalendarMapping::ICalendarMapping()
    : _context(&ical::system_context), _stamp([] {
          // Taken again at each write and cut to whole seconds: 12:00:05.9 becomes 12:00:05.
          return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
      }) {}

// Both values are copied into the functions, so every call sees the same context and stamp.
ICalendarMapping::ICalendarMapping(ical::Context context, std::chrono::sys_seconds stamp)
    : _context([context] { return context; }), _stamp([stamp] { return stamp; }) {}

std::optional<MappedResource> ICalendarMapping::read_resource(const QByteArray& ics,
                                                              QString* reason) const {
    const std::string uid = ical::resource_uid(view_of(ics));
    if (uid.empty()) {
        *reason = QStringLiteral("não é um calendário com um evento identificado (UID)");
        return std::nullopt;
    }
    ical::ImportResult imported = ical::entries_of_resource(view_of(ics), _context());
    // Reasons matter only when no entry came through. With "evento cancelado" alone the resource
    // is read as one without entries; a single other reason beside it makes the whole reading
    // fail, and the message then covers everything passed over.
    if (imported.entries.empty()) {
        for (const auto& [why, count] : imported.passed_over.counts) {
            if (!harmless(why)) {
                *reason = imported.passed_over.text();
                return std::nullopt;
            }
        }
    }
    MappedResource mapped{QString::fromStdString(uid), {}, std::nullopt};
    // The record is kept only when the import found exactly one series and it has the resource's
    // own UID. Otherwise, or when the record is null, `series` stays unset and the entries stand
    // alone.
    if (imported.series.size() == 1 && imported.series.front().uid == uid) {
        if (Json record = ical::series_record(imported.series.front(), nullptr);
            !record.is_null()) {
            mapped.series = std::move(record);
        }
    }
    mapped.entries.reserve(imported.entries.size());
    for (ical::ImportedEntry& e : imported.entries) {
        mapped.entries.push_back({e.day, std::move(e.entry)});
    }
    return mapped;
}

std::optional<QByteArray> ICalendarMapping::write_resource(const QString& uid,
                                                           const QByteArray* stored,
                                                           const std::vector<BookEntry>& entries,
                                                           QString* reason) const {
    return write(uid, stored, entries, nullptr, reason);
}

std::optional<QByteArray> ICalendarMapping::write_series(const QString& uid,
                                                         const QByteArray* stored,
                                                         const std::vector<BookEntry>& entries,
                                                         const Json& record,
                                                         QString* reason) const {
    return write(uid, stored, entries, &record, reason);
}

std::optional<QByteArray> ICalendarMapping::write(const QString& uid, const QByteArray* stored,
                                                  const std::vector<BookEntry>& entries,
                                                  const Json* record, QString* reason) const {
    // On failure the message is written through `reason`, which must therefore not be null; on
    // success it is left untouched. The entries are copied because the caller's are const.
    std::vector<ical::ImportedEntry> book_entries;
    book_entries.reserve(entries.size());
    for (const BookEntry& e : entries) {
        book_entries.push_back({e.day, e.entry});
    }
    const std::string text =
        ical::write_resource(stored != nullptr ? view_of(*stored) : std::string_view(),
                             uid.toStdString(), book_entries, _context(), _stamp(), record);
    // Empty text is the sign of failure. The message depends on whether there was a stored version
    // to update or the entry was new.
    if (text.empty()) {
        *reason = stored != nullptr
                      ? QStringLiteral("o evento guardado de %1 não pôde ser atualizado").arg(uid)
                      : QStringLiteral("o compromisso %1 tem data ou horário inválido").arg(uid);
        return std::nullopt;
    }
    return QByteArray::fromStdString(text);
}
