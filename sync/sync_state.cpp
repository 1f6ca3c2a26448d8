/*
 * Keeps what the last sync left, in memory and in one JSON file per data file. Entries are
 * remembered as digests of their text rather than as whole entries, and the time zone blocks that
 * resources have in common are stored once and referred to by number. Saving walks the resources
 * and builds that zone table as it goes; loading reads the table first, since the resources point
 * into it, and puts each resource back through set_resource, which shares equal blocks again. The
 * file's name comes from the canonical path of the data file, so the path has to go through
 * canonical_data_file first. Loading accepts two forms of resource and tells them apart by their
 * keys, not by the format number.
 */
#include "sync_state.h"

#include "appointment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>
#include <cstdio>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

// The form save_sync_state writes; files without it hold each resource's
// whole text ("ics") and its base entries ("entries").
constexpr int state_format = 2;

// True for a float without a fraction: 3.0 passes, 3.5 does not, and neither does 3, which is an
// integer already. The bound stays below 2^63 (about 9.22e18), so the cast to int64 that follows
// elsewhere cannot overflow.
bool whole_number(const Json& value) {
    if (!value.is_number_float()) {
        return false;
    }
    const double d = value.get<double>();
    return std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e18;
}

// Searches nested arrays and objects and stops at the first hit, so entry_digest copies an entry
// only when there is something to rewrite.
bool holds_whole_float(const Json& value) {
    if (value.is_structured()) {
        for (const Json& element : value) {
            if (holds_whole_float(element)) {
                return true;
            }
        }
        return false;
    }
    return whole_number(value);
}

// Changes the value in place, so it must be given a copy, not the book's own entry.
void write_whole_floats_as_integers(Json& value) {
    if (value.is_structured()) {
        for (Json& element : value) {
            write_whole_floats_as_integers(element);
        }
    } else if (whole_number(value)) {
        value = static_cast<std::int64_t>(value.get<double>());
    }
}

// The high half comes first and both are padded with zeros to 16 digits, which digest_of_hex
// relies on to split the text: high 1 and low 255 give fifteen zeros and "1", then fourteen zeros
// and "ff". The 33rd byte holds snprintf's terminator and is left out of the result.
QByteArray hex(const EntryDigest& digest) {
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(digest.high),
                  static_cast<unsigned long long>(digest.low));
    return QByteArray(text, 32);
}

// Reverses hex(). A wrong length or a half that is not a hexadecimal number gives nothing, so a
// damaged digest is not mistaken for a real one.
std::optional<EntryDigest> digest_of_hex(const std::string& text) {
    if (text.size() != 32) {
        return std::nullopt;
    }
    bool high_ok = false;
    bool low_ok = false;
    const EntryDigest digest{
        QByteArray::fromStdString(text.substr(0, 16)).toULongLong(&high_ok, 16),
        QByteArray::fromStdString(text.substr(16)).toULongLong(&low_ok, 16)};
    if (!high_ok || !low_ok) {
        return std::nullopt;
    }
    return digest;
}

} // namespace

// These digests are saved and compared in later runs, so another hash function here would make the
// stored ones stop matching entries that did not change.
EntryDigest text_digest(std::string_view text) {
    const XXH128_hash_t hash = XXH3_128bits(text.data(), text.size());
    return {hash.high64, hash.low64};
}

// Makes 10.0 and 10 digest alike, so a number that only changed its JSON form does not look like
// an edit of the entry.
EntryDigest entry_digest(const Json& entry) {
    if (!holds_whole_float(entry)) {
        return text_digest(appointment_text(entry));
    }
    Json normal = entry;
    write_whole_floats_as_integers(normal);
    return text_digest(appointment_text(normal));
}

// Gives one base entry per snapshot item, in the same order. An item of another shape, or whose
// uid is empty or not the resource's, still takes a place as a default BaseEntry, so the count
// stays right. A snapshot that is not an array gives an empty base.
std::vector<BaseEntry> base_of(const QString& uid, const Json& snapshot) {
    std::vector<BaseEntry> base;
    if (!snapshot.is_array()) {
        return base;
    }
    base.reserve(snapshot.size());
    const std::string uid_text = uid.toStdString();
    for (const Json& item : snapshot) {
        // {"day": name, "entry": {...}} exactly, the shape the sync writes.
        if (item.is_object() && item.size() == 2) {
            // The keys are read by position, "day" and then "entry"; the size check above is what
            // makes std::next point at an element.
            const auto day = item.begin();
            const auto entry = std::next(day);
            if (day.key() == "day" && day->is_string() && entry.key() == "entry" &&
                !day->get_ref<const std::string&>().empty() &&
                AppointmentView(*entry).uid() == uid_text && !uid_text.empty()) {
                base.push_back({day->get<std::string>(), entry_digest(*entry)});
                continue;
            }
        }
        base.push_back({});
    }
    return base;
}

