#include "sync_engine.h"

#include "sync_base_index.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

// Resources fetched per calendar-multiget.
constexpr int fetch_batch = 100;
// Fetch-and-send rounds in one sync when the server keeps changing under it.
constexpr int max_cycles = 3;

struct Loc {
    DayKey day;
    std::size_t index = 0;
};

// The elements of a day's packed text (nlohmann's compact rendering of an
// array), each as its own compact text, without building any value. False
// for anything else.
bool split_elements(std::string_view text, std::vector<std::string_view>& elements) {
    elements.clear();
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') {
        return false;
    }
    const std::string_view inside = text.substr(1, text.size() - 2);
    if (inside.empty()) {
        return true;
    }
    int depth = 0;
    std::size_t start = 0;
    const char* const begin = inside.data();
    const char* const end = begin + inside.size();
    for (std::size_t i = 0; i < inside.size(); ++i) {
        const char c = inside[i];
        if (c == '"') {
            // To the quote that closes the string, by memchr: most of the
            // text is inside strings, and few of them hold an escape.
            const char* at = begin + i + 1;
            for (;;) {
                const auto* quote =
                    static_cast<const char*>(std::memchr(at, '"', std::size_t(end - at)));
                if (quote == nullptr) {
                    return false;
                }
                const auto* escape =
                    static_cast<const char*>(std::memchr(at, '\\', std::size_t(quote - at)));
                if (escape == nullptr) {
                    at = quote;
                    break;
                }
                at = escape + 2; // past the escaped character, a quote or not
                if (at >= end) {
                    return false;
                }
            }
            i = std::size_t(at - begin); // the closing quote
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth < 0) {
                return false;
            }
        } else if (c == ',' && depth == 0) {
            if (i == start) {
                return false;
            }
            elements.push_back(inside.substr(start, i - start));
            start = i + 1;
        }
    }
    if (depth != 0 || start >= inside.size()) {
        return false;
    }
    elements.push_back(inside.substr(start));
    return true;
}

// Where the book's entries are, by uid, for one sync.
//
// Unpacking a day costs time and memory that stays taken, and a sync with
// nothing new must not unpack the whole book to learn that. A packed day is
// read from its text instead: when each of its elements is, to the byte, the
// compact text of an entry the state holds as the base of that day, its
// entries are those base entries (the same text is the same value) and their
// uids are known. A day already unpacked is known so when each of its entries
// equals such a base entry. Any other day is read entry by entry, as before.
//
// Uids are numbers here: those of the state as its base index has them, the
// others numbered as they are met.
class EntryIndex final {
public:
    EntryIndex(const AppointmentBook& book, const SyncState& state)
        : _book(&book), _base(SyncBaseIndex::of(state)) {
        _uids.resize(_base->uids.size());
        for (std::size_t i = 0; i < _uids.size(); ++i) {
            _uids[i].base_ok = _base->uids[i].base_ok;
        }
        _records.reserve(book.size());
        _record_of.reserve(book.size());
        for (const auto& day : book) {
            const int record = new_record(day.key);
            const auto of_day = _base->days.find(day.key.name());
            bool read = false;
            if (of_day != _base->days.end()) {
                const std::string* packed = day.packed();
                read = packed != nullptr ? read_packed(record, of_day->second, *packed)
                                         : read_unpacked(record, of_day->second, day.entries());
            }
            if (!read) {
                read_day(record);
            }
        }
    }

    // The entries of `uid`, in book order.
    [[nodiscard]] std::vector<Loc> locs(const QString& uid) const {
        std::vector<Loc> locs;
        const int id = id_of(uid);
        if (id < 0) {
            return locs;
        }
        for (const int record : ordered(days_of(id))) {
            const std::vector<Slot>& slots = _records[std::size_t(record)].slots;
            for (std::size_t i = 0; i < slots.size(); ++i) {
                if (slots[i].uid == id) {
                    locs.push_back({_records[std::size_t(record)].key, i});
                }
            }
        }
        return locs;
    }

    [[nodiscard]] bool holds(const QString& uid) const {
        const int id = id_of(uid);
        return id >= 0 && _uids[std::size_t(id)].count > 0;
    }

