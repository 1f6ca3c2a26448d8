/*
 * Checks the JSON data file from both sides: which documents load and what a save writes, down to
 * the byte. Each test works on one path in a temporary folder of its own, where nothing exists
 * until the test writes it. The central path is load, save, compare, load again, and then save
 * once more after each day has been opened, because a loaded day stays in packed form until its
 * entries are asked for and both forms must produce the same text. Other tests cover documents
 * that must be refused, the saved window position, the rules of the appointment book, and saves or
 * files that go wrong.
 */
#include "data_file.h"
#include "test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

// Every expected document below is written out by hand: it is what a save must
// put on disk, byte for byte.
class TestDataFile final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void round_trip_data();
    void round_trip();
    void missing_file_is_empty_book();
    void damaged_documents_data();
    void damaged_documents();
    void deepest_document_that_loads();
    void saved_position_data();
    void saved_position();
    void book_rules();
    void days_read_stay_packed_until_used();
    void failed_save_keeps_old_file();
    void damaged_file_is_set_aside();

private:
    std::unique_ptr<QTemporaryDir> _dir;
    // Names the data file but does not create it, so a test that writes nothing sees a missing
    // file.
    QString _path;
};

void TestDataFile::init() {
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _path = _dir->filePath(QStringLiteral("tarvelin.json"));
}

void TestDataFile::cleanup() {
    _dir.reset();
}

