/*
 * Checks how the members of one entry are read and written: time, description, flags, uid, start
 * and end. Most tests are driven by tables: QtTest calls the _data function first, then runs the
 * function of the same name once for each row, which fetches the columns by name. Entries go in as
 * JSON text, and written entries are compared as dumped text, so the order of members and the
 * digits of numbers count too. One test has no table and takes a whole document from parsing to
 * saving.
 */
#include "appointment.h"
#include "appointment_book.h"
#include "data_file.h"
#include "json_text.h"

#include <QtTest>

// The typed fields of an entry over the forms a data file may hold them in,
// written by hand as the file's JSON text.
class TestAppointment final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void time_data();
    void time();
    void fields_data();
    void fields();
    void assign_data();
    void assign();
    void new_entry_data();
    void new_entry();
    void written_data();
    void written();
    void event_entry_data();
    void event_entry();
    void may_hold_data();
    void may_hold();
    void flag_set_in_a_loaded_book_saves_the_rest_as_read();
    void end_data();
    void end();
};

namespace {

// The tables expect integers beyond 64 bits to come back digit for digit, so they rely on
// json_text::parse() keeping them.
Json entry_from(const QByteArray& text) {
    return json_text::parse(text.toStdString());
}

// -1 for nothing.
int or_none(std::optional<int> value) {
    // 0 would not do for "nothing", as it is a valid hour and minute; -1 lies outside both ranges.
    return value ? *value : -1;
}

} // namespace

// The number and the text of a field are separate columns because they can disagree: a value
// refused as an hour or minute may still have a text to show.
void TestAppointment::time_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<QString>("hour_text");
    QTest::addColumn<QString>("minute_text");

    QTest::newRow("two-digit text")
        << QByteArray(R"({"hora": "09", "min": "05"})") << 9 << 5 << "09"
        << "05";
    QTest::newRow("integers") << QByteArray(R"({"hora": 9, "min": 5})") << 9 << 5 << "9"
                              << "5";
    QTest::newRow("last hour and minute")
        << QByteArray(R"({"min": "59", "hora": "23"})") << 23 << 59 << "23"
        << "59";
    // Text of up to four digits is read by its value, so "0030" is minute 30. The row with "00009"
    // sets the limit: five digits are refused even though the value would be 9.
    QTest::newRow("one digit, four digits")
        << QByteArray(R"({"hora": "7", "min": "0030"})") << 7 << 30 << "7"
        << "0030";
    // One past the last valid hour and minute, once as text and once as an integer. The numbers
    // are refused, the texts still come back as stored.
    QTest::newRow("out of range") << QByteArray(R"({"hora": "24", "min": 60})") << -1 << -1 << "24"
                                  << "60";
    // A sign is not accepted in text, so "+9" gives no hour although its value would fit; the
    // integer -5 is below the range.
    QTest::newRow("signs") << QByteArray(R"({"hora": "+9", "min": -5})") << -1 << -1 << "+9"
                           << "-5";
    QTest::newRow("five digits, blank")
        << QByteArray(R"({"hora": "00009", "min": " 5"})") << -1 << -1 << "00009"
        << " 5";
    QTest::newRow("empty text") << QByteArray(R"({"hora": "", "min": "x"})") << -1 << -1 << ""
                                << "x";
    // A number with a fraction part is refused even when it is whole: 5.0 is no minute, and its
    // text stays "5.0" and does not become "5".
    QTest::newRow("fractions") << QByteArray(R"({"hora": 9.5, "min": 5.0})") << -1 << -1 << "9.5"
                               << "5.0";
    // This is 2 to the power 64, less 1. The valid minute beside it shows that a refused hour does
    // not take the minute with it.
    QTest::newRow("largest unsigned") << QByteArray(R"({"hora": 18446744073709551615, "min": 0})")
                                      << -1 << 0 << "18446744073709551615"
                                      << "0";
    // Every digit is expected back in the text, which a detour through a double would lose.
    QTest::newRow("beyond 64 bits")
        << QByteArray(R"({"hora": 123456789012345678901234567890, "min": 7})") << -1 << 7
        << "123456789012345678901234567890"
        << "7";
    // hour_text() and minute_text() give text only for texts and numbers. written() differs: for a
    // true hour it gives "true", as its own table shows.
    QTest::newRow("other types") << QByteArray(R"({"hora": true, "min": null})") << -1 << -1 << ""
                                 << "";
    QTest::newRow("nested") << QByteArray(R"({"hora": ["09"], "min": {"min": "05"}})") << -1 << -1
                            << ""
                            << "";
    QTest::newRow("absent") << QByteArray(R"({"hour": "09", "minute": "05"})") << -1 << -1 << ""
                            << "";
    // An entry that is not an object reads as one with no fields, so callers need no check of
    // their own before asking for a time.
    QTest::newRow("a list, not an entry") << QByteArray(R"(["09", "05"])") << -1 << -1 << ""
                                          << "";
    QTest::newRow("null, not an entry") << QByteArray("null") << -1 << -1 << ""
                                        << "";
}

