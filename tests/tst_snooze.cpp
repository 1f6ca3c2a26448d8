/*
 * Drives the calendar's reminder check with a fake clock and fake alert boxes, and compares what
 * was announced with what the data file holds. Each test sets the clock, picks the answer the fake
 * box gives through `_alerts.snooze`, starts the program on a small JSON text, then moves the
 * clock and calls `verificar_alarmes` by hand. Clock and answer have to be in place before the
 * start, because starting already runs a check. The recorded warnings pile up across checks and
 * restarts, so a test clears them where it wants to count afresh.
 */
#include "reminder_fixture.h"

#include <QtTest>

#include <chrono>

// "Adiar": a reminder snoozed comes back once its time has come, from the
// entry's member in the data file, also past midnight and across a restart.
// The calendar's today is the 10th of March 2026 unless a test moves the clock.
class TestSnooze final : public QObject, private ReminderFixture {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every data row, not just once per test function, and `cleanup`
    // after it, so each row begins in a folder entered anew.
    void init() { enter_folder(); }
    void cleanup() { leave_folder(); }

    void snooze_data();
    void snooze();
    void snooze_across_a_restart();
    void snooze_past_midnight_data();
    void snooze_past_midnight();
    void snoozed_on_an_earlier_day_data();
    void snoozed_on_an_earlier_day();
    void snooze_as_written_data();
    void snooze_as_written();
};

void TestSnooze::snooze_data() {
    // The box is answered at 09:00:20, so 5 minutes lead to 09:05:20, seconds included. That is
    // still before 09:10 and the text stays plain; 10 minutes lead to 09:10:20, past the
    // appointment's own time, and the text gains "(atrasado)".
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QByteArray>("member");
    QTest::addColumn<QTime>("again");
    QTest::addColumn<QString>("text");
    QTest::newRow("5") << 5 << QByteArray("\"adiado_ate\": \"2026-03-10T09:05:20\"")
                       << QTime(9, 5, 20) << QStringLiteral("09:10 - a");
    QTest::newRow("10") << 10 << QByteArray("\"adiado_ate\": \"2026-03-10T09:10:20\"")
                        << QTime(9, 10, 20) << QStringLiteral("09:10 - a (atrasado)");
    QTest::newRow("15") << 15 << QByteArray("\"adiado_ate\": \"2026-03-10T09:15:20\"")
                        << QTime(9, 15, 20) << QStringLiteral("09:10 - a (atrasado)");
}

void TestSnooze::snooze() {
    QFETCH(int, minutes);
    QFETCH(QByteArray, member);
    QFETCH(QTime, again);
    QFETCH(QString, text);
    _clock.set(at(2026, 3, 10, 9, 0));
    // The fake box answers with this many minutes; 0 stands for a plain OK.
    _alerts.snooze = minutes;
    // Answered 20 seconds after it came.
    _alerts.on_box = [&](const FakeAlerts::Box&) {
        // Time goes on while the box is open. The snooze has to count from the answer, not from
        // when the box came: 09:05:20 for 5 minutes, not 09:05:00.
        _clock.set(at(2026, 3, 10, 9, 0, 20));
    };
    // 09:10 is announced ten minutes ahead, so the check made at start-up, at 09:00, already shows
    // it.
    start_with_today(R"([{"hora": "09", "min": "10", "desc": "a"}])");
    QCOMPARE(messages(), QStringList{QStringLiteral("09:10 - a")});
    QVERIFY(read_bytes(file()).contains(member));
    _alerts.snooze = 0;
    // Left in place, the hook would set the clock back to 09:00:20 as soon as the next box came.
    _alerts.on_box = nullptr;
    _alerts.warnings.clear();
    const LocalTime due = at(2026, 3, 10, again.hour(), again.minute(), again.second());
    // One second early gives nothing and the exact second gives the box, which pins down that the
    // due time itself counts as run out.
    _clock.set(due - std::chrono::seconds(1));
    _tarvelin->verificar_alarmes();
    QCOMPARE(_alerts.warnings.size(), 0);
    _clock.set(due);
    _tarvelin->verificar_alarmes();
    QCOMPARE(_alerts.warnings.size(), 1);
    QCOMPARE(_alerts.warnings[0].text, text);
    // Answered OK: the snooze is gone from the entry, and it is not shown again.
    QVERIFY(!read_bytes(file()).contains("adiado_ate"));
    // With the member gone from the file, a check a minute later finds nothing that could bring
    // the entry back.
    _clock.set(due + std::chrono::minutes(1));
    _tarvelin->verificar_alarmes();
    QCOMPARE(_alerts.warnings.size(), 1);
}