// QtTest runs round_trip() once per row. The window position in each expected text is 12 and 34
// because round_trip() saves with those numbers; a position in the input is not carried over.
void TestDataFile::round_trip_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    // A document without appointments is valid and loads as an empty book; the save writes both
    // members out.
    QTest::newRow("empty object") << QByteArray("{}") << QByteArray(R"({
    "appointments": {},
    "config": {
        "x": 12,
        "y": 34
    }
})");

    // Leading zeros do not make another day: 2025-03-05 and 2025-3-5 are one key. The later list
    // replaces the earlier one but keeps its place, ahead of 2025-1-1. An empty list is kept,
    // while the unknown members "w" and "extra" are dropped.
    QTest::newRow("same day twice, later list at the first place")
        << QByteArray(R"({"appointments": {"2025-03-05": [{"hora": "09", "min": "00", "desc": "a"}],
                          "2025-1-1": [], "2025-3-5": [{"hora": "10", "min": "05", "desc": "b"}]},
                          "config": {"x": 1, "y": 2, "w": 3}, "extra": true})")
        << QByteArray(R"({
    "appointments": {
        "2025-3-5": [
            {
                "hora": "10",
                "min": "05",
                "desc": "b"
            }
        ],
        "2025-1-1": []
    },
    "config": {
        "x": 12,
        "y": 34
    }
})");

    // The first "appointments" is an array, which by itself would make the document damaged, yet
    // it does no harm because a later one replaces it. Replacing is complete, not a merge:
    // 2025-1-1 is gone. The same rule holds inside an entry, where the second "a" gives 2.
    QTest::newRow("repeated appointments member, the later one wins")
        << QByteArray(R"({"appointments": [], "appointments": {"2025-1-1": [[]]}, "x": {"a": [1,
                          {"b": {}}]}, "appointments": {"2025-2-2": [[[]], {"a": 1, "a": 2}]}})")
        << QByteArray(R"({
    "appointments": {
        "2025-2-2": [
            [
                []
            ],
            {
                "a": 2
            }
        ]
    },
    "config": {
        "x": 12,
        "y": 34
    }
})");

    // A name made of numbers and hyphens loses its leading zeros however many parts it has, so
    // 0002025-003-0005-01 becomes 2025-3-5-1. It need not be a real date: 30 February stays. Names
    // with other text or an empty part are kept as written, and so are values that are not lists.
    QTest::newRow("odd day names survive in place")
        << QByteArray(R"({"appointments": {"2025-3": [], "0002025-003-0005-01": [],
                          "2025-2-30": [{"hora": "08", "min": "30", "desc": "x"}],
                          "abc": [1], "2025--1": {"k": null}, "": "?"}})")
        << QByteArray(R"({
    "appointments": {
        "2025-3": [],
        "2025-3-5-1": [],
        "2025-2-30": [
            {
                "hora": "08",
                "min": "30",
                "desc": "x"
            }
        ],
        "abc": [
            1
        ],
        "2025--1": {
            "k": null
        },
        "": "?"
    },
    "config": {
        "x": 12,
        "y": 34
    }
})");

    // Days are laid out with new indentation on saving, so brackets, commas, colons and escaped
    // quotes within a text must not be taken for structure. Empty lists and objects stay on one
    // line at any depth.
    QTest::newRow("brackets, commas and colons inside texts and names")
        << QByteArray(R"({"appointments": {"2026-1-2": [{"desc": "a, b: [c] {d}",
                          "[x]": "\\", "k{,}": ["\"],[", {}, [[]], {"e": []}]}]}})")
        << QByteArray(R"({
    "appointments": {
        "2026-1-2": [
            {
                "desc": "a, b: [c] {d}",
                "[x]": "\\",
                "k{,}": [
                    "\"],[",
                    {},
                    [
                        []
                    ],
                    {
                        "e": []
                    }
                ]
            }
        ]
    },
    "config": {
        "x": 12,
        "y": 34
    }
})");

    // Escapes are rewritten in one form: \/ becomes a plain slash, hex digits become lower case,
    // and characters below 0x20 stay escaped. The rest turns into raw UTF-8, including 0x7F. The
    // surrogate pair d83d, de00 joins to U+1F600, written as the four bytes F0 9F 98 80.
    QTest::newRow("every escape, in a name and a text")
        << QByteArray(
               "{\"appointments\": {\"2026-1-3\": [{\"k\\t\\\"\": \"\\\"\\\\\\/\\b\\f\\n\\r\\t"
               "\\u0000\\u001F\\u007f\\u00e9\\ud83d\\ude00\"}]}}")
        << QByteArray("{\n"
                      "    \"appointments\": {\n"
                      "        \"2026-1-3\": [\n"
                      "            {\n"
                      "                \"k\\t\\\"\": \"\\\"\\\\/\\b\\f\\n\\r\\t\\u0000\\u001f\x7f"
                      "\xC3\xA9\xF0\x9F\x98\x80\"\n"
                      "            }\n"
                      "        ]\n"
                      "    },\n"
                      "    \"config\": {\n"
                      "        \"x\": 12,\n"
                      "        \"y\": 34\n"
                      "    }\n"
                      "}");

    // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds, and
    // -9223372036854775809 is one below the signed minimum. Read as doubles they would lose
    // digits, so their text is kept. Numbers with an exponent are not: 1e2 comes out as 100.0. The
    // repeated "k" shows that a long integer also replaces a short one in its place.
    QTest::newRow("integers beyond 64 bits kept as written")
        << QByteArray(R"({"appointments": {"2026-12-15": [{"hora": "09", "min": "00",
            "id": -123123123123123123123123123123,
            "n": [18446744073709551616, 18446744073709551615, -9223372036854775809, 1e2, 0.5]}],
            "2026-12-16": 123456789012345678901234567890,
            "2026-12-17": [{"k": 1, "desc": "x", "k": 99999999999999999999}]}})")
        << QByteArray(R"({
    "appointments": {
        "2026-12-15": [
            {
                "hora": "09",
                "min": "00",
                "id": -123123123123123123123123123123,
                "n": [
                    18446744073709551616,
                    18446744073709551615,
                    -9223372036854775809,
                    100.0,
                    0.5
                ]
            }
        ],
        "2026-12-16": 123456789012345678901234567890,
        "2026-12-17": [
            {
                "k": 99999999999999999999,
                "desc": "x"
            }
        ]
    },
    "config": {
        "x": 12,
        "y": 34
    }
})");

    // Members are not sorted by name. The second "hora" gives its value, 07, to the place of the
    // first, between "desc" and "min". CR LF in the input is only white space and comes out as LF.
    QTest::newRow("members kept in their order, escapes, accents, CR LF input")
        << QByteArray(
               "{\r\n\"appointments\": {\"2026-12-15\": [{\"desc\": \"Reuni\xC3\xA3o \\u00e0s "
               "9h \\\"caf\\u00E9\\\" \\\\ fim\\t\\u0001\\u001f\\b\\f\\n\\r\", \"hora\": "
               "\"09\",\r\n \"min\": \"05\", \"nota\": [1.5, -2, {}], \"avisado\": true, "
               "\"hora\": \"07\"}]}\r\n}")
        << QByteArray("{\n"
                      "    \"appointments\": {\n"
                      "        \"2026-12-15\": [\n"
                      "            {\n"
                      "                \"desc\": \"Reuni\xC3\xA3o \xC3\xA0s 9h \\\"caf\xC3\xA9\\\" "
                      "\\\\ fim\\t\\u0001\\u001f\\b\\f\\n\\r\",\n"
                      "                \"hora\": \"07\",\n"
                      "                \"min\": \"05\",\n"
                      "                \"nota\": [\n"
                      "                    1.5,\n"
                      "                    -2,\n"
                      "                    {}\n"
                      "                ],\n"
                      "                \"avisado\": true\n"
                      "            }\n"
                      "        ]\n"
                      "    },\n"
                      "    \"config\": {\n"
                      "        \"x\": 12,\n"
                      "        \"y\": 34\n"
                      "    }\n"
                      "}");
}