void TestAppointment::time() {
    QFETCH(QByteArray, entry);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(QString, hour_text);
    QFETCH(QString, minute_text);

    const Json stored = entry_from(entry);
    const AppointmentView fields(stored);
    QCOMPARE(or_none(fields.hour()), hour);
    QCOMPARE(or_none(fields.minute()), minute);
    QCOMPARE(fields.hour_text(), hour_text);
    QCOMPARE(fields.minute_text(), minute_text);
}

// description and as_written are both taken from the "desc" member. The first comes from
// description() and is empty for anything but text or a number; the second comes from written()
// and keeps other values as JSON text.
void TestAppointment::fields_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("is_entry");
    QTest::addColumn<bool>("has_description");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("as_written");
    QTest::addColumn<bool>("done");
    QTest::addColumn<bool>("alerted");
    QTest::addColumn<bool>("all_day");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("start");

    QTest::newRow("made by the day window")
        << QByteArray(R"({"hora": "09", "min": "05", "desc": "Dentista", "concluido": false,
                          "avisado": false})")
        << true << true << "Dentista"
        << "Dentista" << false << false << false << ""
        << "";
    QTest::newRow("imported all-day event")
        << QByteArray(R"({"hora": "00", "min": "00", "desc": "Feriado", "concluido": true,
                          "avisado": true, "uid": "abc@example.org", "inicio": "20250721T000000Z",
                          "dia_inteiro": true})")
        << true << true << "Feriado"
        << "Feriado" << true << true << true << "abc@example.org"
        << "20250721T000000Z";
    QTest::newRow("flags absent") << QByteArray(R"({"desc": "Remédio às 9h ✅"})") << true << true
                                  << "Remédio às 9h ✅"
                                  << "Remédio às 9h ✅" << false << false << false << ""
                                  << "";
    // Only the JSON value true sets a flag: the text "true", the number 1 and null all read as
    // false. The empty description still counts as a description, since the member is there.
    QTest::newRow("flags of other types")
        << QByteArray(R"({"desc": "", "concluido": "true", "avisado": 1, "dia_inteiro": null})")
        << true << true << ""
        << "" << false << false << false << ""
        << "";
    QTest::newRow("description a number")
        << QByteArray(R"({"desc": 2026})") << true << true << "2026"
        << "2026" << false << false << false << ""
        << "";
    // Too large for a 64-bit integer, yet both readings must give the same digits, sign included.
    QTest::newRow("description beyond 64 bits")
        << QByteArray(R"({"desc": -123123123123123123123123123123})") << true << true
        << "-123123123123123123123123123123"
        << "-123123123123123123123123123123" << false << false << false << ""
        << "";
    QTest::newRow("description a truth value")
        << QByteArray(R"({"desc": true})") << true << true << ""
        << "true" << false << false << false << ""
        << "";
    // A null member is present, so has_description() is true and the written form is "null". With
    // no member at all, as in the row "no description", the answers are false and an empty text.
    QTest::newRow("description null") << QByteArray(R"({"desc": null})") << true << true << ""
                                      << "null" << false << false << false << ""
                                      << "";
    // The written form is compact JSON: the spaces after the comma and the colon in the source are
    // gone.
    QTest::newRow("description a list")
        << QByteArray(R"({"desc": ["a", {"b": 1}]})") << true << true << ""
        << R"(["a",{"b":1}])" << false << false << false << ""
        << "";
    QTest::newRow("no description") << QByteArray(R"({"descricao": "x"})") << true << false << ""
                                    << "" << false << false << false << ""
                                    << "";
    // uid() and start() accept text only, so 42 reads as empty here, while written() would give
    // its digits.
    QTest::newRow("uid and start of other types")
        << QByteArray(R"({"uid": 42, "inicio": false})") << true << false << ""
        << "" << false << false << false << ""
        << "";
    // The list is not searched: the valid entry inside it lends neither its description nor its
    // done flag.
    QTest::newRow("a list, not an entry")
        << QByteArray(R"([{"desc": "x", "concluido": true}])") << false << false << ""
        << "" << false << false << false << ""
        << "";
    QTest::newRow("text, not an entry") << QByteArray(R"("desc")") << false << false << ""
                                        << "" << false << false << false << ""
                                        << "";
}

