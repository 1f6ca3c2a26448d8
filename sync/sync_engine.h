#pragma once

#include "caldav_client.h"
#include "event_mapping.h"
#include "sync_state.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

// An entry changed on both sides since the last sync: the server's version
// went into the book, this is the calendar's.
struct SyncConflict {
    QString uid;
    Json local_entries; // [{"day": name, "entry": {...}}]
};

struct SyncSummary {
    int added = 0;   // entries new in the book
    int updated = 0; // resources whose entries the server changed
    int removed = 0; // entries removed from the book
    int sent = 0;    // resources written to the server
    int deleted = 0; // resources deleted on the server
    int conflicts = 0;
    int skipped = 0; // server resources passed over (invalid iCalendar)
    bool book_changed = false;
    SyncError error;

    // One line for the command line, in Portuguese.
    [[nodiscard]] QString one_line() const;
};

// One two-way sync of a book with one calendar collection, driven by the
// event loop: fetch what changed on the server (sync-collection, or a full
// ETag listing where the server offers no sync-token), read it through the
// mapping, settle each entry three ways against the state the last sync left,
// let the host save the book, then send the calendar's changes with ETags.
//
// Rules: a change on one side only goes to the other; a change on both sides
// puts the server's version in the book and hands the calendar's to the host
// as a conflict copy; an entry deleted on one side and changed on the other is
// kept. A server answer that cannot be used never reaches the book.
class SyncEngine final : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Called before the book is changed when there are conflicts, with the
        // book as it was; returns false when the copy could not be kept (the
        // sync then stops before touching anything).
        std::function<bool(const AppointmentBook& before, const std::vector<SyncConflict>&)>
            keep_conflicts;
        // Called once the book changed and before anything is sent; returns
        // false when the book could not be saved (the sync stops).
        std::function<bool()> save_book;
    };

    SyncEngine(CalDavClient* client, const EventMapping* mapping, QObject* parent = nullptr);

    void set_hooks(Hooks hooks) { _hooks = std::move(hooks); }
    // Writes in flight at once.
    void set_parallel_writes(int count) { _parallel_writes = count < 1 ? 1 : count; }

    // Starts one sync. `book` and `state` are used until finished(); the host
    // saves the state then.
    void start(const QUrl& collection, AppointmentBook* book, SyncState* state);
    [[nodiscard]] bool running() const { return _running; }
    [[nodiscard]] const SyncSummary& summary() const { return _summary; }

Q_SIGNALS:
    void progress(int done, int total);
    void finished();

private:
    struct Fetched {
        QString etag;
        QByteArray ics;
    };
    struct Write {
        bool remove = false;
        QString href;
        QString uid;
        QString etag;      // empty: create
        QByteArray stored; // the base to update, may be empty
    };

    void begin_cycle();
    void on_listing(DavReply* reply, bool from_sync_collection);
    void fetch_next_batch();
    void apply();
    void send_writes();
    void on_write_done(DavReply* reply, const Write& write, const QByteArray& ics,
                       const Json& snapshot);
    void end(const SyncError& error = {});

    [[nodiscard]] QUrl url_of(const QString& href) const;
    [[nodiscard]] QString new_href(const QString& uid) const;

    QPointer<CalDavClient> _client;
    const EventMapping* _mapping;
    Hooks _hooks;
    int _parallel_writes = 4;

    bool _running = false;
    QUrl _collection;
    AppointmentBook* _book = nullptr;
    SyncState* _state = nullptr;
    SyncSummary _summary;
    int _cycle = 0;

    QString _new_token;
    bool _token_safe = true;             // false when something fetched could not be used
    std::map<QString, QString> _changed; // href -> etag to fetch
    std::set<QString> _deleted;
    std::map<QString, Fetched> _fetched;
    QStringList _to_fetch;

    std::vector<Write> _writes;
    // Where each uid's entries were when the writes were planned: grouping
    // the whole book again for every write made a first sync quadratic. Looked
    // up again only when the book changed under them.
    std::unordered_map<QString, std::vector<std::pair<DayKey, std::size_t>>> _places;
    std::size_t _next_write = 0;
    int _in_flight = 0;
    int _writes_done = 0;
    bool _stale = false; // a 412: fetch again
    SyncError _write_error;
};
