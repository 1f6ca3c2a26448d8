/*
 * Arranges the state's base entries by day, as compact texts with sorted hashes, so that they can
 * be matched against the book without being written out again. One pass numbers the uids and
 * counts their resources, a second collects the texts of uids held by a single resource, and a
 * last one sorts the hashes. `of` builds the index on first need and keeps it with the state.
 */
#include "sync_base_index.h"

#include "appointment.h"
#include "event_mapping.h"
#include "json_text.h"

#include <algorithm>

std::optional<std::string> entry_text(const Json& entry) {
    try {
        return json_text::dump(entry);
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

const Json* base_entry(const Json& item) {
    // The size test refuses extra members: {"day", "entry", "x"} gives null.
    if (!item.is_object() || item.size() != 2) {
        return nullptr;
    }
    const auto day = item.begin();
    const auto entry = std::next(day);
    if (day.key() != "day" || !day->is_string() || entry.key() != "entry") {
        return nullptr;
    }
    return &*entry;
}

SyncBaseIndex::SyncBaseIndex(const std::map<QString, SyncedResource>& resources) {
    uids.reserve(resources.size());
    ids.reserve(resources.size());
    resource_uids.reserve(resources.size());
    base_sizes.reserve(resources.size());
    for (const auto& [href, resource] : resources) {
        // The number is the index the uid is about to take in `uids`. Resources with uids A, B, A
        // give `resource_uids` 0, 1, 0, and A counts two resources.
        const auto [found, fresh] = ids.try_emplace(resource.uid, int(uids.size()));
        if (fresh) {
            uids.push_back({resource.uid, 0, false});
        }
        Uid& uid = uids[std::size_t(found->second)];
        ++uid.resources;
        // Provisional: for a shared uid the last resource wins here, and the next loop clears it.
        uid.base_ok = resource.entries.is_array();
        resource_uids.push_back(found->second);
        base_sizes.push_back(resource.entries.is_array() ? resource.entries.size() : 0);
    }
    std::size_t next = 0;
    for (const auto& [href, resource] : resources) {
        // Both loops walk the same map in the same order, so a running counter finds each
        // resource's number.
        const int id = resource_uids[next++];
        Uid& uid = uids[std::size_t(id)];
        // A uid that two resources share is settled entry by entry.
        if (resource.uid.isEmpty() || uid.resources != 1 || !uid.base_ok) {
            uid.base_ok = false;
            continue;
        }
        int position = 0;
        for (const Json& item : resource.entries) {
            if (const Json* entry = base_entry(item);
                entry != nullptr && entry_uid(*entry) == resource.uid) {
                if (auto text = entry_text(*entry)) {
                    // Text, or entry_uid would not have matched: hashed as stored.
                    const Json& stored_uid = *AppointmentView(*entry).stored(AppointmentField::uid);
                    Day& day = days[item.begin()->get<std::string>()];
                    // The offset is the length before the text is appended: texts of 40 and 25
                    // bytes start at 0 and 40. Appending first would shift them.
                    day.expected.push_back({id, position, entry,
                                            hash(stored_uid.get_ref<const std::string&>()),
                                            day.texts.size(), text->size()});
                    day.texts += *text;
                }
            }
            // Counts unusable items too, so that it stays the index in the stored list.
            ++position;
        }
    }
    for (auto& [name, day] : days) {
        day.by_hash.reserve(day.expected.size());
        for (std::size_t i = 0; i < day.expected.size(); ++i) {
            day.by_hash.emplace_back(hash(day.text(day.expected[i])), int(i));
        }
        // Equal hashes end up side by side, in the order of `expected`.
        std::sort(day.by_hash.begin(), day.by_hash.end());
    }
}

std::shared_ptr<const SyncBaseIndex> SyncBaseIndex::of(const SyncState& state) {
    if (!state.base_index()) {
        state.keep_base_index(std::make_shared<const SyncBaseIndex>(state.resources()));
    }
    return state.base_index();
}
