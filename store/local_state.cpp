/*
 * Keeps on this computer, outside the data file, a bounded history of that file's contents, each
 * with its version vector, plus the window position and an id for the computer. The constructor
 * derives a folder from the data file's path and loads the index into `_kept`, which runs from
 * oldest to newest; the searches walk it backwards to meet the newest match first. `record` adds
 * contents and drops the oldest, while `base_for` and `last_written` hand contents back for a
 * merge. Each change to `_kept` after loading is followed by `save_index`, so memory and
 * `history.json` stay in step.
 */
#include "local_state.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cstdio>

namespace {

constexpr qint64 max_index_bytes = 4 * 1024 * 1024;

// Gives nothing when the file can't be opened or exceeds `limit`; a file of exactly `limit` bytes
// is still read, and an empty one gives empty bytes rather than nothing.
std::optional<QByteArray> read_small(const QString& path, qint64 limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit) {
        return std::nullopt;
    }
    return file.readAll();
}

// Whole or not at all (a rename over the old file), but not forced to the
// disk: a history lost in a crash only makes a later merge use an older base,
// and a save of the data file already waits for the disk once.
bool write_whole(const QString& path, const QByteArray& bytes) {
    // The temporary file sits beside its target, so the rename stays within one folder and
    // replaces the old file in one step.
    const QString temporary = path + QStringLiteral(".new");
    QFile file(temporary);
    // Private: the history holds a person's appointments.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The flush pushes out Qt's buffer here, so a full disk shows up before the rename and the old
    // file stays in place.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    // The C function is used because `QFile::rename` refuses to replace an existing file.
    if (!written || ::rename(QFile::encodeName(temporary).constData(),
                             QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

} // namespace

QString LocalState::root() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/tarvelin");
}

namespace {

// Returns the stored id if its trimmed text has 8 to 64 characters, and otherwise makes one and
// tries to store it.
std::string computer_id_in(const QString& root) {
    std::string id;
    const QString path = root + QStringLiteral("/computer-id");
    if (const auto bytes = read_small(path, 256)) {
        const QByteArray text = bytes->trimmed();
        if (text.size() >= 8 && text.size() <= 64) {
            id = text.toStdString();
            return id;
        }
    }
    quint64 random[2];
    QRandomGenerator::system()->fillRange(random, 2);
    // Two 64-bit numbers are 16 bytes, or 32 hex digits; the first 16 digits are kept, which fits
    // the 8 to 64 accepted on reading.
    const QByteArray made =
        QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex().left(16);
    QDir().mkpath(root);
    // Two calendars starting at once may both make one; the first written wins
    // for both, since each reads the file back.
    QFile file(path);
    // `NewOnly` makes the open fail if the file already exists, so an id written by another
    // process is not overwritten.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        file.write(made + '\n');
        file.close();
    }
    const auto back = read_small(path, 256);
    const QByteArray text = back ? back->trimmed() : QByteArray();
    id = (text.size() >= 8 && text.size() <= 64 ? text : made).toStdString();
    return id;
}

} // namespace

