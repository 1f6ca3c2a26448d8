// Repeating appointments in the data file: a series saved and read back
// byte for byte, a file written before series untouched, and a "series"
// member that cannot be used, which never stops the load.

#include "data_file.h"
#include "series_support.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono;

// Drives loading, serializing, saving and series editing against exact bytes and whole-book
// equality. Two tests go through real files in a shared temporary folder: load, change or leave
// the book, save, then compare the bytes. The third is table-driven and stays in memory: each
// row's text is spliced into a small document, parsed, put through the series calls and serialized
// again. No test depends on another having run.
class TestSeriesFile final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void data_file_with_series();
    void data_file_written_before();
    // Qt Test pairs this with the slot of the same name without "_data" and runs that slot once
    // per row added here.
    void unusable_series_member_data();
    void unusable_series_member();

private:
    // Lives as long as the test object and is deleted with it. The tests share it, so each must
    // use a file name of its own.
    QTemporaryDir _folder;
};

void TestSeriesFile::data_file_with_series() {
    // As a save writes it: the series after "config", before "version".
    const QByteArray written = R"({
    "appointments": {
        "2027-1-4": [
            {
                "hora": "09",
                "min": "00",
                "desc": "Reunião",
                "concluido": true,
                "avisado": false,
                "uid": "c0ffee@tarvelin",
                "inicio": "20270104T120000Z"
            }
        ],
        "2027-1-5": [
            {
                "hora": "10",
                "min": "00",
                "desc": "outro",
                "concluido": false,
                "avisado": false
            }
        ]
    },
    "config": {
        "x": 12,
        "y": 34
    },
    "series": {
        "c0ffee@tarvelin": {
            "regra": "FREQ=WEEKLY;UNTIL=20270110",
            "primeiro": "2027-1-4",
            "desde": "2027-1-4",
            "ate": "2029-1-31",
            "modelo": {
                "hora": "09",
                "min": "00",
                "desc": "Reunião",
                "outro_programa": [1, 123456789012345678901234567890]
            },
            "de_um_programa_novo": {}
        }
    },
    "version": {
        "a": 1
    }
})";
    // nlohmann writes an array of numbers one per line.
    QByteArray expected = written;
    // The 30-digit number fits no 64-bit integer, and a double would not print the same digits
    // back, so the byte comparison holds only if the load keeps the digits as written.
    expected.replace("[1, 123456789012345678901234567890]",
                     "[\n                    1,\n                    "
                     "123456789012345678901234567890\n                ]");
    const QString path = _folder.filePath(QStringLiteral("com_serie.json"));
    write_bytes(path, expected);
    const LoadOutcome loaded = load_data_file(path);
    QCOMPARE(loaded.status, LoadOutcome::Status::Loaded);
    const AppointmentBook& book = loaded.data.appointments;
    QCOMPARE(book.series().size(), std::size_t(1));
    QCOMPARE(book.series()[0].uid, std::string("c0ffee@tarvelin"));
    // One day only: the weekly rule's next Monday, 2027-1-11, falls after UNTIL=20270110, and the
    // entry on 2027-1-5 carries no uid.
    QCOMPARE(occurrence_days(book, "c0ffee@tarvelin"), QStringList{"2027-1-4"});
    // The position must repeat the "config" of the text, x 12 and y 34, and the version is handed
    // back as loaded; otherwise those members would differ from the expected bytes.
    QCOMPARE(QString::fromStdString(
                 serialize_document(book, WindowPosition{12, 34}, loaded.data.version)),
             QString::fromUtf8(expected));

    // Saved and read back, the same book and the same bytes.
    AppointmentBook changed = book;
    add_series(changed, DayKey(2027, 2, 1), meeting(),
               rule_of(QStringLiteral("FREQ=MONTHLY;COUNT=2")), ymd(2027, 1, 3));
    QVERIFY(save_data_file(path, changed, 12, 34).isEmpty());
    const QByteArray saved = read_bytes(path);
    const LoadOutcome again = load_data_file(path);
    QCOMPARE(again.status, LoadOutcome::Status::Loaded);
    QVERIFY(again.data.appointments == changed);
    // Saving an equal book again must give identical bytes, so nothing in the file may change
    // merely because a save took place.
    QVERIFY(save_data_file(path, again.data.appointments, 12, 34).isEmpty());
    QCOMPARE(read_bytes(path), saved);
    QCOMPARE(again.data.appointments.series().size(), std::size_t(2));
    // The same read by nlohmann's general parser (a hand-edited file, with
    // an escape the calendar never writes).
    QByteArray edited = saved;
    // Replaces every occurrence, in entries and in models alike. The doubled backslash puts a JSON
    // escape in the file, which decodes to the same "ã", so the book must still equal the one
    // saved.
    edited.replace("Reunião", "Reuni\\u00e3o");
    QString reason;
    const auto general = parse_document(edited.toStdString(), &reason);
    QVERIFY(general);
    QVERIFY(general->appointments == changed);
}

