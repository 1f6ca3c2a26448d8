// The three-way rules of a sync, settled without a server: one resource the
// last sync left (uid "a"), the book as the calendar has it now, and what the
// server says changed. Each row names the plan it must give, written out by
// hand; each runs with the book's days unpacked and again packed, as read from
// the data file.
#include "entry_index.h"
#include "sync_plan.h"

#include <QTest>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

const DayKey monday = DayKey::from_name("2025-3-10");
const DayKey tuesday = DayKey::from_name("2025-3-11");
const QString a_href = QStringLiteral("/cal/a.ics");
const QString b_href = QStringLiteral("/cal/b.ics");

Json entry(const char* hour, const char* desc, const char* uid = nullptr) {
    Json e{{"hora", hour}, {"min", "00"}, {"desc", desc}, {"concluido", false}, {"avisado", false}};
    if (uid != nullptr) {
        e["uid"] = uid;
    }
    return e;
}

// As the last sync left it.
const Json a_base = entry("09", "Dentista", "a");
// Moved in the calendar.
const Json a_moved = entry("10", "Dentista", "a");
// Changed on the server.
const Json a_server = entry("09", "Dentista (sala 2)", "a");
const Json b_server = entry("14", "Reunião", "b");

// A book of (day, entries) in this order.
using Days = std::vector<std::pair<DayKey, Json>>;

Days days(std::initializer_list<Json> monday_entries,
          std::initializer_list<Json> tuesday_entries = {}) {
    Days d;
    if (monday_entries.size() > 0) {
        d.emplace_back(monday, Json(std::vector<Json>(monday_entries)));
    }
    if (tuesday_entries.size() > 0) {
        d.emplace_back(tuesday, Json(std::vector<Json>(tuesday_entries)));
    }
    return d;
}

// What the server says of resource "a".
enum class OnServer { Same, Changed, Deleted, Unusable, OtherUid };
// And of resource "b", which the last sync did not see.
// AddedAsRead: as a server's copy reads back, with the original start the
// mapping writes, on two days of the week.
enum class NewOnServer { None, Added, Unusable, AddedAsRead };

ServerResource usable(const char* etag, const char* ics, const QString& uid, const DayKey& day,
                      const Json& e) {
    return {QString::fromLatin1(etag), QByteArray(ics), MappedResource{uid, {{day, e}}}, {}};
}

ServerResource unusable(const char* reason) {
    return {QStringLiteral("\"x\""), QByteArray("BEGIN:VCALENDAR"), std::nullopt,
            QString::fromLatin1(reason)};
}

ServerSide server_side(OnServer a, NewOnServer b) {
    ServerSide server;
    switch (a) {
    case OnServer::Same:
        break;
    case OnServer::Changed:
        server.fetched[a_href] =
            usable("\"a2\"", "SERVER-A", QStringLiteral("a"), monday, a_server);
        break;
    case OnServer::Deleted:
        server.deleted.insert(a_href);
        break;
    case OnServer::Unusable:
        server.fetched[a_href] = unusable("no VEVENT");
        break;
    case OnServer::OtherUid: {
        Json x = entry("09", "Dentista", "x");
        server.fetched[a_href] = usable("\"a2\"", "SERVER-X", QStringLiteral("x"), monday, x);
        break;
    }
    }
    if (b == NewOnServer::Added) {
        server.fetched[b_href] =
            usable("\"b1\"", "SERVER-B", QStringLiteral("b"), tuesday, b_server);
    } else if (b == NewOnServer::AddedAsRead) {
        Json first = b_server;
        first["inicio"] = "20250311T170000Z";
        Json second = entry("16", "Reunião", "b");
        second["inicio"] = "20250311T190000Z";
        server.fetched[b_href] = {
            QStringLiteral("\"b1\""),
            QByteArray("SERVER-B"),
            MappedResource{QStringLiteral("b"), {{tuesday, first}, {tuesday, second}}},
            {}};
    } else if (b == NewOnServer::Unusable) {
        server.fetched[b_href] = unusable("no DTSTART");
    }
    return server;
}

