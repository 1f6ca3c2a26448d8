// The data file's plain reader against nlohmann's reading: wherever it takes a
// document it must give exactly what nlohmann's gives (the same days, the same
// packed texts, the same settings); it must take the files this program writes
// and leave every form it does not write.

#include "data_file.h"
#include "document_reader.h"

#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <string>

namespace {

// What nlohmann made of a document; reader counts only when parsed is true.
struct Read {
    bool parsed = false;
    DocumentContent reader;
};

// nlohmann's own reading, the reference.
void read_general(const std::string& bytes, Read& out) {
    out.parsed = read_any_document(bytes, out.reader);
}

// The packed text of every day, in the book's order ("" for a day unpacked).
std::vector<std::pair<std::string, std::string>> packed_days(const AppointmentBook& book) {
    // An empty string cannot be mistaken for a packed day, since even an empty list packs to "[]".
    std::vector<std::pair<std::string, std::string>> days;
    for (const auto& day : book) {
        const std::string* packed = day.packed();
        days.emplace_back(day.key.name(), packed ? *packed : std::string());
    }
    return days;
}

// Looks through lists and objects at any depth; iterating an object yields its member values.
bool holds_float(const Json& value) {
    if (value.is_number_float()) {
        return true;
    }
    if (value.is_structured()) {
        for (const Json& element : value) {
            if (holds_float(element)) {
                return true;
            }
        }
    }
    return false;
}

// Every packed day is nlohmann's own compact dump of its value (where it holds
// no integer beyond 64 bits, which nlohmann would write as a double).
void verify_packed_as_nlohmann_dumps(const AppointmentBook& book) {
    for (const auto& [name, packed] : packed_days(book)) {
        // An empty text means that something unpacked the day before this check, and Json::parse
        // would throw on it.
        QVERIFY2(!packed.empty(), name.c_str());
        const Json value = Json::parse(packed);
        // For example, 123456789012345678901234 is parsed as a double, so its dump is in exponent
        // form and cannot equal the digits in the text.
        if (!holds_float(value)) {
            QCOMPARE(packed, value.dump());
        }
    }
}

} // namespace

// Sends each document through the plain reader, nlohmann's reading and the program's whole load,
// and requires them to agree. A separate round trip checks that a freshly saved file is one the
// plain reader takes.
class TestDocumentReader final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void same_as_general_parser_data();
    void same_as_general_parser();
    void takes_what_the_program_writes();

private:
    static void add_rows_from(const QString& folder);
};

// Turns each .json file directly in the folder into a row named after it. The columns must have
// been added before the call.
void TestDocumentReader::add_rows_from(const QString& folder) {
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QTest::newRow(qPrintable(QStringLiteral("file ") + name))
            << file.readAll() << QByteArray() /* either way */;
    }
}