void TestDataFile::round_trip() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    write_bytes(_path, input);

    const LoadOutcome loaded = load_data_file(_path);
    QCOMPARE(loaded.status, LoadOutcome::Status::Loaded);
    // The result is the reason for a failure, so an empty text means the file was saved. The days
    // have not been opened yet and are written from their packed form.
    QCOMPARE(save_data_file(_path, loaded.data.appointments, 12, 34), QString());
    QCOMPARE(read_bytes(_path), expected);

    // A saved document loads back to the same book.
    const LoadOutcome again = load_data_file(_path);
    QCOMPARE(again.status, LoadOutcome::Status::Loaded);
    QVERIFY(again.data.appointments == loaded.data.appointments);

    // Days that were looked into (as the day window and the reminder check do)
    // are written the same as days that were not.
    AppointmentBook opened = again.data.appointments;
    for (const auto& day : opened) {
        // Called for its effect alone: asking for the entries unpacks the day, after which
        // packed() gives null. The cast marks the unused result as intended.
        static_cast<void>(day.entries());
        QVERIFY(day.packed() == nullptr);
    }
    // The same expected bytes as before, now written from unpacked values, so the two ways of
    // writing a day cannot drift apart.
    QCOMPARE(save_data_file(_path, opened, 12, 34), QString());
    QCOMPARE(read_bytes(_path), expected);
}

void TestDataFile::missing_file_is_empty_book() {
    const LoadOutcome loaded = load_data_file(_path);
    QCOMPARE(loaded.status, LoadOutcome::Status::Missing);
    QVERIFY(loaded.data.appointments.empty());
    QVERIFY(loaded.data.config.is_object() && loaded.data.config.empty());
    // Loading must not create the file; it comes into being with the first save.
    QVERIFY(!QFileInfo::exists(_path));

    QCOMPARE(save_data_file(_path, loaded.data.appointments, -30, 5), QString());
    // A negative coordinate is written as it is, and the document ends at the closing brace with
    // no line break.
    QCOMPARE(read_bytes(_path), QByteArray("{\n    \"appointments\": {},\n    \"config\": {\n"
                                           "        \"x\": -30,\n        \"y\": 5\n    }\n}"));
}

// Each row pairs a document with a part of the reason it must be refused for, so the rest of the
// wording may change.
void TestDataFile::damaged_documents_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("reason");

    // Line and column count from 1: on the second line two spaces, the 14 characters of the quoted
    // name, a colon, a space and the brace fill 19 columns, so the stray comma is in column 20.
    QTest::newRow("syntax") << QByteArray("{\n  \"appointments\": {,\n}")
                            << QStringLiteral("linha 2, coluna 20");
    QTest::newRow("truncated") << QByteArray("{\"appointments\": {\"2025-1-1\": [")
                               << QStringLiteral("linha 1");
    // The byte C3 opens a two-byte character, but 28 is no continuation byte.
    QTest::newRow("invalid UTF-8")
        << QByteArray("{\"a\": \"\xC3\x28\"}") << QStringLiteral("não é JSON válido");
    // An empty file is damaged, unlike one that does not exist, which loads as an empty book.
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("não é JSON válido");
    QTest::newRow("top level array") << QByteArray("[]") << QStringLiteral("não é um objeto");
    QTest::newRow("appointments array")
        << QByteArray("{\"appointments\": []}") << QStringLiteral("\"appointments\"");
    // 65 levels: the object, then 64 arrays.
    QTest::newRow("nested too deep") << "{\"x\": " + QByteArray(64, '[') + QByteArray(64, ']') + "}"
                                     << QStringLiteral("mais de 64 níveis de aninhamento");
    QTest::newRow("config text") << QByteArray("{\"config\": \"x\"}")
                                 << QStringLiteral("\"config\"");
}

