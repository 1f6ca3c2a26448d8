// Repeating appointments in the book: a series' record and its occurrences
// as add, extend, edit, a new rule and remove leave them; the window that
// moves with the date; the start of each occurrence across the summer-time
// changes of the computer's zone (run again under TZ=America/Sao_Paulo and
// TZ=Europe/Berlin). The expected
// days are written by hand (the counts checked with python3-dateutil).

#include "live_book.h"
#include "series_support.h"

#include <QtTest>

using namespace std::chrono;

// Checks how a repeating rule becomes dated entries in an AppointmentBook, and what later changes
// leave of them. Each test builds a book of its own, adds a series with add_series, works on it
// through the UID that call returns, then reads back the occurrences, the exceptions and the
// series record; no state passes between tests. Today's date is an argument throughout, so results
// do not depend on the day of the run, save in the one test that reads the system clock. Qt Test
// runs a slot once per row of the slot named like it with _data added, so the two names must stay
// matched.
class TestSeries final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void add_data();
    void add();
    void occurrence_members();
    void summer_time_data();
    void summer_time();
    void extend_data();
    void extend();
    void extend_under_the_system_clock();
    void begun_long_ago();
    void edit_data();
    void edit();
    void new_rule_data();
    void new_rule();
    void remove();
    void live_book_tells();
};

// The window reaches to the last day of the month two years after today's, so 2027-1-3 gives
// 2029-1-31 in each row. The through column keeps that value even where the rule ends sooner or
// gives no day at all.
void TestSeries::add_data() {
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("today");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first_day");
    QTest::addColumn<QString>("last_day");
    QTest::addColumn<QString>("through");

    // From Monday 2027-1-4 to Monday 2029-1-29 are 756 days, that is 108 weeks, and so 109
    // occurrences with both ends counted.
    QTest::newRow("weekly through the window") << "FREQ=WEEKLY"
                                               << "2027-1-4"
                                               << "2027-1-3" << 109 << "2027-1-4"
                                               << "2029-1-29"
                                               << "2029-1-31";
    // Months without a 31st are skipped, not moved to their last day: seven occurrences in 2027,
    // seven in 2028 and January 2029 make 15.
    QTest::newRow("monthly on the 31st") << "FREQ=MONTHLY"
                                         << "2027-1-31"
                                         << "2027-1-3" << 15 << "2027-1-31"
                                         << "2029-1-31"
                                         << "2029-1-31";
    // The window's last day is included: 759 days lie between 2027-1-3 and 2029-1-31, which gives
    // 760 occurrences.
    QTest::newRow("daily") << "FREQ=DAILY"
                           << "2027-1-3"
                           << "2027-1-3" << 760 << "2027-1-3"
                           << "2029-1-31"
                           << "2029-1-31";
    // Only 2028 has a 29 February inside the window, and other years get no substitute day; the
    // next one, in 2032, lies beyond it.
    QTest::newRow("yearly on 29 February") << "FREQ=YEARLY"
                                           << "2028-2-29"
                                           << "2027-1-3" << 1 << "2028-2-29"
                                           << "2028-2-29"
                                           << "2029-1-31";
    // UNTIL is inclusive: the 5th to the 10th are six days.
    QTest::newRow("daily until a date") << "FREQ=DAILY;UNTIL=20270110"
                                        << "2027-1-5"
                                        << "2027-1-3" << 6 << "2027-1-5"
                                        << "2027-1-10"
                                        << "2029-1-31";
    // The first day is a Friday. It counts, then the five days of 4 to 8 January, then the 11th
    // and 12th: eight in all, the weekends left out.
    QTest::newRow("working days until a date") << "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;UNTIL=20270112"
                                               << "2027-1-1"
                                               << "2027-1-3" << 8 << "2027-1-1"
                                               << "2027-1-12"
                                               << "2029-1-31";
    // Days already past are written too: the four Mondays of 2026-12-7 to 2026-12-28 come on top
    // of the 109 from 2027-1-4.
    QTest::newRow("begun before today") << "FREQ=WEEKLY"
                                        << "2026-12-7"
                                        << "2027-1-3" << 113 << "2026-12-7"
                                        << "2029-1-29"
                                        << "2029-1-31";
    // A series with nothing to write yet is still accepted and recorded, so a later move of the
    // window can find it.
    QTest::newRow("begins after the window") << "FREQ=WEEKLY"
                                             << "2030-1-7"
                                             << "2027-1-3" << 0 << ""
                                             << ""
                                             << "2029-1-31";
    // Skipped months do not use up the count: January, March and May are the three, February and
    // April having no 31st.
    QTest::newRow("counted") << "FREQ=MONTHLY;COUNT=3"
                             << "2027-1-31"
                             << "2027-1-3" << 3 << "2027-1-31"
                             << "2027-5-31"
                             << "2029-1-31";
}

