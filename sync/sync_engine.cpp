#include "sync_engine.h"

#include "appointment.h"
#include "book_edits.h"
#include "entry_index.h"
#include "sync_base_index.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

// Fetch-and-send rounds in one sync when the server keeps changing under it.
constexpr int max_cycles = 3;

// Lets paths be compared whatever their ending: "/cal//" becomes "/cal", while "/" stays as it is.
QString trimmed_path(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path;
}

} // namespace

QString SyncSummary::one_line() const {
    // An error replaces the counts, even when some changes went through before it.
    if (!error.ok()) {
        return QStringLiteral("Erro na sincronização: %1").arg(sync_error_message(error));
    }
    QString line = QStringLiteral("Sincronizado: %1 recebido(s), %2 alterado(s), %3 removido(s) "
                                  "no calendário; %4 enviado(s), %5 excluído(s) no servidor")
                       .arg(added)
                       .arg(updated)
                       .arg(removed)
                       .arg(sent)
                       .arg(deleted);
    if (conflicts > 0) {
        line += QStringLiteral("; %1 conflito(s), a versão do calendário foi guardada à parte")
                    .arg(conflicts);
    }
    if (skipped > 0) {
        line += QStringLiteral("; %1 compromisso(s) do servidor ignorado(s) (iCalendar inválido)")
                    .arg(skipped);
    }
    return line + QLatin1Char('.');
}

SyncEngine::SyncEngine(CalDavClient* client, const EventMapping* mapping, QObject* parent)
    : QObject(parent), _client(client), _mapping(mapping) {
    if (_client) {
        connect(_client, &CalDavClient::slow_changed, this, &SyncEngine::slow_changed);
    }
}

void SyncEngine::start(const QUrl& collection, AppointmentBook* book, SyncState* state) {
    if (_running) {
        return;
    }
    _running = true;
    _collection = collection;
    if (!_collection.path().endsWith(QLatin1Char('/'))) {
        _collection.setPath(_collection.path() + QLatin1Char('/'));
    }
    _book = book;
    _state = state;
    _summary = {};
    _cycle = 0;
    _list_all = false;
    _writes_in_sync = 0;
    _next_save_at = writes_between_saves;
    if (_state->collection != _collection.toString()) {
        // Another collection: nothing of the old state applies.
        *_state = {};
        _state->collection = _collection.toString();
    }
    begin_cycle();
}

void SyncEngine::begin_cycle() {
    ++_cycle;
    _new_token.clear();
    _token_safe = true;
    _changed.clear();
    _deleted.clear();
    _fetched.clear();
    _to_fetch.clear();
    _writes.clear();
    _next_write = 0;
    _in_flight = 0;
    _writes_done = 0;
    _fetch_total = 0;
    _stale = false;
    _write_error = {};
    // After a 412 the whole collection is listed: a resource the state lost
    // track of (a create refused because it is there already) does not show
    // among the changes since the token, and would be refused again forever.
    _listing_token = _list_all ? QString() : _state->sync_token;
    DavReply* reply = _client->sync_collection(_collection, _listing_token);
    connect(reply, &DavReply::finished, this, [this, reply] { on_listing(reply, true); });
}

QUrl SyncEngine::url_of(const QString& href) const {
    QUrl url = _collection;
    // The href is taken as decoded text, so a "%" in it is encoded rather than read as an escape.
    url.setPath(href, QUrl::DecodedMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

// The same uid gives the same address at each call. "abc-1@x" is used as it is, while "a/b", whose
// slash would add a path level, becomes the 40 hex digits of its SHA-1.
QString SyncEngine::new_href(const QString& uid) const {
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9._@-]{1,100}$"));
    const QString name =
        safe.match(uid).hasMatch()
            ? uid
            : QString::fromLatin1(
                  QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha1).toHex());
    return _collection.path(QUrl::FullyDecoded) + name + QStringLiteral(".ics");
}