QString line_of(const DayKey& day, const Json& e) {
    return QStringLiteral("%1 %2:%3 %4")
        .arg(QString::fromStdString(day.name()),
             QString::fromStdString(e.value("hora", std::string())),
             QString::fromStdString(e.value("min", std::string())),
             QString::fromStdString(e.value("desc", std::string())));
}

QString lines_of(const std::vector<BookEntry>& entries) {
    QStringList lines;
    for (const BookEntry& e : entries) {
        lines.append(line_of(e.day, e.entry));
    }
    return lines.join(QStringLiteral(", "));
}

// The plan in words, one line per step, in the order the steps are listed.
QStringList describe(const SyncPlan& plan) {
    QStringList out;
    for (const EntryLoc& loc : plan.unnamed) {
        out.append(QStringLiteral("name %1 #%2")
                       .arg(QString::fromStdString(loc.day.name()))
                       .arg(loc.index));
    }
    for (const SyncPlan::Take& take : plan.takes) {
        out.append(QStringLiteral("take %1 %2 %3 %4 %5: %6%7")
                       .arg(take.href, take.mapped.uid,
                            take.is_update ? QStringLiteral("update") : QStringLiteral("new"),
                            take.etag, QString::fromLatin1(take.ics), lines_of(take.mapped.entries),
                            take.matched ? QStringLiteral(" (seen the same)") : QString()));
    }
    for (const QString& uid : plan.removals) {
        out.append(QStringLiteral("remove ") + uid);
    }
    for (const QString& href : plan.forgotten) {
        out.append(QStringLiteral("forget ") + href);
    }
    for (const SyncWrite& w : plan.writes) {
        out.append(QStringLiteral("%1 %2 %3 if %4 on %5")
                       .arg(w.remove ? QStringLiteral("delete") : QStringLiteral("put"), w.href,
                            w.uid, w.etag.isEmpty() ? QStringLiteral("none") : w.etag,
                            w.stored.isEmpty() ? QStringLiteral("nothing")
                                               : QString::fromLatin1(w.stored)));
    }
    for (const QString& uid : plan.created) {
        out.append(QStringLiteral("create ") + uid);
    }
    for (const SyncConflict& c : plan.conflicts) {
        QStringList kept;
        for (const Json& item : c.local_entries) {
            kept.append(line_of(DayKey::from_name(item["day"].get<std::string>()), item["entry"]));
        }
        out.append(QStringLiteral("conflict %1: %2").arg(c.uid, kept.join(QStringLiteral(", "))));
    }
    for (const SyncPlan::Skip& skip : plan.skipped) {
        out.append(QStringLiteral("skip %1: %2").arg(skip.href, skip.reason));
    }
    return out;
}

// Gives back what it was set to give, whatever the text.
class CannedMapping final : public EventMapping {
public:
    std::optional<MappedResource> result;

    std::optional<MappedResource> read_resource(const QByteArray&, QString* reason) const override {
        if (!result) {
            *reason = QStringLiteral("sem VEVENT");
        }
        return result;
    }
    std::optional<QByteArray> write_resource(const QString&, const QByteArray*,
                                             const std::vector<BookEntry>&,
                                             QString*) const override {
        return std::nullopt;
    }
};

} // namespace

Q_DECLARE_METATYPE(Days)
Q_DECLARE_METATYPE(OnServer)
Q_DECLARE_METATYPE(NewOnServer)

class TestSyncPlan final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void three_way_rules_data();
    void three_way_rules();
    void server_text_read_through_the_mapping();
};

