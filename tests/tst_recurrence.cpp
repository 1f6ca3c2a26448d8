// How a series repeats: the days each rule gives against Debian's
// python3-dateutil (run by the test), the rules read and written as RRULE
// text, the day window's "Repete" choices and the moving window's end.

#include "series.h"
#include "test_support.h"

#include <QProcess>
#include <QtTest>

using namespace std::chrono;

namespace {

// Marks a row whose days python3-dateutil gives.
const QString from_dateutil = QStringLiteral("dateutil");

} // namespace

// The table in day_rows serves twice. initTestCase sends the rows marked with from_dateutil to
// Python and stores the answers under the row names, then days_data hands out the same rows and
// days swaps the marker for the stored answer. The other tests use no outside process.
class TestRecurrence final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void days_data();
    void days();
    void parse_and_text_data();
    void parse_and_text();
    void choices_data();
    void choices();
    void window_end_data();
    void window_end();

private:
    // The days python3-dateutil gives for each row, by the row's name.
    QHash<QString, QString> _dateutil;
};

namespace {

// Dates are ISO text. The series starts on first, while from and through bound the window that is
// asked for, so a window may open years after the start or close before it.
struct DaysRow {
    const char* name;
    const char* rule;
    const char* first;
    const char* from;
    const char* through;
    // A list of days written by hand, or `from_dateutil`.
    QString expected = from_dateutil;
};

// Row names double as keys for Python's answers, so they must be unique: a repeated name would
// replace the earlier answer and make that row fail or test the wrong days.
std::vector<DaysRow> day_rows() {
    std::vector<DaysRow> rows;
    const auto row = [&rows](const char* name, const char* rule, const char* first,
                             const char* from, const char* through,
                             const QString& expected = from_dateutil) {
        rows.push_back({name, rule, first, from, through, expected});
    };
    row("monthly on the 31st skips short months", "FREQ=MONTHLY", "2027-01-31", "2027-01-01",
        "2027-12-31");
    // Months without a 31st do not use up the count: the five days are 31 January, March, May,
    // July and August 2027.
    row("monthly on the 31st, counted", "FREQ=MONTHLY;COUNT=5", "2027-01-31", "2027-01-01",
        "2028-12-31");
    row("monthly on the 30th over February", "FREQ=MONTHLY", "2027-12-30", "2027-12-01",
        "2028-04-30");
    row("monthly on the 29th, leap February", "FREQ=MONTHLY", "2027-11-29", "2027-11-01",
        "2029-03-31");
    // Steps from August reach February, April and June 2028, none with a 31st, so the series
    // pauses from December 2027 to August 2028. Its last day is the end date itself.
    row("every second month on the 31st", "FREQ=MONTHLY;INTERVAL=2;UNTIL=20281231", "2027-08-31",
        "2027-01-01", "2029-12-31");
    // The step counts from January 2020, not from the window. January 2030 is 120 months on, a
    // multiple of 5, so the window gives January, June and November 2030, then April and September
    // 2031.
    row("monthly, far from the first day", "FREQ=MONTHLY;INTERVAL=5", "2020-01-31", "2030-01-01",
        "2031-12-31");
    row("yearly on 29 February, leap years only", "FREQ=YEARLY", "2024-02-29", "2024-01-01",
        "2037-12-31");
    row("every second year on 29 February", "FREQ=YEARLY;INTERVAL=2", "2024-02-29", "2024-01-01",
        "2041-12-31");
    row("yearly, counted from the first day", "FREQ=YEARLY;COUNT=3", "2020-02-29", "2020-01-01",
        "2040-12-31");
    row("yearly, years later", "FREQ=YEARLY", "2027-03-15", "2040-03-15", "2045-03-14");
    row("weekly", "FREQ=WEEKLY", "2027-01-04", "2027-01-01", "2027-03-01");
    row("weekly over a year end", "FREQ=WEEKLY", "2027-12-30", "2027-12-01", "2028-01-31");
    row("weekly on three days", "FREQ=WEEKLY;BYDAY=MO,WE,FR", "2027-01-06", "2027-01-01",
        "2027-02-05");
    // Weeks start on Monday, so Sunday 10 January belongs with Thursday the 7th. The week of the
    // 11th is left out, and the 19th, 21st and 24th follow.
    row("every second week, Sunday ends the week", "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH,SU",
        "2027-01-07", "2027-01-01", "2027-02-28");
    row("every second week", "FREQ=WEEKLY;INTERVAL=2", "2027-01-29", "2027-01-01", "2027-06-30");
    // Only the days from the first one on count: Friday 29 January, then 8, 12, 22 and 26
    // February.
    row("every second week, counted", "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,FR;COUNT=5", "2027-01-29",
        "2027-01-01", "2027-12-31");
    row("working days until a date", "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;UNTIL=20270115",
        "2027-01-01", "2027-01-01", "2027-12-31");
    // 3 January 2027 is a Sunday. python3-dateutil leaves out a start that the rule does not
    // match, so the days begin with Monday the 4th.
    row("a first day the weekdays do not give", "FREQ=WEEKLY;BYDAY=MO,TU", "2027-01-03",
        "2027-01-01", "2027-01-31");
    // Days before the window still use up the count. Six of the ten fall before 15 February,
    // leaving 15 and 22 February and 1 and 8 March.
    row("weekly counted, seen from later", "FREQ=WEEKLY;COUNT=10", "2027-01-04", "2027-02-15",
        "2027-12-31");
    row("daily across a leap day", "FREQ=DAILY;INTERVAL=3", "2028-02-23", "2028-02-01",
        "2028-03-10");
    row("daily over a year end", "FREQ=DAILY", "2027-12-29", "2027-12-30", "2028-01-02");
    row("daily, weekends only", "FREQ=DAILY;BYDAY=SA,SU", "2027-01-01", "2027-01-01", "2027-01-31");
    row("daily working days, counted", "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=7", "2027-01-01",
        "2027-01-01", "2027-12-31");
    row("daily, far from the first day", "FREQ=DAILY;INTERVAL=7", "2001-01-01", "2027-01-01",
        "2027-02-01");
    // The series ends before it begins, so the right answer is an empty list.
    row("until before the first day", "FREQ=DAILY;UNTIL=20261231", "2027-01-01", "2027-01-01",
        "2027-12-31");
    row("a window before the first day", "FREQ=WEEKLY", "2027-06-01", "2027-01-01", "2027-05-31");
    row("monthly on the second Monday", "FREQ=MONTHLY;BYDAY=2MO", "2027-01-11", "2027-01-01",
        "2027-12-31");
    row("monthly on the last Friday", "FREQ=MONTHLY;BYDAY=-1FR", "2027-01-29", "2027-01-01",
        "2028-03-31");
    row("monthly on the second-last Sunday", "FREQ=MONTHLY;BYDAY=-2SU", "2027-01-24", "2027-01-01",
        "2027-12-31");
    // Months with four Thursdays are skipped and not moved to the last one: after April 2027 come
    // 29 July, 30 September and 30 December.
    row("monthly on a fifth Thursday, where there is one", "FREQ=MONTHLY;BYDAY=5TH", "2027-04-29",
        "2027-01-01", "2028-12-31");
    row("every third month on the first Monday, counted",
        "FREQ=MONTHLY;INTERVAL=3;BYDAY=1MO;COUNT=5", "2027-01-04", "2027-01-01", "2029-12-31");
    row("monthly on the 15th, written out", "FREQ=MONTHLY;BYMONTHDAY=15", "2027-01-15",
        "2027-01-01", "2027-06-30");
    row("monthly on the 31st, written out", "FREQ=MONTHLY;BYMONTHDAY=31", "2027-01-31",
        "2027-01-01", "2027-12-31");
    row("monthly on the last day", "FREQ=MONTHLY;BYMONTHDAY=-1", "2027-01-31", "2027-01-01",
        "2028-03-31");
    row("yearly on the second Sunday of May", "FREQ=YEARLY;BYMONTH=5;BYDAY=2SU", "2027-05-09",
        "2027-01-01", "2032-12-31");
    row("yearly on the fourth Thursday of November", "FREQ=YEARLY;BYMONTH=11;BYDAY=4TH",
        "2027-11-25", "2027-01-01", "2031-12-31");
    row("yearly, month and day written out", "FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=15", "2027-03-15",
        "2027-01-01", "2031-12-31");
    // Without a day in the rule, the day comes from the first date, so this too falls only in leap
    // years: 2024, 2028, 2032 and 2036.
    row("yearly, month written out, on 29 February", "FREQ=YEARLY;BYMONTH=2", "2024-02-29",
        "2024-01-01", "2037-12-31");
    row("yearly on the last Monday of May, seen from later", "FREQ=YEARLY;BYMONTH=5;BYDAY=-1MO",
        "2020-05-25", "2030-01-01", "2033-12-31");
    // python3-dateutil refuses a UTC end with a floating start; by hand, the
    // end's date counts whatever its time.
    row("until as a date-time", "FREQ=WEEKLY;UNTIL=20270118T000000Z", "2027-01-04", "2027-01-01",
        "2027-12-31", QStringLiteral("2027-01-04,2027-01-11,2027-01-18"));
    row("until as a local date-time", "FREQ=DAILY;UNTIL=20270102T235959", "2026-12-31",
        "2026-12-01", "2027-12-31", QStringLiteral("2026-12-31,2027-01-01,2027-01-02"));
    // Repeats a case that Python also answers, with the days written out, so that the 31st is
    // checked even apart from dateutil. 31 July is the end date and is included.
    row("monthly on the 31st by hand", "FREQ=MONTHLY;UNTIL=20270731", "2027-01-31", "2027-01-01",
        "2027-12-31", QStringLiteral("2027-01-31,2027-03-31,2027-05-31,2027-07-31"));
    row("yearly on 29 February by hand", "FREQ=YEARLY", "2024-02-29", "2024-01-01", "2032-12-31",
        QStringLiteral("2024-02-29,2028-02-29,2032-02-29"));
    return rows;
}

} // namespace

