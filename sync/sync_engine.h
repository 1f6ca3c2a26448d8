#pragma once

#include "caldav_client.h"
#include "entry_index.h"
#include "event_mapping.h"
#include "sync_plan.h"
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
// mapping, settle each entry three ways against the state the last sync left
// (sync_plan.h, where the rules are), carry that out on the book, let the host
// save it, then send the calendar's changes with ETags.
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

    // The state is saved after the first `writes_between_saves` writes of a
    // sync, then each time the writes done since its start have doubled, and
    // at least every `most_writes_between_saves`: a large state is not
    // written again and again, and at most half the work (or that many
    // writes) is done twice after an interruption.
    static constexpr int writes_between_saves = 25;
    static constexpr int most_writes_between_saves = 500;

    SyncEngine(CalDavClient* client, const EventMapping* mapping, QObject* parent = nullptr);

    void set_hooks(Hooks hooks) { _hooks = std::move(hooks); }
    // Called at points of a long sync (the book saved, every few writes done)
    // for the host to save the state as it stands, so that a sync cut short
    // resumes where it stopped. Without it the state is saved only at the end.
    void set_state_saver(std::function<void()> save) { _save_state = std::move(save); }
    // Writes in flight at once.
    void set_parallel_writes(int count) { _parallel_writes = count < 1 ? 1 : count; }

    // Starts one sync. `book` and `state` are used until finished(); the host
    // saves the state then.
    void start(const QUrl& collection, AppointmentBook* book, SyncState* state);
    [[nodiscard]] bool running() const { return _running; }
    [[nodiscard]] const SyncSummary& summary() const { return _summary; }

    // Resources asked for in one calendar-multiget; fewer while the server is
    // slow with them.
    [[nodiscard]] int fetch_batch() const { return _fetch_batch; }

    static constexpr int largest_fetch_batch = 100;
    static constexpr int smallest_fetch_batch = 5;

Q_SIGNALS:
    // Writes done of those planned; resources fetched of those to fetch.
    void progress(int done, int total);
    void fetch_progress(int done, int total);
    // The server started or stopped being slow to answer.
    void slow_changed(bool slow);
    void finished();

private:
    struct Fetched {
        QString etag;
        QByteArray ics;
    };
    using Write = SyncWrite;

    void begin_cycle();
    void on_listing(DavReply* reply, bool from_sync_collection);
    void fetch_next_batch();
    void apply();
    void carry_out(SyncPlan plan, EntryIndex& local);
    void send_writes();
    void on_write_done(DavReply* reply, const Write& write, const QByteArray& ics,
                       const Json& snapshot);
    void save_progress();
    void end(const SyncError& error = {});

    [[nodiscard]] QUrl url_of(const QString& href) const;
    [[nodiscard]] QString new_href(const QString& uid) const;

    QPointer<CalDavClient> _client;
    const EventMapping* _mapping;
    Hooks _hooks;
    std::function<void()> _save_state;
    int _parallel_writes = 4;

    bool _running = false;
    QUrl _collection;
    AppointmentBook* _book = nullptr;
    SyncState* _state = nullptr;
    SyncSummary _summary;
    int _cycle = 0;

    QString _new_token;
    QString _listing_token;              // the token this cycle's listing started from
    bool _list_all = false;              // list every member, not the changes since the token
    bool _token_safe = true;             // false when something fetched could not be used
    std::map<QString, QString> _changed; // href -> etag to fetch
    std::set<QString> _deleted;
    std::map<QString, Fetched> _fetched;
    QStringList _to_fetch;
    int _fetch_batch = largest_fetch_batch;

    std::vector<Write> _writes;
    // Where each uid's entries were when the writes were planned: grouping
    // the whole book again for every write made a first sync quadratic. Looked
    // up again only when the book changed under them.
    Places _places;
    std::size_t _next_write = 0;
    int _in_flight = 0;
    int _writes_done = 0;
    int _writes_in_sync = 0; // writes done since the sync started
    int _next_save_at = 0;   // ... when the state is saved next
    int _fetch_total = 0;
    bool _stale = false; // a 412: fetch again
    SyncError _write_error;
};