void TestAppointment::fields() {
    QFETCH(QByteArray, entry);
    QFETCH(bool, is_entry);
    QFETCH(bool, has_description);
    QFETCH(QString, description);
    QFETCH(QString, as_written);
    QFETCH(bool, done);
    QFETCH(bool, alerted);
    QFETCH(bool, all_day);
    QFETCH(QString, uid);
    QFETCH(QString, start);

    const Json stored = entry_from(entry);
    const AppointmentView fields(stored);
    QCOMPARE(fields.is_entry(), is_entry);
    QCOMPARE(fields.has_description(), has_description);
    QCOMPARE(fields.description(), description);
    QCOMPARE(QString::fromStdString(fields.written(AppointmentField::description)), as_written);
    QCOMPARE(fields.done(), done);
    QCOMPARE(fields.alerted(), alerted);
    QCOMPARE(fields.all_day(), all_day);
    QCOMPARE(QString::fromStdString(fields.uid()), uid);
    QCOMPARE(QString::fromStdString(fields.start()), start);
}

// The expected column is the whole entry after one flag is set, so each row also checks that the
// other members keep their values and their order.
void TestAppointment::assign_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("value");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("existing flag keeps its place")
        << QByteArray(R"({"hora": "09", "min": "05", "desc": "a", "concluido": false,
                          "avisado": false})")
        << "done" << true
        << QByteArray(R"({"hora":"09","min":"05","desc":"a","concluido":true,"avisado":false})");
    // The new flag is appended after "desc", and nothing is sorted: "zeta" stays first, and "b"
    // stays before "a" in the nested object.
    QTest::newRow("missing flag goes last, unknown members stay")
        << QByteArray(R"({"zeta": 1, "hora": "09", "extra": {"b": 2, "a": [1, "x"]},
                          "desc": "a"})")
        << "alerted" << true
        << QByteArray(
               R"({"zeta":1,"hora":"09","extra":{"b":2,"a":[1,"x"]},"desc":"a","avisado":true})");
    // The flag already reads as false, since "sim" is not true. The setter must write all the
    // same, or the text would stay in the file.
    QTest::newRow("flag of another type replaced in place")
        << QByteArray(R"({"concluido": "sim", "x": [3, 2, 1]})") << "done" << false
        << QByteArray(R"({"concluido":false,"x":[3,2,1]})");
    QTest::newRow("integer beyond 64 bits kept as written")
        << QByteArray(R"({"big": 123456789012345678901234567890, "avisado": false, "n": -7})")
        << "alerted" << true
        << QByteArray(R"({"big":123456789012345678901234567890,"avisado":true,"n":-7})");
    QTest::newRow("all-day flag cleared")
        << QByteArray(R"({"dia_inteiro": true, "uid": "u@x"})") << "all_day" << false
        << QByteArray(R"({"dia_inteiro":false,"uid":"u@x"})");
    QTest::newRow("escapes in text")
        << QByteArray(R"({"desc": "linha\nnova \"x\""})") << "done" << true
        << QByteArray(R"({"desc":"linha\nnova \"x\"","concluido":true})");
    // The setters do nothing on a value that is not an object; the flag inside the listed entry
    // stays false as well.
    QTest::newRow("a list is left alone") << QByteArray(R"([{"concluido": false}])") << "done"
                                          << true << QByteArray(R"([{"concluido":false}])");
    QTest::newRow("null is left alone")
        << QByteArray("null") << "alerted" << true << QByteArray("null");
    QTest::newRow("text is left alone")
        << QByteArray(R"("x")") << "all_day" << true << QByteArray(R"("x")");
}