void TestSeriesFile::data_file_written_before() {
    // A file as the calendar wrote it before series: nothing added to it.
    const QString path = _folder.filePath(QStringLiteral("antes.json"));
    // Works on a copy, since the save below writes to this path and the fixture must stay as it
    // is.
    QVERIFY(QFile::copy(fixture_path(QStringLiteral("before_series.json")), path));
    const QByteArray before = read_bytes(path);
    QVERIFY(!before.isEmpty());
    LoadOutcome loaded = load_data_file(path);
    QCOMPARE(loaded.status, LoadOutcome::Status::Loaded);
    QVERIFY(loaded.data.appointments.series().empty());
    QVERIFY(!extend_series(loaded.data.appointments, ymd(2027, 1, 3)));
    // Position and version go back as they were read, leaving the save no new value to write into
    // the bytes compared at the end.
    const auto position = saved_position(loaded.data.config);
    QVERIFY(position);
    SaveAttempt attempt;
    attempt.version = loaded.data.version;
    QVERIFY(save_data_file(path, loaded.data.appointments, *position, attempt).isEmpty());
    QCOMPARE(read_bytes(path), before);
}

void TestSeriesFile::unusable_series_member_data() {
    QTest::addColumn<QByteArray>("series");
    // The member as a save writes it back; empty: not written.
    QTest::addColumn<QByteArray>("kept");
    QTest::newRow("a list") << QByteArray("[1, 2]") << QByteArray();
    QTest::newRow("a text") << QByteArray("\"x\"") << QByteArray();
    QTest::newRow("null") << QByteArray("null") << QByteArray();
    QTest::newRow("empty") << QByteArray("{}") << QByteArray();
    QTest::newRow("a record that is a number")
        << QByteArray(R"({"u": 5})") << QByteArray("{\n        \"u\": 5\n    }");
    // From this row on the record is an object with one member spoiled at a time: the rule by
    // type, the rule by content, the first day, the model, then the end of the window.
    QTest::newRow("a rule that is a number")
        << QByteArray(R"({"u": {"regra": 5, "primeiro": "2027-1-4", "ate": "2027-2-1",)"
                      R"( "modelo": {}}})")
        << QByteArray();
    QTest::newRow("a rule outside the set")
        << QByteArray(R"({"u": {"regra": "FREQ=MONTHLY;BYSETPOS=1;BYDAY=MO", "primeiro": "2027-1-4",)"
                      R"( "ate": "2027-2-1", "modelo": {}}})")
        << QByteArray();
    QTest::newRow("no first day")
        << QByteArray(R"({"u": {"regra": "FREQ=DAILY", "primeiro": "4 de janeiro",)"
                      R"( "ate": "2027-2-1", "modelo": {}}})")
        << QByteArray();
    QTest::newRow("a model that is a list")
        << QByteArray(R"({"u": {"regra": "FREQ=DAILY", "primeiro": "2027-1-4",)"
                      R"( "ate": "2027-2-1", "modelo": []}})")
        << QByteArray();
    QTest::newRow("no end of the window")
        << QByteArray(R"({"u": {"regra": "FREQ=DAILY", "primeiro": "2027-1-4", "ate": 3,)"
                      R"( "modelo": {}}})")
        << QByteArray();
}

void TestSeriesFile::unusable_series_member() {
    QFETCH(QByteArray, series);
    QFETCH(QByteArray, kept);
    // The entry's uid "u" is also the key used by the rows that hold a record, so the entry looks
    // like an occurrence of the unusable series.
    const QByteArray document = R"({"appointments": {"2027-1-4": [{"hora": "09", "min": "00",)"
                                R"( "desc": "x", "uid": "u"}]}, "series": )" +
                                series + "}";
    QString reason;
    const auto loaded = parse_document(document.toStdString(), &reason);
    QVERIFY2(loaded, qPrintable(reason));
    AppointmentBook book = loaded->appointments;
    QCOMPARE(book.size(), std::size_t(1));
    // Nothing is written from a record that cannot be read, and nothing lost.
    const AppointmentBook before = book;
    // 2028-1-3 lies well past the "ate" of 2027-2-1, so a readable daily rule would have days to
    // add here; false shows that the record was passed over.
    QVERIFY(!extend_series(book, ymd(2028, 1, 3)));
    QVERIFY(book == before);
    QVERIFY(exceptions(book, "u").empty());
    // Both edits must do nothing without a readable record, even though an entry with that uid
    // exists: the first would mark it done, the second would give it a daily rule.
    edit_series(book, "u", [](AppointmentRef fields) { fields.set_done(true); });
    set_series_rule(book, "u", DayKey(2027, 1, 4), rule_of(QStringLiteral("FREQ=DAILY")),
                    ymd(2027, 1, 3));
    QVERIFY(book == before);
    // The entry is still found by its uid alone, with no usable record behind it.
    QCOMPARE(occurrences(book, "u").size(), std::size_t(1));

    const std::string text = serialize_document(book, WindowPosition{1, 2});
    const std::size_t at = text.find("\"series\"");
    // A list, a text, null or an empty object leaves no records, so the member must be absent;
    // where records remain, it must be present.
    if (book.series().empty()) {
        QCOMPARE(at, std::string::npos);
    } else {
        QVERIFY(at != std::string::npos);
        // Records kept as read, whatever they hold.
        QCOMPARE(Json::parse(text)["series"], Json::parse(series.toStdString()));
        // Parsed values are compared above because the input is compact and the output indented.
        // The exact layout is checked only for a row that supplies it, here the record that is the
        // number 5.
        if (!kept.isEmpty()) {
            QVERIFY(text.find("\"series\": " + kept.toStdString()) != std::string::npos);
        }
    }
}

// Needs only a core application, as no window is opened. The .moc include has to follow because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSeriesFile)
#include "tst_series_file.moc"
