#include "sync_engine.h"

#include "json_text.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <charconv>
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
    bool in_string = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        const char c = inside[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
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
    if (in_string || depth != 0 || start >= inside.size()) {
        return false;
    }
    elements.push_back(inside.substr(start));
    return true;
}

// Appends `text` as a JSON string when it needs no escape; false otherwise.
bool append_plain_string(std::string& out, const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') {
            return false;
        }
    }
    out += '"';
    out += text;
    out += '"';
    return true;
}

// The compact text of an entry whose members are all strings that need no
// escape, booleans, nulls or integers (every entry this program writes), as
// nlohmann writes it, several times faster; nothing for any other value. The
// text always reads back as the entry itself, so a day found equal to it is
// equal to the entry even where nlohmann would have written it otherwise.
std::optional<std::string> flat_text(const Json& entry) {
    if (!entry.is_object()) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(160);
    out += '{';
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        if (it != entry.begin()) {
            out += ',';
        }
        if (!append_plain_string(out, it.key())) {
            return std::nullopt;
        }
        out += ':';
        const Json& value = it.value();
        char digits[24];
        switch (value.type()) {
        case Json::value_t::string:
            if (!append_plain_string(out, value.get_ref<const std::string&>())) {
                return std::nullopt;
            }
            break;
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            break;
        case Json::value_t::null:
            out += "null";
            break;
        case Json::value_t::number_integer:
            out.append(
                digits,
                std::to_chars(digits, digits + sizeof digits, value.get<std::int64_t>()).ptr);
            break;
        case Json::value_t::number_unsigned:
            out.append(
                digits,
                std::to_chars(digits, digits + sizeof digits, value.get<std::uint64_t>()).ptr);
            break;
        default:
            return std::nullopt;
        }
    }
    out += '}';
    return out;
}