void TestAppointment::assign() {
    QFETCH(QByteArray, entry);
    QFETCH(QString, field);
    QFETCH(bool, value);
    QFETCH(QByteArray, expected);

    Json stored = entry_from(entry);
    AppointmentRef fields(stored);
    if (field == QLatin1String("done")) {
        fields.set_done(value);
        // A setter is ignored on anything but an entry, so the flag must then read false even when
        // the row asked for true.
        QCOMPARE(fields.done(), value && fields.is_entry());
    } else if (field == QLatin1String("alerted")) {
        fields.set_alerted(value);
        QCOMPARE(fields.alerted(), value && fields.is_entry());
    } else if (field == QLatin1String("all_day")) {
        fields.set_all_day(value);
        QCOMPARE(fields.all_day(), value && fields.is_entry());
    } else {
        // Without this branch a misspelt field name would run no setter, and a row whose entry is
        // expected unchanged would pass.
        QFAIL("unknown field in the table");
    }
    QCOMPARE(QByteArray::fromStdString(json_text::dump(stored)), expected);
}

// Fixes the exact text of an entry made by hand: five members in this order, hour and minute as
// two-digit text (9 becomes "09"), both flags present and false.
void TestAppointment::new_entry_data() {
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("morning")
        << 9 << 5 << "Dentista"
        << QByteArray(
               R"({"hora":"09","min":"05","desc":"Dentista","concluido":false,"avisado":false})");
    QTest::newRow("midnight")
        << 0 << 0 << "Remédio ✅"
        << QByteArray(
               R"({"hora":"00","min":"00","desc":"Remédio ✅","concluido":false,"avisado":false})");
    QTest::newRow("last slot, quotes")
        << 23 << 55 << "Dizer \"oi\""
        << QByteArray(
               R"({"hora":"23","min":"55","desc":"Dizer \"oi\"","concluido":false,"avisado":false})");
}

void TestAppointment::new_entry() {
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(QString, description);
    QFETCH(QByteArray, expected);

    const Appointment entry = new_appointment(hour, minute, description);
    QCOMPARE(QByteArray::fromStdString(json_text::dump(entry)), expected);
    // Reads the new entry back through the view, so the writer and the reader are held to the same
    // form: 9 is stored as "09" and must read as 9 again.
    const AppointmentView fields(entry);
    QCOMPARE(or_none(fields.hour()), hour);
    QCOMPARE(or_none(fields.minute()), minute);
    QCOMPARE(fields.description(), description);
}

