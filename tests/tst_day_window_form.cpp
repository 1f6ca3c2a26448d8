/*
 * Runs one day's window against a starting data file, once per table row, and judges it by its own
 * controls and by the bytes left on disk. The table tests take their values from a "_data" slot,
 * pass them through choose() and typed keys, then either expect the window gone and the file equal
 * to a hand-written one, or the window still open with a message and the file untouched. The
 * fixture holds the program, the window, the clock and the collected warnings. A test starts the
 * program before it opens a day, and looks controls up by object name after that.
 */
#include "day_window.h"

#include "day_window_support.h"
#include "tarvelin.h"
#include "test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace day_window_support;

// The day window's form: an end, "Dia todo", a minute typed to the minute,
// the time it offers on today, and what it says when it adds nothing. Driven
// through the controls in the offscreen platform; every expected data file is
// written out by hand.
class TestDayWindowForm final : public QObject, private DayWindowFixture {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this pair around each table row, not once per test function, so no row sees
    // the window or the file of the row before.
    void init() { fixture_init(); }
    void cleanup() { fixture_cleanup(); }

    // Qt Test pairs a test with its table by name: add() runs once for each row that add_data()
    // makes. Renaming one without the other leaves QFETCH with no data.
    void add_data();
    void add();
    void adds_nothing_data();
    void adds_nothing();
    void controls_follow_choices();
    void offered_time_data();
    void offered_time();

private:
    // Chooses `text` in a list, as typed over an editable one.
    static void choose(QComboBox* list, const QString& text);
};

namespace {

// A day of one entry as a save writes it, its members after "avisado" given
// as their lines.
QByteArray one_entry(const QByteArray& day, const QByteArray& hora, const QByteArray& min,
                     const QByteArray& extra = {}) {
    // The spaces and line breaks inside the raw strings are part of the expected bytes, so
    // reindenting them breaks the comparison. `extra` has to open with its own comma and newline,
    // since the "avisado" line ends without one; left empty, "avisado" is the last member.
    return R"(        ")" + day + R"(": [
            {
                "hora": ")" +
           hora + R"(",
                "min": ")" +
           min + R"(",
                "desc": "Plantão",
                "concluido": false,
                "avisado": false)" +
           extra + R"(
            }
        ])";
}

} // namespace

// A failed check in here returns from this helper alone. The failure is recorded, but the calling
// test goes on to its next line.
void TestDayWindowForm::choose(QComboBox* list, const QString& text) {
    if (list->isEditable()) {
        list->setFocus();
        // Backspace over the selection empties the field even when `text` is empty; the rows that
        // leave a minute blank depend on it.
        list->lineEdit()->selectAll();
        QTest::keyClick(list->lineEdit(), Qt::Key_Backspace);
        type(list->lineEdit(), text);
    } else {
        // findText gives -1 for a text the list lacks, and setting that index would quietly clear
        // the choice, so it is checked first.
        const int at = list->findText(text);
        QVERIFY2(at >= 0, qPrintable(text));
        list->setCurrentIndex(at);
    }
}