void TestSyncPlan::three_way_rules_data() {
    QTest::addColumn<Days>("book_days");
    QTest::addColumn<OnServer>("a");
    QTest::addColumn<NewOnServer>("b");
    QTest::addColumn<QStringList>("expected");

    const Json n = entry("18", "Cinema", "n");
    const Json unnamed = entry("20", "Jantar");
    const Json b_here = entry("15", "Reunião", "b");
    const Json b_later = entry("16", "Reunião", "b");
    Json b_alerted = b_server;
    b_alerted["avisado"] = true;
    Json b_done = b_server;
    b_done["concluido"] = true;

    struct Row {
        const char* name;
        Days book;
        OnServer a;
        NewOnServer b;
        QStringList expected;
    };
    const Row rows[] = {
        {"nothing changed", days({a_base}), OnServer::Same, NewOnServer::None, {}},
        // One side only: to the other.
        {"changed in the calendar",
         days({a_moved}),
         OnServer::Same,
         NewOnServer::None,
         {"put /cal/a.ics a if \"e1\" on BASE-A"}},
        {"changed on the server",
         days({a_base}),
         OnServer::Changed,
         NewOnServer::None,
         {"take /cal/a.ics a update \"a2\" SERVER-A: 2025-3-10 09:00 Dentista (sala 2)"}},
        {"deleted in the calendar",
         days({}),
         OnServer::Same,
         NewOnServer::None,
         {"delete /cal/a.ics a if \"e1\" on nothing"}},
        {"deleted on the server",
         days({a_base}),
         OnServer::Deleted,
         NewOnServer::None,
         {"remove a", "forget /cal/a.ics"}},
        {"added in the calendar",
         days({a_base, n}),
         OnServer::Same,
         NewOnServer::None,
         {"create n"}},
        {"added in the calendar without a uid",
         days({a_base}, {unnamed}),
         OnServer::Same,
         NewOnServer::None,
         {"name 2025-3-11 #0"}},
        {"added on the server",
         days({a_base}),
         OnServer::Same,
         NewOnServer::Added,
         {"take /cal/b.ics b new \"b1\" SERVER-B: 2025-3-11 14:00 Reunião"}},
        // Both sides: the server's version in the book, the calendar's as a copy.
        {"changed on both sides",
         days({a_moved}),
         OnServer::Changed,
         NewOnServer::None,
         {"take /cal/a.ics a update \"a2\" SERVER-A: 2025-3-10 09:00 Dentista (sala 2)",
          "conflict a: 2025-3-10 10:00 Dentista"}},
        // Nothing tells a change made the same way on both sides from two.
        {"changed the same way on both sides",
         days({a_server}),
         OnServer::Changed,
         NewOnServer::None,
         {"take /cal/a.ics a update \"a2\" SERVER-A: 2025-3-10 09:00 Dentista (sala 2)",
          "conflict a: 2025-3-10 09:00 Dentista (sala 2)"}},
        // The first sync of a book the server already holds: not duplicated.
        {"added on both sides the same way",
         days({a_base}, {b_server}),
         OnServer::Same,
         NewOnServer::Added,
         {"take /cal/b.ics b new \"b1\" SERVER-B: 2025-3-11 14:00 Reunião (seen the same)"}},
        // What the person sees decides (day, time, text, done), not the
        // members the program keeps for itself, nor the order in a day.
        {"added on both sides, the server's with its original starts",
         days({a_base}, {b_later, b_alerted}),
         OnServer::Same,
         NewOnServer::AddedAsRead,
         {"take /cal/b.ics b new \"b1\" SERVER-B: 2025-3-11 14:00 Reunião, 2025-3-11 16:00 "
          "Reunião (seen the same)"}},
        {"added on both sides, done here only",
         days({a_base}, {b_done}),
         OnServer::Same,
         NewOnServer::Added,
         {"take /cal/b.ics b new \"b1\" SERVER-B: 2025-3-11 14:00 Reunião",
          "conflict b: 2025-3-11 14:00 Reunião"}},
        {"added on both sides, one entry more here",
         days({a_base}, {b_server, b_later}),
         OnServer::Same,
         NewOnServer::Added,
         {"take /cal/b.ics b new \"b1\" SERVER-B: 2025-3-11 14:00 Reunião",
          "conflict b: 2025-3-11 14:00 Reunião, 2025-3-11 16:00 Reunião"}},
        {"added on both sides differently",
         days({a_base}, {b_here}),
         OnServer::Same,
         NewOnServer::Added,
         {"take /cal/b.ics b new \"b1\" SERVER-B: 2025-3-11 14:00 Reunião",
          "conflict b: 2025-3-11 15:00 Reunião"}},
        {"deleted on both sides",
         days({}),
         OnServer::Deleted,
         NewOnServer::None,
         {"forget /cal/a.ics"}},
        // Deleted on one side, changed on the other: kept.
        {"deleted on the server, changed in the calendar",
         days({a_moved}),
         OnServer::Deleted,
         NewOnServer::None,
         {"forget /cal/a.ics", "put /cal/a.ics a if none on BASE-A"}},
        {"deleted in the calendar, changed on the server",
         days({}),
         OnServer::Changed,
         NewOnServer::None,
         {"take /cal/a.ics a update \"a2\" SERVER-A: 2025-3-10 09:00 Dentista (sala 2)"}},
        // An unusable answer changes nothing, not even by sending the
        // calendar's version over it: the next sync fetches it again.
        {"unusable on the server, changed in the calendar",
         days({a_moved}),
         OnServer::Unusable,
         NewOnServer::None,
         {"skip /cal/a.ics: no VEVENT"}},
        {"unusable and new on the server",
         days({a_base}),
         OnServer::Same,
         NewOnServer::Unusable,
         {"skip /cal/b.ics: no DTSTART"}},
        // The resource now holds a uid no resource had: it comes into the
        // book, and goes out as new like any entry the state does not know.
        {"another uid on the server",
         days({a_base}),
         OnServer::OtherUid,
         NewOnServer::None,
         {"take /cal/a.ics x update \"a2\" SERVER-X: 2025-3-10 09:00 Dentista", "create x"}},
    };
    for (const Row& row : rows) {
        QTest::newRow(row.name) << row.book << row.a << row.b << row.expected;
    }
}