void SyncEngine::on_listing(DavReply* reply, bool from_sync_collection) {
    reply->deleteLater();
    if (!reply->error.ok()) {
        // A server without sync-collection, or one that forgot the token:
        // fall back to the full listing. Other failures end the sync.
        const bool http_refusal = reply->http_status >= 400 && reply->http_status != 401;
        if (from_sync_collection && http_refusal) {
            _state->sync_token.clear();
            _listing_token.clear();
            DavReply* listing = _client->list_etags(_collection);
            connect(listing, &DavReply::finished, this,
                    [this, listing] { on_listing(listing, false); });
            return;
        }
        end(reply->error);
        return;
    }
    const QString self = trimmed_path(_collection.path(QUrl::FullyDecoded));
    const bool complete = !from_sync_collection || _listing_token.isEmpty();
    std::set<QString> seen;
    for (const DavResource& r : reply->multistatus.responses) {
        const QString key = CalDavClient::href_key(_collection, r.href);
        if (trimmed_path(key) == self || r.is_collection || key.isEmpty()) {
            continue;
        }
        if (r.status == 404) {
            if (_state->resources().count(key) != 0) {
                _deleted.insert(key);
            }
            continue;
        }
        seen.insert(key);
        const auto known = _state->resources().find(key);
        if (known == _state->resources().end() || r.etag.isEmpty() ||
            known->second.etag != r.etag) {
            _changed[key] = r.etag;
        }
    }
    if (complete) {
        for (const auto& [key, resource] : _state->resources()) {
            if (seen.count(key) == 0) {
                _deleted.insert(key);
            }
        }
    }
    _new_token = from_sync_collection ? reply->multistatus.sync_token : QString();
    for (const auto& [key, etag] : _changed) {
        _to_fetch.append(key);
    }
    _fetch_total = int(_to_fetch.size());
    fetch_next_batch();
}

void SyncEngine::fetch_next_batch() {
    if (_to_fetch.isEmpty()) {
        if (_fetch_total > 0) {
            Q_EMIT fetch_progress(_fetch_total, _fetch_total);
        }
        apply();
        return;
    }
    if (_fetch_total > 0) {
        Q_EMIT fetch_progress(_fetch_total - int(_to_fetch.size()), _fetch_total);
    }
    const QStringList batch = _to_fetch.mid(0, _fetch_batch);
    _to_fetch.remove(0, batch.size());
    QStringList hrefs;
    for (const QString& key : batch) {
        hrefs.append(QString::fromUtf8(url_of(key).path(QUrl::FullyEncoded).toUtf8()));
    }
    DavReply* reply = _client->multiget(_collection, hrefs);
    connect(reply, &DavReply::finished, this, [this, reply, batch] {
        reply->deleteLater();
        // Some servers take time with the square of a multiget's size: while
        // one is slow, ask for less at a time; a batch too slow is asked
        // again, smaller.
        const bool too_slow = reply->error.kind == SyncErrorKind::TooSlow;
        if ((too_slow || reply->was_slow) && batch.size() > smallest_fetch_batch) {
            _fetch_batch = std::max(smallest_fetch_batch, int(batch.size()) / 2);
            if (too_slow) {
                _to_fetch = batch + _to_fetch;
                fetch_next_batch();
                return;
            }
        }
        if (!reply->error.ok()) {
            end(reply->error);
            return;
        }
        std::set<QString> got;
        for (const DavResource& r : reply->multistatus.responses) {
            const QString key = CalDavClient::href_key(_collection, r.href);
            if (!batch.contains(key)) {
                continue; // not asked for: a hostile or confused server
            }
            if (r.status == 404) {
                if (_state->resources().count(key) != 0) {
                    _deleted.insert(key);
                }
                got.insert(key);
                continue;
            }
            if (r.has_calendar_data) {
                _fetched[key] = {r.etag, r.calendar_data};
                got.insert(key);
            }
        }
        if (static_cast<int>(got.size()) < batch.size()) {
            // Left out: try again next time, from the same token.
            _token_safe = false;
        }
        fetch_next_batch();
    });
}

// Compares the fetched versions with the book and the state, and keeps the conflict copies, before
// the book is edited. Leaving early here therefore leaves the book as it was.
void SyncEngine::apply() {
    EntryIndex local(*_book, *_state);
    ServerSide server;
    server.deleted = _deleted;
    for (const auto& [href, fetched] : _fetched) {
        // What the server deleted meanwhile is not read.
        if (_deleted.count(href) == 0) {
            server.fetched.emplace(href,
                                   read_server_resource(*_mapping, fetched.etag, fetched.ics));
        }
    }
    SyncPlan plan = plan_sync(std::move(server), local, *_state);

    // An unreadable resource does not stop the others. Only the first reason goes into the
    // summary, and the old token stays so that the resource is listed again.
    for (const SyncPlan::Skip& skip : plan.skipped) {
        ++_summary.skipped;
        _token_safe = false;
        if (_summary.error.ok()) {
            _summary.error = {SyncErrorKind::InvalidICalendar, 0,
                              url_of(skip.href).toString() + QStringLiteral(": ") + skip.reason};
        }
    }
    // Must precede carry_out, which replaces the calendar's version in the book; if the copy
    // fails, nothing has been overwritten yet.
    if (!plan.conflicts.empty() && _hooks.keep_conflicts) {
        if (!_hooks.keep_conflicts(*_book, plan.conflicts)) {
            end({SyncErrorKind::Cancelled, 0,
                 QStringLiteral("a cópia de conflito não pôde ser guardada")});
            return;
        }
    }
    _summary.conflicts += static_cast<int>(plan.conflicts.size());
    carry_out(std::move(plan), local);
}