void TestDayWindowForm::add_data() {
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("hour");
    QTest::addColumn<QString>("minute");
    QTest::addColumn<QString>("end_hour"); // "--": none
    QTest::addColumn<QString>("end_minute");
    QTest::addColumn<bool>("all_day");
    QTest::addColumn<QByteArray>("expected");

    // Without an end, the five members of every entry made here, in their order.
    QTest::newRow("no end") << 14 << "10"
                            << "30"
                            << "--"
                            << "00" << false << saved(one_entry("2026-3-14", "10", "30"));
    // A single typed digit is padded when saved: "7" is written as "07".
    QTest::newRow("minute typed to the minute")
        << 14 << "10"
        << "7"
        << "--"
        << "00" << false << saved(one_entry("2026-3-14", "10", "07"));
    QTest::newRow("minute typed with its zero")
        << 14 << "08"
        << "03"
        << "--"
        << "00" << false << saved(one_entry("2026-3-14", "08", "03"));
    QTest::newRow("end on the same day")
        << 14 << "10"
        << "00"
        << "11"
        << "30" << false
        << saved(one_entry("2026-3-14", "10", "00", ",\n                \"fim\": \"11:30\""));
    QTest::newRow("end minute typed")
        << 14 << "09"
        << "00"
        << "09"
        << "47" << false
        << saved(one_entry("2026-3-14", "09", "00", ",\n                \"fim\": \"09:47\""));
    // 02:00 is earlier than 22:00, so the end falls on the 15th and "fim" carries a date. Month
    // and day have no leading zero there, while the time keeps two digits; an end on the same day
    // is the time alone.
    QTest::newRow("end before the start: the next day")
        << 14 << "22"
        << "00"
        << "02"
        << "00" << false
        << saved(one_entry("2026-3-14", "22", "00",
                           ",\n                \"fim\": \"2026-3-15 02:00\""));
    // The next day is reckoned by the calendar: the day after 31 March is written 2026-4-1, not
    // 2026-3-32.
    QTest::newRow("over the month's end")
        << 31 << "23"
        << "00"
        << "01"
        << "15" << false
        << saved(one_entry("2026-3-31", "23", "00",
                           ",\n                \"fim\": \"2026-4-1 01:15\""));
    // An end equal to the start is dropped, not taken as 24 hours later, so no "fim" is expected.
    QTest::newRow("end at the start: no end")
        << 14 << "10"
        << "00"
        << "10"
        << "00" << false << saved(one_entry("2026-3-14", "10", "00"));
    // As an imported all-day entry: no time of its own, whatever the lists show.
    QTest::newRow("Dia todo") << 14 << "15"
                              << "45"
                              << "16"
                              << "00" << true
                              << saved(one_entry("2026-3-14", "00", "00",
                                                 ",\n                \"dia_inteiro\": true"));
}

void TestDayWindowForm::add() {
    QFETCH(int, day);
    QFETCH(QString, hour);
    QFETCH(QString, minute);
    QFETCH(QString, end_hour);
    QFETCH(QString, end_minute);
    QFETCH(bool, all_day);
    QFETCH(QByteArray, expected);

    start("{" + position + "}");
    QVERIFY(open(day));
    choose(find<QComboBox>(QStringLiteral("hour_selector")), hour);
    choose(find<QComboBox>(QStringLiteral("minute_selector")), minute);
    // The hour goes before its minute, because the end minute is disabled while the end hour reads
    // "--".
    choose(find<QComboBox>(QStringLiteral("end_hour_selector")), end_hour);
    choose(find<QComboBox>(QStringLiteral("end_minute_selector")), end_minute);
    // Ticked last, since it disables the four lists. The times chosen above stay in them, and the
    // row shows they are ignored: 15:45 to 16:00 is saved as 00:00 with no "fim".
    if (all_day) {
        QTest::mouseClick(find<QCheckBox>(QStringLiteral("all_day_check")), Qt::LeftButton);
    }
    auto* entry = find<QLineEdit>(QStringLiteral("description_entry"));
    entry->setFocus();
    type(entry, QStringLiteral("Plantão"));
    // Return in the description adds the entry and closes the window. The null check needs the
    // window destroyed, not just hidden, so settle() comes first.
    QTest::keyClick(entry, Qt::Key_Return);
    settle();
    QVERIFY(_window.isNull());
    // Compared byte for byte, so the order of members, the indentation and the UTF-8 text count as
    // well as the values.
    QCOMPARE(read_bytes(file()), expected);
}

void TestDayWindowForm::adds_nothing_data() {
    QTest::addColumn<QString>("minute");
    QTest::addColumn<QString>("end_hour");
    QTest::addColumn<QString>("end_minute");
    QTest::addColumn<QString>("desc");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("focused");

    const QString blank = QStringLiteral("Escreva a descrição: sem ela, nada foi incluído.");
    const QString minute = QStringLiteral("O minuto vai de 00 a 59: nada foi incluído.");
    QTest::newRow("empty description") << "00"
                                       << "--"
                                       << "00" << QString() << blank << "description_entry";
    // Spaces and a tab count as no description at all, just like the empty text above.
    QTest::newRow("blank description") << "00"
                                       << "--"
                                       << "00"
                                       << " \t " << blank << "description_entry";
    QTest::newRow("minute left empty") << ""
                                       << "--"
                                       << "00"
                                       << "Café" << minute << "minute_selector";
    // The hour 11 is what makes this minute matter: with "--" there is no end, and its minute is
    // disabled.
    QTest::newRow("end minute left empty") << "00"
                                           << "11"
                                           << ""
                                           << "Café" << minute << "end_minute_selector";
}