// Qt Test runs this once, before the other tests. If a check fails here, for instance because
// Python cannot be started, none of the test functions run, including those that need no Python.
void TestRecurrence::initTestCase() {
    // Every row asks at once: one start of Python for the table.
    QByteArray questions;
    // Keeps the order of the questions, which is all that ties an answer line to its row. The
    // names point at string literals, so they remain valid after the temporary table is gone.
    std::vector<const char*> asked;
    for (const DaysRow& row : day_rows()) {
        if (row.expected == from_dateutil) {
            // One question per line, with rule, first, from and through separated by tabs.
            questions += QByteArray(row.rule) + '\t' + row.first + '\t' + row.from + '\t' +
                         row.through + '\n';
            asked.push_back(row.name);
        }
    }
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(TARVELIN_SOURCE_DIR "/tests/rrule_days.py")});
    QVERIFY(python.waitForStarted(30000));
    python.write(questions);
    // Marks the end of the input. A script that reads until then would otherwise wait for more,
    // and the wait below would run out.
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    const QStringList answers =
        QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'));
    // At least as many, since a newline after the last answer makes split add an empty piece.
    // Empty pieces inside the text must stay as well: they are the answers of rows without days,
    // and dropping one would shift those after it.
    QVERIFY(answers.size() >= qsizetype(asked.size()));
    for (std::size_t i = 0; i < asked.size(); ++i) {
        _dateutil.insert(QString::fromLatin1(asked[i]), answers[qsizetype(i)]);
    }
}