// Puts the server's versions in the book and the state, names the new
// entries, queues the writes, and lets the host save the book.
void SyncEngine::carry_out(SyncPlan plan, EntryIndex& local) {
    AppointmentBook& book = *_book;
    // From here on the book and the state change; the members of the state
    // changed here go back if the book cannot be saved, or it would claim
    // entries the file never got. Only those: a copy of the whole state at
    // every sync cost more than all the rest of a sync with nothing to do.
    std::map<QString, std::optional<SyncedResource>> state_before;
    const auto keep_before = [&](const QString& href) {
        if (state_before.count(href) != 0) {
            return;
        }
        const auto found = _state->resources().find(href);
        state_before.emplace(href, found == _state->resources().end()
                                       ? std::nullopt
                                       : std::optional<SyncedResource>(found->second));
    };
    // Every edit of the book shifts positions in the days it touches, which
    // are read again after it. Naming an entry moves none: done first, where
    // the plan found them.
    bool changed = false;
    std::vector<QString> named;
    for (const EntryLoc& loc : plan.unnamed) {
        Json& entry = (*book.find(loc.day))[loc.index];
        named.push_back(QUuid::createUuid().toString(QUuid::WithoutBraces));
        AppointmentRef(entry).assign(AppointmentField::uid, named.back().toStdString());
        changed = true;
    }
    refresh_days(local, plan.unnamed, {});
    for (SyncPlan::Take& take : plan.takes) {
        const std::vector<EntryLoc> old = local.locs(take.mapped.uid);
        const auto [added, removed] = replace_entries(book, old, take.mapped.entries, *_mapping);
        refresh_days(local, old, take.mapped.entries);
        // The series' record goes with its occurrences: the server's rule, or
        // none when the book cannot keep it any more.
        const std::string uid = take.mapped.uid.toStdString();
        if (take.mapped.series) {
            if (book.series_record(uid) == nullptr ||
                *book.series_record(uid) != *take.mapped.series) {
                book.set_series_record(uid, *take.mapped.series);
                changed = true;
            }
        } else if (book.series_record(uid) != nullptr) {
            book.remove_series_record(uid);
            changed = true;
        }
        changed = changed || added > 0 || removed > 0 || !old.empty();
        _summary.added += take.is_update || !old.empty() ? 0 : added;
        _summary.updated += (take.is_update || !old.empty()) && !take.matched ? 1 : 0;
        _summary.removed += take.is_update ? removed : 0;
        keep_before(take.href);
        _state->set_resource(take.href,
                             {take.etag, take.mapped.uid, ServerCopy(take.ics),
                              base_of(take.mapped.uid, local.snapshot(take.mapped.uid))});
    }
    for (const QString& uid : plan.removals) {
        const std::vector<EntryLoc> old = local.locs(uid);
        if (!old.empty()) {
            const auto [added, removed] = replace_entries(book, old, {}, *_mapping);
            refresh_days(local, old, {});
            book.remove_series_record(uid.toStdString());
            (void)added;
            _summary.removed += removed;
            changed = true;
        }
    }
    for (const QString& href : plan.forgotten) {
        keep_before(href);
        _state->remove_resource(href);
    }

    _writes = std::move(plan.writes);
    std::vector<QString> created = std::move(plan.created);
    created.insert(created.end(), named.begin(), named.end());
    std::sort(created.begin(), created.end());
    for (const QString& uid : created) {
        if (local.holds(uid)) {
            _writes.push_back({false, new_href(uid), uid, QString(), {}});
        }
    }
    std::vector<QString> written;
    for (const Write& write : _writes) {
        if (!write.remove) {
            written.push_back(write.uid);
        }
    }
    remember_places(_places, local, written);

    _summary.book_changed = _summary.book_changed || changed;
    if (changed && _hooks.save_book && !_hooks.save_book()) {
        for (auto& [href, resource] : state_before) {
            if (resource) {
                _state->set_resource(href, std::move(*resource));
            } else {
                _state->remove_resource(href);
            }
        }
        end({SyncErrorKind::Cancelled, 0, QStringLiteral("o arquivo de dados não foi salvo")});
        return;
    }
    if (changed) {
        // The server's versions are in the saved book: the state says so too.
        save_progress();
    }
    send_writes();
}