// Adds or replaces a resource. The index built over the resources is dropped first, as it would no
// longer describe them.
void SyncState::set_resource(const QString& href, SyncedResource resource) {
    _base_index.index.reset();
    for (ServerCopy::Zone& zone : resource.copy.zones()) {
        if (const auto known = _zones.constFind(zone.block); known != _zones.cend()) {
            // Equal blocks take the QByteArray already held, whose data Qt shares, so many events
            // in one time zone keep a single copy of its text.
            zone.block = *known;
        } else {
            _zones.insert(zone.block);
        }
    }
    _resources.insert_or_assign(href, std::move(resource));
}

void SyncState::remove_resource(const QString& href) {
    // An unknown href changes nothing, so the index is kept then.
    if (_resources.erase(href) != 0) {
        _base_index.index.reset();
    }
}

void switch_sync_settings(const QString& canonical_path, const SyncSettings& settings) {
    // Token, hrefs and ETags belong to one collection, so a new URL discards the state, while a
    // change of user or enabled alone keeps it. The old URL must be read before the settings are
    // overwritten. Removing the state first also means that a stop between the two steps does not
    // leave the new URL beside the old collection's state.
    if (read_sync_settings(canonical_path).url != settings.url) {
        QFile::remove(sync_state_path(canonical_path));
    }
    write_sync_settings(canonical_path, settings);
}

QString canonical_data_file(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty()) {
        return canonical;
    }
    // canonicalFilePath is empty for a file that does not exist, so the folder is resolved instead
    // and the name added to it; if the folder is missing too, the plain absolute path serves.
    // cleanPath tidies the double slash that a file directly under "/" would get.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return QDir::cleanPath((folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') +
                           info.fileName());
}

QString sync_state_path(const QString& canonical_path) {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Half of the 64 hexadecimal digits of the SHA-256 make a name of fixed length without
    // slashes. Two spellings of one path would give two state files, hence the canonical path.
    const QByteArray hash =
        QCryptographicHash::hash(canonical_path.toUtf8(), QCryptographicHash::Sha256).toHex();
    return base + QStringLiteral("/tarvelin/sync/") + QString::fromLatin1(hash.left(32)) +
           QStringLiteral(".json");
}

