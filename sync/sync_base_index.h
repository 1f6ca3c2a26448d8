#pragma once

#include "sync_state.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The state's base entries arranged to tell quickly whether the book still
// holds them: their digests by day, and each uid as a number. Made once for a
// state and kept with it until its resources change, so that a sync with
// nothing new looks each uid up only once.
class SyncBaseIndex final {
public:
    struct Uid {
        QString uid;
        int resources = 0;    // in the state
        bool base_ok = false; // one resource
    };
    // A base entry of one day: an entry of a uid held by one resource alone.
    struct Expected {
        int uid = -1;     // in `uids`
        int position = 0; // in its resource's base entries
        EntryDigest digest;
    };
    struct Day {
        std::vector<Expected> expected; // in the state's order
        // (digest, index in `expected`), sorted: finds the base entries an
        // element may be.
        std::vector<std::pair<EntryDigest, int>> by_digest;
    };

    explicit SyncBaseIndex(const std::map<QString, SyncedResource>& resources);

    // The state's index, made now when it has none.
    [[nodiscard]] static std::shared_ptr<const SyncBaseIndex> of(const SyncState& state);

    std::vector<Uid> uids;
    std::unordered_map<QString, int> ids;      // uid -> index in `uids`
    std::vector<int> resource_uids;            // of each resource, in the state's order
    std::vector<std::size_t> base_sizes;       // its base entries
    std::unordered_map<std::string, Day> days; // by day name
};