LocalState::LocalState(const QString& data_file) {
    const QString absolute = QFileInfo(data_file).absoluteFilePath();
    // The folder name is the first 24 of the hash's 64 hex digits, so a path of any length or
    // characters gives a short, valid name, and the same absolute path finds the same folder
    // again.
    const QByteArray key =
        QCryptographicHash::hash(absolute.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    const QString top = root();
    _computer = computer_id_in(top);
    _folder = top + QStringLiteral("/files/") + QString::fromLatin1(key);
    QDir().mkpath(_folder);
    QFile::setPermissions(_folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Which file this folder is for, for a person looking around.
    const QString origin = _folder + QStringLiteral("/data-file");
    if (!QFileInfo::exists(origin)) {
        write_whole(origin, absolute.toUtf8() + '\n');
    }
    load_index();
}

QString LocalState::lock_path() const {
    return _folder + QStringLiteral("/lock");
}

void LocalState::load_index() {
    _kept.clear();
    const auto bytes = read_small(_folder + QStringLiteral("/history.json"), max_index_bytes);
    if (!bytes) {
        return;
    }
    // With exceptions turned off, malformed text gives a discarded value, which is not an object,
    // so the history stays empty.
    const Json index = Json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!index.is_object()) {
        return;
    }
    if (const auto next = index.find("next"); next != index.end() && next->is_number_unsigned()) {
        _next_file = next->get<std::uint64_t>();
    }
    const auto versions = index.find("versions");
    if (versions == index.end() || !versions->is_array()) {
        return;
    }
    for (const auto& item : *versions) {
        if (!item.is_object() || !item.contains("file") || !item["file"].is_string()) {
            continue;
        }
        const QString file = QString::fromStdString(item["file"].get<std::string>());
        // Only names this program makes: the index must not lead anywhere else.
        if (file.isEmpty() || file.contains(QLatin1Char('/')) ||
            file.startsWith(QLatin1Char('.'))) {
            continue;
        }
        _kept.push_back({VersionVector::from_json(item.value("version", Json::object())), file,
                         item.value("written", false)});
    }
}

// Entries are written oldest first, the order `load_index` restores and `_kept.back()` relies on.
void LocalState::save_index() const {
    Json versions = Json::array();
    for (const auto& kept : _kept) {
        versions.push_back({{"version", kept.version.to_json()},
                            {"file", kept.file.toStdString()},
                            {"written", kept.written}});
    }
    const Json index = {{"next", _next_file}, {"versions", std::move(versions)}};
    write_whole(_folder + QStringLiteral("/history.json"),
                QByteArray::fromStdString(index.dump(1)));
}

std::optional<QByteArray> LocalState::read_kept(const Kept& kept) const {
    QFile file(_folder + QLatin1Char('/') + kept.file);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

// Returns the name of the file holding `bytes`, or an empty string if it could not be written.
// Only the newest entry is checked for a repeat, and both version and bytes must match; a repeat
// can turn `written` on but never off.
QString LocalState::record(const VersionVector& version, const QByteArray& bytes, bool written) {
    if (!_kept.empty() && _kept.back().version == version) {
        if (const auto last = read_kept(_kept.back()); last && *last == bytes) {
            if (written && !_kept.back().written) {
                _kept.back().written = true;
                save_index();
            }
            return _kept.back().file;
        }
    }
    const QString file = QStringLiteral("%1.json").arg(_next_file++);
    // The contents go to disk before the index names them, so a failure here leaves the index and
    // `_kept` as they were.
    if (!write_whole(_folder + QLatin1Char('/') + file, bytes)) {
        return {};
    }
    _kept.push_back({version, file, written});
    while (_kept.size() > std::size_t(max_versions)) {
        QFile::remove(_folder + QLatin1Char('/') + _kept.front().file);
        _kept.erase(_kept.begin());
    }
    save_index();
    return file;
}

// The newest entry whose version `other` already includes, found without checking that its file
// can be read, unlike `base_for`.
std::optional<LocalState::Kept> LocalState::base_entry(const VersionVector& other) const {
    for (auto it = _kept.rbegin(); it != _kept.rend(); ++it) {
        if (it->version.precedes_or_equals(other)) {
            return *it;
        }
    }
    return std::nullopt;
}

bool LocalState::holds(const VersionVector& version) const {
    return std::any_of(_kept.begin(), _kept.end(),
                       [&version](const Kept& kept) { return kept.version == version; });
}

// An entry whose file can't be read is passed over for an older one, which is still a version
// `other` includes.
std::optional<QByteArray> LocalState::base_for(const VersionVector& other) const {
    for (auto it = _kept.rbegin(); it != _kept.rend(); ++it) {
        if (it->version.precedes_or_equals(other)) {
            if (auto bytes = read_kept(*it)) {
                return bytes;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::pair<VersionVector, QByteArray>> LocalState::last_written() const {
    for (auto it = _kept.rbegin(); it != _kept.rend(); ++it) {
        if (it->written) {
            if (auto bytes = read_kept(*it)) {
                return std::make_pair(it->version, std::move(*bytes));
            }
            // An older written entry would not be the last one, so an unreadable file ends the
            // search.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The highest count this computer has in any kept version, or 0 with no history.
std::uint64_t LocalState::own_count() const {
    std::uint64_t highest = 0;
    for (const auto& kept : _kept) {
        highest = std::max(highest, kept.version.count(_computer));
    }
    return highest;
}

// Drops what is older than the newest entry `other` includes, keeping that entry as the base. With
// four entries and a match at index 2, entries 0 and 1 go and 2 and 3 stay; with no match nothing
// is dropped.
void LocalState::forget_before_base_of(const VersionVector& other) {
    for (std::size_t i = _kept.size(); i-- > 0;) {
        if (_kept[i].version.precedes_or_equals(other)) {
            if (i == 0) {
                return;
            }
            for (std::size_t j = 0; j < i; ++j) {
                QFile::remove(_folder + QLatin1Char('/') + _kept[j].file);
            }
            _kept.erase(_kept.begin(), _kept.begin() + std::ptrdiff_t(i));
            save_index();
            return;
        }
    }
}

std::optional<WindowPosition> LocalState::position() const {
    const auto bytes = read_small(_folder + QStringLiteral("/position.json"), 4096);
    if (!bytes) {
        return std::nullopt;
    }
    return saved_position(Json::parse(bytes->begin(), bytes->end(), nullptr, false));
}

void LocalState::set_position(WindowPosition position) {
    // Every save passes here: the file is written only when the place moved.
    if (const auto kept = this->position();
        kept && kept->x == position.x && kept->y == position.y) {
        return;
    }
    const Json value = {{"x", position.x}, {"y", position.y}};
    write_whole(_folder + QStringLiteral("/position.json"),
                QByteArray::fromStdString(value.dump()));
}