// written() gives a member's value as text whatever its type: text without its quotes, a number as
// its digits, anything else as compact JSON.
void TestAppointment::written_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("hour");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("start");

    QTest::newRow("text as it is")
        << QByteArray(R"({"hora": "09", "desc": "Café às 9h", "uid": "a@b", "inicio": "x"})")
        << "09"
        << "Café às 9h"
        << "a@b"
        << "x";
    QTest::newRow("numbers as their digits")
        << QByteArray(R"({"hora": 9, "desc": -2.5, "uid": 123456789012345678901234567890})") << "9"
        << "-2.5"
        << "123456789012345678901234567890"
        << "";
    QTest::newRow("other values as their JSON text")
        << QByteArray(R"({"hora": true, "desc": ["a", {"b": null}], "uid": null, "inicio": {}})")
        << "true"
        << R"(["a",{"b":null}])"
        << "null"
        << "{}";
    // An empty text and an absent member give the same result here, so written() cannot tell them
    // apart; for the description, has_description() can.
    QTest::newRow("empty text, absent") << QByteArray(R"({"desc": ""})") << ""
                                        << ""
                                        << ""
                                        << "";
    QTest::newRow("a list, not an entry") << QByteArray(R"([{"hora": "09", "desc": "x"}])") << ""
                                          << ""
                                          << ""
                                          << "";
}

void TestAppointment::written() {
    QFETCH(QByteArray, entry);
    QFETCH(QString, hour);
    QFETCH(QString, description);
    QFETCH(QString, uid);
    QFETCH(QString, start);

    const Json stored = entry_from(entry);
    const AppointmentView fields(stored);
    QCOMPARE(QString::fromStdString(fields.written(AppointmentField::hour)), hour);
    QCOMPARE(QString::fromStdString(fields.written(AppointmentField::description)), description);
    QCOMPARE(QString::fromStdString(fields.written(AppointmentField::uid)), uid);
    QCOMPARE(QString::fromStdString(fields.written(AppointmentField::start)), start);
}

// An entry made from an event has the five members of a plain one, followed by "uid" and "inicio".
// "dia_inteiro" is added only when it is true: the two timed rows expect no such member, not a
// false one.
void TestAppointment::event_entry_data() {
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("done");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("all_day");
    QTest::addColumn<QByteArray>("expected");

    // The two raw strings are joined by the compiler with nothing between them, so the expected
    // text has no line break.
    QTest::newRow("timed")
        << 9 << 5 << "Reunião" << false << "abc@example.org"
        << "20250305T120500Z" << false
        << QByteArray(R"({"hora":"09","min":"05","desc":"Reunião","concluido":false,)"
                      R"("avisado":false,"uid":"abc@example.org","inicio":"20250305T120500Z"})");
    // 23:59 is kept to the minute. An event that is already done still starts with "avisado"
    // false, as the two flags are independent.
    QTest::newRow("done, last minute of the day")
        << 23 << 59 << "a \"b\"" << true << "u"
        << "20251231T235900Z" << false
        << QByteArray(R"({"hora":"23","min":"59","desc":"a \"b\"","concluido":true,)"
                      R"("avisado":false,"uid":"u","inicio":"20251231T235900Z"})");
    QTest::newRow("all day")
        << 0 << 0 << "Feriado" << false << "f@x"
        << "20250721T000000Z" << true
        << QByteArray(
               R"({"hora":"00","min":"00","desc":"Feriado","concluido":false,)"
               R"("avisado":false,"uid":"f@x","inicio":"20250721T000000Z","dia_inteiro":true})");
}

void TestAppointment::event_entry() {
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(QString, description);
    QFETCH(bool, done);
    QFETCH(QString, uid);
    QFETCH(QString, start);
    QFETCH(bool, all_day);
    QFETCH(QByteArray, expected);

    EventAppointment event;
    event.hour = hour;
    event.minute = minute;
    event.description = description.toStdString();
    event.done = done;
    event.uid = uid.toStdString();
    event.start = start.toStdString();
    event.all_day = all_day;
    const Appointment entry = new_appointment(event);
    QCOMPARE(QByteArray::fromStdString(json_text::dump(entry)), expected);
    const AppointmentView fields(entry);
    QCOMPARE(or_none(fields.hour()), hour);
    QCOMPARE(or_none(fields.minute()), minute);
    QCOMPARE(fields.description(), description);
    QCOMPARE(fields.done(), done);
    // There is no column for this because EventAppointment is given no such value here: every new
    // entry must start as not alerted.
    QVERIFY(!fields.alerted());
    QCOMPARE(QString::fromStdString(fields.uid()), uid);
    QCOMPARE(QString::fromStdString(fields.start()), start);
    QCOMPARE(fields.all_day(), all_day);
}