// The one test body for all rows: it checks the entries written, then the series record, and last
// how a second series, a chosen UID and refused input behave in the same book.
void TestSeries::add() {
    QFETCH(QString, rule);
    QFETCH(QString, first);
    QFETCH(QString, today);
    QFETCH(int, count);
    QFETCH(QString, first_day);
    QFETCH(QString, last_day);
    QFETCH(QString, through);

    AppointmentBook book;
    // Another entry on the first day stays first.
    book.append(DayKey::from_name(first.toStdString()), new_appointment(8, 0, QStringLiteral("x")));
    // The result is the new series' UID; an empty string means that nothing was added, which the
    // refusals at the end of this test rely on.
    const std::string uid = add_series(book, DayKey::from_name(first.toStdString()), meeting(),
                                       rule_of(rule), from_iso_date(today));
    QVERIFY(!uid.empty());
    const QStringList days = occurrence_days(book, uid);
    QCOMPARE(days.size(), count);
    // With no occurrences there is no first or last day to read, and first() or last() on an empty
    // list would be invalid.
    if (count > 0) {
        QCOMPARE(days.first(), first_day);
        QCOMPARE(days.last(), last_day);
        QCOMPARE(AppointmentView(*book.entry(DayKey::from_name(first_day.toStdString()), 0))
                     .description(),
                 first_day == first ? QStringLiteral("x") : QStringLiteral("Reunião"));
    }
    for (const Occurrence& one : occurrences(book, uid)) {
        // An occurrence that has not been moved has the same original day and actual day.
        QCOMPARE(one.original, one.day);
    }
    QVERIFY(exceptions(book, uid).empty());

    const auto series = find_series(book, uid);
    QVERIFY(series);
    QCOMPARE(series->rule(), Recurrence::parse(rule.toStdString()));
    QCOMPARE(series->first_day(), DayKey::from_name(first.toStdString()));
    // Writing starts on the first day itself here, since no row begins more than a year before its
    // today; begun_long_ago covers the older ones.
    QCOMPARE(series->written_from(), DayKey::from_name(first.toStdString()));
    QCOMPARE(series->written_through(), DayKey::from_name(through.toStdString()));
    QVERIFY(series->model());
    // The model holds only what the occurrences share. The done and alerted marks, the UID and the
    // start belong to the single entries and must not appear in it.
    QCOMPARE(QString::fromStdString(series->model()->dump()),
             QStringLiteral(R"({"hora":"09","min":"00","desc":"Reunião"})"));

    // A second series is another.
    const std::string other = add_series(book, DayKey::from_name(first.toStdString()), meeting(),
                                         rule_of(rule), from_iso_date(today));
    // Same day, entry and rule, and still a new UID: series are told apart by UID alone, never by
    // content.
    QVERIFY(other != uid);
    QCOMPARE(book.series().size(), std::size_t(2));
    QCOMPARE(book.series()[0].uid, uid);
    QVERIFY(!find_series(book, "not a series"));

    // An imported event's series keeps its UID, once.
    const std::string imported =
        add_series(book, DayKey::from_name(first.toStdString()), meeting(), rule_of(rule),
                   from_iso_date(today), "evento@example.com");
    QCOMPARE(imported, std::string("evento@example.com"));
    // Occurrences are looked up by UID, so the two equal series on the same days do not add to
    // this count.
    QCOMPARE(occurrence_days(book, imported).size(), count);
    const AppointmentBook before = book;
    // A UID already in the book is refused with an empty result. The comparison with the copy
    // shows that the refusal leaves neither a record nor stray entries behind.
    QVERIFY(add_series(book, DayKey::from_name(first.toStdString()), meeting(), rule_of(rule),
                       from_iso_date(today), imported)
                .empty());
    QVERIFY(book == before);
    // A key whose name is not a date cannot begin a series; this too must be refused before
    // anything is written.
    QVERIFY(add_series(book, DayKey::from_name("x"), meeting(), rule_of(rule), from_iso_date(today))
                .empty());
    QVERIFY(book == before);
}