void TestRecurrence::days_data() {
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("through");
    QTest::addColumn<QString>("expected");
    for (const DaysRow& row : day_rows()) {
        QTest::newRow(row.name) << QString::fromLatin1(row.rule) << QString::fromLatin1(row.first)
                                << QString::fromLatin1(row.from) << QString::fromLatin1(row.through)
                                << row.expected;
    }
}

void TestRecurrence::days() {
    QFETCH(QString, rule);
    QFETCH(QString, first);
    QFETCH(QString, from);
    QFETCH(QString, through);
    QFETCH(QString, expected);
    if (expected == from_dateutil) {
        expected = _dateutil.value(QString::fromLatin1(QTest::currentDataTag()));
        // A missing key gives a null string, while a row without days has an empty one that is not
        // null. Testing isEmpty here would wrongly fail the rows that expect no days.
        QVERIFY2(!expected.isNull(), "no answer from python3-dateutil");
    }
    const auto parsed = Recurrence::parse(rule.toStdString());
    QVERIFY(parsed);
    QStringList got;
    for (const year_month_day& day :
         parsed->days(from_iso_date(first), from_iso_date(from), from_iso_date(through))) {
        got << iso_date(day);
    }
    // Comparing the joined text checks order and duplicates along with the days, and an empty list
    // joins to the empty answer.
    QCOMPARE(got.join(QLatin1Char(',')), expected);
}

