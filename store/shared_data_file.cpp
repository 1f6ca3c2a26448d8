#include "shared_data_file.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

// A save gives up after this many outside changes landing during its writes.
constexpr int max_save_rounds = 5;

// "5/3/2026": as the day window's heading names a day.
QString day_text(const DayKey& key) {
    QStringList parts;
    for (auto it = key.parts().rbegin(); it != key.parts().rend(); ++it) {
        parts.append(QString::number(*it));
    }
    return parts.isEmpty() ? QString::fromStdString(key.name()) : parts.join(QLatin1Char('/'));
}

QString day_list(const std::vector<DayKey>& keys) {
    QStringList names;
    for (const auto& key : keys) {
        names.append(day_text(key));
    }
    return names.join(QStringLiteral(", "));
}

} // namespace

SharedDataFile::SharedDataFile(const QString& path, const AppointmentBook& loaded,
                               const FileStamp& stamp, QObject* parent)
    : QObject(parent), _path(QFileInfo(path).absoluteFilePath()), _name(QFileInfo(path).fileName()),
      _base(loaded), _known(stamp) {
    _settle = new QTimer(this);
    _settle->setObjectName(QStringLiteral("data_file_settle_timer"));
    _settle->setSingleShot(true);
    // Runs only after a change: a coarse timer would save no wake-ups, and
    // would add up to 5 % of the delay to every change taken in.
    _settle->setTimerType(Qt::PreciseTimer);
    _settle->setInterval(_settle_ms);
    connect(_settle, &QTimer::timeout, this, &SharedDataFile::changed_on_disk);
}

SharedDataFile::~SharedDataFile() = default;

bool SharedDataFile::watch() {
    if (!_watcher) {
        _watcher = new QFileSystemWatcher(this);
        connect(_watcher, &QFileSystemWatcher::fileChanged, this, &SharedDataFile::on_event);
        connect(_watcher, &QFileSystemWatcher::directoryChanged, this, &SharedDataFile::on_event);
    }
    const QString folder = QFileInfo(_path).absolutePath();
    const bool ok = _watcher->directories().contains(folder) || _watcher->addPath(folder);
    rewatch_file();
    // Whatever happened between the read at start-up and now.
    if (stamp_of(_path) != _known) {
        _settle->start();
    }
    return ok;
}

bool SharedDataFile::watching() const {
    return _watcher && !_watcher->directories().isEmpty();
}

void SharedDataFile::set_settle_ms(int ms) {
    _settle_ms = ms;
    _settle->setInterval(ms);
}

void SharedDataFile::rewatch_file() {
    // A file replaced by a rename is a new file, which the old watch does not see.
    if (_watcher && !_watcher->files().contains(_path) && QFileInfo(_path).isFile()) {
        _watcher->addPath(_path);
    }
}

void SharedDataFile::on_event() {
    rewatch_file();
    // A change of anything else in the folder, or our own save, leaves the
    // stamp as known: no timer, no read.
    if (_retry_pending || stamp_of(_path) != _known) {
        _settle->start();
    }
}

SharedDataFile::Outcome SharedDataFile::take_in(AppointmentBook& book, int x, int y) {
    Outcome outcome;
    look(book, x, y, Purpose::Watch, outcome);
    return outcome;
}

SharedDataFile::Outcome SharedDataFile::save(AppointmentBook& book, int x, int y) {
    Outcome outcome;
    for (int round = 0; round < max_save_rounds; ++round) {
        if (!look(book, x, y, Purpose::Save, outcome)) {
            return outcome;
        }
        if (before_write) {
            before_write();
        }
        if (write(book, x, y, outcome) || !outcome.save_failure.isEmpty()) {
            return outcome;
        }
        // The file changed while the new one was being written: look again.
    }
    outcome.save_failure = QStringLiteral("o arquivo está sendo alterado sem parar por outro "
                                          "programa; tente de novo daqui a pouco");
    return outcome;
}

