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

#include <utility>
#include <vector>

// Qt Test calls initTestCase first and then the other private slots in the order they are
// declared. A slot ending in _data fills the table for the slot of the same name without that
// ending, which then runs once per row. The tests share just the temporary folder and the
// environment variables that point into it.
class TestSyncState final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void state_round_trip();
    void damaged_state_is_reported();
    void entry_text_is_the_data_file_s_data();
    void entry_text_is_the_data_file_s();
    void base_index_holds_the_texts_of_base_entries_data();
    void base_index_holds_the_texts_of_base_entries();
    void base_index_goes_with_every_change();
    void settings_are_per_data_file();
    void no_secret_store_keeps_the_password_in_memory_only();

private:
    QTemporaryDir _home;
};

void TestSyncState::initTestCase() {
    // If this check fails, Qt Test runs none of the other tests, so no settings or state are
    // written while the variables below still lead to the person's own folders.
    QVERIFY(_home.isValid());
    qputenv("XDG_CONFIG_HOME", (_home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (_home.path() + QStringLiteral("/data")).toUtf8());
}

void TestSyncState::state_round_trip() {
    SyncState state;
    state.collection = QStringLiteral("https://example.invalid/cal/");
    state.sync_token = QStringLiteral("http://radicale.org/ns/sync/abc");
    // Values that a careless encoding would change: a space in the href, quotes inside the etag,
    // non-ASCII letters in the uid, and CRLF line ends in the calendar text.
    state.set_resource(
        QStringLiteral("/cal/a b.ics"),
        {QStringLiteral("\"e1\""), QStringLiteral("uid-ç"),
         QByteArray("BEGIN:VCALENDAR\r\nSUMMARY:Reunião\r\nEND:VCALENDAR\r\n"),
         Json::array({Json{{"day", "2025-3-1"}, {"entry", Json{{"desc", "Reunião"}}}}})});
    const QString path = sync_state_path(QStringLiteral("/home/ana/tarvelin.json"));
    QVERIFY(path.startsWith(_home.path() + QStringLiteral("/data/tarvelin/sync/")));
    // Same file name, different folder: the state path has to depend on the whole path, or two
    // calendars would share one sync state.
    QVERIFY(path != sync_state_path(QStringLiteral("/home/ana/outra/tarvelin.json")));
    QCOMPARE(save_sync_state(path, state), QString());
    QString reason;
    const auto loaded = load_sync_state(path, &reason);
    QVERIFY(loaded);
    QCOMPARE(loaded->collection, state.collection);
    QCOMPARE(loaded->sync_token, state.sync_token);
    QCOMPARE(loaded->resources().size(), 1u);
    const SyncedResource& r = loaded->resources().at(QStringLiteral("/cal/a b.ics"));
    QCOMPARE(r.etag, QStringLiteral("\"e1\""));
    QCOMPARE(r.uid, QStringLiteral("uid-ç"));
    QCOMPARE(r.ics, state.resources().begin()->second.ics);
    QVERIFY(r.entries == state.resources().begin()->second.entries);
}

void TestSyncState::damaged_state_is_reported() {
    const QString path = _home.filePath(QStringLiteral("damaged.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"resources\": [");
    // Closing flushes QFile's buffer; without it the loader could find an empty file, and the test
    // would not be about cut-off JSON.
    file.close();
    QString reason;
    QVERIFY(!load_sync_state(path, &reason));
    QVERIFY(!reason.isEmpty());
    // A file that does not exist is no damage: the load must still give a state, unlike the
    // cut-off file above.
    QVERIFY(load_sync_state(_home.filePath(QStringLiteral("missing.json")), &reason));
}

namespace {

using Resources = std::vector<std::pair<QString, SyncedResource>>;

// One resource with one entry on one day. The etag is fixed and the calendar text empty, since the
// index tests look only at uid, day and entry.
SyncedResource resource(const char* uid, const char* day, const Json& entry) {
    return {QStringLiteral("\"e\""),
            QString::fromUtf8(uid),
            {},
            Json::array({Json{{"day", day}, {"entry", entry}}})};
}

} // namespace

// A row gives either JSON text to parse or raw bytes for a string. Invalid UTF-8 has to take the
// second way, because the parser would reject it before entry_text saw it.
void TestSyncState::entry_text_is_the_data_file_s_data() {
    QTest::addColumn<QByteArray>("entry"); // as parsed, or with a string of raw bytes
    QTest::addColumn<QByteArray>("raw");   // those bytes, for the member "d"
    QTest::addColumn<QByteArray>("text");  // empty: none

    const auto row = [](const char* name, const char* entry, const QByteArray& text) {
        QTest::newRow(name) << QByteArray(entry) << QByteArray() << text;
    };
    const auto raw = [](const char* name, const QByteArray& bytes, const QByteArray& text) {
        QTest::newRow(name) << QByteArray("{}") << bytes << text;
    };
    row("an entry",
        R"({"hora":"09","min":"00","desc":"Um","concluido":false,"avisado":false,"uid":"u"})",
        R"({"hora":"09","min":"00","desc":"Um","concluido":false,"avisado":false,"uid":"u"})");
    row("accents, a four-byte character, DEL", "{\"desc\":\"Reunião \x7f ç 😀\"}",
        "{\"desc\":\"Reunião \x7f ç 😀\"}");
    row("quote, backslash, newline", R"({"desc":"a \"b\" \\ \n"})", R"({"desc":"a \"b\" \\ \n"})");
    row("a control character", R"({"d":"\u0001"})", R"({"d":"\u0001"})");
    row("a member name with a quote", R"({"a\"b":1})", R"({"a\"b":1})");
    row("integers", R"({"a":-12,"b":0,"c":18446744073709551615,"d":-9223372036854775808})",
        R"({"a":-12,"b":0,"c":18446744073709551615,"d":-9223372036854775808})");
    row("null, a fraction, nested values", R"({"n":null,"f":0.5,"x":[1,{"r":true}]})",
        R"({"n":null,"f":0.5,"x":[1,{"r":true}]})");
    row("an empty object", "{}", "{}");
    // E2 opens a three-byte sequence, and the third byte is missing.
    raw("UTF-8 cut short", "\xE2\x82", {});
    raw("a byte that starts nothing", "\xC3\x28", {});
    // C0 AF would be the slash, 2F, spread over two bytes; UTF-8 allows only the shortest form.
    raw("an overlong form", "\xC0\xAF", {});
    // These bytes decode to U+D800, which UTF-8 may not carry.
    raw("a surrogate", "\xED\xA0\x80", {});
    // Decodes to 110000 hex, one past the last code point, which the next row holds and which must
    // be written.
    raw("beyond U+10FFFF", "\xF4\x90\x80\x80", {});
    raw("the last code point", "\xF4\x8F\xBF\xBF", "{\"d\":\"\xF4\x8F\xBF\xBF\"}");
}