    // True when the book's entries of the uid of the state's `resource`th
    // resource (in the state's order, as it was when this index was made) are,
    // in order, exactly `base`, that resource's base entries: those of packed
    // days by the base entry their text matched, those matched when unpacked
    // by the base entry they equal, the others compared as they stand, neither
    // copied. False says nothing: compare them.
    [[nodiscard]] bool unchanged(std::size_t resource, const Json& base) const {
        if (resource >= _base->resource_uids.size()) {
            return false;
        }
        const int id = _base->resource_uids[resource];
        const Uid& of_uid = _uids[std::size_t(id)];
        // Known to be a list then: its length is the index's, and `base` itself
        // is read only for entries that were not matched to it.
        if (!of_uid.base_ok) {
            return false;
        }
        const std::size_t size = _base->base_sizes[resource];
        std::size_t next = 0;
        const auto follows = [&](int record) {
            const Record& day = _records[std::size_t(record)];
            const std::vector<Slot>& slots = day.slots;
            for (std::size_t i = 0; i < slots.size(); ++i) {
                if (slots[i].uid != id) {
                    continue;
                }
                if (next >= size) {
                    return false;
                }
                if (slots[i].base >= 0) {
                    if (std::size_t(slots[i].base) != next) {
                        return false;
                    }
                } else {
                    // Read entry by entry, so unpacked already.
                    const Json& item = base[next];
                    const Json* entry = base_entry(item);
                    if (entry == nullptr ||
                        item.begin()->get_ref<const std::string&>() != day.key.name() ||
                        *entry != (*_book->find(day.key))[i]) {
                        return false;
                    }
                }
                ++next;
            }
            return true;
        };
        if (of_uid.first_day >= 0 && of_uid.more_days.empty()) {
            // The usual entry, on one day: no order of days to find.
            const Record& day = _records[std::size_t(of_uid.first_day)];
            if (day.live && _book->serial(day.key) != 0 && !follows(of_uid.first_day)) {
                return false;
            }
        } else {
            for (const int record : ordered(days_of(id))) {
                if (!follows(record)) {
                    return false;
                }
            }
        }
        return next == size;
    }

    // The number of base entries of the state's `resource`th resource.
    [[nodiscard]] std::size_t base_size(std::size_t resource) const {
        return _base->base_sizes[resource];
    }

    // Entries without a uid, in book order.
    [[nodiscard]] std::vector<Loc> untracked() const {
        std::vector<Loc> locs;
        for (const int record : ordered(_records_with_untracked)) {
            const std::vector<Slot>& slots = _records[std::size_t(record)].slots;
            for (std::size_t i = 0; i < slots.size(); ++i) {
                if (slots[i].object && slots[i].uid < 0) {
                    locs.push_back({_records[std::size_t(record)].key, i});
                }
            }
        }
        return locs;
    }

    // The uids the book holds that no resource of the state has and that are
    // not in `claimed`.
    [[nodiscard]] std::vector<QString> new_uids(const std::unordered_set<QString>& claimed) const {
        std::vector<QString> uids;
        for (std::size_t id = _base->uids.size(); id < _uids.size(); ++id) {
            const QString& uid = _other_uids[id - _base->uids.size()];
            if (_uids[id].count > 0 && claimed.count(uid) == 0) {
                uids.push_back(uid);
            }
        }
        return uids;
    }

    // Reads the day again after the book changed it (or removed it).
    void refresh(const DayKey& day) {
        if (const auto old = _record_of.find(day); old != _record_of.end()) {
            Record& record = _records[std::size_t(old->second)];
            for (const Slot& slot : record.slots) {
                if (slot.uid >= 0) {
                    Uid& of_uid = _uids[std::size_t(slot.uid)];
                    --of_uid.count;
                    // Its entries are no longer known from the base.
                    of_uid.base_ok = false;
                }
            }
            record.slots.clear();
            record.live = false;
            _record_of.erase(old);
        }
        if (_book->serial(day) != 0) {
            read_day(new_record(day));
        }
    }

private:
    struct Uid {
        bool base_ok = false; // one resource, with a list of base entries
        int count = 0;        // entries in the book
        // The records of the days that hold them (and may name days left since).
        int first_day = -1;
        std::vector<int> more_days;
    };
    struct Slot {
        int uid;     // -1 without one
        bool object; // false for an element that is not an entry
        int base;    // the matching base entry, or -1 when read entry by entry
    };
    // One day as read in this sync; a day read again gets a new one.
    struct Record {
        DayKey key;
        std::vector<Slot> slots;
        bool live = true;
    };

