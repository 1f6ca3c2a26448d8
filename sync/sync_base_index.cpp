/*
 * Numbers the uids in one pass over the resources, files the base entries of uids held once under
 * their days in a second, then sorts each day's digests for lookup.
 */
#include "sync_base_index.h"

#include <algorithm>

SyncBaseIndex::SyncBaseIndex(const std::map<QString, SyncedResource>& resources) {
    uids.reserve(resources.size());
    ids.reserve(resources.size());
    resource_uids.reserve(resources.size());
    base_sizes.reserve(resources.size());
    for (const auto& [href, resource] : resources) {
        const auto [found, fresh] = ids.try_emplace(resource.uid, int(uids.size()));
        if (fresh) {
            uids.push_back({resource.uid, 0, true});
        }
        ++uids[std::size_t(found->second)].resources;
        resource_uids.push_back(found->second);
        base_sizes.push_back(resource.base.size());
    }
    // Needs the finished counts and the same map order as the first pass, as next pairs each
    // resource with its number. Uids A, A, B give 0, 0, 1, and only B's entries reach days.
    std::size_t next = 0;
    for (const auto& [href, resource] : resources) {
        const int id = resource_uids[next++];
        Uid& uid = uids[std::size_t(id)];
        // A uid that two resources share is settled entry by entry.
        if (resource.uid.isEmpty() || uid.resources != 1) {
            uid.base_ok = false;
            continue;
        }
        int position = 0;
        for (const BaseEntry& entry : resource.base) {
            if (!entry.day.empty()) {
                days[entry.day].expected.push_back({id, position, entry.digest});
            }
            // Entries without a day count too, so position stays an index into resource.base.
            ++position;
        }
    }
    for (auto& [name, day] : days) {
        day.by_digest.reserve(day.expected.size());
        for (std::size_t i = 0; i < day.expected.size(); ++i) {
            day.by_digest.emplace_back(day.expected[i].digest, int(i));
        }
        // Equal digests end up adjacent, in the order of expected.
        std::sort(day.by_digest.begin(), day.by_digest.end());
    }
}

std::shared_ptr<const SyncBaseIndex> SyncBaseIndex::of(const SyncState& state) {
    if (!state.base_index()) {
        state.keep_base_index(std::make_shared<const SyncBaseIndex>(state.resources()));
    }
    return state.base_index();
}
