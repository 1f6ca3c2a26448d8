#pragma once

#include "appointment_book.h"
#include "data_file.h"
#include "local_state.h"
#include "merge.h"
#include "version_vector.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QFileSystemWatcher;
class QTimer;

// The data file as one of several writers sees it: a person editing it by hand,
// a file-sync tool carrying it between computers. Remembers what the file held
// when this program last read or wrote it (the base), notices when it holds
// something else, and merges that into the book, so that neither side's
// appointments are lost.
//
// Every save stamps the file with a version vector (see VersionVector) and
// keeps a copy of what it wrote in this computer's local history (LocalState).
// A version that descends from ours is taken as it is; one made beside ours
// on another computer is merged entry by entry against the last version both
// had (merge_by_entry). The copies a sync tool leaves when it settled a
// conflict itself are merged in the same way and then moved aside.
//
// Reading, merging and writing happen under a lock shared with the command
// line's writers, so one writer at a time on this computer.
//
// Outside changes are noticed two ways: a watch on the file and its folder
// (a rename over the file drops the watch on the old one), which reports once
// the file has been quiet for `settle_ms`, and a look at the file before every
// save. Own saves never count: their stamp is taken from the new file itself.
//
// No widgets: what the person should be told comes back as text.
class SharedDataFile final : public QObject {
    Q_OBJECT
public:
    static constexpr int default_settle_ms = 300;

    struct Outcome {
        // The book now holds something from the file: views need rebuilding.
        bool book_changed = false;
        // Nonempty when a save was asked for or needed, and failed: the book
        // is intact in memory and goes to the file with the next save.
        QString save_failure;
        // Things the person should know, in Portuguese, one box each.
        QStringList notices;
    };

    // `loaded` is what the file held when it was read at start-up (its days,
    // and `stamp` the file as it was opened); empty with a missing stamp when
    // there was no file.
    // `version`: the file's `version` member as loaded.
    SharedDataFile(const QString& path, const AppointmentBook& loaded, const FileStamp& stamp,
                   QObject* parent = nullptr, const Json& version = Json());
    ~SharedDataFile() override;

    // Starts the watch on the file and its folder. Returns false when the
    // system refuses it (inotify limits): changes are then found before saves.
    bool watch();
    [[nodiscard]] bool watching() const;

    void set_settle_ms(int ms);
    [[nodiscard]] QString path() const { return _path; }

    // Once, right after the load: brings back what this computer wrote last
    // when a sync tool put another version over it while the calendar was
    // closed, and takes in the sync tools' conflict copies.
    Outcome start(AppointmentBook& book, std::optional<WindowPosition> position);

    // True when `book` holds something the file did not hold when last read
    // or written, or there is no file yet.
    [[nodiscard]] bool unsaved(const AppointmentBook& book) const;

    // This computer's state for the file: position, history, lock.
    [[nodiscard]] LocalState& local() { return _local; }

    // Looks at the file now; when it changed since the last read or write,
    // takes the outside version into `book`, writing only when the merge
    // needs it (a kept day of ours, an unusable version set aside). `x`, `y`:
    // the window position such a write stores.
    Outcome take_in(AppointmentBook& book, int x, int y);
    Outcome take_in(AppointmentBook& book, std::optional<WindowPosition> position);

    // Writes `book` whole, after taking in whatever changed on disk since the
    // last look, so that a change landing just before a save is merged rather
    // than overwritten.
    Outcome save(AppointmentBook& book, int x, int y);
    // For a writer that is not the calendar: `position` as it was read.
    Outcome save(AppointmentBook& book, std::optional<WindowPosition> position);

    // How long a writer waits for another one on this computer.
    static constexpr int lock_wait_ms = 10000;

    // For tests: runs in every save between the look at the file and the write.
    std::function<void()> before_write;
    // For tests: runs in every look between reading the file and merging it.
    std::function<void()> after_read;
    // For tests and benchmarks: how many times the file's bytes were read.
    [[nodiscard]] int reads() const { return _reads; }

Q_SIGNALS:
    // The file changed on disk and has been quiet for the settling time:
    // call take_in.
    void changed_on_disk();

private:
    using Position = std::optional<WindowPosition>;
    enum class Purpose { Watch, Save };
    // Returns false when writing must not happen now (see save_failure).
    bool look(AppointmentBook& book, Position position, Purpose purpose, Outcome& outcome);
    // True when written; false with `save_failure` set when it failed, without
    // when the file changed under the write (nothing written then).
    bool write(AppointmentBook& book, Position position, Outcome& outcome);
    // Writes until written or failed, looking again when the file changed.
    bool write_merged(AppointmentBook& book, Position position, Outcome& outcome);
    // An outside version that cannot be used: set aside, then ours written.
    bool set_aside(AppointmentBook& book, Position position, const LoadOutcome& read,
                   Purpose purpose, Outcome& outcome);
    // Merges `theirs`, a version of the file made by `theirs_version`'s
    // writers, into `book`, against the last version both had.
    MergeResult merge(const AppointmentBook& book, AppointmentBook theirs,
                      const VersionVector& theirs_version) const;
    // The sync tools' conflict copies beside the file: merged, then moved aside.
    void take_in_copies(AppointmentBook& book, Position position, Outcome& outcome);
    // Keeps what was just written in the local history.
    void remember_written(const SaveAttempt& attempt, const AppointmentBook& book);
    // Keeps the digest of a version just kept as `file` in the local history.
    void remember_digest(const QString& file, const BookDigest& digest);
    void wait_until_settled() const;
    void on_event();
    // True when a sync tool's copy not yet reported lies beside the file.
    [[nodiscard]] bool copies_waiting() const;
    void rewatch_file();

    QString _path;
    QString _name;
    LocalState _local;
    // The version the file held when last read or written.
    VersionVector _version;
    // Every version the book has taken in: the next save descends from all.
    VersionVector _seen;
    // Conflict copies already reported as unusable.
    QSet<QString> _told_copies;
    // The digests of the last versions kept, by their name in the history: a
    // version made beside ours is merged against one of them, and with its
    // digest at hand the base is read only for days both sides changed.
    std::vector<std::pair<QString, BookDigest>> _digests;
    BookDigest _base;
    FileStamp _known;
    // A file we were told about and could not move aside: never written over.
    std::optional<FileStamp> _hands_off;
    // The stamp last reported as not a file, so it is reported once.
    std::optional<FileStamp> _told_not_a_file;
    QPointer<QFileSystemWatcher> _watcher;
    QPointer<QTimer> _settle;
    int _settle_ms = default_settle_ms;
    bool _retry_pending = false;
    int _reads = 0;
};

// True when `name` is what a file-sync tool calls its copy of the data file
// `data_file_name` that lost a conflict it settled itself (Syncthing,
// unison, Dropbox, Nextcloud, ownCloud).
[[nodiscard]] bool is_sync_conflict_copy(const QString& name, const QString& data_file_name);
// The folder beside the data file where handled conflict copies go.
[[nodiscard]] QString handled_copies_folder(const QString& data_file);