void TestSeries::occurrence_members() {
    AppointmentBook book;
    Appointment entry = meeting();
    AppointmentRef fields(entry);
    // The source entry is marked done on purpose: the mark must not be carried into the
    // occurrences, while the end, the lead time and the unknown member "cor" must be.
    fields.set_done(true);
    fields.set_end(AppointmentEnd{std::nullopt, 10, 30});
    fields.set_lead_minutes(30);
    entry["cor"] = "azul";
    const std::string uid =
        add_series(book, DayKey(2027, 1, 4), entry, rule_of(QStringLiteral("FREQ=WEEKLY;COUNT=2")),
                   ymd(2027, 1, 3));
    const auto all = occurrences(book, uid);
    QCOMPARE(all.size(), std::size_t(2));
    Json second = entry_at(book, all[1]);
    const std::string start = AppointmentView(second).start();
    QCOMPARE(start.size(), std::size_t(16));
    // The start is in UTC, so its hour depends on the zone of the run and is not compared. The
    // date holds for zones up to nine hours ahead of UTC, where 09:00 local is 00:00Z of the same
    // day.
    QVERIFY(start.starts_with("20270111T") && start.ends_with("00Z"));
    // With the part that varies by zone replaced by a fixed text, the rest can be compared as one
    // string, which also pins the order of the members.
    second["inicio"] = "S";
    // The members of an imported event's entry, in their order, then the
    // model's others; never done.
    QCOMPARE(QString::fromStdString(second.dump()),
             QStringLiteral(R"({"hora":"09","min":"00","desc":"Reunião","concluido":false,)"
                            R"("avisado":false,"uid":"%1","inicio":"S","fim":"10:30",)"
                            R"("antecedencia":30,"cor":"azul"})")
                 .arg(QString::fromStdString(uid)));

    // An all-day entry starts at its date, 00:00Z, whatever the zone; an end
    // on a later day keeps its distance.
    Appointment all_day = new_appointment(0, 0, QStringLiteral("Férias"));
    AppointmentRef(all_day).set_all_day(true);
    // The end is one day after the start. February has no 30th, so the second occurrence falls on
    // 2027-3-30 and its end must become 2027-3-31 18:00.
    AppointmentRef(all_day).set_end(AppointmentEnd{DayKey(2027, 1, 31), 18, 0});
    const std::string holiday =
        add_series(book, DayKey(2027, 1, 30), all_day,
                   rule_of(QStringLiteral("FREQ=MONTHLY;COUNT=2")), ymd(2027, 1, 3));
    const auto days = occurrences(book, holiday);
    QCOMPARE(days.size(), std::size_t(2));
    QCOMPARE(QString::fromStdString(entry_at(book, days[1]).dump()),
             QStringLiteral(R"({"hora":"00","min":"00","desc":"Férias","concluido":false,)"
                            R"("avisado":false,"uid":"%1","inicio":"20270330T000000Z",)"
                            R"("dia_inteiro":true,"fim":"2027-3-31 18:00"})")
                 .arg(QString::fromStdString(holiday)));
}

// Every row is a 09:00 appointment on four successive Mondays with the change of offset between
// them, so the expected UTC hour shifts by one part-way through the list.
void TestSeries::summer_time_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QStringList>("starts");

    // Brazil's last summer times: from 2018-11-04 (00:00 became 01:00) to
    // 2019-02-17, and the one before it until 2018-02-18; UTC-3 otherwise.
    QTest::newRow("São Paulo, summer time begins")
        << QByteArray("America/Sao_Paulo") << "2018-10-22"
        << QStringList{"20181022T120000Z", "20181029T120000Z", "20181105T110000Z",
                       "20181112T110000Z"};
    // At UTC-2 09:00 is 11:00Z, as on 5 and 12 February; back at UTC-3, from the 19th, it is
    // 12:00Z.
    QTest::newRow("São Paulo, summer time ends")
        << QByteArray("America/Sao_Paulo") << "2018-2-5"
        << QStringList{"20180205T110000Z", "20180212T110000Z", "20180219T120000Z",
                       "20180226T120000Z"};
    // Berlin: CEST from 2027-03-28 to 2027-10-31.
    QTest::newRow("Berlin, spring") << QByteArray("Europe/Berlin") << "2027-3-15"
                                    << QStringList{"20270315T080000Z", "20270322T080000Z",
                                                   "20270329T070000Z", "20270405T070000Z"};
    // The change on Sunday 31 October falls between the second and third Mondays: 07:00Z at UTC+2,
    // then 08:00Z at UTC+1.
    QTest::newRow("Berlin, autumn") << QByteArray("Europe/Berlin") << "2027-10-18"
                                    << QStringList{"20271018T070000Z", "20271025T070000Z",
                                                   "20271101T080000Z", "20271108T080000Z"};
}