void TestSnooze::snooze_across_a_restart() {
    _clock.set(at(2026, 3, 10, 9, 0));
    _alerts.snooze = 5;
    // The second entry is not announced before 09:20, ahead of which the test ends, so any box
    // here belongs to the first one.
    start_with_today(R"([{"hora": "09", "min": "05", "desc": "a"},
                         {"hora": "09", "min": "30", "desc": "b"}])");
    QCOMPARE(messages(), QStringList{QStringLiteral("09:05 - a")});
    _alerts.snooze = 0;
    _alerts.warnings.clear();
    // Started again before the snooze has run out: nothing yet.
    _clock.set(at(2026, 3, 10, 9, 3));
    // The running program is replaced, so the pending snooze can come from nothing but the data
    // file. It runs to 09:05, and 09:03 is too early.
    restart();
    QCOMPARE(_alerts.warnings.size(), 0);
    // Started again after it: announced at start-up, late, once.
    _clock.set(at(2026, 3, 10, 9, 7));
    restart();
    QCOMPARE(late_messages(), QStringList{QStringLiteral("09:05 - a (atrasado)")});
    QCOMPARE(_alerts.warnings.size(), 1);
    // Half a minute later the snooze time is still in the past; the box must not come a second
    // time.
    _clock.set(at(2026, 3, 10, 9, 7, 30));
    _tarvelin->verificar_alarmes();
    QCOMPARE(_alerts.warnings.size(), 1);
}

void TestSnooze::snooze_past_midnight_data() {
    // The 23:55 appointment comes at 23:45 and is snoozed at 23:58.
    QTest::addColumn<int>("minutes");
    // 23:58 plus 5 minutes is 00:03, so the date written has to move on to the 11th together with
    // the hour.
    QTest::addColumn<QByteArray>("member");
    QTest::addColumn<QTime>("again");
    QTest::addColumn<bool>("restarted");
    QTest::newRow("5, running") << 5 << QByteArray("\"adiado_ate\": \"2026-03-11T00:03:00\"")
                                << QTime(0, 3) << false;
    QTest::newRow("15, running") << 15 << QByteArray("\"adiado_ate\": \"2026-03-11T00:13:00\"")
                                 << QTime(0, 13) << false;
    QTest::newRow("5, started again after midnight")
        << 5 << QByteArray("\"adiado_ate\": \"2026-03-11T00:03:00\"") << QTime(0, 3) << true;
}

void TestSnooze::snooze_past_midnight() {
    QFETCH(int, minutes);
    QFETCH(QByteArray, member);
    QFETCH(QTime, again);
    QFETCH(bool, restarted);
    _clock.set(at(2026, 3, 10, 23, 45));
    _alerts.snooze = minutes;
    _alerts.on_box = [&](const FakeAlerts::Box&) {
        // The box comes at 23:45 and stays open for 13 minutes; the snooze counts from 23:58.
        _clock.set(at(2026, 3, 10, 23, 58));
    };
    // The entry at 08:00 on the 11th gives the new day something of its own. It is not due for
    // announcement around 00:03 or 00:13, so it must not show up in the counts.
    start_with(R"({"2026-3-10": [{"hora": "23", "min": "55", "desc": "Remédio"}],
                   "2026-3-11": [{"hora": "08", "min": "00", "desc": "Café"}]})");
    QCOMPARE(messages(), QStringList{QStringLiteral("23:55 - Remédio")});
    QVERIFY(read_bytes(file()).contains(member));
    _alerts.snooze = 0;
    _alerts.on_box = nullptr;
    _alerts.warnings.clear();

    const LocalTime due = at(2026, 3, 11, again.hour(), again.minute());
    // A check right at midnight makes the program cross into the new day with the snooze pending.
    // Moving on to the 11th must not lose an entry that is stored under the 10th.
    _clock.set(at(2026, 3, 11, 0, 0));
    _tarvelin->verificar_alarmes();
    _clock.set(due - std::chrono::seconds(1));
    _tarvelin->verificar_alarmes();
    QCOMPARE(_alerts.warnings.size(), 0);
    _clock.set(due);
    if (restarted) {
        // Here the start-up check alone has to find the snooze under yesterday's day.
        restart();
    } else {
        _tarvelin->verificar_alarmes();
    }
    // The entry no longer belongs to today, so its text carries its own date in front.
    QCOMPARE(late_messages(), QStringList{QStringLiteral("10/3/2026 23:55 - Remédio (atrasado)")});
    QCOMPARE(_alerts.warnings.size(), 1);
    // Answered OK: gone from the entry, and not shown again.
    QVERIFY(!read_bytes(file()).contains("adiado_ate"));
    _clock.set(due + std::chrono::minutes(1));
    _tarvelin->verificar_alarmes();
    // Neither a further check nor a fresh start may show it again, so both run before the count.
    restart();
    QCOMPARE(_alerts.warnings.size(), 1);
}