void TestDataFile::damaged_documents() {
    QFETCH(QByteArray, input);
    QFETCH(QString, reason);
    write_bytes(_path, input);

    const LoadOutcome loaded = load_data_file(_path);
    QCOMPARE(loaded.status, LoadOutcome::Status::Damaged);
    QVERIFY2(loaded.reason.contains(reason), qPrintable(loaded.reason));
    // Loading leaves a damaged file untouched; moving it away is a separate step,
    // set_aside_damaged().
    QCOMPARE(read_bytes(_path), input);
}

void TestDataFile::deepest_document_that_loads() {
    // 64 levels: the document, `appointments`, then 62 nested lists.
    write_bytes(_path, "{\"appointments\": {\"2026-1-1\": " + QByteArray(62, '[') +
                           QByteArray(62, ']') + "}}");
    // One list more would make 65 levels, which the "nested too deep" row expects to be refused.
    // The two tests pin the limit from both sides, and the save must manage the same depth.
    const LoadOutcome loaded = load_data_file(_path);
    QCOMPARE(loaded.status, LoadOutcome::Status::Loaded);
    QCOMPARE(save_data_file(_path, loaded.data.appointments, 0, 0), QString());
}

// A position counts only when both coordinates are integers that fit an int. Where `present` is
// false, the zeros just fill the columns and are not compared.
void TestDataFile::saved_position_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("present");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");

    QTest::newRow("both") << QByteArray(R"({"x": 100, "y": 200})") << true << 100 << 200;
    QTest::newRow("negative") << QByteArray(R"({"y": 5, "x": -30})") << true << -30 << 5;
    QTest::newRow("x only") << QByteArray(R"({"x": 100})") << false << 0 << 0;
    QTest::newRow("empty") << QByteArray("{}") << false << 0 << 0;
    QTest::newRow("text") << QByteArray(R"({"x": "1", "y": 2})") << false << 0 << 0;
    QTest::newRow("real") << QByteArray(R"({"x": 1.5, "y": 2})") << false << 0 << 0;
    // 4294967296 is 2^32; cut down to 32 bits it would become 0 and pass for a real position.
    QTest::newRow("too large") << QByteArray(R"({"x": 4294967296, "y": 2})") << false << 0 << 0;
}

void TestDataFile::saved_position() {
    QFETCH(QByteArray, config);
    QFETCH(bool, present);
    QFETCH(int, x);
    QFETCH(int, y);
    // The leading :: is needed because the test function of the same name hides the free function
    // inside this class.
    const auto position = ::saved_position(Json::parse(config.toStdString()));
    QCOMPARE(position.has_value(), present);
    if (present) {
        QCOMPARE(position->x, x);
        QCOMPARE(position->y, y);
    }
}

void TestDataFile::book_rules() {
    AppointmentBook book;
    const DayKey first(2026, 3, 1);
    const DayKey second(2026, 3, 2);
    // Entries differ only in their hour, which is enough to tell them apart below.
    const auto entry = [](const char* hora) {
        return Json::object({{"hora", hora}, {"min", "00"}, {"desc", "d"}});
    };
    QVERIFY(book.append(first, entry("10")) != nullptr);
    QVERIFY(book.append(first, entry("09")) != nullptr);
    QVERIFY(book.append(second, entry("08")) != nullptr);
    QVERIFY(book.has_appt(first));
    QCOMPARE((*book.find(first))[1]["hora"], "09"); // insertion order, not time order

    // The last entry leaves, and with it the day; added again, it goes to the end.
    QVERIFY(book.remove_entry(first, 0));
    QVERIFY(book.remove_entry(first, 0));
    QVERIFY(!book.remove_entry(first, 0));
    QVERIFY(book.find(first) == nullptr);
    QVERIFY(book.append(first, entry("11")) != nullptr);
    // The day had been first in the book; removed and added again, it now follows 2 March.
    QCOMPARE(book.begin()->key, second);
    QCOMPARE(std::next(book.begin())->key, first);

    // A day with an empty list is kept but holds no appointment; a value that is
    // not a list is never overwritten by an add.
    book.set(DayKey(2026, 3, 3), Json::array());
    QVERIFY(!book.has_appt(DayKey(2026, 3, 3)));
    book.set(DayKey(2026, 3, 4), Json::object({{"k", 1}}));
    // A null result tells the caller that nothing was added.
    QVERIFY(book.append(DayKey(2026, 3, 4), entry("12")) == nullptr);
    QCOMPARE(*book.find(DayKey(2026, 3, 4)), Json::object({{"k", 1}}));
}