void TestSeries::summer_time() {
    QFETCH(QByteArray, zone);
    QFETCH(QString, first);
    QFETCH(QStringList, starts);
    // The zone is that of the whole process and is not switched here, so one run checks only the
    // rows of its own TZ and skips the others; the text must match exactly.
    if (qgetenv("TZ") != zone) {
        QSKIP("for a run with that TZ");
    }
    AppointmentBook book;
    const year_month_day start = from_iso_date(first);
    // The series' first day serves as today as well, so these past dates are written whatever the
    // date of the run.
    const std::string uid = add_series(book, DayKey(start), meeting(),
                                       rule_of(QStringLiteral("FREQ=WEEKLY;COUNT=4")), start);
    QStringList got;
    for (const Occurrence& one : occurrences(book, uid)) {
        const AppointmentView fields(entry_at(book, one));
        // The time the person sees stays.
        QCOMPARE(fields.hour_text(), QStringLiteral("09"));
        QCOMPARE(fields.minute_text(), QStringLiteral("00"));
        got << QString::fromStdString(fields.start());
    }
    QCOMPARE(got, starts);

    // A new time moves every start by as much.
    edit_series(book, uid, [](AppointmentRef fields) {
        fields.assign(AppointmentField::hour, std::string("10"));
    });
    QStringList later;
    for (const QString& text : starts) {
        QDateTime at = QDateTime::fromString(text, QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        // The quoted Z in the format is plain text to Qt, so the parsed value is in local time.
        // Setting the zone keeps the clock reading and only declares it UTC; converting instead
        // would shift it by the local offset.
        at.setTimeZone(QTimeZone::utc());
        // From 09 to 10 o'clock is 3600 seconds on both sides of the change: 20181029T120000Z
        // becomes 20181029T130000Z, and 20181105T110000Z becomes 20181105T120000Z.
        later << at.addSecs(3600).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    }
    got.clear();
    for (const Occurrence& one : occurrences(book, uid)) {
        got << QString::fromStdString(AppointmentView(entry_at(book, one)).start());
    }
    QCOMPARE(got, later);
}

// The counts start from the 109 Mondays of the first window less the deleted one, and add what the
// moved window brings. The changed column is what extend_series must return.
void TestSeries::extend_data() {
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("later");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("through");

    // Each series begins on 2027-1-4, written on 2027-1-3 through 2029-1-31;
    // its second occurrence is then deleted alone.
    QTest::newRow("a year later") << "FREQ=WEEKLY"
                                  << "2028-1-15" << true << 108 + 52 << "2030-1-31";
    // The window moves by whole months, so any later day of the month it was written in leaves it
    // as it is.
    QTest::newRow("the same month") << "FREQ=WEEKLY"
                                    << "2027-1-31" << false << 108 << "2029-1-31";
    // The first of the next month is enough to move it, and February 2029 brings four Mondays: the
    // 5th, 12th, 19th and 26th.
    QTest::newRow("the next month") << "FREQ=WEEKLY"
                                    << "2027-2-1" << true << 108 + 4 << "2029-2-28";
    // An earlier today would give an earlier end, but the window never shrinks and nothing already
    // written is taken out.
    QTest::newRow("the clock set back") << "FREQ=WEEKLY"
                                        << "2026-6-1" << false << 108 << "2029-1-31";
    // Nine Mondays up to 2027-3-1 less the deleted one. No entry is added, yet the result is true
    // because the recorded end of the window moves.
    QTest::newRow("a rule that has ended") << "FREQ=WEEKLY;UNTIL=20270301"
                                           << "2028-1-15" << true << 8 << "2030-1-31";
    // The first window holds 109 of the 120 and the extension writes the other 11. The deleted
    // occurrence still uses up its place in the count, so 119 remain and no replacement is added
    // at the end.
    QTest::newRow("counted, ending beyond the window") << "FREQ=WEEKLY;COUNT=120"
                                                       << "2028-1-15" << true << 119 << "2030-1-31";
    QTest::newRow("monthly, two years later") << "FREQ=MONTHLY"
                                              << "2029-1-3" << true << 25 - 1 + 24 << "2031-1-31";
}

void TestSeries::extend() {
    QFETCH(QString, rule);
    QFETCH(QString, later);
    QFETCH(bool, changed);
    QFETCH(int, count);
    QFETCH(QString, through);

    AppointmentBook book;
    const std::string uid =
        add_series(book, DayKey(2027, 1, 4), meeting(), rule_of(rule), ymd(2027, 1, 3));
    const DayKey deleted = occurrences(book, uid).at(1).day;
    // The plain removal of an entry, with no call that knows about series, is enough for
    // exceptions to report the day.
    QVERIFY(book.remove_entry(deleted, 0));
    QCOMPARE(exceptions(book, uid), std::vector{deleted});

    QCOMPARE(extend_series(book, from_iso_date(later)), changed);
    QCOMPARE(occurrence_days(book, uid).size(), count);
    QCOMPARE(find_series(book, uid)->written_through(), DayKey::from_name(through.toStdString()));
    // A day inside the written window that lost its occurrence stays without it.
    QVERIFY(!book.has_appt(deleted));
    QCOMPARE(exceptions(book, uid), std::vector{deleted});
    // Nothing more on the same day.
    const AppointmentBook extended = book;
    // A second call with the same date must find nothing to do; repeating it must neither
    // duplicate entries nor report a change.
    QVERIFY(!extend_series(book, from_iso_date(later)));
    QVERIFY(book == extended);
}

void TestSeries::extend_under_the_system_clock() {
    // Run by ctest under faketime at 2028-06-15 12:00 local time.
    if (qgetenv("TARVELIN_FAKETIME") != "2028-06-15") {
        QSKIP("for the run under faketime");
    }
    const year_month_day today = local_date(SystemClock().now());
    // Shows that the faked time really reaches SystemClock before anything is built on it.
    QCOMPARE(today, ymd(2028, 6, 15));
    AppointmentBook book;
    const std::string uid = add_series(book, DayKey(2027, 1, 31), meeting(),
                                       rule_of(QStringLiteral("FREQ=YEARLY")), ymd(2027, 1, 3));
    QCOMPARE(occurrence_days(book, uid), (QStringList{"2027-1-31", "2028-1-31", "2029-1-31"}));
    // The window moves from 2029-1-31 to 2030-6-30, which takes in one more 31 January; that of
    // 2031 stays out.
    QVERIFY(extend_series(book, today));
    QCOMPARE(occurrence_days(book, uid),
             (QStringList{"2027-1-31", "2028-1-31", "2029-1-31", "2030-1-31"}));
    QCOMPARE(find_series(book, uid)->written_through(), DayKey(2030, 6, 30));
}

void TestSeries::begun_long_ago() {
    // Occurrences are written from a year back at most, as an import does.
    AppointmentBook book;
    const std::string uid = add_series(book, DayKey(2020, 1, 6), meeting(),
                                       rule_of(QStringLiteral("FREQ=WEEKLY")), ymd(2027, 1, 3));
    const QStringList days = occurrence_days(book, uid);
    // 52 Mondays from 2026-1-5 to 2026-12-28, then the 109 of the usual window from 2027-1-4.
    QCOMPARE(days.size(), 52 + 109);
    QCOMPARE(days.first(), QStringLiteral("2026-1-5"));
    QCOMPARE(find_series(book, uid)->first_day(), DayKey(2020, 1, 6));
    // The record keeps the true beginning and the start of the written stretch apart. Without the
    // second date, the unwritten Mondays of 2020 to 2025 would look like deleted ones.
    QCOMPARE(find_series(book, uid)->written_from(), DayKey(2026, 1, 3));
    QVERIFY(exceptions(book, uid).empty());

    // A calendar not run for years: the days in between are not written, and
    // do not count as deleted; those written before stay.
    AppointmentBook old;
    const std::string daily =
        add_series(old, DayKey(2020, 1, 1), meeting(),
                   rule_of(QStringLiteral("FREQ=DAILY;UNTIL=20200110")), ymd(2020, 1, 1));
    const std::string weekly = add_series(old, DayKey(2020, 1, 6), meeting(),
                                          rule_of(QStringLiteral("FREQ=WEEKLY")), ymd(2020, 1, 1));
    QCOMPARE(occurrence_days(old, weekly).size(), 109);
    // Seven years on, the new stretch starts at 2026-1-3, well after the old one ended on
    // 2022-1-31, and so leaves a gap.
    QVERIFY(extend_series(old, ymd(2027, 1, 3)));
    QCOMPARE(occurrence_days(old, daily).size(), 10);
    QVERIFY(exceptions(old, daily).empty());
    const QStringList now = occurrence_days(old, weekly);
    QCOMPARE(now.size(), 109 + 52 + 109);
    // Index 108 is the last occurrence of the first writing and 109 the first of the second: the
    // list jumps from 2022 to 2026.
    QCOMPARE(now.at(108), QStringLiteral("2022-1-31"));
    QCOMPARE(now.at(109), QStringLiteral("2026-1-5"));
    // The written stretch now begins after the gap, although older occurrences are still in the
    // book.
    QCOMPARE(find_series(old, weekly)->written_from(), DayKey(2026, 1, 3));
    QCOMPARE(find_series(old, weekly)->written_through(), DayKey(2029, 1, 31));
    QVERIFY(exceptions(old, weekly).empty());
}

void TestSeries::edit_data() {
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("hour");
    QTest::addColumn<bool>("all_day");
    QTest::newRow("description") << 0 << "Reunião nova"
                                 << "09" << false;
    QTest::newRow("time") << 1 << "Reunião"
                          << "14" << false;
    // The hour stays stored when an entry becomes all-day, which is why 09 is expected here as
    // well.
    QTest::newRow("all day") << 2 << "Reunião"
                             << "09" << true;
}

void TestSeries::edit() {
    QFETCH(int, change);
    QFETCH(QString, description);
    QFETCH(QString, hour);
    QFETCH(bool, all_day);

    AppointmentBook book;
    // Sits on the same day as the second occurrence and ahead of it, so an edit that went by day
    // or by position instead of by UID would hit the wrong entry.
    book.append(DayKey(2027, 1, 11), new_appointment(8, 0, QStringLiteral("outro")));
    const std::string uid =
        add_series(book, DayKey(2027, 1, 4), meeting(),
                   rule_of(QStringLiteral("FREQ=WEEKLY;UNTIL=20270201")), ymd(2027, 1, 3));
    auto all = occurrences(book, uid);
    QCOMPARE(all.size(), std::size_t(5));
    // The second is done and alerted, the third was edited alone, the fourth
    // deleted alone.
    AppointmentRef(*book.entry(all[1].day, all[1].index)).set_done(true);
    AppointmentRef(*book.entry(all[1].day, all[1].index)).set_alerted(true);
    AppointmentRef(*book.entry(all[2].day, all[2].index))
        .assign(AppointmentField::description, std::string("só esta"));
    QVERIFY(book.remove_entry(all[3].day, all[3].index));
    // Taken before the edit, as the reference for how far the start moves; its value depends on
    // the zone of the run.
    const std::string before = AppointmentView(entry_at(book, all[0])).start();

    edit_series(book, uid, [change](AppointmentRef fields) {
        switch (change) {
        case 0:
            fields.assign(AppointmentField::description, std::string("Reunião nova"));
            break;
        case 1:
            fields.assign(AppointmentField::hour, std::string("14"));
            break;
        default:
            fields.set_all_day(true);
            break;
        }
        // A change that marks the entry marks none of the occurrences.
        fields.set_done(true);
    });

    // Read again because the earlier list still holds the deleted occurrence. From here on index 3
    // is 2027-2-1, not 2027-1-25.
    all = occurrences(book, uid);
    QCOMPARE(day_names({all[0].day, all[1].day, all[2].day, all[3].day}),
             (QStringList{"2027-1-4", "2027-1-11", "2027-1-18", "2027-2-1"}));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const AppointmentView fields(entry_at(book, all[i]));
        QCOMPARE(fields.uid(), uid);
        QCOMPARE(fields.hour_text(), hour);
        QCOMPARE(fields.all_day(), all_day);
        // Only the second was marked before the edit: its marks must survive, and the done mark
        // set inside the edit must reach none of the others.
        QCOMPARE(fields.done(), i == 1);
        QCOMPARE(fields.alerted(), i == 1);
        // The one edited alone takes a change of the description too.
        QCOMPARE(fields.description(),
                 i == 2 && change != 0 ? QStringLiteral("só esta") : description);
    }
    const std::string after = AppointmentView(entry_at(book, all[0])).start();
    if (change == 0) {
        QCOMPARE(after, before);
    } else if (change == 2) {
        // An all-day entry starts at 00:00Z of its date, so the former hour and the zone no longer
        // count.
        QCOMPARE(after, std::string("20270104T000000Z"));
    } else {
        // Five hours later, whatever the zone (no change of summer time
        // in January on either side of the equator).
        QCOMPARE(after.substr(0, 9), before.substr(0, 9));
        // Characters 9 and 10 are the hour of yyyyMMddTHHmmssZ. From 09 to 14 is five hours, so at
        // UTC-3 the start goes from 12 to 17.
        QCOMPARE(std::stoi(after.substr(9, 2)), (std::stoi(before.substr(9, 2)) + 5) % 24);
    }
    // Editing the series must not bring back the occurrence that was deleted alone.
    QCOMPARE(day_names(exceptions(book, uid)), QStringList{"2027-1-25"});
    const Json& model = *find_series(book, uid)->model();
    QCOMPARE(AppointmentView(model).description(), description);
    QCOMPARE(AppointmentView(model).hour_text(), hour);
    // The mark set in the edit must be missing from the model as well, or occurrences written
    // later could inherit it.
    QVERIFY(!AppointmentView(model).stored(AppointmentField::done));
    // The other entry of a day stays as it was.
    QCOMPARE(AppointmentView(*book.entry(DayKey(2027, 1, 11), 0)).description(),
             QStringLiteral("outro"));
}