bool SharedDataFile::look(AppointmentBook& book, int x, int y, Purpose purpose, Outcome& outcome) {
    const FileStamp now = stamp_of(_path);
    if (_hands_off) {
        if (now == *_hands_off) {
            if (purpose == Purpose::Save) {
                outcome.save_failure =
                    QStringLiteral("o arquivo que está lá não pôde ser lido nem guardado com "
                                   "outro nome, e não será substituído");
            }
            return false;
        }
        _hands_off.reset();
    }
    if (now == _known && !(purpose == Purpose::Watch && _retry_pending)) {
        return true;
    }
    switch (now.kind) {
    case FileStamp::Kind::Missing:
        // Deleted: the book stays, and the next save writes it back.
        _known = now;
        _retry_pending = false;
        return true;
    case FileStamp::Kind::NotAFile:
        // A save says so in its own failure; the watch tells it once.
        if (_told_not_a_file != now && purpose == Purpose::Watch) {
            outcome.notices.append(
                QStringLiteral("O arquivo de compromissos \"%1\" foi substituído por algo que não "
                               "é um arquivo (uma pasta?).\n\nNada foi apagado: os compromissos "
                               "continuam na memória e serão gravados quando houver de novo um "
                               "arquivo ou nada com esse nome.")
                    .arg(_path));
        }
        _told_not_a_file = now;
        if (purpose == Purpose::Save) {
            outcome.save_failure =
                QStringLiteral("\"%1\" não é um arquivo comum (é uma pasta?)").arg(_name);
            return false;
        }
        return true;
    case FileStamp::Kind::Unknown:
        // The folder cannot be looked into; the write will say why, if it fails.
        return true;
    case FileStamp::Kind::File:
        break;
    }

    QByteArray bytes;
    LoadOutcome read = load_data_file(_path, &bytes);
    ++_reads;
    if (read.status == LoadOutcome::Status::Unreadable ||
        read.status == LoadOutcome::Status::Damaged) {
        // A writer may still be at it (a sync tool writing in place): only a
        // version that stays bad once quiet is called damaged.
        if (purpose == Purpose::Watch && !_retry_pending) {
            _retry_pending = true;
            _settle->start();
            return true;
        }
        if (purpose == Purpose::Save) {
            wait_until_settled();
            bytes.clear();
            read = load_data_file(_path, &bytes);
            ++_reads;
        }
    }
    _retry_pending = false;
    switch (read.status) {
    case LoadOutcome::Status::Missing:
        _known = FileStamp{};
        return true;
    case LoadOutcome::Status::Unreadable:
    case LoadOutcome::Status::Damaged:
        return set_aside(book, x, y, read, purpose, outcome);
    case LoadOutcome::Status::Loaded:
        break;
    }

    BookDigest theirs(read.data.appointments);
    MergeResult merged = merge_books(_base, book, std::move(read.data.appointments));
    if (!merged.conflicts.empty()) {
        QString why;
        const auto kept = keep_copy(_path, QStringLiteral(".conflito"), bytes, &why);
        if (!kept) {
            // Their version could not be kept: leave both as they are.
            outcome.save_failure = QStringLiteral("a versão alterada por outro programa não pôde "
                                                  "ser guardada à parte: %1")
                                       .arg(why);
            outcome.notices.append(
                QStringLiteral("O arquivo de compromissos \"%1\" foi alterado por outro programa "
                               "nos mesmos dias que esta agenda (%2), e essa versão não pôde ser "
                               "guardada à parte: %3.\n\nO arquivo não foi alterado; as mudanças "
                               "desta agenda continuam na memória.")
                    .arg(_path, day_list(merged.conflicts), why));
            return false;
        }
        outcome.notices.append(
            QStringLiteral("O arquivo de compromissos \"%1\" foi alterado por outro programa nos "
                           "mesmos dias que esta agenda: %2.\n\nPara esses dias, \"%3\" fica com a "
                           "versão desta agenda. A versão do outro programa foi guardada inteira, "
                           "sem alterações, como \"%4\".")
                .arg(_path, day_list(merged.conflicts), _name, QFileInfo(*kept).fileName()));
    }
    book = std::move(merged.book);
    outcome.book_changed = outcome.book_changed || merged.ours_changed;
    _base = std::move(theirs);
    _known = read.stamp;
    if (merged.same_as_theirs || purpose == Purpose::Save) {
        return true;
    }
    // The file lacks something of ours: write the merge.
    for (int round = 0; round < max_save_rounds; ++round) {
        if (write(book, x, y, outcome) || !outcome.save_failure.isEmpty()) {
            return outcome.save_failure.isEmpty();
        }
        if (!look(book, x, y, Purpose::Save, outcome)) {
            return false;
        }
    }
    return true;
}

bool SharedDataFile::set_aside(AppointmentBook& book, int x, int y, const LoadOutcome& read,
                               Purpose purpose, Outcome& outcome) {
    QString why;
    const auto kept = set_aside_damaged(_path, &why);
    if (!kept) {
        _hands_off = stamp_of(_path);
        outcome.notices.append(
            QStringLiteral("O arquivo de compromissos \"%1\" foi alterado por outro programa e "
                           "não pode ser usado (%2), nem guardado com outro nome (%3).\n\nEle não "
                           "será substituído; os compromissos desta agenda continuam na memória.")
                .arg(_path, read.reason, why));
        if (purpose == Purpose::Save) {
            outcome.save_failure = QStringLiteral("o arquivo que está lá não pode ser usado nem "
                                                  "guardado com outro nome");
        }
        return false;
    }
    outcome.notices.append(
        QStringLiteral("O arquivo de compromissos \"%1\" foi alterado por outro programa e não "
                       "pode ser usado: %2.\n\nEle foi guardado sem alterações como \"%3\", e os "
                       "compromissos desta agenda são gravados de novo em \"%4\".")
            .arg(_path, read.reason, QFileInfo(*kept).fileName(), _name));
    _known = FileStamp{};
    if (purpose == Purpose::Save) {
        return true;
    }
    for (int round = 0; round < max_save_rounds; ++round) {
        if (write(book, x, y, outcome) || !outcome.save_failure.isEmpty()) {
            return outcome.save_failure.isEmpty();
        }
        if (!look(book, x, y, Purpose::Save, outcome)) {
            return false;
        }
    }
    return true;
}

bool SharedDataFile::write(AppointmentBook& book, int x, int y, Outcome& outcome) {
    SaveAttempt attempt;
    const FileStamp expected = _known;
    attempt.before_commit = [this, expected] {
        return stamp_of(_path) == expected;
    };
    const QString failure = save_data_file(_path, book, x, y, attempt);
    if (attempt.cancelled) {
        return false;
    }
    if (!failure.isEmpty()) {
        outcome.save_failure = failure;
        return false;
    }
    _known = attempt.stamp;
    _base = std::move(attempt.digest);
    return true;
}

void SharedDataFile::wait_until_settled() const {
    // Bounded: a save never waits more than a few settling times.
    QElapsedTimer waited;
    waited.start();
    const qint64 limit = 4LL * _settle_ms;
    while (waited.elapsed() < limit) {
        const FileStamp now = stamp_of(_path);
        const qint64 age_ms = QDateTime::currentMSecsSinceEpoch() - now.modified_ns / 1000000;
        if (now.kind != FileStamp::Kind::File || age_ms >= _settle_ms) {
            return;
        }
        QThread::msleep(ulong(std::clamp<qint64>(_settle_ms - age_ms, 1, 50)));
    }
}
