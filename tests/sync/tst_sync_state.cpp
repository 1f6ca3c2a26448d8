// The sync state file, the settings per data file and the password store
// when no secret store answers.
#include "secret_store.h"
#include "sync_base_index.h"
#include "sync_settings.h"
#include "sync_state.h"

#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <utility>
#include <vector>

// Qt Test runs the private slots in the order they are declared, initTestCase first. A slot whose
// name ends in _data fills the table of rows for the slot of the same name without that ending,
// which then runs once per row. The slots share nothing but the temporary home and the files left
// in it.
class TestSyncState final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void state_round_trip();
    void server_copy_keeps_odd_texts_whole_data();
    void server_copy_keeps_odd_texts_whole();
    void earlier_form_is_read();
    void odd_base_elements_never_match();
    void damaged_state_is_reported();
    void entry_digest_is_of_the_data_file_s_text_data();
    void entry_digest_is_of_the_data_file_s_text();
    void base_index_holds_the_digests_of_base_entries_data();
    void base_index_holds_the_digests_of_base_entries();
    void base_index_goes_with_every_change();
    void settings_are_per_data_file();
    void no_secret_store_keeps_the_password_in_memory_only();

private:
    // The environment points into this folder for the whole run, so it has to live as long as the
    // test object. The folder and what the slots wrote go with it.
    QTemporaryDir _home;
};