std::optional<SyncState> load_sync_state(const QString& path, QString* reason) {
    SyncState state;
    QFile file(path);
    // No file means no sync yet: an empty state, not a failure. Nothing is returned only when a
    // file is there but cannot be opened or is not a JSON object; reason is written then and must
    // not be null.
    if (!file.exists()) {
        return state;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return std::nullopt;
    }
    const QByteArray contents = file.readAll();
    // The last argument turns exceptions off; bad JSON comes back as a discarded value.
    const Json doc = Json::parse(contents.begin(), contents.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        *reason = QStringLiteral("estado de sincronização ilegível");
        return std::nullopt;
    }
    const auto text = [](const Json& object, const char* name) {
        const auto found = object.find(name);
        return found != object.end() && found->is_string()
                   ? QString::fromStdString(found->get<std::string>())
                   : QString();
    };
    // Exactly as long as the text: a conversion through QString would keep
    // room for three bytes a character, for every event.
    const auto bytes = [](const Json& object, const char* name) {
        const auto found = object.find(name);
        return found != object.end() && found->is_string()
                   ? QByteArray::fromStdString(found->get_ref<const std::string&>())
                   : QByteArray();
    };
    state.collection = text(doc, "collection");
    state.sync_token = text(doc, "sync_token");
    std::vector<QByteArray> zones;
    if (const auto found = doc.find("zones"); found != doc.end() && found->is_array()) {
        for (const Json& block : *found) {
            // A block that is not a string still takes its slot, so the numbers the resources use
            // keep pointing at the right blocks.
            zones.push_back(block.is_string() ? QByteArray::fromStdString(block.get<std::string>())
                                              : QByteArray());
        }
    }
    const auto resources = doc.find("resources");
    if (resources != doc.end() && resources->is_object()) {
        for (const auto& [href, value] : resources->items()) {
            if (!value.is_object()) {
                continue;
            }
            SyncedResource resource;
            resource.etag = text(value, "etag");
            resource.uid = text(value, "uid");
            if (const auto ics = value.find("ics"); ics != value.end()) {
                // The earlier form: the whole text.
                resource.copy = ServerCopy(bytes(value, "ics"));
            } else {
                std::vector<ServerCopy::Zone> at;
                const auto places = value.find("zones");
                bool fits = true;
                if (places != value.end() && places->is_array()) {
                    for (const Json& place : *places) {
                        // The tests run in this order so that each makes the next one valid. With
                        // two blocks in the table, [120, 1] passes and [120, 2] does not.
                        if (!place.is_array() || place.size() != 2 ||
                            !place[0].is_number_unsigned() || !place[1].is_number_unsigned() ||
                            place[1].get<std::size_t>() >= zones.size()) {
                            fits = false;
                            break;
                        }
                        // Clearing the top bit keeps the position from turning negative as a
                        // signed 64-bit number.
                        at.push_back(
                            {qsizetype(place[0].get<std::uint64_t>() & 0x7fffffffffffffffULL),
                             zones[place[1].get<std::size_t>()]});
                    }
                }
                auto copy = ServerCopy::from_parts(bytes(value, "copy"), std::move(at));
                // A copy that does not fit together is no copy: the event is
                // then written anew, as one the server never had.
                if (fits && copy) {
                    resource.copy = std::move(*copy);
                }
            }
            if (const auto entries = value.find("entries"); entries != value.end()) {
                // The earlier form: the entries themselves.
                resource.base = base_of(resource.uid, *entries);
            } else if (const auto base = value.find("base");
                       base != value.end() && base->is_array()) {
                // An item that cannot be read stays as a default entry instead of being dropped,
                // so the base keeps its number of entries.
                resource.base.reserve(base->size());
                for (const Json& item : *base) {
                    BaseEntry entry;
                    if (item.is_array() && item.size() == 2 && item[0].is_string() &&
                        item[1].is_string()) {
                        if (const auto digest = digest_of_hex(item[1].get<std::string>())) {
                            entry = {item[0].get<std::string>(), *digest};
                        }
                    }
                    resource.base.push_back(std::move(entry));
                }
            }
            const QString key = QString::fromStdString(href);
            if (state.resources().count(key) == 0) {
                state.set_resource(key, std::move(resource));
            }
        }
    }
    return state;
}

// Returns an empty string on success, otherwise the reason in Portuguese or as Qt words it.
QString save_sync_state(const QString& path, const SyncState& state) {
    Json doc = Json::object();
    doc["format"] = state_format;
    doc["collection"] = state.collection.toStdString();
    doc["sync_token"] = state.sync_token.toStdString();
    Json zones = Json::array();
    QHash<QByteArray, std::size_t> zone_numbers;
    Json resources = Json::object();
    for (const auto& [href, resource] : state.resources()) {
        Json places = Json::array();
        for (const ServerCopy::Zone& zone : resource.copy.zones()) {
            auto number = zone_numbers.constFind(zone.block);
            if (number == zone_numbers.cend()) {
                // The size is taken before the block is appended, so it is the block's own index:
                // the first block gets 0, and a second resource with the same block writes 0
                // again.
                number = zone_numbers.insert(zone.block, zones.size());
                zones.push_back(zone.block.toStdString());
            }
            places.push_back(Json::array({std::uint64_t(zone.at), *number}));
        }
        Json base = Json::array();
        for (const BaseEntry& entry : resource.base) {
            base.push_back(Json::array({entry.day, hex(entry.digest).toStdString()}));
        }
        resources[href.toStdString()] = Json{{"etag", resource.etag.toStdString()},
                                             {"uid", resource.uid.toStdString()},
                                             {"copy", resource.copy.rest().toStdString()},
                                             {"zones", std::move(places)},
                                             {"base", std::move(base)}};
    }
    doc["zones"] = std::move(zones);
    doc["resources"] = std::move(resources);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return QStringLiteral("não foi possível criar a pasta de %1").arg(path);
    }
    // QSaveFile writes to a temporary file and replaces the real one only in commit, so a save cut
    // short leaves the previous state whole. commit also fails after an earlier write error, which
    // is why the result of write is not tested.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    // Bytes that are not valid UTF-8 are written as the replacement character; by default dump
    // would throw on them.
    const std::string text = doc.dump(-1, ' ', false, Json::error_handler_t::replace);
    file.write(text.data(), static_cast<qint64>(text.size()));
    if (!file.commit()) {
        return file.errorString();
    }
    return {};
}
