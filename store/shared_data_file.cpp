#include "shared_data_file.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QRegularExpression>
#include <QFileSystemWatcher>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

// A save gives up after this many outside changes landing during its writes.
constexpr int max_save_rounds = 5;

// A copy as reported: the same name with other bytes is a new copy.
QString copy_key(const QString& name, const FileStamp& stamp) {
    return name + QLatin1Char('/') + QString::number(stamp.modified_ns) + QLatin1Char('/') +
           QString::number(stamp.size);
}

QString day_list(const std::vector<DayKey>& keys) {
    QStringList names;
    for (const auto& key : keys) {
        names.append(QString::fromStdString(key.display_name()));
    }
    return names.join(QStringLiteral(", "));
}

} // namespace

SharedDataFile::SharedDataFile(const QString& path, const AppointmentBook& loaded,
                               const FileStamp& stamp, QObject* parent, const Json& version)
    : QObject(parent), _path(QFileInfo(path).absoluteFilePath()), _name(QFileInfo(path).fileName()),
      _local(path), _version(VersionVector::from_json(version)), _seen(_version), _base(loaded),
      _known(stamp) {
    _settle = new QTimer(this);
    _settle->setObjectName(QStringLiteral("data_file_settle_timer"));
    _settle->setSingleShot(true);
    // Runs only after a change: a coarse timer would save no wake-ups, and
    // would add up to 5 % of the delay to every change taken in.
    _settle->setTimerType(Qt::PreciseTimer);
    _settle->setInterval(_settle_ms);
    connect(_settle, &QTimer::timeout, this, &SharedDataFile::changed_on_disk);
    if (stamp.kind == FileStamp::Kind::File && !_local.holds(_version)) {
        // A version this computer has not seen yet (written elsewhere, or by
        // an older calendar): kept, so that later versions can be merged
        // against it.
        // The file's own bytes while it is still the one loaded: cheaper at
        // start-up than writing the book out again.
        QByteArray bytes;
        if (QFile file(_path); stamp_of(_path) == stamp && file.open(QIODevice::ReadOnly)) {
            bytes = file.readAll();
        }
        if (bytes.isEmpty() || stamp_of(_path) != stamp) {
            bytes = QByteArray::fromStdString(serialize_document(loaded, std::nullopt, version));
        }
        _local.record(_version, bytes, false);
    }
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
    // stamp as known: no timer, no read, unless a sync tool left a copy.
    if (_retry_pending || stamp_of(_path) != _known || copies_waiting()) {
        _settle->start();
    }
}

bool SharedDataFile::copies_waiting() const {
    const QFileInfo info(_path);
    const QStringList names = info.absoluteDir().entryList(QDir::Files | QDir::Hidden);
    return std::any_of(names.begin(), names.end(), [this, &info](const QString& name) {
        if (!is_sync_conflict_copy(name, _name)) {
            return false;
        }
        const FileStamp stamp = stamp_of(info.absoluteDir().filePath(name));
        return !_told_copies.contains(copy_key(name, stamp));
    });
}

namespace {

// One writer at a time on this computer: the calendar, --import, --sync-now.
class WriterLock final {
public:
    explicit WriterLock(const QString& path) : _lock(path) {
        // A writer holds it for one read-merge-write, well under this.
        _lock.setStaleLockTime(30000);
        _locked = _lock.tryLock(SharedDataFile::lock_wait_ms);
    }
    [[nodiscard]] bool locked() const { return _locked; }

private:
    QLockFile _lock;
    bool _locked = false;
};

const QString busy = QStringLiteral("outro programa deste computador está gravando o arquivo "
                                    "de compromissos; tente de novo daqui a pouco");

// The book a kept document holds; an empty one when it cannot be read.
AppointmentBook book_of(const std::optional<QByteArray>& bytes) {
    if (!bytes) {
        return {};
    }
    QString reason;
    auto parsed =
        parse_document(std::string_view(bytes->constData(), std::size_t(bytes->size())), &reason);
    return parsed ? std::move(parsed->appointments) : AppointmentBook();
}

// How many entries of `after` are not, as they are, in the same day of `before`.
int entries_new_in(const AppointmentBook& after, const AppointmentBook& before) {
    int count = 0;
    for (const auto& day : after) {
        const Json& entries = day.entries();
        if (!entries.is_array()) {
            continue;
        }
        const Json* old = before.find(day.key);
        for (const auto& entry : entries) {
            const bool had = old != nullptr && old->is_array() &&
                             std::find(old->begin(), old->end(), entry) != old->end();
            count += had ? 0 : 1;
        }
    }
    return count;
}

} // namespace