void SyncEngine::send_writes() {
    while (_in_flight < _parallel_writes && _next_write < _writes.size()) {
        const Write write = _writes[_next_write++];
        if (write.remove) {
            ++_in_flight;
            DavReply* reply = _client->remove(url_of(write.href), write.etag);
            connect(reply, &DavReply::finished, this,
                    [this, reply, write] { on_write_done(reply, write, {}, Json()); });
            continue;
        }
        auto found = _places.find(write.uid);
        if (found != _places.end() && !still_there(*_book, write.uid, found->second)) {
            // The book changed meanwhile: where the entries still to be sent are now.
            std::vector<QString> pending;
            for (std::size_t i = _next_write - 1; i < _writes.size(); ++i) {
                if (!_writes[i].remove) {
                    pending.push_back(_writes[i].uid);
                }
            }
            remember_places(_places, EntryIndex(*_book, *_state), pending);
            found = _places.find(write.uid);
        }
        if (found == _places.end()) {
            ++_writes_done;
            continue;
        }
        std::vector<BookEntry> entries;
        entries.reserve(found->second.size());
        for (const auto& [day, index] : found->second) {
            entries.push_back({day, (*_book->find(day))[index]});
        }
        QString reason;
        const QByteArray* stored = write.stored.isEmpty() ? nullptr : &write.stored;
        const Json* record = _book->series_record(write.uid.toStdString());
        const auto ics = record != nullptr
                             ? _mapping->write_series(write.uid, stored, entries, *record, &reason)
                             : _mapping->write_resource(write.uid, stored, entries, &reason);
        if (!ics) {
            ++_writes_done;
            if (_write_error.ok()) {
                _write_error = {SyncErrorKind::InvalidICalendar, 0, reason};
            }
            continue;
        }
        const Json snapshot = snapshot_of(entries);
        if (!write.etag.isEmpty() && *ics == write.stored) {
            // The server's text already says it all (occurrences the moving
            // window added to a series, an alerted mark): no PUT, only the
            // base moves on to the book's entries.
            ++_writes_done;
            Q_EMIT progress(_writes_done, static_cast<int>(_writes.size()));
            _state->set_resource(write.href, {write.etag, write.uid, ServerCopy(*ics),
                                              base_of(write.uid, snapshot)});
            continue;
        }
        ++_in_flight;
        DavReply* reply = _client->put(url_of(write.href), *ics, write.etag);
        connect(reply, &DavReply::finished, this, [this, reply, write, ics, snapshot] {
            on_write_done(reply, write, *ics, snapshot);
        });
    }
    if (_in_flight == 0 && _next_write >= _writes.size()) {
        if (_token_safe && !_stale && _write_error.ok()) {
            _state->sync_token = _new_token;
        } else if (!_token_safe) {
            // Keep the old token so that what was missed comes again.
        }
        if (_stale && _cycle < max_cycles) {
            _list_all = true;
            begin_cycle();
            return;
        }
        if (_stale) {
            end({SyncErrorKind::PreconditionFailed, 412, {}});
            return;
        }
        end(_write_error);
    }
}

void SyncEngine::on_write_done(DavReply* reply, const Write& write, const QByteArray& ics,
                               const Json& snapshot) {
    reply->deleteLater();
    --_in_flight;
    ++_writes_done;
    Q_EMIT progress(_writes_done, static_cast<int>(_writes.size()));
    const SyncError& error = reply->error;
    if (write.remove) {
        if (error.ok() || error.kind == SyncErrorKind::NotFound) {
            _state->remove_resource(write.href);
            ++_summary.deleted;
        }
    } else if (error.ok()) {
        _state->set_resource(
            write.href, {reply->etag, write.uid, ServerCopy(ics), base_of(write.uid, snapshot)});
        ++_summary.sent;
    }
    if (++_writes_in_sync >= _next_save_at) {
        save_progress();
    }
    if (error.kind == SyncErrorKind::PreconditionFailed) {
        _stale = true;
    } else if (!error.ok() && error.kind != SyncErrorKind::NotFound && _write_error.ok()) {
        _write_error = error;
    }
    const bool fatal =
        error.kind == SyncErrorKind::NoServer || error.kind == SyncErrorKind::WrongPassword ||
        error.kind == SyncErrorKind::CertificateNotTrusted || error.kind == SyncErrorKind::NotHttps;
    if (fatal) {
        _next_write = _writes.size(); // the rest would fail the same way
    }
    send_writes();
}

void SyncEngine::save_progress() {
    _next_save_at =
        std::max(writes_between_saves,
                 _writes_in_sync + std::min(_writes_in_sync, int(most_writes_between_saves)));
    if (_save_state) {
        _save_state();
    }
}

// An error that is ok leaves the summary's earlier one in place, such as that of a skipped
// resource, so a finished sync can still report it.
void SyncEngine::end(const SyncError& error) {
    if (!error.ok()) {
        _summary.error = error;
    }
    // Cleared before `finished` is emitted, so that a slot connected to it can start the next sync
    // at once.
    _running = false;
    // Made now, when this sync changed the state, rather than by the next
    // one, most often one with nothing new.
    if (_state != nullptr) {
        (void)SyncBaseIndex::of(*_state);
    }
    Q_EMIT finished();
}