    int new_record(const DayKey& day) {
        const int record = int(_records.size());
        _records.push_back({day, {}, true});
        _record_of[day] = record;
        return record;
    }

    [[nodiscard]] int id_of(const QString& uid) const {
        if (const auto found = _base->ids.find(uid); found != _base->ids.end()) {
            return found->second;
        }
        const auto other = _other_ids.find(uid);
        return other == _other_ids.end() ? -1 : other->second;
    }

    int id_for(const QString& uid) {
        if (const int id = id_of(uid); id >= 0) {
            return id;
        }
        const int id = int(_uids.size());
        _uids.emplace_back();
        _other_uids.push_back(uid);
        _other_ids.emplace(uid, id);
        return id;
    }

    void note(int id, int record) {
        Uid& of_uid = _uids[std::size_t(id)];
        ++of_uid.count;
        if (of_uid.first_day < 0) {
            of_uid.first_day = record;
        } else if (of_uid.first_day != record &&
                   std::find(of_uid.more_days.begin(), of_uid.more_days.end(), record) ==
                       of_uid.more_days.end()) {
            of_uid.more_days.push_back(record);
        }
    }

    [[nodiscard]] std::vector<int> days_of(int id) const {
        const Uid& of_uid = _uids[std::size_t(id)];
        std::vector<int> days;
        if (of_uid.first_day >= 0) {
            days.reserve(1 + of_uid.more_days.size());
            days.push_back(of_uid.first_day);
            days.insert(days.end(), of_uid.more_days.begin(), of_uid.more_days.end());
        }
        return days;
    }

    // The day's entries are the base entries `matched` (indices in the day's
    // expected ones), in this order.
    void take(int record, const SyncBaseIndex::Day& base, const std::vector<int>& matched) {
        std::vector<Slot>& slots = _records[std::size_t(record)].slots;
        slots.reserve(matched.size());
        for (const int m : matched) {
            const SyncBaseIndex::Expected& e = base.expected[std::size_t(m)];
            slots.push_back({e.uid, true, e.position});
            note(e.uid, record);
        }
    }

    // True, with the day read, when each element of the packed text is the
    // text of one of the day's base entries, each taken once.
    bool read_packed(int record, const SyncBaseIndex::Day& base, const std::string& packed) {
        if (!split_elements(packed, _elements)) {
            return false;
        }
        _taken.assign(base.expected.size(), false);
        _matched.clear();
        for (const std::string_view element : _elements) {
            const std::size_t hash = SyncBaseIndex::hash(element);
            int match = -1;
            // Among base entries of the same text, the first not taken yet.
            for (auto it = std::lower_bound(base.by_hash.begin(), base.by_hash.end(),
                                            std::pair<std::size_t, int>(hash, -1));
                 it != base.by_hash.end() && it->first == hash; ++it) {
                const auto m = std::size_t(it->second);
                if (!_taken[m] && base.text(base.expected[m]) == element) {
                    match = it->second;
                    break;
                }
            }
            if (!claim(match)) {
                return false;
            }
        }
        take(record, base, _matched);
        return true;
    }

    // Takes base entry `match` for the next of a day's entries; false when
    // there was none (-1).
    bool claim(int match) {
        if (match < 0) {
            return false;
        }
        _taken[std::size_t(match)] = true;
        _matched.push_back(match);
        return true;
    }