bool is_sync_conflict_copy(const QString& name, const QString& data_file_name) {
    const QFileInfo info(data_file_name);
    const QString stem = QRegularExpression::escape(info.completeBaseName());
    const QString suffix = QRegularExpression::escape(info.suffix());
    const QString whole = QRegularExpression::escape(info.fileName());
    // Syncthing: name.sync-conflict-20261217-103012-ABCDEF1.json
    // unison -copyonconflict: "name (conflict_on_2026-12-17).json",
    //   "name (conflict #1_on_2026-12-17).json"; its backups: .bak.0.name.json
    // Dropbox: "name (Someone's conflicted copy 2026-12-17).json"
    // Nextcloud, ownCloud: "name (conflicted copy 2026-12-17 103012).json",
    //   older ownCloud: name_conflict-20261217-103012.json
    const QString pattern = QStringLiteral("^(?:%1\\.sync-conflict-[^/]*\\.%2"
                                           "|%1 \\((?:conflict|[^/]*conflicted copy)[^/]*\\)\\.%2"
                                           "|\\.bak\\.\\d+\\.%3"
                                           "|%1_conflict-\\d{8}-\\d{6}\\.%2)$")
                                .arg(stem, suffix, whole);
    static thread_local QHash<QString, QRegularExpression> compiled;
    auto it = compiled.find(pattern);
    if (it == compiled.end()) {
        it = compiled.insert(pattern, QRegularExpression(pattern));
    }
    return it->match(name).hasMatch();
}

QString handled_copies_folder(const QString& data_file) {
    const QFileInfo info(data_file);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() +
           QStringLiteral("-copias-tratadas");
}

SharedDataFile::Outcome SharedDataFile::start(AppointmentBook& book, Position position) {
    Outcome outcome;
    const WriterLock lock(_local.lock_path());
    if (!lock.locked()) {
        return outcome;
    }
    // What this computer wrote last, if a sync tool then put a version over
    // it that does not descend from it (the calendar was closed meanwhile).
    // A file without a version was written by something that keeps none (a
    // person's editor): an edit of ours, as everywhere else, not an overwrite.
    if (auto last = _local.last_written();
        last && !_version.empty() && !last->first.precedes_or_equals(_version)) {
        AppointmentBook mine = book_of(last->second);
        // The file is "ours" here: its version wins where both changed an entry.
        // Against the last version that both the file and our save descend from.
        MergeResult merged =
            merge_by_entry(book_of(_local.base_for(_version.meet(last->first))), book, mine);
        if (merged.ours_changed) {
            const int back = entries_new_in(merged.book, book);
            book = std::move(merged.book);
            outcome.book_changed = true;
            _seen.join(last->first);
            if (back > 0) {
                outcome.notices.append(
                    QStringLiteral("Enquanto esta agenda estava fechada, a ferramenta de "
                                   "sincronização pôs sobre \"%1\" uma versão de outro computador "
                                   "que não tinha as últimas mudanças feitas aqui. %2 "
                                   "compromisso(s) deste computador foram trazidos de volta.")
                        .arg(_name)
                        .arg(back));
            }
            write_merged(book, position, outcome);
        }
    }
    take_in_copies(book, position, outcome);
    return outcome;
}

bool SharedDataFile::unsaved(const AppointmentBook& book) const {
    return _known.kind != FileStamp::Kind::File || !(BookDigest(book) == _base);
}

SharedDataFile::Outcome SharedDataFile::take_in(AppointmentBook& book, int x, int y) {
    return take_in(book, WindowPosition{x, y});
}

SharedDataFile::Outcome SharedDataFile::take_in(AppointmentBook& book, Position position) {
    Outcome outcome;
    const WriterLock lock(_local.lock_path());
    if (!lock.locked()) {
        // Another writer is at it: its write brings another event.
        _settle->start();
        return outcome;
    }
    if (look(book, position, Purpose::Watch, outcome)) {
        take_in_copies(book, position, outcome);
    }
    return outcome;
}

SharedDataFile::Outcome SharedDataFile::save(AppointmentBook& book, int x, int y) {
    return save(book, WindowPosition{x, y});
}