void TestRecurrence::parse_and_text_data() {
    QTest::addColumn<QString>("rrule");
    // The rule written back; empty when it cannot be read.
    QTest::addColumn<QString>("text");

    // The rule itself is the row's name, so a failure shows at once which text was read.
    const auto row = [](const char* rrule, const char* text) {
        QTest::newRow(rrule) << QString::fromLatin1(rrule) << QString::fromLatin1(text);
    };
    row("FREQ=WEEKLY", "FREQ=WEEKLY");
    row("FREQ=WEEKLY;INTERVAL=2;UNTIL=20270630", "FREQ=WEEKLY;INTERVAL=2;UNTIL=20270630");
    row("FREQ=WEEKLY;UNTIL=20270630T235959Z", "FREQ=WEEKLY;UNTIL=20270630");
    // Key and value are read in any case, and an interval of 1 is left out when written because it
    // is the default.
    row("freq=daily;interval=1", "FREQ=DAILY");
    row("RRULE:FREQ=YEARLY;COUNT=3", "FREQ=YEARLY;COUNT=3");
    // Weekdays are written from Monday to Sunday, whatever order they came in.
    row("FREQ=WEEKLY;BYDAY=FR,MO,WE", "FREQ=WEEKLY;BYDAY=MO,WE,FR");
    row("FREQ=WEEKLY;BYDAY=SU,SA", "FREQ=WEEKLY;BYDAY=SA,SU");
    // Where the week starts makes no difference to a rule that repeats each week, so it is
    // accepted and dropped. With INTERVAL=2 and a Sunday in BYDAY it does: from Monday 4 January
    // 2027, weeks from Monday give Sunday the 10th, weeks from Sunday the 17th. That rule is
    // refused below.
    row("FREQ=WEEKLY;WKST=SU", "FREQ=WEEKLY");
    row("FREQ=MONTHLY;INTERVAL=3", "FREQ=MONTHLY;INTERVAL=3");
    row("FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR", "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR");
    row("FREQ=MONTHLY;BYMONTHDAY=15", "FREQ=MONTHLY;BYMONTHDAY=15");
    row("FREQ=MONTHLY;BYMONTHDAY=-1", "FREQ=MONTHLY;BYMONTHDAY=-1");
    row("FREQ=MONTHLY;BYDAY=1MO", "FREQ=MONTHLY;BYDAY=1MO");
    // The plus sign is accepted and dropped, and the parts are written in a fixed order with
    // INTERVAL before BYDAY.
    row("FREQ=MONTHLY;BYDAY=+2WE;INTERVAL=2", "FREQ=MONTHLY;INTERVAL=2;BYDAY=2WE");
    row("FREQ=MONTHLY;BYDAY=-1FR;UNTIL=20271231", "FREQ=MONTHLY;BYDAY=-1FR;UNTIL=20271231");
    row("FREQ=YEARLY;BYMONTH=3", "FREQ=YEARLY;BYMONTH=3");
    row("FREQ=YEARLY;BYDAY=2SU;BYMONTH=5", "FREQ=YEARLY;BYMONTH=5;BYDAY=2SU");
    row("FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=15", "FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=15");
    // Outside the set: kept as separate occurrences.
    row("FREQ=WEEKLY;BYDAY=-1FR", "");
    row("FREQ=MONTHLY;BYDAY=MO", "");
    row("FREQ=MONTHLY;BYDAY=1MO,3MO", "");
    row("FREQ=MONTHLY;BYDAY=1MO,FR", "");
    row("FREQ=MONTHLY;BYDAY=6MO", "");
    row("FREQ=MONTHLY;BYDAY=0MO", "");
    row("FREQ=MONTHLY;BYDAY=2MO;BYMONTHDAY=15", "");
    row("FREQ=MONTHLY;BYMONTHDAY=1,15", "");
    row("FREQ=MONTHLY;BYMONTHDAY=-2", "");
    row("FREQ=MONTHLY;BYMONTHDAY=32", "");
    row("FREQ=MONTHLY;BYMONTH=3", "");
    // Without a month this would mean the 15th of each month, and the next row the second Sunday
    // of the year. Both differ from the yearly forms that are accepted, which name their month.
    row("FREQ=YEARLY;BYMONTHDAY=15", "");
    row("FREQ=YEARLY;BYDAY=2SU", "");
    row("FREQ=YEARLY;BYMONTH=3,9", "");
    row("FREQ=YEARLY;BYMONTH=13", "");
    row("FREQ=WEEKLY;BYMONTHDAY=15", "");
    row("FREQ=HOURLY", "");
    row("FREQ=WEEKLY;BYSETPOS=1", "");
    row("FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,SU;WKST=SU", "");
    // Not a rule.
    row("", "");
    row("INTERVAL=2", "");
    row("FREQ=WEEKLY;INTERVAL=0", "");
    row("FREQ=WEEKLY;INTERVAL=-1", "");
    // A number must be read to its end; taking the 2 and ignoring the x would accept a broken
    // rule.
    row("FREQ=WEEKLY;INTERVAL=2x", "");
    row("FREQ=WEEKLY;COUNT=3;UNTIL=20270101", "");
    // The digits have the right form but February has no 30th, so the end must be checked as a
    // real date.
    row("FREQ=WEEKLY;UNTIL=20270230", "");
    row("FREQ=WEEKLY;UNTIL=2027", "");
    row("FREQ=WEEKLY;FREQ=DAILY", "");
    row("FREQ=WEEKLY;BYDAY=", "");
    row("FREQ=WEEKLY;BYDAY=XX", "");
    row("FREQ", "");
}