// A deletion survives a new rule only if that rule still gives the day; otherwise there is nothing
// left to except, and the deleted column is empty.
void TestSeries::new_rule_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QStringList>("days");
    QTest::addColumn<QStringList>("deleted");

    // Each from a weekly series of 2027-1-4 until 2027-2-1, whose 2027-1-18
    // was deleted alone and 2027-1-11 marked done.
    QTest::newRow("an earlier end")
        << "2027-1-4"
        << "FREQ=WEEKLY;UNTIL=20270118" << QStringList{"2027-1-4", "2027-1-11"}
        << QStringList{"2027-1-18"};
    QTest::newRow("a later end") << "2027-1-4"
                                 << "FREQ=WEEKLY;UNTIL=20270215"
                                 << QStringList{"2027-1-4", "2027-1-11", "2027-1-25",
                                                "2027-2-1", "2027-2-8",  "2027-2-15"}
                                 << QStringList{"2027-1-18"};
    // The rule gives 4 January, 18 January and 1 February. The middle one was deleted before and
    // stays so; the 11th and 25th drop out.
    QTest::newRow("every second week")
        << "2027-1-4"
        << "FREQ=WEEKLY;INTERVAL=2;UNTIL=20270201" << QStringList{"2027-1-4", "2027-2-1"}
        << QStringList{"2027-1-18"};
    // No Tuesday coincides with an old Monday, so neither the deletion of the 18th nor the done
    // mark of the 11th has a day to carry over to.
    QTest::newRow("another weekday")
        << "2027-1-5"
        << "FREQ=WEEKLY;UNTIL=20270126"
        << QStringList{"2027-1-5", "2027-1-12", "2027-1-19", "2027-1-26"} << QStringList{};
    // The 18th lies after the new end and is no exception any more, while the 11th is given by
    // both rules and keeps its entry with the mark.
    QTest::newRow("daily") << "2027-1-4"
                           << "FREQ=DAILY;UNTIL=20270112"
                           << QStringList{"2027-1-4",  "2027-1-5",  "2027-1-6",
                                          "2027-1-7",  "2027-1-8",  "2027-1-9",
                                          "2027-1-10", "2027-1-11", "2027-1-12"}
                           << QStringList{};
}

