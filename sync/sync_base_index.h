#pragma once

#include "sync_state.h"

#include <QHash>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The state's base entries arranged to tell quickly whether the book still
// holds them: their compact texts by day, and each uid as a number. Made once
// for a state and kept with it until its resources change, so that a sync
// with nothing new neither writes them as text nor looks each uid up again.
//
// The base entries it points to belong to the state: valid only until the
// state changes, while the rest (texts, uids) stays with the index.
class SyncBaseIndex final {
public:
    struct Uid {
        QString uid;
        int resources = 0;    // in the state
        bool base_ok = false; // one resource, with a list of base entries
    };
    // A base entry of one day: an entry of a uid held by one resource alone.
    struct Expected {
        int uid = -1;                // in `uids`
        int position = 0;            // in its resource's base entries
        const Json* entry = nullptr; // that base entry (see above)
        std::size_t uid_hash = 0;    // of its uid's text
        std::size_t offset = 0;      // of its compact text in the day's `texts`
        std::size_t length = 0;
    };
    struct Day {
        std::string texts;              // the compact texts of `expected`, end to end
        std::vector<Expected> expected; // in the state's order
        // (hash of the text, index in `expected`), sorted: finds the base
        // entries whose text may be an element's, the text then decides.
        std::vector<std::pair<std::size_t, int>> by_hash;

        [[nodiscard]] std::string_view text(const Expected& e) const {
            return std::string_view(texts).substr(e.offset, e.length);
        }
    };

    explicit SyncBaseIndex(const std::map<QString, SyncedResource>& resources);

    // The state's index, made now when it has none.
    [[nodiscard]] static std::shared_ptr<const SyncBaseIndex> of(const SyncState& state);

    [[nodiscard]] static std::size_t hash(std::string_view text) noexcept {
        return std::hash<std::string_view>{}(text);
    }

    std::vector<Uid> uids;
    std::unordered_map<QString, int> ids;      // uid -> index in `uids`
    std::vector<int> resource_uids;            // of each resource, in the state's order
    std::vector<std::size_t> base_sizes;       // its base entries, where they are a list
    std::unordered_map<std::string, Day> days; // by day name
};

// The entry of a base item, {"day": name, "entry": {...}} exactly (the shape
// the sync writes), else null.
[[nodiscard]] const Json* base_entry(const Json& item);

// The compact text of a base entry, as the data file holds it; nothing when it
// has none (invalid UTF-8).
[[nodiscard]] std::optional<std::string> entry_text(const Json& entry);