    // The same for a day already unpacked: each entry equal to one of the
    // day's base entries, of the same uid, each taken once.
    bool read_unpacked(int record, const SyncBaseIndex::Day& base, const Json& entries) {
        // Looked for among all of them only where that stays cheap.
        constexpr std::size_t scanned = 64;
        if (!entries.is_array() || entries.size() > base.expected.size()) {
            return false;
        }
        _taken.assign(base.expected.size(), false);
        _matched.clear();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Json& entry = entries[i];
            if (!entry.is_object()) {
                return false;
            }
            const auto uid = entry.find("uid");
            if (uid == entry.end() || !uid->is_string()) {
                return false;
            }
            const std::size_t uid_hash = SyncBaseIndex::hash(uid->get_ref<const std::string&>());
            // The uid's hash passes over most others without reading them.
            const auto same = [&](std::size_t m) {
                return !_taken[m] && base.expected[m].uid_hash == uid_hash &&
                       *base.expected[m].entry == entry;
            };
            int match = -1;
            if (i < base.expected.size() && same(i)) {
                match = int(i);
            } else if (base.expected.size() <= scanned) {
                for (std::size_t m = 0; m < base.expected.size(); ++m) {
                    if (same(m)) {
                        match = int(m);
                        break;
                    }
                }
            }
            if (!claim(match)) {
                return false;
            }
        }
        take(record, base, _matched);
        return true;
    }

    void read_day(int record) {
        const DayKey& day = _records[std::size_t(record)].key;
        const Json* entries = _book->find(day);
        if (entries == nullptr || !entries->is_array()) {
            return;
        }
        std::vector<Slot> slots;
        slots.reserve(entries->size());
        bool untracked = false;
        for (const Json& entry : *entries) {
            const QString uid = entry_uid(entry);
            const int id = uid.isEmpty() ? -1 : id_for(uid);
            slots.push_back({id, entry.is_object(), -1});
            if (id >= 0) {
                note(id, record);
            } else if (entry.is_object()) {
                untracked = true;
            }
        }
        _records[std::size_t(record)].slots = std::move(slots);
        if (untracked) {
            _records_with_untracked.push_back(record);
        }
    }

    // The records of days still in the book, in book order (a day's serial
    // grows with its place), once each.
    [[nodiscard]] std::vector<int> ordered(const std::vector<int>& records) const {
        std::vector<std::pair<std::uint64_t, int>> by_place;
        by_place.reserve(records.size());
        for (const int record : records) {
            const Record& day = _records[std::size_t(record)];
            if (!day.live) {
                continue;
            }
            const std::uint64_t serial = _book->serial(day.key);
            if (serial != 0) {
                by_place.emplace_back(serial, record);
            }
        }
        std::sort(by_place.begin(), by_place.end());
        std::vector<int> ordered;
        ordered.reserve(by_place.size());
        for (const auto& [serial, record] : by_place) {
            if (ordered.empty() || ordered.back() != record) {
                ordered.push_back(record);
            }
        }
        return ordered;
    }

    const AppointmentBook* _book;
    std::shared_ptr<const SyncBaseIndex> _base;
    std::vector<Uid> _uids; // the state's first, then `_other_uids`
    std::vector<QString> _other_uids;
    std::unordered_map<QString, int> _other_ids;
    std::vector<Record> _records;
    std::unordered_map<DayKey, int, DayKeyHash> _record_of; // the live record of each day
    std::vector<int> _records_with_untracked;
    // Reused from one day to the next.
    std::vector<std::string_view> _elements;
    std::vector<bool> _taken;
    std::vector<int> _matched;
};

const Appointment& entry_at(const AppointmentBook& book, const Loc& loc) {
    return (*book.find(loc.day))[loc.index];
}

Json snapshot_of(const std::vector<BookEntry>& entries) {
    Json snapshot = Json::array();
    for (const BookEntry& e : entries) {
        snapshot.push_back(Json{{"day", e.day.name()}, {"entry", e.entry}});
    }
    return snapshot;
}

std::vector<BookEntry> entries_at(const AppointmentBook& book, const std::vector<Loc>& locs) {
    std::vector<BookEntry> entries;
    entries.reserve(locs.size());
    for (const Loc& loc : locs) {
        entries.push_back({loc.day, entry_at(book, loc)});
    }
    return entries;
}

using Places = std::unordered_map<QString, std::vector<std::pair<DayKey, std::size_t>>>;