// The text a base entry is known by is the one the data file holds for it,
// byte for byte as nlohmann writes it; nothing where nlohmann writes nothing.
void TestSyncState::entry_text_is_the_data_file_s() {
    QFETCH(QByteArray, entry);
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, text);
    Json value = Json::parse(entry.toStdString());
    if (!raw.isEmpty()) {
        // Assigned after parsing, so the string holds the bytes unchecked.
        value["d"] = raw.toStdString();
    }
    const std::optional<std::string> written = entry_text(value);
    if (text.isEmpty()) {
        QVERIFY(!written.has_value());
        QVERIFY_THROWS_EXCEPTION(Json::exception, (void)value.dump());
        return;
    }
    QVERIFY(written.has_value());
    QCOMPARE(QByteArray::fromStdString(*written), text);
    // Checks the expected text against nlohmann too, so a wrong table row cannot pass together
    // with a wrong entry_text.
    QCOMPARE(QByteArray::fromStdString(value.dump()), text);
}

void TestSyncState::base_index_holds_the_texts_of_base_entries_data() {
    QTest::addColumn<Resources>("resources");
    QTest::addColumn<QStringList>("texts"); // "day text", by day in the state's order

    QTest::newRow("one entry") << Resources{{QStringLiteral("/cal/a.ics"),
                                             resource("a", "2025-3-1",
                                                      Json{{"desc", "Reunião"}, {"uid", "a"}})}}
                               << QStringList{QStringLiteral("2025-3-1 {\"desc\":\"Reunião\","
                                                             "\"uid\":\"a\"}")};
    // desc stays ahead of cor: members keep the order they were given in and are not sorted by
    // name.
    QTest::newRow("escapes, fractions and nested values")
        << Resources{{QStringLiteral("/cal/a.ics"),
                      resource("a", "2025-3-1",
                               Json{{"desc", "a \"b\"\n"},
                                    {"cor", Json::array({0.5, Json{{"r", 1}}})},
                                    {"uid", "a"}})}}
        << QStringList{QStringLiteral(
               "2025-3-1 {\"desc\":\"a \\\"b\\\"\\n\",\"cor\":[0.5,{\"r\":1}],\"uid\":\"a\"}")};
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
    // Both entries carry the uid of their resource, yet neither is listed: with two hrefs for one
    // uid, the uid does not single out a resource.
    QTest::newRow("a uid two resources share")
        << Resources{{QStringLiteral("/cal/a.ics"),
                      resource("a", "2025-3-1", Json{{"desc", "X"}, {"uid", "a"}})},
                     {QStringLiteral("/cal/a2.ics"),
                      resource("a", "2025-3-2", Json{{"desc", "Y"}, {"uid", "a"}})}}
        << QStringList();
}

