#include "sync_plan.h"

#include "appointment.h"

#include <algorithm>
#include <tuple>
#include <unordered_set>
#include <utility>

namespace {

// What the person sees of an entry: its day, its time (or all day), its text
// and whether it is done. Members only the program or the server uses (the
// original start, the alerted flag, unknown ones) and the order within a day
// are not part of it.
using Seen = std::tuple<std::string, std::optional<int>, std::optional<int>, bool, QString, bool>;

Seen seen(const std::string& day, const Appointment& entry) {
    const AppointmentView view(entry);
    return {day, view.hour(), view.minute(), view.all_day(), view.description(), view.done()};
}

std::vector<Seen> seen_of(const Json& snapshot) {
    std::vector<Seen> all;
    for (const Json& item : snapshot) {
        const auto day = item.find("day");
        const auto entry = item.find("entry");
        if (day != item.end() && day->is_string() && entry != item.end()) {
            all.push_back(seen(day->get<std::string>(), *entry));
        }
    }
    std::sort(all.begin(), all.end());
    return all;
}

std::vector<Seen> seen_of(const std::vector<BookEntry>& entries) {
    std::vector<Seen> all;
    all.reserve(entries.size());
    for (const BookEntry& e : entries) {
        all.push_back(seen(e.day.name(), e.entry));
    }
    std::sort(all.begin(), all.end());
    return all;
}

} // namespace

ServerResource read_server_resource(const EventMapping& mapping, const QString& etag,
                                    const QByteArray& ics) {
    ServerResource resource{etag, ics, std::nullopt, {}};
    auto mapped = mapping.read_resource(ics, &resource.reason);
    if (!mapped || mapped->uid.isEmpty()) {
        return resource;
    }
    for (BookEntry& e : mapped->entries) {
        // A value that is not an object takes no uid (assign drops it).
        AppointmentRef(e.entry).assign(AppointmentField::uid, mapped->uid.toStdString());
    }
    resource.mapped = std::move(mapped);
    return resource;
}

SyncPlan plan_sync(ServerSide server, const EntryIndex& book, const SyncState& base) {
    SyncPlan plan;
    // The server's version, unless it cannot be used: then passed over.
    const auto usable = [&](const QString& href, ServerResource& fetched) {
        if (!fetched.mapped) {
            plan.skipped.push_back({href, fetched.reason});
        }
        return fetched.mapped.has_value();
    };

    std::size_t resource = 0;
    for (const auto& [href, known] : base.resources()) {
        // Most entries are as the last sync left them: known so from their
        // packed days, without building them.
        const bool known_same = book.unchanged(resource, known.base);
        // Left null, with no allocation, when known the same: then unused.
        const Json now = known_same ? Json() : book.snapshot(known.uid);
        const bool local_changed = !known_same && !same_as_base(now, known.base);
        const bool local_gone = known_same ? book.base_size(resource) == 0 : now.empty();
        ++resource;
        if (server.deleted.count(href) != 0) {
            plan.forgotten.push_back(href);
            if (!local_changed) {
                plan.removals.push_back(known.uid);
            } else if (!local_gone) {
                // Deleted there, changed here: kept, and sent again.
                plan.writes.push_back({false, href, known.uid, QString(), known.copy.text()});
            }
            continue;
        }
        if (const auto fetched = server.fetched.find(href); fetched != server.fetched.end()) {
            if (!usable(href, fetched->second)) {
                continue;
            }
            if (local_changed && !local_gone) {
                plan.conflicts.push_back({known.uid, now});
            }
            plan.takes.push_back({href, fetched->second.etag, fetched->second.ics,
                                  std::move(*fetched->second.mapped), true});
            continue;
        }
        if (local_changed) {
            if (local_gone) {
                plan.writes.push_back({true, href, known.uid, known.etag, {}});
            } else {
                plan.writes.push_back({false, href, known.uid, known.etag, known.copy.text()});
            }
        }
    }

    // New on the server.
    std::unordered_set<QString> claimed; // their uids
    for (auto& [href, fetched] : server.fetched) {
        if (base.resources().count(href) != 0 || !usable(href, fetched)) {
            continue;
        }
        const MappedResource& mapped = *fetched.mapped;
        claimed.insert(mapped.uid);
        bool matched = false;
        if (book.holds(mapped.uid)) {
            // On both sides already (a first sync, or one after a new set-up):
            // not duplicated, and no conflict when the person would see the
            // same. The server's version is taken either way.
            const Json now = book.snapshot(mapped.uid);
            matched = seen_of(now) == seen_of(mapped.entries);
            if (!matched) {
                plan.conflicts.push_back({mapped.uid, now});
            }
        }
        plan.takes.push_back(
            {href, fetched.etag, fetched.ics, std::move(*fetched.mapped), false, matched});
    }

    // New in the calendar: the uids no resource has, unless the server just
    // brought them. A known resource the server gave a uid the state does not
    // have brings one too.
    plan.unnamed = book.untracked();
    plan.created = book.new_uids(claimed);
    for (const SyncPlan::Take& take : plan.takes) {
        if (take.is_update && !book.in_state(take.mapped.uid) &&
            claimed.count(take.mapped.uid) == 0) {
            plan.created.push_back(take.mapped.uid);
        }
    }
    // Sent in the order of their uids, the same from one run to the next.
    std::sort(plan.created.begin(), plan.created.end());
    plan.created.erase(std::unique(plan.created.begin(), plan.created.end()), plan.created.end());
    return plan;
}