void TestSeries::new_rule() {
    QFETCH(QString, first);
    QFETCH(QString, rule);
    QFETCH(QStringList, days);
    QFETCH(QStringList, deleted);

    AppointmentBook book;
    const std::string uid =
        add_series(book, DayKey(2027, 1, 4), meeting(),
                   rule_of(QStringLiteral("FREQ=WEEKLY;UNTIL=20270201")), ymd(2027, 1, 3));
    QVERIFY(book.remove_entry(DayKey(2027, 1, 18), 0));
    AppointmentRef(*book.entry(DayKey(2027, 1, 11), 0)).set_done(true);

    set_series_rule(book, uid, DayKey::from_name(first.toStdString()), rule_of(rule),
                    ymd(2027, 1, 3));
    QCOMPARE(occurrence_days(book, uid), days);
    QCOMPARE(day_names(exceptions(book, uid)), deleted);
    QCOMPARE(find_series(book, uid)->rule(), rule_of(rule));
    QCOMPARE(find_series(book, uid)->first_day(), DayKey::from_name(first.toStdString()));
    for (const Occurrence& one : occurrences(book, uid)) {
        // An occurrence whose day is in both rules keeps its state, and newly written ones start
        // undone. Rows without the 11th therefore expect no done entry at all.
        QCOMPARE(AppointmentView(entry_at(book, one)).done(), one.day == DayKey(2027, 1, 11));
    }
    // Days left without entries leave the book.
    QVERIFY(!book.has_appt(DayKey(2027, 2, 1)) || days.contains(QStringLiteral("2027-2-1")));
}

