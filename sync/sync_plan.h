#pragma once

#include "entry_index.h"
#include "event_mapping.h"
#include "sync_state.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <set>
#include <vector>

// What a sync decides, apart from how it talks to the server and how it
// changes the book: each entry settled three ways, between the server, the
// book and the base the last sync left.
//
// Rules: a change on one side only goes to the other; a change on both sides
// puts the server's version in the book and hands the calendar's to the host
// as a conflict copy; an entry deleted on one side and changed on the other is
// kept. A server answer that cannot be used never reaches the book.

// An entry changed on both sides since the last sync: the server's version
// went into the book, this is the calendar's.
struct SyncConflict {
    QString uid;
    Json local_entries; // [{"day": name, "entry": {...}}]
};

// One request that changes the server.
struct SyncWrite {
    bool remove = false;
    QString href;
    QString uid;
    QString etag;      // empty: create
    QByteArray stored; // the base to update, may be empty
};

// One resource fetched from the server, as the mapping read it.
struct ServerResource {
    QString etag;
    QByteArray ics;
    std::optional<MappedResource> mapped; // nothing when the text cannot be used
    QString reason;                       // why not, then
};

// What changed on the server since the last sync.
struct ServerSide {
    std::map<QString, ServerResource> fetched; // changed or new there, by href
    std::set<QString> deleted;                 // resources of the state gone there
};

// Reads a fetched resource through the mapping. Its entries carry its uid; a
// resource without a uid cannot be used.
[[nodiscard]] ServerResource read_server_resource(const EventMapping& mapping, const QString& etag,
                                                  const QByteArray& ics);

// One sync's decisions, made before the book or the state changes.
struct SyncPlan {
    // A server version that takes the place of the book's entries of its uid.
    struct Take {
        QString href;
        QString etag;
        QByteArray ics;
        MappedResource mapped;
        bool is_update = false; // of a resource the state knows
        // New to the state, and the book's entries of its uid look the same:
        // nothing changes for the person.
        bool matched = false;
    };
    // A server answer that could not be used.
    struct Skip {
        QString href;
        QString reason;
    };

    // Entries without a uid: each gets one, and goes to the server as new.
    std::vector<EntryLoc> unnamed;
    // Into the book, in this order.
    std::vector<Take> takes;
    // Uids whose entries leave the book.
    std::vector<QString> removals;
    // Resources the state stops following.
    std::vector<QString> forgotten;
    // To resources the state knows, in the state's order.
    std::vector<SyncWrite> writes;
    // Uids to create on the server, in order, when the book still holds them
    // once the server's versions are in.
    std::vector<QString> created;
    std::vector<SyncConflict> conflicts;
    std::vector<Skip> skipped;
};

// Settles `server` against `book`, the index of the book's entries made from
// `base`, the state the last sync left. Changes nothing.
[[nodiscard]] SyncPlan plan_sync(ServerSide server, const EntryIndex& book, const SyncState& base);