// Where the entries of each uid to be written are now.
void remember_places(Places& places, const EntryIndex& index, const std::vector<QString>& uids) {
    places.clear();
    for (const QString& uid : uids) {
        const std::vector<Loc> locs = index.locs(uid);
        if (locs.empty()) {
            continue;
        }
        auto& of_uid = places[uid];
        of_uid.reserve(locs.size());
        for (const Loc& loc : locs) {
            of_uid.emplace_back(loc.day, loc.index);
        }
    }
}

// True when every remembered place still holds an entry of `uid`.
bool still_there(const AppointmentBook& book, const QString& uid,
                 const std::vector<std::pair<DayKey, std::size_t>>& places) {
    for (const auto& [day, index] : places) {
        const Json* list = book.find(day);
        if (list == nullptr || !list->is_array() || index >= list->size() ||
            entry_uid((*list)[index]) != uid) {
            return false;
        }
    }
    return true;
}

bool same_occurrence(const Appointment& a, const Appointment& b) {
    const bool a_has = a.contains("inicio");
    const bool b_has = b.contains("inicio");
    return a_has == b_has && (!a_has || a["inicio"] == b["inicio"]);
}

// Puts `incoming` in place of the book's entries at `old`: an entry of the
// same day (and occurrence) is replaced where it stands, the rest removed or
// appended. Returns {added, removed}.
std::pair<int, int> replace_entries(AppointmentBook& book, const std::vector<Loc>& old,
                                    std::vector<BookEntry> incoming, const EventMapping& mapping) {
    std::vector<bool> used(old.size(), false);
    std::vector<BookEntry> appended;
    for (BookEntry& fresh : incoming) {
        bool placed = false;
        for (std::size_t i = 0; i < old.size() && !placed; ++i) {
            if (used[i] || !(old[i].day == fresh.day)) {
                continue;
            }
            Json& slot = (*book.find(old[i].day))[old[i].index];
            if (!same_occurrence(slot, fresh.entry)) {
                continue;
            }
            mapping.carry_over(slot, fresh.entry);
            slot = std::move(fresh.entry);
            used[i] = true;
            placed = true;
        }
        if (!placed) {
            appended.push_back(std::move(fresh));
        }
    }
    // Removal from the back of each day keeps the other positions valid.
    std::vector<Loc> unused;
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (!used[i]) {
            unused.push_back(old[i]);
        }
    }
    std::sort(unused.begin(), unused.end(),
              [](const Loc& a, const Loc& b) { return a.index > b.index; });
    for (const Loc& loc : unused) {
        book.remove_entry(loc.day, loc.index);
    }
    int added = 0;
    for (BookEntry& fresh : appended) {
        if (book.append(fresh.day, std::move(fresh.entry)) != nullptr) {
            ++added;
        }
    }
    return {added, static_cast<int>(unused.size())};
}

QString trimmed_path(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path;
}

} // namespace

QString SyncSummary::one_line() const {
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
    : QObject(parent), _client(client), _mapping(mapping) {}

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
    _stale = false;
    _write_error = {};
    DavReply* reply = _client->sync_collection(_collection, _state->sync_token);
    connect(reply, &DavReply::finished, this, [this, reply] { on_listing(reply, true); });
}

QUrl SyncEngine::url_of(const QString& href) const {
    QUrl url = _collection;
    url.setPath(href, QUrl::DecodedMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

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
            DavReply* listing = _client->list_etags(_collection);
            connect(listing, &DavReply::finished, this,
                    [this, listing] { on_listing(listing, false); });
            return;
        }
        end(reply->error);
        return;
    }
    const QString self = trimmed_path(_collection.path(QUrl::FullyDecoded));
    const bool complete = !from_sync_collection || _state->sync_token.isEmpty();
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
    fetch_next_batch();
}