void TestSyncState::base_index_holds_the_texts_of_base_entries() {
    QFETCH(Resources, resources);
    QFETCH(QStringList, texts);
    SyncState state;
    for (const auto& [href, r] : resources) {
        state.set_resource(href, r);
    }
    const auto index = SyncBaseIndex::of(state);
    QStringList found;
    for (const auto& [name, day] : index->days) {
        for (const SyncBaseIndex::Expected& e : day.expected) {
            found.append(QString::fromStdString(name) + QLatin1Char(' ') +
                         QString::fromStdString(std::string(day.text(e))));
        }
    }
    // Makes the result independent of the order in which days and entries are walked; the texts in
    // the table must therefore be in sorted order.
    found.sort();
    QCOMPARE(found, texts);
}

// The state keeps the index that SyncBaseIndex::of builds and drops it when its resources change.
// The test follows this through reuse, a copy, a removal without effect, an added resource and a
// real removal.
void TestSyncState::base_index_goes_with_every_change() {
    SyncState state;
    state.set_resource(QStringLiteral("/cal/a.ics"),
                       resource("a", "2025-3-1", Json{{"desc", "A"}, {"uid", "a"}}));
    const auto index = SyncBaseIndex::of(state);
    QVERIFY(state.base_index() == index);
    QVERIFY(SyncBaseIndex::of(state) == index);
    // A copy refers to its own resources.
    const SyncState copy = state;
    QVERIFY(!copy.base_index());
    // Removing what is not there changes nothing.
    state.remove_resource(QStringLiteral("/cal/nada.ics"));
    QVERIFY(state.base_index() == index);
    state.set_resource(QStringLiteral("/cal/b.ics"),
                       resource("b", "2025-3-1", Json{{"desc", "B"}, {"uid", "b"}}));
    QVERIFY(!state.base_index());
    // Rebuilt from the changed state: a and b both fall on 2025-3-1, so that day has two entries,
    // and one once a is removed.
    QCOMPARE(SyncBaseIndex::of(state)->days.at("2025-3-1").expected.size(), 2u);
    state.remove_resource(QStringLiteral("/cal/a.ics"));
    QVERIFY(!state.base_index());
    QCOMPARE(SyncBaseIndex::of(state)->days.at("2025-3-1").expected.size(), 1u);
}

// Both files are called tarvelin.json, so the settings have to be told apart by the whole path.
// Only a is written; b must read as disabled with an empty address.
void TestSyncState::settings_are_per_data_file() {
    const QString a = QStringLiteral("/home/ana/trabalho/tarvelin.json");
    const QString b = QStringLiteral("/home/ana/casa/tarvelin.json");
    write_sync_settings(a, {QStringLiteral("https://x.invalid/cal/"), QStringLiteral("ana"), true});
    QCOMPARE(read_sync_settings(a).url, QStringLiteral("https://x.invalid/cal/"));
    QVERIFY(read_sync_settings(a).enabled);
    QVERIFY(!read_sync_settings(b).enabled);
    QVERIFY(read_sync_settings(b).url.isEmpty());
    QVERIFY(QFile::exists(_home.path() + QStringLiteral("/config/tarvelin/sync.conf")));
}

void TestSyncState::no_secret_store_keeps_the_password_in_memory_only() {
    // No session bus here (as in CI): the real store must answer, not hang.
    SecretStore store(SecretStore::Backend::Keychain);
    // Created before the write, because a spy records only signals sent while it exists.
    QSignalSpy written(&store, &SecretStore::write_done);
    store.write(QStringLiteral("ana@https://x.invalid/cal/"), QStringLiteral("segredo"));
    // wait() counts only a signal that arrives while it runs, so the answer has to come through
    // the event loop within 30 seconds.
    QVERIFY(written.wait(30000));
    // The second argument says whether a secret store took the password; only a no leads on to the
    // fallback this test is about.
    const bool stored = written.at(0).at(1).toBool();
    if (stored) {
        QSKIP("a secret store answered on this machine; the fallback is not reached");
    }
    QSignalSpy read(&store, &SecretStore::read_done);
    store.read(QStringLiteral("ana@https://x.invalid/cal/"));
    QVERIFY(read.wait(30000));
    QCOMPARE(read.at(0).at(1).toString(), QStringLiteral("segredo"));
    QCOMPARE(read.at(0).at(2).value<SecretStore::Outcome>(), SecretStore::Outcome::Found);
    // Nothing under the user's folders holds it.
    for (const QString& dir : {QStringLiteral("/config"), QStringLiteral("/data")}) {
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
    // The spy still holds the first read, so this one is at index 1. Any outcome but Found will
    // do, since only the absence of the password matters here.
    QVERIFY(read.at(1).at(2).value<SecretStore::Outcome>() != SecretStore::Outcome::Found);
}

QTEST_GUILESS_MAIN(TestSyncState)
#include "tst_sync_state.moc"
