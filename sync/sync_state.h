#pragma once

#include "appointment_book.h"
#include "server_copy.h"
#include "sync_settings.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class SyncBaseIndex;

// 128 bits of XXH3 over an entry's compact text: what the state keeps of an
// entry, enough to tell whether the book still holds it.
struct EntryDigest {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    friend auto operator<=>(const EntryDigest&, const EntryDigest&) = default;
};

// The digest of a text as it stands (an element of a packed day).
[[nodiscard]] EntryDigest text_digest(std::string_view text);
// The digest of an entry's value: of its compact text as the data file holds
// it, with a number that is a whole number written as one (1.0 as 1), so
// that values nlohmann calls equal have one digest.
[[nodiscard]] EntryDigest entry_digest(const Json& entry);

// One entry of a uid as the last sync left it.
struct BaseEntry {
    std::string day; // empty: an entry the book can never match
    EntryDigest digest;
};

// What the last sync left for one member of the collection.
struct SyncedResource {
    QString etag;
    QString uid;
    ServerCopy copy; // the text last read from or written to the server
    // The book's entries of `uid` right after that sync, in book order: the
    // base that tells a change in the calendar from one on the server.
    std::vector<BaseEntry> base;
};

// The base of `uid` from its entries as [{"day": name, "entry": {...}}]; an
// element of another shape or another uid gives an entry never matched.
[[nodiscard]] std::vector<BaseEntry> base_of(const QString& uid, const Json& snapshot);

// Per data file, beside it in the user's data folder, never in the data file.
class SyncState final {
public:
    QString collection; // the URL the state belongs to; another one starts afresh
    QString sync_token;

    // By decoded href path.
    [[nodiscard]] const std::map<QString, SyncedResource>& resources() const { return _resources; }
    // Every change of the resources goes through these, which drop what was
    // derived from them.
    void set_resource(const QString& href, SyncedResource resource);
    void remove_resource(const QString& href);

    // What the sync derived from the resources as they are now (see
    // sync_base_index.h), or nothing. A copy of the state starts without it.
    [[nodiscard]] const std::shared_ptr<const SyncBaseIndex>& base_index() const {
        return _base_index.index;
    }
    void keep_base_index(std::shared_ptr<const SyncBaseIndex> index) const {
        _base_index.index = std::move(index);
    }

private:
    // Refers to the resources it was made from: never copied with them.
    struct Derived {
        Derived() = default;
        Derived(const Derived&) {}
        Derived(Derived&&) noexcept = default;
        Derived& operator=(const Derived&) {
            index.reset();
            return *this;
        }
        Derived& operator=(Derived&&) noexcept = default;
        ~Derived() = default;

        std::shared_ptr<const SyncBaseIndex> index;
    };

    std::map<QString, SyncedResource> _resources;
    // One block of each zone the copies hold, shared by all of them.
    QSet<QByteArray> _zones;
    mutable Derived _base_index;
};

// The data file's canonical path (absolute when it does not exist yet): the
// key of its settings and of its sync state.
[[nodiscard]] QString canonical_data_file(const QString& path);

// ~/.local/share/tarvelin/sync/<hash of the canonical path>.json
[[nodiscard]] QString sync_state_path(const QString& canonical_path);

// Writes the settings of a data file; when they name another collection, its
// sync state is dropped first, as it says nothing about the new one.
void switch_sync_settings(const QString& canonical_path, const SyncSettings& settings);

// A missing file gives an empty state; a damaged one gives nothing and the
// reason (the caller starts afresh: the first sync never duplicates by uid).
// A file of the earlier form (each resource's whole text and its entries) is
// read into the same state.
[[nodiscard]] std::optional<SyncState> load_sync_state(const QString& path, QString* reason);
// An empty string on success, else the reason.
[[nodiscard]] QString save_sync_state(const QString& path, const SyncState& state);