// Two things must outlast the removal: an ordinary entry on one of the removed series' days, and
// another series in the same book.
void TestSeries::remove() {
    AppointmentBook book;
    book.append(DayKey(2027, 1, 11), new_appointment(8, 0, QStringLiteral("outro")));
    const std::string uid = add_series(book, DayKey(2027, 1, 4), meeting(),
                                       rule_of(QStringLiteral("FREQ=WEEKLY")), ymd(2027, 1, 3));
    const std::string kept =
        add_series(book, DayKey(2027, 1, 5), meeting(),
                   rule_of(QStringLiteral("FREQ=WEEKLY;COUNT=2")), ymd(2027, 1, 3));
    remove_series(book, uid);
    QVERIFY(occurrences(book, uid).empty());
    QVERIFY(!find_series(book, uid));
    QCOMPARE(book.series().size(), std::size_t(1));
    // The book does not keep its days in date order: 2027-1-11 comes first here although 2027-1-5
    // is still present.
    QCOMPARE(day_names({book.begin()->key}), QStringList{"2027-1-11"});
    QCOMPARE(book.entry_count(DayKey(2027, 1, 11)), std::size_t(1));
    QCOMPARE(occurrence_days(book, kept), (QStringList{"2027-1-5", "2027-1-12"}));
    // What is left is the 11th with the ordinary entry and the 5th and 12th of the kept series.
    // The days that held only removed occurrences are gone.
    QCOMPARE(book.size(), std::size_t(3));
}