void SyncEngine::fetch_next_batch() {
    if (_to_fetch.isEmpty()) {
        apply();
        return;
    }
    const QStringList batch = _to_fetch.mid(0, fetch_batch);
    _to_fetch.remove(0, batch.size());
    QStringList hrefs;
    for (const QString& key : batch) {
        hrefs.append(QString::fromUtf8(url_of(key).path(QUrl::FullyEncoded).toUtf8()));
    }
    DavReply* reply = _client->multiget(_collection, hrefs);
    connect(reply, &DavReply::finished, this, [this, reply, batch] {
        reply->deleteLater();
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

void SyncEngine::apply() {
    AppointmentBook& book = *_book;
    EntryIndex local(book, *_state);
    const auto local_snapshot = [&](const QString& uid) {
        return snapshot_of(entries_at(book, local.locs(uid)));
    };
    // After the book changed the entries at `old` and the days of `incoming`.
    const auto refresh = [&](const std::vector<Loc>& old, const std::vector<BookEntry>& incoming) {
        std::vector<DayKey> days;
        for (const Loc& loc : old) {
            days.push_back(loc.day);
        }
        for (const BookEntry& e : incoming) {
            days.push_back(e.day);
        }
        for (std::size_t i = 0; i < days.size(); ++i) {
            if (std::find(days.begin(), days.begin() + std::ptrdiff_t(i), days[i]) ==
                days.begin() + std::ptrdiff_t(i)) {
                local.refresh(days[i]);
            }
        }
    };

    struct Take {
        QString href;
        QString etag;
        QByteArray ics;
        MappedResource mapped;
        bool is_update = false;
    };
    std::vector<Take> takes;
    std::vector<QString> remove_uids;
    std::vector<QString> drop_hrefs;
    std::vector<SyncConflict> conflicts;
    std::unordered_set<QString> claimed; // uids new on the server settled here

    // Reads a fetched resource; an unusable one is passed over and counted.
    const auto read = [&](const QString& href) -> std::optional<MappedResource> {
        QString reason;
        auto mapped = _mapping->read_resource(_fetched.at(href).ics, &reason);
        if (!mapped || mapped->uid.isEmpty()) {
            ++_summary.skipped;
            _token_safe = false;
            if (_summary.error.ok()) {
                _summary.error = {SyncErrorKind::InvalidICalendar, 0,
                                  url_of(href).toString() + QStringLiteral(": ") + reason};
            }
            return std::nullopt;
        }
        for (BookEntry& e : mapped->entries) {
            if (e.entry.is_object()) {
                e.entry["uid"] = mapped->uid.toStdString();
            }
        }
        return mapped;
    };

    std::size_t resource = 0;
    for (const auto& [href, base] : _state->resources()) {
        // Most entries are as the last sync left them: known so from their
        // packed days, without building them.
        const bool known_same = local.unchanged(resource, base.entries);
        // Left null, with no allocation, when known the same: then unused.
        const Json now = known_same ? Json() : local_snapshot(base.uid);
        const bool local_changed = !known_same && now != base.entries;
        const bool local_gone = known_same ? local.base_size(resource) == 0 : now.empty();
        ++resource;
        if (_deleted.count(href) != 0) {
            if (!local_changed) {
                remove_uids.push_back(base.uid);
                drop_hrefs.push_back(href);
            } else if (local_gone) {
                drop_hrefs.push_back(href);
            } else {
                // Deleted there, changed here: kept, and sent again.
                drop_hrefs.push_back(href);
                _writes.push_back({false, href, base.uid, QString(), base.ics});
            }
            continue;
        }
        if (_fetched.count(href) != 0) {
            auto mapped = read(href);
            if (!mapped) {
                continue;
            }
            if (local_changed && !local_gone) {
                conflicts.push_back({base.uid, now});
            }
            takes.push_back(
                {href, _fetched[href].etag, _fetched[href].ics, std::move(*mapped), true});
            continue;
        }
        if (local_changed) {
            if (local_gone) {
                _writes.push_back({true, href, base.uid, base.etag, {}});
            } else {
                _writes.push_back({false, href, base.uid, base.etag, base.ics});
            }
        }
    }
    // New on the server.
    for (const auto& [href, fetched] : _fetched) {
        if (_state->resources().count(href) != 0) {
            continue;
        }
        auto mapped = read(href);
        if (!mapped) {
            continue;
        }
        claimed.insert(mapped->uid);
        if (local.holds(mapped->uid)) {
            // On both sides already (the first sync): not duplicated.
            std::vector<BookEntry> incoming = mapped->entries;
            const Json now = local_snapshot(mapped->uid);
            if (now != snapshot_of(incoming)) {
                conflicts.push_back({mapped->uid, now});
            }
        }
        takes.push_back({href, fetched.etag, fetched.ics, std::move(*mapped), false});
    }

    if (!conflicts.empty() && _hooks.keep_conflicts) {
        if (!_hooks.keep_conflicts(book, conflicts)) {
            end({SyncErrorKind::Cancelled, 0,
                 QStringLiteral("a cópia de conflito não pôde ser guardada")});
            return;
        }
    }
    _summary.conflicts += static_cast<int>(conflicts.size());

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
    // From here on the book changes. Every edit shifts positions in the days
    // it touches, which are read again after it.
    bool changed = false;
    for (Take& take : takes) {
        const std::vector<Loc> old = local.locs(take.mapped.uid);
        const auto [added, removed] = replace_entries(book, old, take.mapped.entries, *_mapping);
        refresh(old, take.mapped.entries);
        changed = changed || added > 0 || removed > 0 || !old.empty();
        _summary.added += take.is_update || !old.empty() ? 0 : added;
        _summary.updated += take.is_update || !old.empty() ? 1 : 0;
        _summary.removed += take.is_update ? removed : 0;
        keep_before(take.href);
        _state->set_resource(
            take.href, {take.etag, take.mapped.uid, take.ics, local_snapshot(take.mapped.uid)});
    }
    for (const QString& uid : remove_uids) {
        const std::vector<Loc> old = local.locs(uid);
        if (!old.empty()) {
            const auto [added, removed] = replace_entries(book, old, {}, *_mapping);
            refresh(old, {});
            (void)added;
            _summary.removed += removed;
            changed = true;
        }
    }
    for (const QString& href : drop_hrefs) {
        keep_before(href);
        _state->remove_resource(href);
    }
    // New in the calendar: entries without a uid get one now.
    const std::vector<Loc> untracked = local.untracked();
    for (const Loc& loc : untracked) {
        Json& entry = (*book.find(loc.day))[loc.index];
        entry["uid"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        changed = true;
    }
    refresh(untracked, {});
    std::vector<QString> new_uids = local.new_uids(claimed);
    // Sent in the order of their uids, the same from one run to the next.
    std::sort(new_uids.begin(), new_uids.end());
    for (const QString& uid : new_uids) {
        _writes.push_back({false, new_href(uid), uid, QString(), {}});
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
        const auto ics = _mapping->write_resource(
            write.uid, write.stored.isEmpty() ? nullptr : &write.stored, entries, &reason);
        if (!ics) {
            ++_writes_done;
            if (_write_error.ok()) {
                _write_error = {SyncErrorKind::InvalidICalendar, 0, reason};
            }
            continue;
        }
        ++_in_flight;
        DavReply* reply = _client->put(url_of(write.href), *ics, write.etag);
        const Json snapshot = snapshot_of(entries);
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
        _state->set_resource(write.href, {reply->etag, write.uid, ics, snapshot});
        ++_summary.sent;
    }
    if (error.kind == SyncErrorKind::PreconditionFailed) {
        _stale = true;
    } else if (!error.ok() && error.kind != SyncErrorKind::NotFound && _write_error.ok()) {
        _write_error = error;
    }
    const bool fatal = error.kind == SyncErrorKind::NoServer ||
                       error.kind == SyncErrorKind::WrongPassword ||
                       error.kind == SyncErrorKind::CertificateNotTrusted;
    if (fatal) {
        _next_write = _writes.size(); // the rest would fail the same way
    }
    send_writes();
}

void SyncEngine::end(const SyncError& error) {
    if (!error.ok()) {
        _summary.error = error;
    }
    _running = false;
    // Made now, when this sync changed the state, rather than by the next
    // one, most often one with nothing new.
    if (_state != nullptr) {
        (void)SyncBaseIndex::of(*_state);
    }
    Q_EMIT finished();
}