void TestDayWindowForm::adds_nothing() {
    QFETCH(QString, minute);
    QFETCH(QString, end_hour);
    QFETCH(QString, end_minute);
    QFETCH(QString, desc);
    QFETCH(QString, said);
    QFETCH(QString, focused);

    const QByteArray content = "{" + position + "}";
    start(content);
    // The test reads the application's focus widget further down, which is null unless a window of
    // the program is active.
    QVERIFY(open_active(14));
    auto* message = find<QLabel>(QStringLiteral("form_message"));
    QVERIFY(message && !message->isVisible());
    choose(find<QComboBox>(QStringLiteral("minute_selector")), minute);
    choose(find<QComboBox>(QStringLiteral("end_hour_selector")), end_hour);
    choose(find<QComboBox>(QStringLiteral("end_minute_selector")), end_minute);
    auto* entry = find<QLineEdit>(QStringLiteral("description_entry"));
    entry->setFocus();
    type(entry, desc);
    // Added by the button here, while add() uses Return, so both ways into the form are covered.
    click(QStringLiteral("add_button"));

    // The window stays, says why in itself (no box), and writes nothing.
    QVERIFY(_window && _window->isVisible());
    QVERIFY(message->isVisible());
    QCOMPARE(message->text(), said);
    QCOMPARE(message->accessibleName(), said);
    QCOMPARE(QApplication::focusWidget()->objectName(), focused);
    // Both outcomes mean that nothing was saved: no file was made, or the file still holds the
    // bytes it started with.
    QVERIFY(!QFileInfo::exists(file()) || read_bytes(file()) == content);
    QVERIFY(_alerts.warnings.isEmpty());

    // Typing in the description again takes the message away.
    entry->setFocus();
    type(entry, QStringLiteral("x"));
    QVERIFY(!message->isVisible());
}

void TestDayWindowForm::controls_follow_choices() {
    start("{" + position + "}");
    QVERIFY(open(14));
    auto* hour = find<QComboBox>(QStringLiteral("hour_selector"));
    auto* minute = find<QComboBox>(QStringLiteral("minute_selector"));
    auto* end_hour = find<QComboBox>(QStringLiteral("end_hour_selector"));
    auto* end_minute = find<QComboBox>(QStringLiteral("end_minute_selector"));
    auto* all_day = find<QCheckBox>(QStringLiteral("all_day_check"));
    QVERIFY(hour && minute && end_hour && end_minute && all_day);
    QCOMPARE(end_hour->accessibleName(), QStringLiteral("Hora do fim"));
    QCOMPARE(end_minute->accessibleName(), QStringLiteral("Minuto do fim"));
    QCOMPARE(all_day->accessibleName(), QStringLiteral("Dia todo"));
    QCOMPARE(end_hour->currentText(), QStringLiteral("--"));
    // "--" and the hours 00 to 23 make 25.
    QCOMPARE(end_hour->count(), 25);
    // No end: its minute waits for an hour.
    QVERIFY(!end_minute->isEnabled());
    choose(end_hour, QStringLiteral("10"));
    QVERIFY(end_minute->isEnabled());
    // An all-day entry has no time.
    all_day->setChecked(true);
    for (QComboBox* list : {hour, minute, end_hour, end_minute}) {
        QVERIFY2(!list->isEnabled(), qPrintable(list->objectName()));
    }
    all_day->setChecked(false);
    for (QComboBox* list : {hour, minute, end_hour, end_minute}) {
        QVERIFY2(list->isEnabled(), qPrintable(list->objectName()));
    }
    // Only two digits, 00 to 59, go into a minute.
    minute->setFocus();
    minute->lineEdit()->selectAll();
    // The 7 goes in, but the 5 would make 75, over 59, so it is refused and "7" stays.
    type(minute->lineEdit(), QStringLiteral("75"));
    QCOMPARE(minute->currentText(), QStringLiteral("7"));
    minute->lineEdit()->selectAll();
    // The x is refused, 1 and 2 go in, and 3 would be a third digit, which leaves "12". Without
    // the selection just before, the keys would be added to the "7".
    type(minute->lineEdit(), QStringLiteral("x123"));
    QCOMPARE(minute->currentText(), QStringLiteral("12"));
}

