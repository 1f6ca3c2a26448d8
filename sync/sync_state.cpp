/*
 * Holds the base that the next sync compares against, and carries it to and from a JSON file named
 * from the data file's path. The canonical path is the key to both settings and state, so the two
 * are found together. Loading tells a missing file from a damaged one, and goes through
 * set_resource like any other change. Saving replaces the whole file at once.
 */
#include "sync_state.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

// The derived index refers to the resources, so it is dropped before they change; keeping it would
// leave it describing entries that are gone.
void SyncState::set_resource(const QString& href, SyncedResource resource) {
    _base_index.index.reset();
    _resources.insert_or_assign(href, std::move(resource));
}

void SyncState::remove_resource(const QString& href) {
    // An unknown href changes nothing, and the index stays good.
    if (_resources.erase(href) != 0) {
        _base_index.index.reset();
    }
}

void switch_sync_settings(const QString& canonical_path, const SyncSettings& settings) {
    // The old URL has to be read before the new settings overwrite it. A change of user alone
    // keeps the state.
    if (read_sync_settings(canonical_path).url != settings.url) {
        QFile::remove(sync_state_path(canonical_path));
    }
    write_sync_settings(canonical_path, settings);
}

QString canonical_data_file(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // Qt gives an empty canonical path for a file that does not exist.
    if (!canonical.isEmpty()) {
        return canonical;
    }
    // The folder may exist though the file does not: resolving its links gives the same key before
    // and after the file is created.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return QDir::cleanPath((folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') +
                           info.fileName());
}

QString sync_state_path(const QString& canonical_path) {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QByteArray hash =
        QCryptographicHash::hash(canonical_path.toUtf8(), QCryptographicHash::Sha256).toHex();
    // 32 hex digits, the first half of the SHA-256: a file name of fixed length, however long the
    // path is.
    return base + QStringLiteral("/tarvelin/sync/") + QString::fromLatin1(hash.left(32)) +
           QStringLiteral(".json");
}

std::optional<SyncState> load_sync_state(const QString& path, QString* reason) {
    SyncState state;
    QFile file(path);
    if (!file.exists()) {
        return state;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // With exceptions off, bad JSON gives a discarded value, tested below.
    const Json doc = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        *reason = QStringLiteral("estado de sincronização ilegível");
        return std::nullopt;
    }
    // A member that is missing or of another type reads as empty, so one odd value does not lose
    // the rest.
    const auto text = [](const Json& object, const char* name) {
        const auto found = object.find(name);
        return found != object.end() && found->is_string()
                   ? QString::fromStdString(found->get<std::string>())
                   : QString();
    };
    state.collection = text(doc, "collection");
    state.sync_token = text(doc, "sync_token");
    const auto resources = doc.find("resources");
    if (resources != doc.end() && resources->is_object()) {
        for (const auto& [href, value] : resources->items()) {
            if (!value.is_object()) {
                continue;
            }
            SyncedResource resource;
            resource.etag = text(value, "etag");
            resource.uid = text(value, "uid");
            resource.ics = text(value, "ics").toUtf8();
            const auto entries = value.find("entries");
            // Entries are always an array, as the comparison with the book's snapshot expects.
            resource.entries =
                entries != value.end() && entries->is_array() ? *entries : Json::array();
            const QString key = QString::fromStdString(href);
            if (state.resources().count(key) == 0) {
                state.set_resource(key, std::move(resource));
            }
        }
    }
    return state;
}

QString save_sync_state(const QString& path, const SyncState& state) {
    Json doc = Json::object();
    doc["collection"] = state.collection.toStdString();
    doc["sync_token"] = state.sync_token.toStdString();
    Json resources = Json::object();
    for (const auto& [href, resource] : state.resources()) {
        resources[href.toStdString()] = Json{{"etag", resource.etag.toStdString()},
                                             {"uid", resource.uid.toStdString()},
                                             {"ics", resource.ics.toStdString()},
                                             {"entries", resource.entries}};
    }
    doc["resources"] = std::move(resources);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return QStringLiteral("não foi possível criar a pasta de %1").arg(path);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    // Bytes that are not UTF-8 would make dump throw; they are replaced instead.
    const std::string text = doc.dump(-1, ' ', false, Json::error_handler_t::replace);
    file.write(text.data(), static_cast<qint64>(text.size()));
    // QSaveFile puts the new file in place only here, and a failed write makes the commit fail, so
    // the old state survives any error.
    if (!file.commit()) {
        return file.errorString();
    }
    return {};
}