void TestRecurrence::parse_and_text() {
    QFETCH(QString, rrule);
    QFETCH(QString, text);
    const auto parsed = Recurrence::parse(rrule.toStdString());
    QCOMPARE(parsed.has_value(), !text.isEmpty());
    if (parsed) {
        QCOMPARE(QString::fromStdString(parsed->text()), text);
        // Reading the written text must give an equal rule, so writing loses nothing that the rule
        // holds.
        QCOMPARE(Recurrence::parse(parsed->text()), parsed);
    }
}

void TestRecurrence::choices_data() {
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("until");
    QTest::addColumn<QString>("text");

    const auto row = [](const char* name, RepeatChoice choice, const char* until,
                        const char* text) {
        // The choice goes through the table as an int and is cast back in choices, as the column
        // is declared with that type.
        QTest::newRow(name) << int(choice) << QString::fromLatin1(until)
                            << QString::fromLatin1(text);
    };
    row("não", RepeatChoice::none, "", "");
    row("todo dia", RepeatChoice::daily, "", "FREQ=DAILY");
    // Working days are a weekly rule with five weekdays, not a daily one, and choice_of has to
    // recognise this form.
    row("dias úteis", RepeatChoice::weekdays, "", "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR");
    row("toda semana", RepeatChoice::weekly, "", "FREQ=WEEKLY");
    row("a cada 2 semanas", RepeatChoice::biweekly, "", "FREQ=WEEKLY;INTERVAL=2");
    row("todo mês", RepeatChoice::monthly, "", "FREQ=MONTHLY");
    row("todo ano", RepeatChoice::yearly, "", "FREQ=YEARLY");
    row("toda semana até", RepeatChoice::weekly, "2027-06-30", "FREQ=WEEKLY;UNTIL=20270630");
    row("dias úteis até", RepeatChoice::weekdays, "2027-02-28",
        "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;UNTIL=20270228");
}

void TestRecurrence::choices() {
    QFETCH(int, choice);
    QFETCH(QString, until);
    QFETCH(QString, text);
    const auto end = until.isEmpty() ? std::nullopt : std::optional(from_iso_date(until));
    const auto rule = recurrence_for(RepeatChoice(choice), end);
    QCOMPARE(rule.has_value(), !text.isEmpty());
    // For "não" there is no rule, and the lines below would read an empty optional.
    if (!rule) {
        return;
    }
    QCOMPARE(QString::fromStdString(rule->text()), text);
    QCOMPARE(rule->until, end);
    // The way back must give the same choice with or without an end date, so the end plays no part
    // in recognising it.
    QCOMPARE(choice_of(*rule), std::optional(RepeatChoice(choice)));
    // The same rule as another calendar writes it is the same choice.
    QCOMPARE(choice_of(*Recurrence::parse(text.toStdString())),
             std::optional(RepeatChoice(choice)));
}

// The end is the last day of today's month two years on, so it stays put within a month and moves
// when the next begins. From 14 February 2026 it is 29 February 2028, as the length is that of the
// later month.
void TestRecurrence::window_end_data() {
    QTest::addColumn<QString>("today");
    QTest::addColumn<QString>("end");
    QTest::newRow("a month's first day") << "2027-01-01"
                                         << "2029-01-31";
    QTest::newRow("a month's last day") << "2027-01-31"
                                        << "2029-01-31";
    QTest::newRow("the next month moves it") << "2027-02-01"
                                             << "2029-02-28";
    QTest::newRow("into a leap February") << "2026-02-14"
                                          << "2028-02-29";
    QTest::newRow("a year's end") << "2027-12-31"
                                  << "2029-12-31";
}

void TestRecurrence::window_end() {
    QFETCH(QString, today);
    QFETCH(QString, end);
    // The leading colons are needed: inside the class the plain name finds the test slot, which
    // takes no date and hides the free function.
    QCOMPARE(iso_date(::window_end(from_iso_date(today))), end);
}

// Creates no application object, so there is no event loop running; the process in initTestCase is
// driven by blocking waitFor calls, which do not need one.
QTEST_APPLESS_MAIN(TestRecurrence)
#include "tst_recurrence.moc"