void TestSyncState::initTestCase() {
    QVERIFY(_home.isValid());
    // Both variables are set before any slot asks for a path. Settings then land under config and
    // state files under data in the temporary home, and the path checks in state_round_trip and
    // settings_are_per_data_file count on exactly these two folders.
    qputenv("XDG_CONFIG_HOME", (_home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (_home.path() + QStringLiteral("/data")).toUtf8());
}

namespace {

// Each event_text carries these same bytes, so two different events have identical zones and the
// state has something to share between them.
const QByteArray zone_block("BEGIN:VTIMEZONE\r\nTZID:America/Sao_Paulo\r\nBEGIN:STANDARD\r\n"
                            "TZOFFSETFROM:-0300\r\nTZOFFSETTO:-0300\r\nTZNAME:-03\r\n"
                            "DTSTART:19700101T000000\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n");

// The uid and summary go in as raw UTF-8 with no iCalendar escaping, so pass no comma, semicolon,
// backslash or line break. Equal arguments give equal bytes, which lets a test compare a loaded
// copy with a fresh call instead of keeping the first text.
QByteArray event_text(const char* uid, const char* summary) {
    return QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Outro//PT\r\n") + zone_block +
           "BEGIN:VEVENT\r\nUID:" + uid +
           "\r\nX-OUTRO-COR:azul\r\n"
           "DTSTART;TZID=America/Sao_Paulo:20250301T090000\r\nSUMMARY:" +
           summary + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

} // namespace

void TestSyncState::state_round_trip() {
    SyncState state;
    state.collection = QStringLiteral("https://example.invalid/cal/");
    state.sync_token = QStringLiteral("http://radicale.org/ns/sync/abc");
    // The order of the members matters: the digest checked after loading is that of the text with
    // hora, desc and uid in this order.
    const Json entry{{"hora", "09"}, {"desc", "Reunião"}, {"uid", "uid-ç"}};
    // The space in the href, the quotes that belong to the ETag and the letter ç in the uid are
    // there to show that saving and loading leave all three unchanged.
    state.set_resource(QStringLiteral("/cal/a b.ics"),
                       {QStringLiteral("\"e1\""), QStringLiteral("uid-ç"),
                        ServerCopy(event_text("uid-ç", "Reunião")),
                        base_of(QStringLiteral("uid-ç"),
                                Json::array({Json{{"day", "2025-3-1"}, {"entry", entry}}}))});
    // An empty base is allowed: a resource may be stored with its server copy alone.
    state.set_resource(
        QStringLiteral("/cal/b.ics"),
        {QStringLiteral("\"e2\""), QStringLiteral("b"), ServerCopy(event_text("b", "Outra")), {}});
    // One block for both events' zone.
    QCOMPARE(
        state.resources().at(QStringLiteral("/cal/b.ics")).copy.zones()[0].block.constData(),
        state.resources().at(QStringLiteral("/cal/a b.ics")).copy.zones()[0].block.constData());
    const QString path = sync_state_path(QStringLiteral("/home/ana/tarvelin.json"));
    QVERIFY(path.startsWith(_home.path() + QStringLiteral("/data/tarvelin/sync/")));
    // Both data files are called tarvelin.json and differ only in their folder. The folder has to
    // count in the state path, or two calendars would overwrite each other's state.
    QVERIFY(path != sync_state_path(QStringLiteral("/home/ana/outra/tarvelin.json")));
    // An empty string means success; otherwise the result is the error text. No slot creates the
    // sync folder under data beforehand, so the functions under test have to.
    QCOMPARE(save_sync_state(path, state), QString());
    QString reason;
    const auto loaded = load_sync_state(path, &reason);
    QVERIFY(loaded);
    QCOMPARE(loaded->collection, state.collection);
    QCOMPARE(loaded->sync_token, state.sync_token);
    QCOMPARE(loaded->resources().size(), 2u);
    // The reference points into loaded, which has to stay alive and unchanged while r is used.
    const SyncedResource& r = loaded->resources().at(QStringLiteral("/cal/a b.ics"));
    QCOMPARE(r.etag, QStringLiteral("\"e1\""));
    QCOMPARE(r.uid, QStringLiteral("uid-ç"));
    // The server's text comes back byte for byte, its zone where it stood.
    QCOMPARE(r.copy.text(), event_text("uid-ç", "Reunião"));
    QCOMPARE(loaded->resources().at(QStringLiteral("/cal/b.ics")).copy.text(),
             event_text("b", "Outra"));
    QCOMPARE(r.base.size(), 1u);
    QCOMPARE(r.base[0].day, std::string("2025-3-1"));
    // The base comes back as a day and a digest, not as the entry itself. The digest is taken over
    // the compact JSON text; with the names sorted, desc would come before hora and the digest
    // would be another.
    QVERIFY(r.base[0].digest == text_digest(R"({"hora":"09","desc":"Reunião","uid":"uid-ç"})"));
    // The file holds the zone once, and no event's whole text.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Each event's zone has one TZOFFSETFROM line, so two events stored with their own zones would
    // give 2.
    QCOMPARE(bytes.count("TZOFFSETFROM"), 1);
    // The search includes the quotes, so only a whole JSON string matches. The ending of an href
    // such as /cal/b.ics does not count.
    QVERIFY(!bytes.contains("\"ics\""));
    QVERIFY(!bytes.contains("\"entries\""));
}

// A text whose zone block never closes, or one without zones, is kept as it is.
void TestSyncState::server_copy_keeps_odd_texts_whole_data() {
    QTest::addColumn<QByteArray>("text");
    // How many closed zone blocks the copy should split off from the text.
    QTest::addColumn<int>("zones");
    QTest::newRow("no zone") << QByteArray("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n") << 0;
    QTest::newRow("a zone with line feeds alone")
        << QByteArray("BEGIN:VCALENDAR\nBEGIN:VTIMEZONE\nTZID:X\nEND:VTIMEZONE\nEND:VCALENDAR\n")
        << 1;
    // The names BEGIN and VTIMEZONE are matched in either case. The second block ends where the
    // data ends, with no line break after it: it still counts as closed, and text() may not add a
    // break.
    QTest::newRow("lower case, two zones, no last line end")
        << QByteArray("BEGIN:VCALENDAR\r\nbegin:vtimezone\r\nTZID:A\r\nend:vtimezone\r\n"
                      "BEGIN:VTIMEZONE\r\nTZID:B\r\nEND:VTIMEZONE")
        << 2;
    // Without an END line there is no telling where the zone stops, so nothing is split off and
    // the count is 0.
    QTest::newRow("a zone that never closes")
        << QByteArray("BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:X\r\nEND:VCALENDAR\r\n") << 0;
    // In iCalendar a line that begins with a space continues the line before it. The words
    // BEGIN:VTIMEZONE are therefore part of the description, and a search that ignored line starts
    // would wrongly open a zone.
    QTest::newRow("a folded line that reads like a zone")
        << QByteArray("BEGIN:VCALENDAR\r\nDESCRIPTION:a\r\n BEGIN:VTIMEZONE\r\nEND:VCALENDAR\r\n")
        << 0;
    QTest::newRow("empty") << QByteArray() << 0;
}

void TestSyncState::server_copy_keeps_odd_texts_whole() {
    QFETCH(QByteArray, text);
    QFETCH(int, zones);
    // The constructor splits the text into zones and a rest, and text() puts them together again.
    // Comparing whole byte strings catches a block put back in the wrong place as well as a
    // changed line end.
    const ServerCopy copy(text);
    QCOMPARE(int(copy.zones().size()), zones);
    QCOMPARE(copy.text(), text);
    // Once zones were split off, no TZID may remain in the rest. Rows with 0 zones are let through
    // because the unclosed zone keeps its TZID:X line there.
    QVERIFY(!copy.rest().contains("TZID") || zones == 0);
}

// A state file of the form earlier versions wrote (each resource's whole text
// and its entries) is read into the same state: the next sync finds nothing
// changed where nothing changed, and writes the new form.
void TestSyncState::earlier_form_is_read() {
    // TARVELIN_SYNC_TESTS has to be a string literal, since it is joined to the rest of the path
    // at compile time.
    const QString path = QStringLiteral(TARVELIN_SYNC_TESTS "/data/state_earlier_form.json");
    QString reason;
    const auto loaded = load_sync_state(path, &reason);
    QVERIFY2(loaded, qPrintable(reason));
    QCOMPARE(loaded->collection, QStringLiteral("http://127.0.0.1:5232/ana/cal/"));
    QCOMPARE(loaded->resources().size(), 2u);
    const SyncedResource& r = loaded->resources().at(QStringLiteral("/ana/cal/reuniao.ics"));
    QCOMPARE(r.etag, QStringLiteral("\"e-reuniao\""));
    QCOMPARE(r.copy.zones().size(), 1u);
    QVERIFY(r.copy.text().startsWith("BEGIN:VCALENDAR\r\n"));
    QVERIFY(r.copy.text().contains("BEGIN:VTIMEZONE\r\nTZID:America/Sao_Paulo\r\n"));
    QVERIFY(r.copy.text().contains("X-OUTRO-COR:azul\r\n"));
    QCOMPARE(r.base.size(), 1u);
    QCOMPARE(r.base[0].day, std::string("2025-3-10"));
    // The earlier form holds the entry, not its digest, so the digest is worked out while loading.
    // It has to equal the one taken from the data file's text, or an untouched event would look
    // changed at the next sync.
    QVERIFY(r.base[0].digest ==
            text_digest(R"({"hora":"09","min":"00","desc":"Reunião","concluido":false,)"
                        R"("avisado":false,"uid":"reuniao"})"));
    // The check after this one reads zones()[0] of the same resource, which needs at least one
    // zone to be there.
    QVERIFY(loaded->resources().at(QStringLiteral("/ana/cal/dentista.ics")).copy.zones().size() ==
            1u);
    // Both events' zones are one block in memory.
    QVERIFY(r.copy.zones()[0].block.constData() == loaded->resources()
                                                       .at(QStringLiteral("/ana/cal/dentista.ics"))
                                                       .copy.zones()[0]
                                                       .block.constData());
}

// A base element the sync never writes (another shape, another uid, no uid)
// stays in its place and is never matched.
void TestSyncState::odd_base_elements_never_match() {
    const Json mine{{"desc", "A"}, {"uid", "a"}};
    // Only the first element has the shape day then entry and an entry with uid "a". The second
    // belongs to uid "b", the third has its members the other way round, the fourth has no uid and
    // the fifth is a plain number.
    const std::vector<BaseEntry> base = base_of(
        QStringLiteral("a"),
        Json::array({Json{{"day", "2025-3-1"}, {"entry", mine}},
                     Json{{"day", "2025-3-1"}, {"entry", Json{{"desc", "B"}, {"uid", "b"}}}},
                     Json{{"entry", mine}, {"day", "2025-3-1"}},
                     Json{{"day", "2025-3-1"}, {"entry", Json{{"desc", "C"}}}}, Json(7)}));
    // Odd elements are kept rather than dropped, so each one still stands at the index it had in
    // the array.
    QCOMPARE(base.size(), 5u);
    QCOMPARE(base[0].day, std::string("2025-3-1"));
    QVERIFY(base[0].digest == text_digest(R"({"desc":"A","uid":"a"})"));
    // An empty day marks an element that can match nothing. Elements 1 to 4 all get it, including
    // the third, whose day and entry would be right in the usual order.
    for (std::size_t i = 1; i < base.size(); ++i) {
        QVERIFY(base[i].day.empty());
    }
}

void TestSyncState::damaged_state_is_reported() {
    const QString path = _home.filePath(QStringLiteral("damaged.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The JSON stops inside an open array, as a file cut off while being written would. Closing
    // the file flushes these bytes before the load reads them.
    file.write("{\"resources\": [");
    file.close();
    QString reason;
    // Damage gives no state and a reason to show the user.
    QVERIFY(!load_sync_state(path, &reason));
    QVERIFY(!reason.isEmpty());
    // A missing file is not damage: it loads as a state, so a calendar that was never synced can
    // start. The reason still holds the text from the damaged file and is not looked at again.
    QVERIFY(load_sync_state(_home.filePath(QStringLiteral("missing.json")), &reason));
}

namespace {

using Resources = std::vector<std::pair<QString, SyncedResource>>;

// The uid given is the resource's and may differ from the one inside the entry; base_of then makes
// an element that never matches. The server copy stays empty because the index tests look at base
// entries only.
SyncedResource resource(const char* uid, const char* day, const Json& entry) {
    return {QStringLiteral("\"e\""), QString::fromUtf8(uid), ServerCopy(),
            base_of(QString::fromUtf8(uid), Json::array({Json{{"day", day}, {"entry", entry}}}))};
}

} // namespace

void TestSyncState::entry_digest_is_of_the_data_file_s_text_data() {
    QTest::addColumn<QByteArray>("entry"); // as parsed, or with a string of raw bytes
    QTest::addColumn<QByteArray>("raw");   // those bytes, for the member "d"
    QTest::addColumn<QByteArray>("text");  // empty: none

    // For entries that can be written as JSON text: the raw column stays empty and the entry is
    // parsed as it stands.
    const auto row = [](const char* name, const char* entry, const QByteArray& text) {
        QTest::newRow(name) << QByteArray(entry) << QByteArray() << text;
    };
    // For byte strings the parser would refuse. The entry starts as {} and the test puts the bytes
    // in as member "d" after parsing.
    const auto raw = [](const char* name, const QByteArray& bytes, const QByteArray& text) {
        QTest::newRow(name) << QByteArray("{}") << bytes << text;
    };
    row("an entry",
        R"({"hora":"09","min":"00","desc":"Um","concluido":false,"avisado":false,"uid":"u"})",
        R"({"hora":"09","min":"00","desc":"Um","concluido":false,"avisado":false,"uid":"u"})");
    // JSON requires escapes only for the control characters below U+0020, the quote and the
    // backslash. DEL is 7F, so it stays a plain byte, as do the accents and the emoji.
    row("accents, a four-byte character, DEL", "{\"desc\":\"Reunião \x7f ç 😀\"}",
        "{\"desc\":\"Reunião \x7f ç 😀\"}");
    row("quote, backslash, newline", R"({"desc":"a \"b\" \\ \n"})", R"({"desc":"a \"b\" \\ \n"})");
    row("a control character", R"({"d":"\u0001"})", R"({"d":"\u0001"})");
    row("a member name with a quote", R"({"a\"b":1})", R"({"a\"b":1})");
    // The last two values are the ends of the 64-bit ranges, unsigned and signed. Passing
    // 18446744073709551615 through a double would round it up by one and change the digest.
    row("integers", R"({"a":-12,"b":0,"c":18446744073709551615,"d":-9223372036854775808})",
        R"({"a":-12,"b":0,"c":18446744073709551615,"d":-9223372036854775808})");
    row("null, a fraction, nested values", R"({"n":null,"f":0.5,"x":[1,{"r":true}]})",
        R"({"n":null,"f":0.5,"x":[1,{"r":true}]})");
    row("an empty object", "{}", "{}");
    // E2 announces three bytes and only two are there.
    raw("UTF-8 cut short", "\xE2\x82", {});
    // C3 needs a second byte from 80 to BF, and 28 is outside that range.
    raw("a byte that starts nothing", "\xC3\x28", {});
    // Decoded, these two bytes would give 2F, the slash, which UTF-8 allows only as a single byte.
    raw("an overlong form", "\xC0\xAF", {});
    // The bits decode to U+D800, half of a UTF-16 pair and not a character of its own.
    raw("a surrogate", "\xED\xA0\x80", {});
    // The bits decode to U+110000, one past the last code point.
    raw("beyond U+10FFFF", "\xF4\x90\x80\x80", {});
    // U+10FFFF itself is valid and has a text. Together with the row before, it pins the upper
    // limit from both sides.
    raw("the last code point", "\xF4\x8F\xBF\xBF", "{\"d\":\"\xF4\x8F\xBF\xBF\"}");
    // nlohmann calls 1.0 and 1 equal: one digest.
    row("a whole number written as a fraction", R"({"a":1.0,"b":[-2.0,0.5]})",
        R"({"a":1,"b":[-2,0.5]})");
}

// The digest a base entry is known by is that of the text the data file
// holds for it, byte for byte as nlohmann writes it. Where nlohmann writes
// nothing (invalid UTF-8, which no data file holds), still one digest.
void TestSyncState::entry_digest_is_of_the_data_file_s_text() {
    QFETCH(QByteArray, entry);
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, text);
    Json value = Json::parse(entry.toStdString());
    // The bytes go in after parsing, because Json::parse throws on invalid UTF-8 and the value
    // could not be built from text.
    if (!raw.isEmpty()) {
        value["d"] = raw.toStdString();
    }
    if (text.isEmpty()) {
        // Confirms that nlohmann really refuses the row, so that an empty text column cannot hide
        // a value that does have a text.
        QVERIFY_THROWS_EXCEPTION(Json::exception, (void)value.dump());
        // The digest has to depend on the content alone: a copy gives the same one.
        QVERIFY(entry_digest(value) == entry_digest(Json(value)));
        // The member with the bad bytes still counts. If it were left out, the value would have
        // the digest of the plain {} it started from.
        QVERIFY(entry_digest(value) != entry_digest(Json::parse(entry.toStdString())));
        return;
    }
    // The expected side is the text column and not value.dump(). For {"a":1.0} dump writes 1.0,
    // while the digest has to be that of {"a":1}.
    QVERIFY(entry_digest(value) == text_digest(text.toStdString()));
}

void TestSyncState::base_index_holds_the_digests_of_base_entries_data() {
    QTest::addColumn<Resources>("resources");
    QTest::addColumn<QStringList>("texts"); // "day text" of each base entry

    QTest::newRow("one entry") << Resources{{QStringLiteral("/cal/a.ics"),
                                             resource("a", "2025-3-1",
                                                      Json{{"desc", "Reunião"}, {"uid", "a"}})}}
                               << QStringList{QStringLiteral("2025-3-1 {\"desc\":\"Reunião\","
                                                             "\"uid\":\"a\"}")};
    QTest::newRow("escapes, fractions and nested values")
        << Resources{{QStringLiteral("/cal/a.ics"),
                      resource("a", "2025-3-1",
                               Json{{"desc", "a \"b\"\n"},
                                    {"cor", Json::array({0.5, Json{{"r", 1}}})},
                                    {"uid", "a"}})}}
        << QStringList{QStringLiteral(
               "2025-3-1 {\"desc\":\"a \\\"b\\\"\\n\",\"cor\":[0.5,{\"r\":1}],\"uid\":\"a\"}")};
    // The resources are given with b first and the texts with a first. Order does not matter,
    // because the test sorts both sides.
    QTest::newRow("two resources, two days")
        << Resources{{QStringLiteral("/cal/b.ics"),
                      resource("b", "2025-3-2", Json{{"hora", "10"}, {"uid", "b"}})},
                     {QStringLiteral("/cal/a.ics"),
                      resource("a", "2025-3-1", Json{{"hora", "09"}, {"uid", "a"}})}}
        << QStringList{QStringLiteral("2025-3-1 {\"hora\":\"09\",\"uid\":\"a\"}"),
                       QStringLiteral("2025-3-2 {\"hora\":\"10\",\"uid\":\"b\"}")};
    // Settled entry by entry: never taken from a day's text.
    QTest::newRow("an entry of another uid")
        << Resources{{QStringLiteral("/cal/a.ics"),
                      resource("a", "2025-3-1", Json{{"desc", "X"}, {"uid", "b"}})}}
        << QStringList();
    // With the same uid in two resources, neither entry can be tied to one of them, so both stay
    // out of the index even though their days differ.
    QTest::newRow("a uid two resources share")
        << Resources{{QStringLiteral("/cal/a.ics"),
                      resource("a", "2025-3-1", Json{{"desc", "X"}, {"uid", "a"}})},
                     {QStringLiteral("/cal/a2.ics"),
                      resource("a", "2025-3-2", Json{{"desc", "Y"}, {"uid", "a"}})}}
        << QStringList();
}

void TestSyncState::base_index_holds_the_digests_of_base_entries() {
    QFETCH(Resources, resources);
    QFETCH(QStringList, texts);
    SyncState state;
    for (const auto& [href, r] : resources) {
        state.set_resource(href, r);
    }
    const auto index = SyncBaseIndex::of(state);
    std::vector<std::pair<std::string, EntryDigest>> found;
    for (const auto& [name, day] : index->days) {
        for (const SyncBaseIndex::Expected& e : day.expected) {
            found.emplace_back(name, e.digest);
        }
    }
    std::vector<std::pair<std::string, EntryDigest>> expected;
    for (const QString& line : texts) {
        // Only the first space separates day and text, since the JSON may hold spaces too. For
        // "2025-3-1 {...}" the space is at index 8 and the text starts at 9.
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        expected.emplace_back(line.left(space).toStdString(),
                              text_digest(line.mid(space + 1).toStdString()));
    }
    // Sorting takes the order of days and resources out of the comparison. Whole lists are
    // compared, so a missing, extra or repeated entry still fails.
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    QVERIFY(found == expected);
}

void TestSyncState::base_index_goes_with_every_change() {
    SyncState state;
    state.set_resource(QStringLiteral("/cal/a.ics"),
                       resource("a", "2025-3-1", Json{{"desc", "A"}, {"uid", "a"}}));
    // Building the index also leaves it in the state, where base_index() finds it until the
    // resources change.
    const auto index = SyncBaseIndex::of(state);
    QVERIFY(state.base_index() == index);
    // Asking again returns the index already kept instead of building a second one.
    QVERIFY(SyncBaseIndex::of(state) == index);
    // A copy refers to its own resources.
    const SyncState copy = state;
    QVERIFY(!copy.base_index());
    // Removing what is not there changes nothing.
    state.remove_resource(QStringLiteral("/cal/nada.ics"));
    QVERIFY(state.base_index() == index);
    state.set_resource(QStringLiteral("/cal/b.ics"),
                       resource("b", "2025-3-1", Json{{"desc", "B"}, {"uid", "b"}}));
    // Setting a resource drops the kept index, which knows nothing of the new entry.
    QVERIFY(!state.base_index());
    // Both entries fall on 2025-3-1, so the new index has 2 under that day. Building it also puts
    // an index back in the state, which gives the removal below something to drop.
    QCOMPARE(SyncBaseIndex::of(state)->days.at("2025-3-1").expected.size(), 2u);
    state.remove_resource(QStringLiteral("/cal/a.ics"));
    QVERIFY(!state.base_index());
    QCOMPARE(SyncBaseIndex::of(state)->days.at("2025-3-1").expected.size(), 1u);
}

void TestSyncState::settings_are_per_data_file() {
    const QString a = QStringLiteral("/home/ana/trabalho/tarvelin.json");
    const QString b = QStringLiteral("/home/ana/casa/tarvelin.json");
    // Only a is written. What is read for b afterwards shows the defaults: disabled and with an
    // empty url.
    write_sync_settings(a, {QStringLiteral("https://x.invalid/cal/"), QStringLiteral("ana"), true});
    QCOMPARE(read_sync_settings(a).url, QStringLiteral("https://x.invalid/cal/"));
    QVERIFY(read_sync_settings(a).enabled);
    QVERIFY(!read_sync_settings(b).enabled);
    QVERIFY(read_sync_settings(b).url.isEmpty());
    // The settings of all data files go into one file, so the data file's path has to be part of
    // what tells them apart.
    QVERIFY(QFile::exists(_home.path() + QStringLiteral("/config/tarvelin/sync.conf")));
}

void TestSyncState::no_secret_store_keeps_the_password_in_memory_only() {
    // No session bus here (as in CI): the real store must answer, not hang.
    SecretStore store(SecretStore::Backend::Keychain);
    // The spy is connected before the call, so that no answer can be missed. wait() returns true
    // only for a signal that arrives while it runs, so write_done has to come from the event loop
    // and not from inside write().
    QSignalSpy written(&store, &SecretStore::write_done);
    store.write(QStringLiteral("ana@https://x.invalid/cal/"), QStringLiteral("segredo"));
    QVERIFY(written.wait(30000));
    const bool stored = written.at(0).at(1).toBool();
    // Where a real store kept the password, reading it back would say nothing about the copy in
    // memory.
    if (stored) {
        QSKIP("a secret store answered on this machine; the fallback is not reached");
    }
    // One spy collects both reads of this test: at(0) is the one before the removal, at(1) the one
    // after it.
    QSignalSpy read(&store, &SecretStore::read_done);
    store.read(QStringLiteral("ana@https://x.invalid/cal/"));
    QVERIFY(read.wait(30000));
    QCOMPARE(read.at(0).at(1).toString(), QStringLiteral("segredo"));
    QCOMPARE(read.at(0).at(2).value<SecretStore::Outcome>(), SecretStore::Outcome::Found);
    // Nothing under the user's folders holds it.
    for (const QString& dir : {QStringLiteral("/config"), QStringLiteral("/data")}) {
        // In a full run these folders hold the settings and state files of earlier slots, so there
        // is something to search. A folder that does not exist has no files and passes.
        QDirIterator it(_home.path() + dir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains("segredo"), qPrintable(f.fileName()));
        }
    }
    QSignalSpy removed(&store, &SecretStore::remove_done);
    store.remove(QStringLiteral("ana@https://x.invalid/cal/"));
    QVERIFY(removed.wait(30000));
    store.read(QStringLiteral("ana@https://x.invalid/cal/"));
    QVERIFY(read.wait(30000));
    // Any outcome but Found will do, since the test does not fix how an absent password is
    // reported.
    QVERIFY(read.at(1).at(2).value<SecretStore::Outcome>() != SecretStore::Outcome::Found);
}

// Starts a QCoreApplication without a display. The waits on SecretStore need its event loop.
QTEST_GUILESS_MAIN(TestSyncState)
#include "tst_sync_state.moc"