// may_hold() is asked about the text of a whole packed day and may say yes wrongly. Treat true as
// "look closer"; the rows expect false only where the member is absent.
void TestAppointment::may_hold_data() {
    QTest::addColumn<QByteArray>("packed");
    QTest::addColumn<bool>("uid");
    QTest::addColumn<bool>("start");

    QTest::newRow("made by the day window")
        << QByteArray(R"([{"hora":"09","min":"05","desc":"a","concluido":false,"avisado":false}])")
        << false << false;
    QTest::newRow("imported")
        << QByteArray(R"([{"hora":"09","min":"05","desc":"a","uid":"u","inicio":"x"}])") << true
        << true;
    // The uid is in the second entry, so the answer covers the whole day and not just its first
    // entry.
    QTest::newRow("uid alone") << QByteArray(R"([{"desc":"a"},{"uid":"u"}])") << true << false;
    // The names stand inside a longer text, without quotes directly around each, and do not count.
    QTest::newRow("the names inside a text")
        << QByteArray(R"([{"desc":"uid, inicio"}])") << false << false;
    // A description that is exactly "inicio" looks like the quoted member name, so the answer is
    // true although no entry has a start. This is the accepted false yes.
    QTest::newRow("a text equal to a name")
        << QByteArray(R"([{"desc":"inicio"}])") << false << true;
    QTest::newRow("empty day") << QByteArray("[]") << false << false;
}

void TestAppointment::may_hold() {
    QFETCH(QByteArray, packed);
    QFETCH(bool, uid);
    QFETCH(bool, start);

    // The leading :: is needed: inside this class the bare name finds the test slot, which takes
    // no arguments.
    QCOMPARE(::may_hold(packed.toStdString(), AppointmentField::uid), uid);
    QCOMPARE(::may_hold(packed.toStdString(), AppointmentField::start), start);
}

// Changes two flags of one entry in a parsed book and compares the complete saved text, so that a
// lost member, a changed order or a rounded number anywhere in the document fails the test.
void TestAppointment::flag_set_in_a_loaded_book_saves_the_rest_as_read() {
    QString reason;
    auto loaded = parse_document(R"({"appointments": {
        "2026-3-10": [{"hora": "09", "min": "00", "desc": "a"},
                      {"z": null, "hora": 9, "min": "05", "desc": "b",
                       "n": 100000000000000000000000000001, "concluido": false}],
        "2026-3-11": [{"min": "00", "hora": "10", "desc": "c", "x": [2, 1]}]},
        "config": {"x": 1, "y": 2}})",
                                 &reason);
    QVERIFY2(loaded, qPrintable(reason));
    AppointmentBook& book = loaded->appointments;
    QCOMPARE(book.entry_count(DayKey(2026, 3, 10)), std::size_t(2));
    // Index 2 is one past the last of two entries, and 12 March is not in the book. Both give
    // null, and asking must not create the day: the saved text below has only two.
    QVERIFY(book.entry(DayKey(2026, 3, 10), 2) == nullptr);
    QVERIFY(book.entry(DayKey(2026, 3, 12), 0) == nullptr);

    // The pointer leads into the book itself: the flags set through it show up in the saved text.
    Appointment* stored = book.entry(DayKey(2026, 3, 10), 1);
    QVERIFY(stored != nullptr);
    AppointmentRef entry(*stored);
    entry.set_done(true);
    entry.set_alerted(true);

    // The other day was never opened: it is still the text it was read as.
    const auto other = std::next(book.begin());
    QCOMPARE(other->key, DayKey(2026, 3, 11));
    QVERIFY(other->packed() != nullptr);

    // "concluido" changes in its place and the missing "avisado" goes last. The 30-digit number
    // and the integer hour 9 stay as read. The config values 1 and 2 give way to the 12 and 34
    // passed here.
    QCOMPARE(QByteArray::fromStdString(serialize_document(book, 12, 34)), QByteArray(R"({
    "appointments": {
        "2026-3-10": [
            {
                "hora": "09",
                "min": "00",
                "desc": "a"
            },
            {
                "z": null,
                "hora": 9,
                "min": "05",
                "desc": "b",
                "n": 100000000000000000000000000001,
                "concluido": true,
                "avisado": true
            }
        ],
        "2026-3-11": [
            {
                "min": "00",
                "hora": "10",
                "desc": "c",
                "x": [
                    2,
                    1
                ]
            }
        ]
    },
    "config": {
        "x": 12,
        "y": 34
    }
})"));
}