void TestDataFile::days_read_stay_packed_until_used() {
    // One day of each sort: an empty list, a list with an entry, an object and a text.
    write_bytes(_path, R"({"appointments": {"2026-3-1": [], "2026-3-2": [{"desc": "x"}],
                           "2026-3-3": {"k": [1]}, "2026-3-4": "texto"}})");
    LoadOutcome loaded = load_data_file(_path);
    QCOMPARE(loaded.status, LoadOutcome::Status::Loaded);
    AppointmentBook& book = loaded.data.appointments;
    // Counts through packed(), which does not unpack; asking for entries() here would change the
    // very thing being counted.
    const auto packed_days = [&book] {
        int count = 0;
        for (const auto& day : book) {
            count += day.packed() != nullptr ? 1 : 0;
        }
        return count;
    };
    // All four days are packed after a load, whatever sort of value they hold.
    QCOMPARE(packed_days(), 4);

    // The month view's question needs no unpacking.
    const std::vector<bool> marked = {
        book.has_appt(DayKey(2026, 3, 1)), book.has_appt(DayKey(2026, 3, 2)),
        book.has_appt(DayKey(2026, 3, 3)), book.has_appt(DayKey(2026, 3, 4))};
    // Only a list with something in it counts as an appointment, so the object and the text give
    // false just as the empty list does.
    QCOMPARE(marked, (std::vector<bool>{false, true, false, false}));
    QCOMPARE(packed_days(), 4);

    // Asking for a day's entries unpacks that day alone, with the value read.
    QCOMPARE(*book.find(DayKey(2026, 3, 3)), Json::parse(R"({"k": [1]})"));
    QCOMPARE(packed_days(), 3);
    // Adding to a packed day has to unpack it first, or the entry read from the file would be
    // lost; the size of 2 shows both are there. Days 1 and 4 are still packed, hence the count of
    // 2.
    QVERIFY(book.append(DayKey(2026, 3, 2), Json::object({{"desc", "y"}})) != nullptr);
    QCOMPARE(book.find(DayKey(2026, 3, 2))->size(), std::size_t(2));
    QCOMPARE(packed_days(), 2);

    // A copy keeps both kinds of day.
    AppointmentBook copy = book;
    QVERIFY(copy == book);
    QCOMPARE(*copy.find(DayKey(2026, 3, 4)), Json("texto"));
    QVERIFY(copy.has_appt(DayKey(2026, 3, 2)));
}

void TestDataFile::failed_save_keeps_old_file() {
    // The file's name is taken by a folder: the save fails and says why.
    QVERIFY(QDir(_dir->path()).mkdir(QStringLiteral("tarvelin.json")));
    AppointmentBook book;
    book.append(DayKey(2026, 1, 1), Json::object({{"hora", "09"}, {"min", "00"}, {"desc", "d"}}));
    QVERIFY(!save_data_file(_path, book, 0, 0).isEmpty());
    QVERIFY(QFileInfo(_path).isDir());
    // The listing covers files only, so the folder itself does not appear. An empty result means
    // the failed save left no temporary file behind.
    QCOMPARE(QDir(_dir->path()).entryList(QDir::Files), QStringList());
}

void TestDataFile::damaged_file_is_set_aside() {
    const QByteArray garbage("not json");
    write_bytes(_path, garbage);
    // The first name for a damaged file is already taken, which forces the next one, ending in -2.
    // The older copy must not be overwritten.
    write_bytes(_path + QStringLiteral(".damaged"), "older");
    QString reason;
    const auto kept = set_aside_damaged(_path, &reason);
    QVERIFY(kept.has_value());
    QCOMPARE(*kept, _path + QStringLiteral(".damaged-2"));
    QCOMPARE(read_bytes(*kept), garbage);
    QCOMPARE(read_bytes(_path + QStringLiteral(".damaged")), QByteArray("older"));
    // The damaged file is moved, not copied, so its old name is free again for a new save.
    QVERIFY(!QFileInfo::exists(_path));
}

// Files and JSON need no display, so a core application without the GUI is enough.
QTEST_GUILESS_MAIN(TestDataFile)
#include "tst_data_file.moc"