void TestSyncPlan::three_way_rules() {
    QFETCH(Days, book_days);
    QFETCH(OnServer, a);
    QFETCH(NewOnServer, b);
    QFETCH(QStringList, expected);

    SyncState state;
    state.set_resource(
        a_href,
        {QStringLiteral("\"e1\""), QStringLiteral("a"), ServerCopy(QByteArray("BASE-A")),
         base_of(QStringLiteral("a"), Json::array({{{"day", monday.name()}, {"entry", a_base}}}))});
    for (const bool packed : {false, true}) {
        AppointmentBook book;
        for (const auto& [day, entries] : book_days) {
            if (packed) {
                book.set_packed(day, entries.dump());
            } else {
                book.set(day, entries);
            }
        }
        const EntryIndex index(book, state);
        QCOMPARE(describe(plan_sync(server_side(a, b), index, state)), expected);
    }
}

void TestSyncPlan::server_text_read_through_the_mapping() {
    CannedMapping mapping;
    const QByteArray ics("BEGIN:VCALENDAR");

    const ServerResource refused = read_server_resource(mapping, QStringLiteral("\"1\""), ics);
    QVERIFY(!refused.mapped);
    QCOMPARE(refused.reason, QStringLiteral("sem VEVENT"));

    // Entries the book could hold but no uid to group them by.
    mapping.result = MappedResource{QString(), {{monday, entry("09", "Sem uid")}}};
    QVERIFY(!read_server_resource(mapping, QStringLiteral("\"1\""), ics).mapped);

    // Each entry carries the resource's uid, the member the book groups by;
    // an element that is not an entry is left as it is.
    mapping.result = MappedResource{
        QStringLiteral("r-1"),
        {{monday, entry("09", "Um")}, {tuesday, entry("10", "Dois", "old")}, {tuesday, Json(7)}}};
    const ServerResource read = read_server_resource(mapping, QStringLiteral("\"2\""), ics);
    QVERIFY(read.mapped);
    QCOMPARE(read.etag, QStringLiteral("\"2\""));
    QCOMPARE(read.ics, ics);
    QCOMPARE(read.mapped->uid, QStringLiteral("r-1"));
    QCOMPARE(read.mapped->entries.size(), std::size_t(3));
    QCOMPARE(QString::fromStdString(read.mapped->entries[0].entry.dump()),
             QString::fromUtf8(R"({"hora":"09","min":"00","desc":"Um","concluido":false,)"
                               R"("avisado":false,"uid":"r-1"})"));
    QCOMPARE(QString::fromStdString(read.mapped->entries[1].entry.dump()),
             QString::fromUtf8(R"({"hora":"10","min":"00","desc":"Dois","concluido":false,)"
                               R"("avisado":false,"uid":"r-1"})"));
    QCOMPARE(QString::fromStdString(read.mapped->entries[2].entry.dump()), QStringLiteral("7"));
}

QTEST_GUILESS_MAIN(TestSyncPlan)
#include "tst_sync_plan.moc"