void TestDayWindowForm::offered_time_data() {
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("hour"); // of the clock, on 10 March 2026
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("second");
    QTest::addColumn<QByteArray>("entries");
    QTest::addColumn<QString>("offered");

    const QByteArray none;
    // The rows fix the rule for today: begin at 09:00 or at the first quarter hour not yet past,
    // whichever is later, then move on by quarters while the time is taken.
    QTest::newRow("early: 09:00") << 10 << 7 << 0 << 0 << none << "09:00";
    QTest::newRow("at 09:00 sharp") << 10 << 9 << 0 << 0 << none << "09:00";
    // Seconds count: at 09:00:30 the quarter of 09:00 is already past.
    QTest::newRow("just past 09:00") << 10 << 9 << 0 << 30 << none << "09:15";
    QTest::newRow("10:07") << 10 << 10 << 7 << 0 << none << "10:15";
    QTest::newRow("09:00 taken, early")
        << 10 << 8 << 0 << 0 << QByteArray(R"({"hora": "09", "min": "00", "desc": "a"})")
        << "09:15";
    QTest::newRow("the next quarter taken")
        << 10 << 10 << 7 << 0 << QByteArray(R"({"hora": "10", "min": "15", "desc": "a"})")
        << "10:30";
    // The entry covers 10:15, 10:30 and 10:45. Its end is not part of it, so 11:00 is free.
    QTest::newRow("taken to its end")
        << 10 << 10 << 7 << 0
        << QByteArray(R"({"hora": "10", "min": "00", "desc": "a", "fim": "11:00"})") << "11:00";
    // With no "fim" the entry takes its own minute alone; 10:20 does not block 10:15.
    QTest::newRow("an entry off the quarters takes none")
        << 10 << 10 << 7 << 0 << QByteArray(R"({"hora": "10", "min": "20", "desc": "a"})")
        << "10:15";
    QTest::newRow("an all-day entry takes no time")
        << 10 << 10 << 7 << 0
        << QByteArray(R"({"hora": "00", "min": "00", "desc": "a", "dia_inteiro": true})")
        << "10:15";
    QTest::newRow("a number time counts too")
        << 10 << 10 << 7 << 0 << QByteArray(R"({"hora": 10, "min": 15, "desc": "a"})") << "10:30";
    // The next quarter would be 24:00, on another day, so the offer stops at 23:45 even though
    // that has passed.
    QTest::newRow("late: the last quarter") << 10 << 23 << 50 << 0 << none << "23:45";
    // The clock matters on its own day alone: at 10:07, the days on either side still offer 09:00.
    QTest::newRow("tomorrow: 09:00") << 11 << 10 << 7 << 0 << none << "09:00";
    QTest::newRow("yesterday: 09:00") << 9 << 10 << 7 << 0 << none << "09:00";
}

void TestDayWindowForm::offered_time() {
    QFETCH(int, day);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(int, second);
    QFETCH(QByteArray, entries);
    QFETCH(QString, offered);

    // The clock is set before the window opens, because the offer is read straight after opening,
    // with no control touched.
    _clock.set(at(2026, 3, 10, hour, minute, second));
    // With no `entries` the day is still in the file, as an empty list.
    start(R"({"appointments": {"2026-3-)" + QByteArray::number(day) + R"(": [)" + entries + "]}, " +
          position + "}");
    QVERIFY(open(day));
    const QString shown = find<QComboBox>(QStringLiteral("hour_selector"))->currentText() +
                          QLatin1Char(':') +
                          find<QComboBox>(QStringLiteral("minute_selector"))->currentText();
    QCOMPARE(shown, offered);
}

// The .moc include below is needed because the Q_OBJECT class is declared in this source file, not
// in a header, so its meta-object code must be compiled here.
QTEST_MAIN(TestDayWindowForm)
#include "tst_day_window_form.moc"