SharedDataFile::Outcome SharedDataFile::save(AppointmentBook& book, Position position) {
    Outcome outcome;
    const WriterLock lock(_local.lock_path());
    if (!lock.locked()) {
        outcome.save_failure = busy;
        return outcome;
    }
    for (int round = 0; round < max_save_rounds; ++round) {
        if (!look(book, position, Purpose::Save, outcome)) {
            return outcome;
        }
        if (before_write) {
            before_write();
        }
        if (write(book, position, outcome) || !outcome.save_failure.isEmpty()) {
            return outcome;
        }
        // The file changed while the new one was being written: look again.
    }
    outcome.save_failure = QStringLiteral("o arquivo está sendo alterado sem parar por outro "
                                          "programa; tente de novo daqui a pouco");
    return outcome;
}

MergeResult SharedDataFile::merge(const AppointmentBook& book, AppointmentBook theirs,
                                  const VersionVector& theirs_version) const {
    // A version without the member was written by something that does not
    // keep one (a person's editor, a script): taken to be made from the file
    // as it was, as an editor does.
    const bool descends = theirs_version.empty() || _version.precedes_or_equals(theirs_version);
    if (!descends && !theirs_version.empty() && theirs_version.precedes_or_equals(_seen)) {
        // An older version whose changes the book already holds (a tool put
        // it back): ours stands, and goes back to the file.
        MergeResult result;
        result.book = book;
        result.same_as_theirs = BookDigest(theirs) == BookDigest(book);
        return result;
    }
    if (descends && BookDigest(book) == _base) {
        // The usual case: every change of ours is in the version theirs
        // descends from; theirs is taken whole without reading any base.
        return merge_books(_base, book, std::move(theirs));
    }
    // Made beside ours, or ours holds what was never written: against the
    // last version both had. With none kept, against nothing, so that both
    // sides' entries stay (a removal may then come back; nothing is lost).
    const auto kept = _local.base_entry(descends ? _version : theirs_version);
    if (!kept) {
        return merge_by_entry(AppointmentBook(), book, std::move(theirs));
    }
    const auto read_base = [this, &kept] {
        return book_of(_local.read_kept(*kept));
    };
    for (const auto& [file, digest] : _digests) {
        if (file == kept->file) {
            return merge_by_entry(digest, read_base, book, std::move(theirs));
        }
    }
    return merge_by_entry(read_base(), book, std::move(theirs));
}

void SharedDataFile::remember_digest(const QString& file, const BookDigest& digest) {
    constexpr std::size_t kept_digests = 4;
    if (file.isEmpty()) {
        return;
    }
    for (auto& [name, known] : _digests) {
        if (name == file) {
            known = digest;
            return;
        }
    }
    if (_digests.size() >= kept_digests) {
        _digests.erase(_digests.begin());
    }
    _digests.emplace_back(file, digest);
}

bool SharedDataFile::look(AppointmentBook& book, Position position, Purpose purpose,
                          Outcome& outcome) {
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
    if (after_read) {
        after_read();
    }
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
        return set_aside(book, position, read, purpose, outcome);
    case LoadOutcome::Status::Loaded:
        break;
    }

    const VersionVector theirs_version = VersionVector::from_json(read.data.version);
    BookDigest theirs(read.data.appointments);
    MergeResult merged = merge(book, std::move(read.data.appointments), theirs_version);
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
    if (merged.same_as_theirs) {
        // Kept as the base for what comes next from there; a merge written
        // now is kept instead, and serves as well.
        remember_digest(_local.record(theirs_version, bytes, false), theirs);
    }
    // Later versions from there descend from this one: older bases are not needed.
    _local.forget_before_base_of(theirs_version);
    _base = std::move(theirs);
    _known = read.stamp;
    // An edit without the member stands for a change of the version it was made from.
    if (!theirs_version.empty()) {
        _version = theirs_version;
    }
    _seen.join(theirs_version);
    if (merged.same_as_theirs || purpose == Purpose::Save) {
        return true;
    }
    // The file lacks something of ours: write the merge.
    return write_merged(book, position, outcome);
}

bool SharedDataFile::write_merged(AppointmentBook& book, Position position, Outcome& outcome) {
    for (int round = 0; round < max_save_rounds; ++round) {
        if (write(book, position, outcome) || !outcome.save_failure.isEmpty()) {
            return outcome.save_failure.isEmpty();
        }
        if (!look(book, position, Purpose::Save, outcome)) {
            return false;
        }
    }
    return true;
}

bool SharedDataFile::set_aside(AppointmentBook& book, Position position, const LoadOutcome& read,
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
    return write_merged(book, position, outcome);
}