void TestSnooze::snoozed_on_an_earlier_day_data() {
    // The `appointments` object, read at 10:00 on the 10th.
    QTest::addColumn<QByteArray>("appointments");
    // One string for each box expected; entries that share a box are joined by a line break.
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("run out two days ago, the calendar closed since")
        << QByteArray(R"({"2026-3-8": [{"hora": "23", "min": "50", "desc": "a",
                                         "avisado": true, "adiado_ate": "2026-03-09T00:05:00"}]})")
        << QStringList{QStringLiteral("8/3/2026 23:50 - a (atrasado)")};
    // Both come in a single box with the older day first, although the file lists today first.
    QTest::newRow("run out, and one of today")
        << QByteArray(R"({"2026-3-10": [{"hora": "09", "min": "00", "desc": "b",
                                          "avisado": true, "adiado_ate": "2026-03-10T09:59:00"}],
                          "2026-3-9": [{"hora": "23", "min": "59", "desc": "a",
                                         "avisado": true, "adiado_ate": "2026-03-10T00:09:00"}]})")
        << QStringList{QStringLiteral("9/3/2026 23:59 - a (atrasado)\n09:00 - b (atrasado)")};
    QTest::newRow("all day, run out")
        << QByteArray(R"({"2026-3-9": [{"hora": "00", "min": "00", "desc": "c", "dia_inteiro": true,
                                         "avisado": true, "adiado_ate": "2026-03-10T00:01:00"}]})")
        << QStringList{QStringLiteral("9/3/2026 Dia inteiro - c (atrasado)")};
    QTest::newRow("not run out yet")
        << QByteArray(R"({"2026-3-9": [{"hora": "23", "min": "59", "desc": "a",
                                         "avisado": true, "adiado_ate": "2026-03-10T10:05:00"}]})")
        << QStringList{};
    // Finishing an entry outweighs a snooze that has run out.
    QTest::newRow("done meanwhile")
        << QByteArray(R"({"2026-3-9": [{"hora": "23", "min": "59", "desc": "a", "concluido": true,
                                         "avisado": true, "adiado_ate": "2026-03-10T00:09:00"}]})")
        << QStringList{};
    // Without `avisado` the snooze time has no effect on a past day.
    QTest::newRow("never announced: past days never are")
        << QByteArray(R"({"2026-3-9": [{"hora": "23", "min": "59", "desc": "a",
                                         "adiado_ate": "2026-03-10T00:09:00"}]})")
        << QStringList{};
}

void TestSnooze::snoozed_on_an_earlier_day() {
    QFETCH(QByteArray, appointments);
    QFETCH(QStringList, expected);
    _clock.set(at(2026, 3, 10, 10, 0));
    start_with(appointments);
    QCOMPARE(late_messages(), expected);
    QCOMPARE(_alerts.warnings.size(), expected.size());
    _clock.set(at(2026, 3, 10, 10, 0, 30));
    // Thirty seconds later the run-out times are still in the past, yet the number of boxes must
    // stay the same.
    _tarvelin->verificar_alarmes();
    QCOMPARE(_alerts.warnings.size(), expected.size());
}

void TestSnooze::snooze_as_written_data() {
    // An alerted entry's adiado_ate as a file may hold it, read at 10:00.
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("again");
    QTest::newRow("run out") << QByteArray(R"("2026-03-10T09:59:59")") << true;
    // The comparison includes the due second: 10:00:00 read at 10:00:00 comes, 10:00:01 does not.
    QTest::newRow("exactly now") << QByteArray(R"("2026-03-10T10:00:00")") << true;
    QTest::newRow("a second ahead") << QByteArray(R"("2026-03-10T10:00:01")") << false;
    QTest::newRow("from another day, run out") << QByteArray(R"("2026-03-09T23:00:00")") << true;
    // From here on the values are not a full, real date and time. Each has to count as no snooze,
    // neither raising a box nor stopping the start.
    QTest::newRow("no such day") << QByteArray(R"("2026-02-30T09:00:00")") << false;
    QTest::newRow("hour 24") << QByteArray(R"("2026-03-10T24:00:00")") << false;
    QTest::newRow("no seconds") << QByteArray(R"("2026-03-10T09:00")") << false;
    QTest::newRow("trailing text") << QByteArray(R"("2026-03-10T09:00:00Z")") << false;
    QTest::newRow("a number") << QByteArray("20260310") << false;
    QTest::newRow("null") << QByteArray("null") << false;
}

void TestSnooze::snooze_as_written() {
    QFETCH(QByteArray, value);
    QFETCH(bool, again);
    _clock.set(at(2026, 3, 10, 10, 0));
    // The value is pasted in with its own quotes, which lets the number and null rows put a bare
    // JSON value there. With `avisado` already true, nothing but the snooze can bring the 09:00
    // entry back at 10:00.
    start_with_today(
        R"([{"hora": "09", "min": "00", "desc": "a", "avisado": true, "adiado_ate": )" + value +
        "}]");
    QCOMPARE(late_messages(),
             again ? QStringList{QStringLiteral("09:00 - a (atrasado)")} : QStringList{});
}

// The `.moc` include that follows is needed because the `Q_OBJECT` class is declared in this
// source file and not in a header.
QTEST_MAIN(TestSnooze)
#include "tst_snooze.moc"
