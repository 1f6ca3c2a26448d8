#pragma once

#include "appointment_book.h"
#include "document_reader.h"
#include "merge.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>

// What a path held at one moment, as cheap to learn as one stat(): enough to
// tell that the file was replaced or rewritten since. A new inode means a new
// file (a rename over it); the size and the modification time, to the
// nanosecond where the system keeps them, catch a rewrite in place.
struct FileStamp {
    enum class Kind : std::uint8_t { Missing, File, NotAFile, Unknown };
    Kind kind = Kind::Missing;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of whatever `path` names now (following symbolic links).
[[nodiscard]] FileStamp stamp_of(const QString& path);

// What the data file holds: the book and the stored window position.
struct LoadResult {
    AppointmentBook appointments;
    Json config = Json::object();
    // Which saves this version descends from (see VersionVector); null when
    // the file has none (written by an older calendar, or by hand).
    Json version;
};

struct LoadOutcome {
    enum class Status {
        Missing,    // no file: empty book, nothing created
        Loaded,     // read and parsed
        Damaged,    // read, but not a usable document; see `reason`
        Unreadable, // exists but could not be read; see `reason`
    };
    Status status = Status::Missing;
    LoadResult data;
    QString reason; // in Portuguese, for the user
    // The file as it was when opened, before its bytes were read: a change
    // that lands during the read shows as a different stamp later.
    FileStamp stamp;
};

// Parses a whole document. Returns nothing and fills `reason` when the bytes are
// not a JSON object whose `appointments` and `config`, where present, are objects.
[[nodiscard]] std::optional<LoadResult> parse_document(std::string_view bytes, QString* reason);

[[nodiscard]] LoadOutcome load_data_file(const QString& path);
// The same, also handing back the bytes read (empty unless Loaded or Damaged).
[[nodiscard]] LoadOutcome load_data_file(const QString& path, QByteArray* bytes);

// A load of the data file on a thread of its own, so that reading a large book
// overlaps with the toolkit's start. The file is read when this is called. The
// thread parses under a C locale of its own, whatever the program does to its
// locale meanwhile. Call it from the thread that will run the program.
struct EarlyLoad {
    QString path;
    std::future<LoadOutcome> outcome;
};
[[nodiscard]] EarlyLoad load_data_file_early(const QString& path);

// The whole document exactly as a save writes it: four-space indent, UTF-8,
// the platform's line ending, no line break after the closing brace.
[[nodiscard]] std::string serialize_document(const AppointmentBook& book, int x, int y);

// Replaces the file atomically: afterwards it holds either the old document or
// the new one, whole. Returns an empty string on success, else the reason.
[[nodiscard]] QString save_data_file(const QString& path, const AppointmentBook& book, int x,
                                     int y);

// A save that can still be called off once the new document is written in full,
// just before it replaces the file, and that reports what it wrote.
struct SaveAttempt {
    // Runs when the new document is complete on disk under a temporary name;
    // returning false leaves the file as it was and sets `cancelled`.
    std::function<bool()> before_commit;
    bool cancelled = false;
    // After a successful save: the file as written, and what each day held.
    FileStamp stamp;
    BookDigest digest;
    // Written as the document's `version` member when it is a non-empty object.
    Json version;
    // When set, also the bytes written, for a caller that keeps them anyway
    // (the local history): no read of the file back.
    bool keep_bytes = false;
    QByteArray bytes;
};
[[nodiscard]] QString save_data_file(const QString& path, const AppointmentBook& book, int x, int y,
                                     SaveAttempt& attempt);

// Writes `bytes` whole under `path` + `suffix` (numbered "-2", "-3"... when that
// name is taken), never replacing a file. Returns the new path, or nothing
// (with `reason`).
[[nodiscard]] std::optional<QString> keep_copy(const QString& path, const QString& suffix,
                                               const QByteArray& bytes, QString* reason);

// Moves an unusable data file aside under a new, unused name next to it, so the
// next save cannot overwrite it. Returns the new path, or nothing (with `reason`).
[[nodiscard]] std::optional<QString> set_aside_damaged(const QString& path, QString* reason);

struct WindowPosition {
    int x = 0;
    int y = 0;
};

// The same for a writer that is not the calendar (the command line): it keeps
// the position that was read, and with none writes an empty `config`, so the
// calendar still places itself where it would by default.
[[nodiscard]] QString save_data_file(const QString& path, const AppointmentBook& book,
                                     std::optional<WindowPosition> position);
[[nodiscard]] QString save_data_file(const QString& path, const AppointmentBook& book,
                                     std::optional<WindowPosition> position, SaveAttempt& attempt);

// The same with the position a writer other than the calendar keeps (none:
// an empty `config`).
[[nodiscard]] std::string serialize_document(const AppointmentBook& book,
                                             std::optional<WindowPosition> position,
                                             const Json& version = Json());

// The stored position when `config` holds integer `x` and `y`.
[[nodiscard]] std::optional<WindowPosition> saved_position(const Json& config);
