#pragma once

#include "appointment_book.h"
#include "data_file.h"
#include "merge.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QFileSystemWatcher;
class QTimer;

// The data file as one of several writers sees it: a person editing it by hand,
// a file-sync tool carrying it between computers. Remembers what the file held
// when this program last read or wrote it (the base), notices when it holds
// something else, and merges that into the book day by day (see merge_books),
// so that neither side's appointments are lost.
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
    SharedDataFile(const QString& path, const AppointmentBook& loaded, const FileStamp& stamp,
                   QObject* parent = nullptr);
    ~SharedDataFile() override;

    // Starts the watch on the file and its folder. Returns false when the
    // system refuses it (inotify limits): changes are then found before saves.
    bool watch();
    [[nodiscard]] bool watching() const;

    void set_settle_ms(int ms);
    [[nodiscard]] QString path() const { return _path; }

    // Looks at the file now; when it changed since the last read or write,
    // takes the outside version into `book`, writing only when the merge
    // needs it (a kept day of ours, an unusable version set aside). `x`, `y`:
    // the window position such a write stores.
    Outcome take_in(AppointmentBook& book, int x, int y);

    // Writes `book` whole, after taking in whatever changed on disk since the
    // last look, so that a change landing just before a save is merged rather
    // than overwritten.
    Outcome save(AppointmentBook& book, int x, int y);

    // For tests: runs in every save between the look at the file and the write.
    std::function<void()> before_write;
    // For tests and benchmarks: how many times the file's bytes were read.
    [[nodiscard]] int reads() const { return _reads; }

Q_SIGNALS:
    // The file changed on disk and has been quiet for the settling time:
    // call take_in.
    void changed_on_disk();

private:
    enum class Purpose { Watch, Save };
    // Returns false when writing must not happen now (see save_failure).
    bool look(AppointmentBook& book, int x, int y, Purpose purpose, Outcome& outcome);
    // True when written; false with `save_failure` set when it failed, without
    // when the file changed under the write (nothing written then).
    bool write(AppointmentBook& book, int x, int y, Outcome& outcome);
    // An outside version that cannot be used: set aside, then ours written.
    bool set_aside(AppointmentBook& book, int x, int y, const LoadOutcome& read, Purpose purpose,
                   Outcome& outcome);
    void wait_until_settled() const;
    void on_event();
    void rewatch_file();

    QString _path;
    QString _name;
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