void TestDocumentReader::same_as_general_parser_data() {
    QTest::addColumn<QByteArray>("bytes");
    // "plain": the cheap reader must take it; "general": it must leave it;
    // empty: either.
    QTest::addColumn<QByteArray>("taken_by");
    // The bytes come from C strings, so a row written as a literal ends at its first zero byte.
    const auto row = [](const char* name, const QByteArray& bytes, const char* by) {
        QTest::newRow(name) << bytes << QByteArray(by);
    };
    row("empty object", "{}", "plain");
    row("spaces everywhere", " \t\r\n{ \"appointments\" : { } , \"config\" : { \"x\" : 1 } } \n",
        "plain");
    row("a day", R"({"appointments": {"2026-3-10": [{"hora": "09", "min": "05", "desc": "Café",
        "concluido": false, "avisado": true, "n": null}]}, "config": {"x": -5, "y": 0}})",
        "plain");
    // Differs from the next row only in the \/ escape. nlohmann writes a plain / back, so a day
    // copied byte by byte would not equal its dump.
    row("escapes", R"({"appointments": {"2026-3-10": [{"desc": "a\"b\\c\/d\b\f\n\r\t"}]}})",
        "general");
    row("escapes as written back",
        R"({"appointments": {"2026-3-10": [{"desc": "a\"b\\c/d\b\f\n\r\t"}]}})", "plain");
    row("escaped and plain names in a day",
        R"({"appointments": {"2026-3-10": [{"de\"sc": "x", "plain": "a\tb", "z\n": "é"}]}})",
        "plain");
    row("four-byte character",
        "{\"appointments\": {\"2026-3-10\": [{\"desc\": \"\xF0\x9F\x8E\x89\"}]}}", "plain");
    // Eighteen digits are taken and nineteen are not, even for 1234567890123456789, which would
    // fit in 64 bits: the rows draw the line at the number of digits.
    row("largest integers taken",
        R"({"config": {"x": 999999999999999999, "y": -999999999999999999}})", "plain");
    row("nested in a day", R"({"appointments": {"2026-3-10": [[1, [2, {}]], {"a": {"b": []}}]}})",
        "plain");
    // nlohmann keeps one value for a repeated name, the last, while a copied text would still hold
    // both. A repeated day, in the next row, has to be taken and must end up as the same book.
    row("repeated names in a day",
        R"({"appointments": {"2026-3-10": [{"hora": "1", "hora": "2"}]}})", "general");
    row("repeated day", R"({"appointments": {"2026-3-10": [], "2026-3-10": [{"hora": "1"}]}})",
        "plain");
    // "general" says only that the plain reader must decline, not that the document is bad.
    // nlohmann reads 1.5 and skips a byte order mark, but refuses 01 and a trailing comma; the
    // comparison with the whole load covers both outcomes.
    row("minus zero", R"({"config": {"x": -0}})", "general");
    row("unicode escape", R"({"appointments": {"2026-3-10": [{"desc": "\u00e9"}]}})", "general");
    row("fraction", R"({"config": {"x": 1.5}})", "general");
    row("exponent", R"({"appointments": {"2026-3-10": [1e3]}})", "general");
    row("19 digits", R"({"config": {"x": 1234567890123456789}})", "general");
    row("beyond 64 bits", R"({"appointments": {"2026-3-10": [123456789012345678901234]}})",
        "general");
    row("byte order mark", "\xEF\xBB\xBF{}", "general");
    row("not an object", "[1, 2]", "general");
    row("leading zero", R"({"config": {"x": 01}})", "general");
    row("trailing comma", R"({"config": {"x": 1,}})", "general");
    row("missing colon", R"({"config" {}})", "general");
    row("text after the document", "{} x", "general");
    row("two documents", "{}{}", "general");
    row("truncated", R"({"appointments": {"2026-3-10": [{"desc": "ab)", "general");
    row("control character in a string", "{\"a\": \"x\x01y\"}", "general");
    row("bad escape", R"({"a": "\x"})", "general");
    // C0 AF spells "/" in two bytes where one is enough, ED A0 80 would be the surrogate U+D800,
    // and F4 90 80 80 would be U+110000, one past the last code point.
    row("overlong UTF-8", "{\"a\": \"\xC0\xAF\"}", "general");
    row("surrogate in UTF-8", "{\"a\": \"\xED\xA0\x80\"}", "general");
    row("beyond U+10FFFF", "{\"a\": \"\xF4\x90\x80\x80\"}", "general");
    row("lone continuation byte", "{\"a\": \"\x80\"}", "general");
    row("cut sequence at the end", "{\"a\": \"\xE2\x82", "general");
    row("misspelt literal", R"({"a": tru})", "general");
    row("literal run on", R"({"a": truex})", "general");
    row("lone minus", R"({"a": -})", "general");
    // Days copied straight into their packed text: what would be written back
    // otherwise must go the general way.
    row("minus zero in a day", R"({"appointments": {"2026-3-10": [-0, 0, -1, 10]}})", "general");
    row("solidus escape in a day's name", R"({"appointments": {"2026-3-10": [{"a\/b": 1}]}})",
        "general");
    row("repeated names in a nested object",
        R"({"appointments": {"2026-3-10": [{"x": {"k": 1, "k": 2}, "y": 3}]}})", "general");
    row("repeated escaped names", R"({"appointments": {"2026-3-10": [{"a\"": 1, "a\"": 2}]}})",
        "general");
    // The bytes of the two names differ, but both mean a/, so nlohmann sees one name twice.
    row("names the same once unescaped",
        R"({"appointments": {"2026-3-10": [{"a\/": 1, "a/": 2}]}})", "general");
    // Names must be unique within one object only; an inner "a" does not clash with the outer one.
    row("same names in two objects",
        R"({"appointments": {"2026-3-10": [{"a": {"a": 1}, "b": {"a": 2}}]}})", "plain");
    row("escaped day name", R"({"appointments": {"2026-3-1\n": []}})", "general");
    // With b ahead of a, the copied text equals the dump only because Json keeps members in the
    // order they were written.
    row("a day that is an object", R"({"appointments": {"2026-3-10": {"b": [1], "a": "x"}}})",
        "plain");
    row("a day that is a text", R"({"appointments": {"2026-3-10": "x", "2026-3-11": 5}})", "plain");
    // The repeated "a" is the first and the last of 21 members, so comparing each name with its
    // neighbour would not find it. The next row is the same object without the repeat.
    row("an object of twenty names in a day",
        R"({"appointments": {"2026-3-10": [{"a": 1, "b": 2, "c": 3, "d": 4, "e": 5, "f": 6,
        "g": 7, "h": 8, "i": 9, "j": 10, "k": 11, "l": 12, "m": 13, "n": 14, "o": 15, "p": 16,
        "q": 17, "r": 18, "s": 19, "t": 20, "a": 0}]}})",
        "general");
    row("an object of twenty distinct names in a day",
        R"({"appointments": {"2026-3-10": [{"a": 1, "b": 2, "c": 3, "d": 4, "e": 5, "f": 6,
        "g": 7, "h": 8, "i": 9, "j": 10, "k": 11, "l": 12, "m": 13, "n": 14, "o": 15, "p": 16,
        "q": 17, "r": 18, "s": 19, "t": 20}]}})",
        "plain");
    // Puts escapes and characters of two, three and four bytes between runs of plain text. The
    // literal is split before 456789 because a 4 right after \x89 would be read as part of that
    // hex escape.
    row("long texts with every kind of byte",
        "{\"appointments\": {\"2026-3-10\": [{\"desc\": \"abcdefghijklmnop\\\"qrstuvwx\\\\"
        "yzABCDEFGH\\nIJ\xC3\xA9KLMNOPQR\xE2\x82\xACSTUVWXYZ0123\xF0\x9F\x8E\x89"
        "456789\"}]}}",
        "plain");
    // Ten ordinary characters come first, so the bad byte lies beyond the first eight. In the next
    // row C3 opens a two-byte character, but 28 cannot continue it.
    row("control character after eight bytes",
        "{\"appointments\": {\"2026-3-10\": [\"abcdefghij\x01\"]}}", "general");
    row("bad UTF-8 after eight bytes",
        "{\"appointments\": {\"2026-3-10\": [\"abcdefghij\xC3\x28\"]}}", "general");
    row("blanks of every length",
        "{\"appointments\": {\"2026-3-10\":\n       [\n        {\"a\"\t:\r\n         1 ,"
        "                 \"b\" :                2}   ]  }}",
        "plain");
    // The two objects around the day add two levels, so 62 brackets make 64 in all. Whether the
    // plain reader takes these rows is left open; if it does, it must agree with nlohmann. At 80
    // brackets it must decline.
    for (const int levels : {59, 60, 61, 62, 63}) {
        QByteArray nested = "{\"appointments\": {\"2026-3-10\": ";
        nested += QByteArray(levels, '[') + QByteArray(levels, ']') + "}}";
        QTest::newRow(qPrintable(QStringLiteral("%1 levels in a day").arg(levels)))
            << nested << QByteArray();
    }
    QByteArray deep = "{\"appointments\": {\"2026-3-10\": ";
    deep += QByteArray(80, '[') + QByteArray(80, ']') + "}}";
    row("too deep", deep, "general");
    // TARVELIN_SOURCE_DIR has to be a string literal, since it is joined to the folder name at
    // compile time.
    add_rows_from(QStringLiteral(TARVELIN_SOURCE_DIR "/fuzz/corpus"));
    add_rows_from(QStringLiteral(TARVELIN_SOURCE_DIR "/fuzz/regressions"));
}