// Each edit of the live book should give one signal for everything done inside it, or none if
// nothing changed. The list of received changes grows through the test, so each step checks its
// length before looking at the newest one.
void TestSeries::live_book_tells() {
    LiveBook live;
    std::vector<BookChange> told;
    connect(&live, &LiveBook::changed, this,
            [&told](const BookChange& change) { told.push_back(change); });
    // The edit hands back what the function inside it returns, here the UID that the later steps
    // need.
    const std::string uid = live.edit(BookChange::Source::Calendar, [](AppointmentBook& book) {
        return add_series(book, DayKey(2027, 1, 4), meeting(),
                          rule_of(QStringLiteral("FREQ=WEEKLY;UNTIL=20270118")), ymd(2027, 1, 3));
    });
    QCOMPARE(told.size(), std::size_t(1));
    QCOMPARE(day_names(told[0].added), (QStringList{"2027-1-4", "2027-1-11", "2027-1-18"}));
    QVERIFY(told[0].series);

    // Nothing due: nothing told.
    QVERIFY(!live.edit(BookChange::Source::Calendar, [](AppointmentBook& book) {
        // 20 January is in the month the series was written in, so the window stays and
        // extend_series returns false.
        return extend_series(book, ymd(2027, 1, 20));
    }));
    QCOMPARE(told.size(), std::size_t(1));

    // The window moved, and the rule gives no more days: the table alone.
    QVERIFY(live.edit(BookChange::Source::Calendar,
                      [](AppointmentBook& book) { return extend_series(book, ymd(2027, 2, 2)); }));
    QCOMPARE(told.size(), std::size_t(2));
    QVERIFY(told[1].added.empty() && told[1].changed.empty() && told[1].removed.empty());
    QVERIFY(told[1].series);
    // A change to the series table alone must not count as empty, or listeners that skip empty
    // changes would miss the moved window.
    QVERIFY(!told[1].empty());

    live.edit(BookChange::Source::Calendar, [&uid](AppointmentBook& book) {
        edit_series(book, uid, [](AppointmentRef fields) {
            fields.assign(AppointmentField::description, std::string("x"));
        });
    });
    QCOMPARE(told.size(), std::size_t(3));
    // One edit of the series reports its three occurrences as changed, not as removed and added
    // again.
    QCOMPARE(day_names(told[2].changed), (QStringList{"2027-1-4", "2027-1-11", "2027-1-18"}));

    live.edit(BookChange::Source::Calendar,
              [&uid](AppointmentBook& book) { remove_series(book, uid); });
    QCOMPARE(told.size(), std::size_t(4));
    QCOMPARE(day_names(told[3].removed), (QStringList{"2027-1-4", "2027-1-11", "2027-1-18"}));
    // Removal touches both sides: the three entries are listed, and the flag tells that the series
    // record went too.
    QVERIFY(told[3].series);
    QVERIFY(live.book().series().empty());
}

QTEST_GUILESS_MAIN(TestSeries)
#include "tst_series.moc"