// The end member, read and written back.
void TestAppointment::end_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected"); // "dia HH:MM", or "nenhum"

    QTest::newRow("absent") << QByteArray(R"({"hora":"09"})") << "nenhum";
    // The dash stands for an end that names no day of its own.
    QTest::newRow("same day") << QByteArray(R"({"fim":"10:30"})") << "- 10:30";
    QTest::newRow("another day") << QByteArray(R"({"fim":"2025-3-6 00:15"})") << "2025-3-6 00:15";
    // Zeros in the day are accepted on reading, but name() gives the day without them:
    // "2025-03-06" becomes 2025-3-6.
    QTest::newRow("day with zeros")
        << QByteArray(R"({"fim":"2025-03-06 23:59"})") << "2025-3-6 23:59";
    // 24:00 is refused, not taken as midnight of the next day.
    QTest::newRow("hour out of range") << QByteArray(R"({"fim":"24:00"})") << "nenhum";
    QTest::newRow("no minutes") << QByteArray(R"({"fim":"10"})") << "nenhum";
    QTest::newRow("not a day") << QByteArray(R"({"fim":"amanhã 10:00"})") << "nenhum";
    // Only text is read as an end; the number 1030 is not split into 10 and 30.
    QTest::newRow("a number") << QByteArray(R"({"fim":1030})") << "nenhum";
    QTest::newRow("not an entry") << QByteArray(R"([1])") << "nenhum";
}

void TestAppointment::end() {
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);

    Appointment entry = Json::parse(json.toStdString());
    const auto end = AppointmentView(entry).end();
    // Turns the result into the table's notation, with hour and minute padded to two digits: 0 and
    // 15 on 6 March 2025 give "2025-3-6 00:15".
    const QString got =
        end ? QStringLiteral("%1 %2:%3")
                  .arg(end->day ? QString::fromStdString(end->day->name()) : QStringLiteral("-"))
                  .arg(end->hour, 2, 10, QLatin1Char('0'))
                  .arg(end->minute, 2, 10, QLatin1Char('0'))
            : QStringLiteral("nenhum");
    QCOMPARE(got, expected);
    // Written back as read, in its place; taken away by nothing.
    if (end) {
        Appointment copy = entry;
        AppointmentRef(copy).set_end(end);
        // Compares the ends and not the stored texts, so a day read with zeros may be written
        // without them.
        QCOMPARE(AppointmentView(copy).end(), end);
        // Setting nothing must remove the member: stored() has to return a null pointer, which a
        // JSON null left in its place would not give.
        AppointmentRef(copy).set_end(std::nullopt);
        QVERIFY(AppointmentView(copy).stored(AppointmentField::end) == nullptr);
    }
}

// This main makes a QCoreApplication, so the test needs no display. The moc file is included after
// it because a class with Q_OBJECT declared in a .cpp needs its meta-object code in the same unit.
QTEST_GUILESS_MAIN(TestAppointment)
#include "tst_appointment.moc"