void TestDocumentReader::same_as_general_parser() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, taken_by);
    const std::string text = bytes.toStdString();
    DocumentContent plain;
    const bool taken = read_plain_document(text, plain);
    if (taken_by == "plain") {
        QVERIFY(taken);
    } else if (taken_by == "general") {
        QVERIFY(!taken);
    }
    // Checked before any comparison, which unpacks the days.
    if (taken) {
        verify_packed_as_nlohmann_dumps(plain.book);
    }
    Read general;
    read_general(text, general);
    if (general.parsed) {
        verify_packed_as_nlohmann_dumps(general.reader.book);
    }
    // Declining is allowed unless the row says "plain", but taking a document that nlohmann
    // refuses fails at the first check here.
    if (taken) {
        QVERIFY(general.parsed);
        QCOMPARE(plain.document, general.reader.document);
        QCOMPARE(plain.appointments_shape, general.reader.appointments_shape);
        QCOMPARE(plain.config_shape, general.reader.config_shape);
        QCOMPARE(plain.config.dump(), general.reader.config.dump());
        // Has to come before the books are compared: that unpacks the days, and their packed texts
        // would then read as empty.
        QCOMPARE(packed_days(plain.book), packed_days(general.reader.book));
        QVERIFY(plain.book == general.reader.book);
        QVERIFY(plain.series == general.reader.series);
    }
    // And the whole load, whichever way it went, says what nlohmann says.
    QString reason;
    const auto loaded = parse_document(text, &reason);
    // The load must succeed exactly when nlohmann parses the bytes, the top is an object and
    // neither member has the shape Other. So [1, 2] is well-formed JSON and still gives no value.
    QCOMPARE(loaded.has_value(),
             general.parsed && general.reader.document == DocumentContent::Shape::Object &&
                 general.reader.appointments_shape != DocumentContent::Shape::Other &&
                 general.reader.config_shape != DocumentContent::Shape::Other);
    if (loaded) {
        // With the series' records, which the load hands to the book.
        AppointmentBook book = general.reader.book;
        book.load_series(general.reader.series);
        QVERIFY(loaded->appointments == book);
        QCOMPARE(loaded->config.dump(), general.reader.config.dump());
    }
}