// The compact text of a base entry; nothing when it has none (invalid UTF-8).
std::optional<std::string> entry_text(const Json& entry) {
    if (auto flat = flat_text(entry)) {
        return flat;
    }
    try {
        return json_text::dump(entry);
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

// The entry of a base item, {"day": name, "entry": {...}} exactly (the shape
// the sync writes), else null.
const Json* base_entry(const Json& item) {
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

// Where the book's entries are, by uid, for one sync.
//
// Unpacking a day costs time and memory that stays taken, and a sync with
// nothing new must not unpack the whole book to learn that. A packed day is
// read from its text instead: when each of its elements is, to the byte, the
// compact text of an entry the state holds as the base of that day, its
// entries are those base entries (the same text is the same value) and their
// uids are known. Any other day, or a packed one that is not exactly so, is
// unpacked and read entry by entry, as before.
class EntryIndex final {
public:
    EntryIndex(const AppointmentBook& book, const SyncState& state) : _book(&book) {
        struct Expected {
            Uid* uid;
            const QString* name;
            int position; // in the resource's base entries
            bool taken;
        };
        // Looked up by the text of an element, with no copy of it.
        struct TextHash {
            using is_transparent = void;
            std::size_t operator()(std::string_view text) const noexcept {
                return std::hash<std::string_view>{}(text);
            }
        };
        using ByText =
            std::unordered_map<std::string, std::vector<Expected>, TextHash, std::equal_to<>>;
        // Day name -> compact entry text -> the base entries with that text.
        std::unordered_map<std::string, ByText> expected;

        std::vector<std::pair<const SyncedResource*, Uid*>> bases;
        bases.reserve(state.resources.size());
        _uids.reserve(state.resources.size());
        for (const auto& [href, resource] : state.resources) {
            Uid& uid = _uids[resource.uid];
            ++uid.resources;
            uid.base_ok = resource.entries.is_array();
            bases.emplace_back(&resource, &uid);
        }
        for (const auto& [resource, uid] : bases) {
            // A uid that two resources share is settled entry by entry.
            if (resource->uid.isEmpty() || uid->resources != 1 || !uid->base_ok) {
                uid->base_ok = false;
                continue;
            }
            int position = 0;
            for (const Json& item : resource->entries) {
                if (const Json* entry = base_entry(item);
                    entry != nullptr && entry_uid(*entry) == resource->uid) {
                    if (auto text = entry_text(*entry)) {
                        expected[item.begin()->get<std::string>()][std::move(*text)].push_back(
                            {uid, &resource->uid, position, false});
                    }
                }
                ++position;
            }
        }

        std::vector<std::string_view> elements;
        std::vector<Expected*> matched;
        for (const auto& day : book) {
            const std::string* packed = day.packed();
            const auto of_day = packed == nullptr ? expected.end() : expected.find(day.key.name());
            bool read = false;
            if (of_day != expected.end() && split_elements(*packed, elements)) {
                matched.clear();
                for (std::string_view element : elements) {
                    const auto found = of_day->second.find(element);
                    Expected* match = nullptr;
                    if (found != of_day->second.end()) {
                        for (Expected& candidate : found->second) {
                            if (!candidate.taken) {
                                match = &candidate;
                                break;
                            }
                        }
                    }
                    if (match == nullptr) {
                        break;
                    }
                    match->taken = true;
                    matched.push_back(match);
                }
                if (matched.size() == elements.size()) {
                    std::vector<Slot>& slots = _days[day.key];
                    slots.reserve(matched.size());
                    for (const Expected* match : matched) {
                        slots.push_back({*match->name, true, match->position});
                        note(*match->uid, day.key);
                    }
                    read = true;
                } else {
                    for (Expected* match : matched) {
                        match->taken = false;
                    }
                }
            }
            if (!read) {
                read_day(day.key);
            }
        }
    }

    // The entries of `uid`, in book order.
    [[nodiscard]] std::vector<Loc> locs(const QString& uid) const {
        std::vector<Loc> locs;
        const auto found = _uids.find(uid);
        if (found == _uids.end()) {
            return locs;
        }
        for (const DayKey& day : ordered(found->second.days)) {
            const std::vector<Slot>& slots = _days.at(day);
            for (std::size_t i = 0; i < slots.size(); ++i) {
                if (slots[i].uid == uid) {
                    locs.push_back({day, i});
                }
            }
        }
        return locs;
    }

    [[nodiscard]] bool holds(const QString& uid) const {
        const auto found = _uids.find(uid);
        return found != _uids.end() && found->second.count > 0;
    }

    // True when the book's entries of `uid` are, in order, exactly `base`, the
    // base entries of its one resource in the state this index was made
    // against: those of packed days by the base entry their text matched,
    // the others compared as they stand, neither copied. False says nothing:
    // compare them.
    [[nodiscard]] bool unchanged(const QString& uid, const Json& base) const {
        const auto found = _uids.find(uid);
        if (found == _uids.end() || !found->second.base_ok || !base.is_array()) {
            return false;
        }
        const Uid& of_uid = found->second;
        std::size_t next = 0;
        const auto follows = [&](const DayKey& day) {
            const std::vector<Slot>& slots = _days.at(day);
            for (std::size_t i = 0; i < slots.size(); ++i) {
                if (slots[i].uid != uid) {
                    continue;
                }
                if (next >= base.size()) {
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
                        item.begin()->get_ref<const std::string&>() != day.name() ||
                        *entry != (*_book->find(day))[i]) {
                        return false;
                    }
                }
                ++next;
            }
            return true;
        };
        if (of_uid.days.size() == 1) {
            // The usual entry, on one day: no order of days to find.
            const DayKey& day = of_uid.days.front();
            if (_days.count(day) != 0 && _book->serial(day) != 0 && !follows(day)) {
                return false;
            }
        } else {
            for (const DayKey& day : ordered(of_uid.days)) {
                if (!follows(day)) {
                    return false;
                }
            }
        }
        return next == base.size();
    }

    // Entries without a uid, in book order.
    [[nodiscard]] std::vector<Loc> untracked() const {
        std::vector<Loc> locs;
        for (const DayKey& day : ordered(_days_with_untracked)) {
            const std::vector<Slot>& slots = _days.at(day);
            for (std::size_t i = 0; i < slots.size(); ++i) {
                if (slots[i].object && slots[i].uid.isEmpty()) {
                    locs.push_back({day, i});
                }
            }
        }
        return locs;
    }

    // Every uid the book holds.
    [[nodiscard]] std::vector<QString> uids() const {
        std::vector<QString> uids;
        for (const auto& [uid, of_uid] : _uids) {
            if (of_uid.count > 0) {
                uids.push_back(uid);
            }
        }
        return uids;
    }

    // Reads the day again after the book changed it (or removed it).
    void refresh(const DayKey& day) {
        if (const auto old = _days.find(day); old != _days.end()) {
            for (const Slot& slot : old->second) {
                if (!slot.uid.isEmpty()) {
                    Uid& of_uid = _uids[slot.uid];
                    --of_uid.count;
                    // Its entries are no longer known from the base.
                    of_uid.base_ok = false;
                }
            }
            _days.erase(old);
        }
        if (_book->serial(day) != 0) {
            read_day(day);
        }
    }

private:
    struct Uid {
        int resources = 0;        // in the state
        bool base_ok = false;     // one resource, with a list of base entries
        int count = 0;            // entries in the book
        std::vector<DayKey> days; // that hold them (and may name days left since)
    };
    struct Slot {
        QString uid; // empty without one
        bool object; // false for an element that is not an entry
        int base;    // the matching base entry, or -1 when read entry by entry
    };

    static void note(Uid& of_uid, const DayKey& day) {
        ++of_uid.count;
        if (std::find(of_uid.days.begin(), of_uid.days.end(), day) == of_uid.days.end()) {
            of_uid.days.push_back(day);
        }
    }

    void read_day(const DayKey& day) {
        std::vector<Slot>& slots = _days[day];
        const Json* entries = _book->find(day);
        if (entries == nullptr || !entries->is_array()) {
            return;
        }
        for (const Json& entry : *entries) {
            const QString uid = entry_uid(entry);
            slots.push_back({uid, entry.is_object(), -1});
            if (!uid.isEmpty()) {
                note(_uids[uid], day);
            } else if (entry.is_object()) {
                _days_with_untracked.push_back(day);
            }
        }
    }

    // The days still in the book, in book order (a day's serial grows with
    // its place), once each.
    [[nodiscard]] std::vector<DayKey> ordered(const std::vector<DayKey>& days) const {
        std::vector<std::pair<std::uint64_t, const DayKey*>> by_place;
        by_place.reserve(days.size());
        for (const DayKey& day : days) {
            const std::uint64_t serial = _book->serial(day);
            if (serial != 0 && _days.count(day) != 0) {
                by_place.emplace_back(serial, &day);
            }
        }
        std::sort(by_place.begin(), by_place.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<DayKey> ordered;
        ordered.reserve(by_place.size());
        for (const auto& [serial, day] : by_place) {
            if (ordered.empty() || !(ordered.back() == *day)) {
                ordered.push_back(*day);
            }
        }
        return ordered;
    }

    const AppointmentBook* _book;
    std::unordered_map<DayKey, std::vector<Slot>, DayKeyHash> _days;
    std::unordered_map<QString, Uid> _uids;
    std::vector<DayKey> _days_with_untracked;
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
            if (_state->resources.count(key) != 0) {
                _deleted.insert(key);
            }
            continue;
        }
        seen.insert(key);
        const auto known = _state->resources.find(key);
        if (known == _state->resources.end() || r.etag.isEmpty() || known->second.etag != r.etag) {
            _changed[key] = r.etag;
        }
    }
    if (complete) {
        for (const auto& [key, resource] : _state->resources) {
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
                if (_state->resources.count(key) != 0) {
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
    std::unordered_map<QString, QString> href_of_uid;
    for (const auto& [href, resource] : _state->resources) {
        href_of_uid.emplace(resource.uid, href);
    }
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
    std::unordered_set<QString> claimed; // uids settled here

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

    for (const auto& [href, base] : _state->resources) {
        claimed.insert(base.uid);
        // Most entries are as the last sync left them: known so from their
        // packed days, without building them.
        const bool known_same = local.unchanged(base.uid, base.entries);
        const Json now = known_same ? Json::array() : local_snapshot(base.uid);
        const bool local_changed = !known_same && now != base.entries;
        const bool local_gone = known_same ? base.entries.empty() : now.empty();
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
        if (_state->resources.count(href) != 0) {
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
        const auto found = _state->resources.find(href);
        state_before.emplace(href, found == _state->resources.end()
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
        _state->resources[take.href] = {take.etag, take.mapped.uid, take.ics,
                                        local_snapshot(take.mapped.uid)};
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
        _state->resources.erase(href);
    }
    // New in the calendar: entries without a uid get one now.
    const std::vector<Loc> untracked = local.untracked();
    for (const Loc& loc : untracked) {
        Json& entry = (*book.find(loc.day))[loc.index];
        entry["uid"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        changed = true;
    }
    refresh(untracked, {});
    std::vector<QString> new_uids;
    for (const QString& uid : local.uids()) {
        if (claimed.count(uid) == 0 && href_of_uid.count(uid) == 0) {
            new_uids.push_back(uid);
        }
    }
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
                _state->resources[href] = std::move(*resource);
            } else {
                _state->resources.erase(href);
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
            _state->resources.erase(write.href);
            ++_summary.deleted;
        }
    } else if (error.ok()) {
        _state->resources[write.href] = {reply->etag, write.uid, ics, snapshot};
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
    Q_EMIT finished();
}