bool SharedDataFile::write(AppointmentBook& book, Position position, Outcome& outcome) {
    SaveAttempt attempt;
    attempt.keep_bytes = true;
    const FileStamp expected = _known;
    attempt.before_commit = [this, expected] {
        return stamp_of(_path) == expected;
    };
    VersionVector next = _seen;
    next.join(_version);
    // A first save of nothing (a calendar opened and closed) carries no
    // version: there is nothing in it to merge, and the file stays as short
    // as it always was.
    if (!(book.empty() && next.empty())) {
        next.advance(_local.computer(), _local.own_count());
        attempt.version = next.to_json();
    }
    const QString failure = save_data_file(_path, book, position, attempt);
    if (attempt.cancelled) {
        return false;
    }
    if (!failure.isEmpty()) {
        outcome.save_failure = failure;
        return false;
    }
    _known = attempt.stamp;
    _base = std::move(attempt.digest);
    _version = next;
    _seen = next;
    remember_written(attempt, book);
    return true;
}

void SharedDataFile::remember_written(const SaveAttempt& attempt, const AppointmentBook& book) {
    // The bytes the save wrote, kept as it wrote them: no read of the file,
    // over which a sync tool may already have put another.
    QByteArray bytes = attempt.bytes;
    if (bytes.isEmpty()) {
        bytes = QByteArray::fromStdString(serialize_document(book, std::nullopt, attempt.version));
    }
    remember_digest(_local.record(_version, bytes, true), _base);
}

void SharedDataFile::take_in_copies(AppointmentBook& book, Position position, Outcome& outcome) {
    const QFileInfo info(_path);
    QDir folder = info.absoluteDir();
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    QStringList taken;
    int recovered = 0;
    for (const QString& name : names) {
        if (!is_sync_conflict_copy(name, _name)) {
            continue;
        }
        const QString path = folder.filePath(name);
        const FileStamp stamp = stamp_of(path);
        const QString told = copy_key(name, stamp);
        if (_told_copies.contains(told)) {
            continue;
        }
        LoadOutcome copy = load_data_file(path);
        if (copy.status != LoadOutcome::Status::Loaded) {
            _told_copies.insert(told);
            if (copy.status != LoadOutcome::Status::Missing) {
                outcome.notices.append(
                    QStringLiteral("\"%1\", ao lado do arquivo de compromissos, parece uma cópia "
                                   "deixada pela ferramenta de sincronização, mas não é uma agenda "
                                   "que este programa possa ler (%2). Ela foi deixada como está.")
                        .arg(name, copy.reason));
            }
            continue;
        }
        const VersionVector copy_version = VersionVector::from_json(copy.data.version);
        if (!copy_version.empty() && copy_version.precedes_or_equals(_seen)) {
            // Already in the book, through the file or an earlier copy.
            taken.append(name);
            continue;
        }
        const auto base = _local.base_for(copy_version);
        MergeResult merged = merge_by_entry(book_of(base), book, std::move(copy.data.appointments));
        if (merged.ours_changed) {
            recovered += entries_new_in(merged.book, book);
            book = std::move(merged.book);
            outcome.book_changed = true;
        }
        _seen.join(copy_version);
        taken.append(name);
    }
    if (taken.isEmpty()) {
        return;
    }
    // The copies go aside only once what they hold is in the file.
    if (unsaved(book) && !write_merged(book, position, outcome)) {
        return;
    }
    const QString aside = handled_copies_folder(_path);
    QDir().mkpath(aside);
    QStringList moved;
    for (const QString& name : taken) {
        QString target = aside + QLatin1Char('/') + name;
        for (int n = 2; QFileInfo::exists(target); ++n) {
            target = aside + QLatin1Char('/') + name + QStringLiteral("-%1").arg(n);
        }
        if (QFile::rename(folder.filePath(name), target)) {
            moved.append(name);
        }
    }
    outcome.notices.append(
        QStringLiteral("A ferramenta de sincronização tinha deixado %1 cópia(s) do arquivo de "
                       "compromissos ao lado dele (%2). O que havia nelas foi juntado à agenda "
                       "(%3 compromisso(s) que faltavam), e as cópias foram guardadas na pasta "
                       "\"%4\".")
            .arg(taken.size())
            .arg(taken.join(QStringLiteral(", ")))
            .arg(recovered)
            .arg(QFileInfo(aside).fileName()));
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