// If the writer and the plain reader drifted apart, loading could still succeed through the
// general way. This test makes such a drift visible, because it calls the plain reader directly on
// a saved file.
void TestDocumentReader::takes_what_the_program_writes() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("tarvelin.json"));
    AppointmentBook book;
    // What people type: accents, quotes, a backslash, a tab, an emoji.
    const auto entry = [](const char* hora, const char* min, const char* desc) {
        return Json{
            {"hora", hora}, {"min", min}, {"desc", desc}, {"concluido", false}, {"avisado", false}};
    };
    book.append(DayKey(2026, 3, 10), entry("09", "05", "Almoço \"com\" a\\b\tc 🎉"));
    book.append(DayKey(2026, 12, 31), entry("23", "59", "Réveillon"));
    // An empty result means that the file was saved. The negative y checks that a position below
    // zero survives the round trip.
    QVERIFY(save_data_file(path, book, 120, -40).isEmpty());
    const std::string text = read_bytes(path).toStdString();
    DocumentContent plain;
    QVERIFY(read_plain_document(text, plain));
    QVERIFY(plain.book == book);
    // Compared as text, so the order of x and y counts too.
    QCOMPARE(plain.config.dump(), std::string(R"({"x":120,"y":-40})"));
}

// Runs without a GUI application, so it needs no display.
QTEST_GUILESS_MAIN(TestDocumentReader)
#include "tst_document_reader.moc"
