/*
 * Checks when the reminders warn, what the box says, and that an entry is not announced again
 * later. A test sets the fake clock, writes the data file and builds the main object, whose
 * constructor already runs a check; further checks are calls to verificar_alarmes() after moving
 * the clock. Warnings are recorded in _alerts, whose on_box callback runs while a box counts as
 * open, so a test can move the clock, edit the list or start a nested check at that moment.
 */
#include "reminder_fixture.h"

#include <QSettings>
#include <QtTest>

// The reminder check of the main object, driven by a fake clock and a fake
// warning box. Today is the 10th of March 2026 throughout.
class TestReminders final : public QObject, private ReminderFixture {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void check_data();
    void check();
    void late_at_start_data();
    void late_at_start();
    void box_left_open_past_the_next_appointment();
    void jump_of_the_clock_past_appointments();
    void entry_made_for_a_past_time_is_not_announced();
    void lead_time_data();
    void lead_time();
    void all_day_morning_data();
    void all_day_morning();
    void file_is_written_before_each_box();
    void background_is_red_during_the_box();
    void long_open_alert_uses_one_reading();
    void after_midnight();
    void list_changes_while_box_is_open_data();
    void list_changes_while_box_is_open();
    void failed_save_still_alerts_once();
    void check_during_a_save_warning_keeps_the_order();
    void alerted_entry_is_not_repeated_after_restart();
};

void TestReminders::init() {
    enter_folder();
}

void TestReminders::cleanup() {
    leave_folder();
}

// The rows mark out the window for a warning with the default lead of 10 minutes: it opens exactly
// 10 minutes before the entry and closes after second 0 of the entry's own minute. From second 1
// the entry counts as late, which late_at_start() covers.
void TestReminders::check_data() {
    // The `appointments` object of the data file; most rows hold only today's list.
    QTest::addColumn<QByteArray>("appointments");
    const auto today = [](const char* entries) {
        return "{\"2026-3-10\": " + QByteArray(entries) + "}";
    };
    QTest::addColumn<QTime>("reading");
    QTest::addColumn<QStringList>("expected");

    const QByteArray at_0910 = today(R"([{"hora": "09", "min": "10", "desc": "Dentista"}])");
    QTest::newRow("10 minutes ahead at second 0")
        << at_0910 << QTime(9, 0, 0) << QStringList{QStringLiteral("09:10 - Dentista")};
    QTest::newRow("one second too early") << at_0910 << QTime(8, 59, 59) << QStringList{};

    const QByteArray at_0900 = today(R"([{"hora": "09", "min": "00", "desc": "Aula"}])");
    const QStringList aula{QStringLiteral("09:00 - Aula")};
    QTest::newRow("half a minute ahead") << at_0900 << QTime(8, 59, 30) << aula;
    // The 999 milliseconds are dropped: 09:00:00.999 still counts as second 0, not as late.
    QTest::newRow("its own minute, second 0") << at_0900 << QTime(9, 0, 0, 999) << aula;

    QTest::newRow("stored order, not time order")
        << today(R"([{"hora": "09", "min": "08", "desc": "B"},
                     {"hora": "09", "min": "02", "desc": "C"}])")
        << QTime(9, 0, 0) << QStringList{QStringLiteral("09:08 - B"), QStringLiteral("09:02 - C")};
    QTest::newRow("done or alerted are passed over")
        << today(R"([{"hora": "09", "min": "05", "desc": "a", "concluido": true},
                          {"hora": "09", "min": "05", "desc": "b", "avisado": true},
                          {"hora": "09", "min": "05", "desc": "c", "concluido": false,
                           "avisado": false}])")
        << QTime(9, 0, 0) << QStringList{QStringLiteral("09:05 - c")};
    QTest::newRow("other days are not looked at")
        << QByteArray(R"({"2026-3-9": [{"hora": "09", "min": "05", "desc": "x"}],
                          "2027-3-10": [{"hora": "09", "min": "05", "desc": "x"}]})")
        << QTime(9, 0, 0) << QStringList{};

    const QString sixty(60, QLatin1Char('x'));
    QTest::newRow("long description in full")
        << today(("[{\"hora\": \"07\", \"min\": \"30\", \"desc\": \"" + sixty.toUtf8() + "\"}]")
                     .constData())
        << QTime(7, 25, 0) << QStringList{QStringLiteral("07:30 - ") + sixty};

    // One bad entry must not stop the walk over the rest. Hours end at 23 and minutes at 59, a
    // sign is refused, and an entry without a description is passed over. Numbers in place of
    // strings are accepted and shown as they are, hence 9:5 without zeros.
    QTest::newRow("bad entries are skipped, good ones still alerted")
        << today(R"([{"hora": "xx", "min": "00", "desc": "bad hour"},
                          {"hora": "24", "min": "00", "desc": "hour too large"},
                          {"hora": "09", "min": "60", "desc": "minute too large"},
                          {"hora": "09", "min": "-5", "desc": "signed"},
                          {"hora": "09", "min": "05"},
                          {"min": "05", "desc": "no hour"},
                          "not an entry", null, [1],
                          {"hora": 9, "min": 5, "desc": "numbers"},
                          {"hora": "09", "min": "05", "desc": "good"}])")
        << QTime(9, 0, 0)
        << QStringList{QStringLiteral("9:5 - numbers"), QStringLiteral("09:05 - good")};
}

void TestReminders::check() {
    QFETCH(QByteArray, appointments);
    QFETCH(QTime, reading);
    QFETCH(QStringList, expected);
    // The clock comes first, since the check under test runs inside start_with(), which returns
    // the bytes from before that check for the comparison below.
    _clock.set(at(2026, 3, 10, reading.hour(), reading.minute(), reading.second(), reading.msec()));
    const QByteArray before = start_with(appointments);

    QCOMPARE(messages(), expected);
    QCOMPARE(_alerts.warnings.size(), expected.size());
    // The file is written only when something was alerted.
    QCOMPARE(read_bytes(file()) == before, expected.isEmpty());
    // A single-shot timer has to be started again after it fires; if a check did not do so, the
    // reminders would stop. At 30 seconds, a minute gets two checks.
    QVERIFY(timer()->isActive());
    QVERIFY(timer()->isSingleShot());
    QCOMPARE(timer()->interval(), 30000);

    // A second check at the same instant alerts nothing again.
    _alerts.warnings.clear();
    _tarvelin->verificar_alarmes();
    QCOMPARE(messages(), QStringList());
}

void TestReminders::file_is_written_before_each_box() {
    _clock.set(at(2026, 3, 10, 9, 0));
    QList<QByteArray> on_disk;
    // Reads the disk while the box is up, so it sees what a restart would find if the program
    // ended with the box still open.
    _alerts.on_box = [&](const FakeAlerts::Box&) {
        on_disk << read_bytes(file());
    };
    start_with_today(R"([{"hora": "09", "min": "08", "desc": "B"},
                         {"hora": "09", "min": "02", "desc": "C", "avisado": false}])");
    QCOMPARE(on_disk.size(), 2);
    // At the first box only B is marked: the flag is set and saved per entry, not for the whole
    // batch. B had no such key and gets it at the end, while C keeps the false it came with. The
    // version member goes from 1 to 2 with the second save.
    QCOMPARE(on_disk[0], QByteArray(R"({
    "appointments": {
        "2026-3-10": [
            {
                "hora": "09",
                "min": "08",
                "desc": "B",
                "avisado": true
            },
            {
                "hora": "09",
                "min": "02",
                "desc": "C",
                "avisado": false
            }
        ]
    },
    "config": {
        "x": 100,
        "y": 50
    })") + version_member(1) +
                             "\n}");
    QCOMPARE(on_disk[1], QByteArray(R"({
    "appointments": {
        "2026-3-10": [
            {
                "hora": "09",
                "min": "08",
                "desc": "B",
                "avisado": true
            },
            {
                "hora": "09",
                "min": "02",
                "desc": "C",
                "avisado": true
            }
        ]
    },
    "config": {
        "x": 100,
        "y": 50
    })") + version_member(2) +
                             "\n}");
}

void TestReminders::background_is_red_during_the_box() {
    _clock.set(at(2026, 3, 10, 9, 0));
    QList<QColor> during;
    _alerts.on_box = [&](const FakeAlerts::Box&) {
        during << _root->palette().color(QPalette::Window);
    };
    start_with_today(R"([{"hora": "09", "min": "05", "desc": "a"}])");
    QCOMPARE(during, QList<QColor>{QColor(Qt::red)});
    QCOMPARE(_root->palette().color(QPalette::Window), QColor(0xFF, 0xF9, 0xC4));
    QVERIFY(_root->isVisible());
    QCOMPARE(_root->size(), QSize(270, 310));
}

// A check reads the clock once, at its start. With 09:00 as that reading, b at 09:09 is still
// announced as ahead although the clock shows 09:20 when its box comes, and c at 09:15 is left
// out, being 15 minutes away from 09:00.
void TestReminders::long_open_alert_uses_one_reading() {
    _clock.set(at(2026, 3, 10, 9, 0));
    // The first box stays open until 09:20.
    _alerts.on_box = [&](const FakeAlerts::Box&) {
        _clock.set(at(2026, 3, 10, 9, 20));
    };
    start_with_today(R"([{"hora": "09", "min": "05", "desc": "a"},
                         {"hora": "09", "min": "09", "desc": "b"},
                         {"hora": "09", "min": "15", "desc": "c"}])");
    QCOMPARE(messages(), (QStringList{QStringLiteral("09:05 - a"), QStringLiteral("09:09 - b")}));
    _tarvelin->verificar_alarmes();
    QCOMPARE(messages().size(), 2);
    // Its time has passed while the box was open: the next check announces it,
    // once, as late.
    QCOMPARE(late_messages(), QStringList{QStringLiteral("09:15 - c (atrasado)")});
    QVERIFY(AppointmentView(stored_entry(2)).alerted());
    _clock.set(at(2026, 3, 10, 9, 20, 30));
    _tarvelin->verificar_alarmes();
    QCOMPARE(_alerts.warnings.size(), 3);
}

void TestReminders::after_midnight() {
    _clock.set(at(2026, 3, 10, 23, 58));
    // At 23:58 the entry is only 7 minutes away but belongs to the 11th, and a check looks at the
    // current day's list alone. The first check of the new day, at 00:00:00, finds it 5 minutes
    // ahead.
    start_with(R"({"2026-3-11": [{"hora": "00", "min": "05", "desc": "Remédio"}]})");
    QCOMPARE(messages(), QStringList());
    _clock.set(at(2026, 3, 11, 0, 0, 0));
    _tarvelin->verificar_alarmes();
    QCOMPARE(messages(), QStringList{QStringLiteral("00:05 - Remédio")});
}

// The walk goes by position and looks at the list as it stands after each box, so an entry
// appended meanwhile is reached in the same check.
void TestReminders::list_changes_while_box_is_open_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("expected");
    // Entries a, b, c, all due; the change is made while the box of "a" is open.
    QTest::newRow("entry appended")
        << QStringLiteral("append")
        << QStringList{QStringLiteral("09:05 - a"), QStringLiteral("09:05 - b"),
                       QStringLiteral("09:05 - c"), QStringLiteral("09:06 - new")};
    // With a at position 0 gone, b slides into 0 while the walk moves on to 1, which is now c.
    // This check therefore does not announce b.
    QTest::newRow("alerted entry deleted, walk goes on by position")
        << QStringLiteral("delete first")
        << QStringList{QStringLiteral("09:05 - a"), QStringLiteral("09:05 - c")};
    QTest::newRow("whole day deleted")
        << QStringLiteral("delete day") << QStringList{QStringLiteral("09:05 - a")};
    // The new entry of 09:07 is due too, but it lands at position 0, which the walk has already
    // passed.
    QTest::newRow("day deleted and added again")
        << QStringLiteral("delete and add") << QStringList{QStringLiteral("09:05 - a")};
}

void TestReminders::list_changes_while_box_is_open() {
    QFETCH(QString, change);
    QFETCH(QStringList, expected);
    _clock.set(at(2026, 3, 10, 9, 0));
    const DayKey today(2026, 3, 10);
    const auto entry = [](const char* min, const char* desc) {
        return Json::object({{"hora", "09"},
                             {"min", min},
                             {"desc", desc},
                             {"concluido", false},
                             {"avisado", false}});
    };
    bool changed = false;
    // Uses _tarvelin, which is not assigned until the constructor has returned; a box raised by
    // the first check would reach it too early.
    _alerts.on_box = [&](const FakeAlerts::Box&) {
        if (changed) {
            return;
        }
        changed = true;
        LiveBook& book = _tarvelin->appointments;
        if (change == QStringLiteral("append")) {
            book.append(today, entry("06", "new"));
        } else if (change == QStringLiteral("delete first")) {
            book.remove_entry(today, 0);
        } else {
            book.remove(today);
            if (change == QStringLiteral("delete and add")) {
                book.append(today, entry("07", "again"));
            }
        }
    };
    // The first check runs inside the constructor, so start empty and check by hand.
    start_with_today("[]");
    for (const char* desc : {"a", "b", "c"}) {
        _tarvelin->appointments.append(today, entry("05", desc));
    }
    _tarvelin->verificar_alarmes();
    QCOMPARE(messages(), expected);
    QVERIFY(timer()->isActive());
}

void TestReminders::failed_save_still_alerts_once() {
    _clock.set(at(2026, 3, 10, 9, 0));
    start_with_today("[]");
    _tarvelin->appointments.append(DayKey(2026, 3, 10),
                                   Json::object({{"hora", "09"}, {"min", "05"}, {"desc", "a"}}));
    // A folder under the data file's name makes the save fail. It is put there after the start,
    // and the entry is appended by hand, because an entry already in the file would be announced
    // by the constructor before the save could be blocked.
    QVERIFY(QFile::remove(file()));
    QVERIFY(QDir().mkdir(file()));
    _tarvelin->verificar_alarmes();
    // The mark is saved before the box, so the failed save is reported first and the entry after
    // it. A failed save does not hold the reminder back.
    QCOMPARE(_alerts.warnings.size(), 2);
    QVERIFY(_alerts.warnings[0].text.contains(QStringLiteral("Não foi possível salvar")));
    QCOMPARE(messages(), QStringList{QStringLiteral("09:05 - a")});
    _clock.set(at(2026, 3, 10, 9, 0, 30));
    // The mark could not reach the disk but stays in memory, so the next check neither announces
    // the entry nor reports the save again.
    _tarvelin->verificar_alarmes();
    QCOMPARE(_alerts.warnings.size(), 2);
}

// When the save for a fails, its warning opens before a's own box. A nested check at that moment
// must not bring b out ahead of a, nor announce either of them twice.
void TestReminders::check_during_a_save_warning_keeps_the_order() {
    _clock.set(at(2026, 3, 10, 9, 0));
    start_with_today("[]");
    for (const char* desc : {"a", "b"}) {
        _tarvelin->appointments.append(DayKey(2026, 3, 10),
                                       new_appointment(9, 5, QString::fromLatin1(desc)));
    }
    QVERIFY(QFile::remove(file()));
    QVERIFY(QDir().mkdir(file()));
    // The timer keeps running during the check; it fires while the first
    // save's warning is open.
    bool fired = false;
    _alerts.on_box = [&](const FakeAlerts::Box& box) {
        // The text is tested first, so another box cannot use up the flag. The flag is needed
        // because a failing save inside the nested check could open the same warning and start yet
        // another check.
        if (box.text.contains(QStringLiteral("Não foi possível salvar")) &&
            !std::exchange(fired, true)) {
            _tarvelin->verificar_alarmes();
        }
    };
    _tarvelin->verificar_alarmes();
    QVERIFY(fired);
    QCOMPARE(messages(), (QStringList{QStringLiteral("09:05 - a"), QStringLiteral("09:05 - b")}));
}

// Takes the object down and builds a new one on the same file. At 09:01 the entry of 09:05 is
// still inside its 10 minutes, so only the mark on disk keeps it quiet. The recorded warnings are
// emptied in between, so that a box found at the end must come from the second start.
void TestReminders::alerted_entry_is_not_repeated_after_restart() {
    _clock.set(at(2026, 3, 10, 9, 0));
    start_with_today(R"([{"hora": "09", "min": "05", "desc": "a"}])");
    QCOMPARE(messages().size(), 1);
    _tarvelin.reset();
    delete _root;
    _alerts.warnings.clear();
    _clock.set(at(2026, 3, 10, 9, 1));
    _root = new QWidget;
    _tarvelin = std::make_unique<Tarvelin>(_root, _clock, _alerts);
    QCOMPARE(messages(), QStringList());
}

void TestReminders::late_at_start_data() {
    QTest::addColumn<QByteArray>("entries");
    QTest::addColumn<QTime>("start");
    QTest::addColumn<QStringList>("ahead");
    QTest::addColumn<QString>("late_title");
    QTest::addColumn<QString>("late_text");
    const QByteArray aula = R"([{"hora": "09", "min": "00", "desc": "Aula"}])";
    QTest::newRow("its own minute, second 1") << aula << QTime(9, 0, 1) << QStringList{}
                                              << QStringLiteral("Tarvelin - Compromisso atrasado")
                                              << QStringLiteral("09:00 - Aula (atrasado)");
    QTest::newRow("two hours later") << aula << QTime(11, 0, 0) << QStringList{}
                                     << QStringLiteral("Tarvelin - Compromisso atrasado")
                                     << QStringLiteral("09:00 - Aula (atrasado)");
    // At 09:01 only d lies ahead, and it gets its box first. a and c share one late box, in list
    // order and with the plural title; b is done, e already announced, and f is an all-day entry,
    // whose 07:00 counts for nothing.
    QTest::newRow("all the day's missed ones in one box, after the one ahead")
        << QByteArray(R"([{"hora": "08", "min": "00", "desc": "a"},
                          {"hora": "08", "min": "30", "desc": "b", "concluido": true},
                          {"hora": "09", "min": "05", "desc": "d"},
                          {"hora": "09", "min": "00", "desc": "c"},
                          {"hora": "07", "min": "00", "desc": "e", "avisado": true},
                          {"hora": "07", "min": "00", "desc": "f", "dia_inteiro": true}])")
        << QTime(9, 1, 0) << QStringList{QStringLiteral("09:05 - d")}
        << QStringLiteral("Tarvelin - Compromissos atrasados")
        << QStringLiteral("08:00 - a (atrasado)\n09:00 - c (atrasado)");
    QTest::newRow("nothing missed")
        << aula << QTime(8, 0, 0) << QStringList{} << QString() << QString();
}

void TestReminders::late_at_start() {
    QFETCH(QByteArray, entries);
    QFETCH(QTime, start);
    QFETCH(QStringList, ahead);
    QFETCH(QString, late_title);
    QFETCH(QString, late_text);
    _clock.set(at(2026, 3, 10, start.hour(), start.minute(), start.second()));
    const QByteArray before = start_with_today(entries);
    QCOMPARE(messages(), ahead);
    QStringList boxes;
    for (const auto& box : _alerts.warnings) {
        boxes << box.title + QLatin1Char('|') + box.text;
    }
    QStringList expected;
    for (const QString& text : ahead) {
        expected << QStringLiteral("Tarvelin - Compromisso próximo|") + text;
    }
    if (!late_title.isEmpty()) {
        expected << late_title + QLatin1Char('|') + late_text;
    }
    QCOMPARE(boxes, expected);
    QCOMPARE(read_bytes(file()) == before, expected.isEmpty());
    // Announced once: not at the next check, nor after a restart.
    _alerts.warnings.clear();
    _clock.set(at(2026, 3, 10, start.hour(), start.minute(), start.second()) +
               std::chrono::seconds(30));
    _tarvelin->verificar_alarmes();
    restart();
    QCOMPARE(_alerts.warnings.size(), 0);
}

// The box opens at 13:50, exactly 10 minutes before A. Of the nested checks, 13:50:30 finds B 14
// minutes 30 seconds away and does nothing, 13:55:00 finds it due and adds it to the open box, and
// the two after that find both entries marked.
void TestReminders::box_left_open_past_the_next_appointment() {
    // 14:00 and 14:05; the 14:00 box comes at 13:50 and stays open until 14:07.
    _clock.set(at(2026, 3, 10, 13, 50));
    bool timer_ran = false;
    _alerts.on_box = [&](const FakeAlerts::Box&) {
        timer_ran = timer()->isActive();
        // The checks the timer runs while the person is away.
        for (const auto& [minute, second] : {std::pair{50, 30}, {55, 0}, {55, 30}, {59, 30}}) {
            _clock.set(at(2026, 3, 10, 13, minute, second));
            _tarvelin->verificar_alarmes();
        }
        _clock.set(at(2026, 3, 10, 14, 7));
    };
    // The first check runs inside the constructor, so start empty and check by hand.
    start_with_today("[]");
    const DayKey today(2026, 3, 10);
    _tarvelin->appointments.append(today, new_appointment(14, 0, QStringLiteral("A")));
    _tarvelin->appointments.append(today, new_appointment(14, 5, QStringLiteral("B")));
    _tarvelin->verificar_alarmes();
    QVERIFY(timer_ran);
    // One box: 14:05 joined the open one when it fell due.
    QCOMPARE(_alerts.warnings.size(), 1);
    QCOMPARE(_alerts.warnings[0].text, QStringLiteral("14:00 - A\n14:05 - B"));
    QVERIFY(AppointmentView(stored_entry(1)).alerted());
    // Takes the callback away so that the last check runs at 14:12 with nothing moving the clock.
    // Both times are past by then, yet neither comes back as late, as both were marked while the
    // box was open.
    _alerts.on_box = nullptr;
    _clock.set(at(2026, 3, 10, 14, 12));
    _tarvelin->verificar_alarmes();
    QCOMPARE(_alerts.warnings.size(), 1);
    QVERIFY(timer()->isActive());
}

void TestReminders::jump_of_the_clock_past_appointments() {
    // The machine sleeps from 09:00 to 11:00.
    _clock.set(at(2026, 3, 10, 9, 0));
    // At 09:00 the nearest entry is 30 minutes off, so the first check is silent. At 11:00:10 a
    // and b have passed unannounced and share a late box, while c, 4 minutes 50 seconds ahead,
    // gets a normal one.
    start_with_today(R"([{"hora": "09", "min": "30", "desc": "a"},
                         {"hora": "10", "min": "00", "desc": "b"},
                         {"hora": "11", "min": "05", "desc": "c"}])");
    QCOMPARE(_alerts.warnings.size(), 0);
    _clock.set(at(2026, 3, 10, 11, 0, 10));
    _tarvelin->verificar_alarmes();
    QCOMPARE(messages(), QStringList{QStringLiteral("11:05 - c")});
    QCOMPARE(late_messages(),
             QStringList{QStringLiteral("09:30 - a (atrasado)\n10:00 - b (atrasado)")});
    _clock.set(at(2026, 3, 10, 11, 0, 40));
    _tarvelin->verificar_alarmes();
    QCOMPARE(_alerts.warnings.size(), 2);
}

// 08:00 had already passed at the 09:00 check and the entry was added after it, so it does not
// count as missed. In late_at_start() such an entry is in the file from the beginning and is
// announced.
void TestReminders::entry_made_for_a_past_time_is_not_announced() {
    _clock.set(at(2026, 3, 10, 9, 0));
    start_with_today("[]");
    // Written down afterwards, as a record of what was done.
    _tarvelin->appointments.append(DayKey(2026, 3, 10),
                                   new_appointment(8, 0, QStringLiteral("feito")));
    _clock.set(at(2026, 3, 10, 9, 0, 30));
    _tarvelin->verificar_alarmes();
    QCOMPARE(_alerts.warnings.size(), 0);
}

// Each row gives the first second at which the entry of 10:00 is due and the second before it; a
// lead of 15 makes that 09:45:00 and 09:44:59.
void TestReminders::lead_time_data() {
    QTest::addColumn<int>("setting"); // 0: none written
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QTime>("first");     // the first check that announces it
    QTest::addColumn<QTime>("too_early"); // a check that does not
    const QByteArray plain = R"({"hora": "10", "min": "00", "desc": "a"})";
    QTest::newRow("default 10") << 0 << plain << QTime(9, 50, 0) << QTime(9, 49, 59);
    QTest::newRow("5") << 5 << plain << QTime(9, 55, 0) << QTime(9, 54, 59);
    QTest::newRow("15") << 15 << plain << QTime(9, 45, 0) << QTime(9, 44, 59);
    QTest::newRow("30") << 30 << plain << QTime(9, 30, 0) << QTime(9, 29, 59);
    QTest::newRow("60") << 60 << plain << QTime(9, 0, 0) << QTime(8, 59, 59);
    // 7 is not one of the leads the dialog offers (5, 10, 15, 30, 60), so it is treated as if
    // nothing had been set.
    QTest::newRow("not a choice reads as 10") << 7 << plain << QTime(9, 50, 0) << QTime(9, 49, 59);
    QTest::newRow("the entry's own beats the setting")
        << 10 << QByteArray(R"({"hora": "10", "min": "00", "desc": "a", "antecedencia": 120})")
        << QTime(8, 0, 0) << QTime(7, 59, 59);
    // Zero is a real value and not a missing one: the setting of 30 is not used, and the warning
    // waits for 10:00:00.
    QTest::newRow("the entry's own 0: at its time only")
        << 30 << QByteArray(R"({"hora": "10", "min": "00", "desc": "a", "antecedencia": 0})")
        << QTime(10, 0, 0) << QTime(9, 59, 59);
}

void TestReminders::lead_time() {
    QFETCH(int, setting);
    QFETCH(QByteArray, entry);
    QFETCH(QTime, first);
    QFETCH(QTime, too_early);
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("tarvelin"),
                       QStringLiteral("reminders"));
    // Cleared at the start as well as at the end, since a failed comparison leaves the function
    // before its last line.
    settings.clear();
    if (setting != 0) {
        settings.setValue(QStringLiteral("lead_minutes"), setting);
    }
    settings.sync();
    _clock.set(at(2026, 3, 10, too_early.hour(), too_early.minute(), too_early.second()));
    start_with_today("[" + entry + "]");
    QCOMPARE(_alerts.warnings.size(), 0);
    _clock.set(at(2026, 3, 10, first.hour(), first.minute(), first.second()));
    _tarvelin->verificar_alarmes();
    QCOMPARE(messages(), QStringList{QStringLiteral("10:00 - a")});
    settings.clear();
}

// The morning warning comes from 08:00 on when no other time is set. Started at noon, it still
// comes, as an ordinary warning without the late mark.
void TestReminders::all_day_morning_data() {
    QTest::addColumn<bool>("on");
    QTest::addColumn<QTime>("start");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("off by default") << false << QTime(9, 0) << QStringList{};
    QTest::newRow("on, before 08:00") << true << QTime(7, 59) << QStringList{};
    QTest::newRow("on, at 08:00") << true << QTime(8, 0)
                                  << QStringList{QStringLiteral("Dia inteiro - Feriado")};
    QTest::newRow("on, started at noon")
        << true << QTime(12, 0) << QStringList{QStringLiteral("Dia inteiro - Feriado")};
}

void TestReminders::all_day_morning() {
    QFETCH(bool, on);
    QFETCH(QTime, start);
    QFETCH(QStringList, expected);
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("tarvelin"),
                       QStringLiteral("reminders"));
    settings.clear();
    if (on) {
        settings.setValue(QStringLiteral("all_day_morning"), true);
    }
    settings.sync();
    _clock.set(at(2026, 3, 10, start.hour(), start.minute()));
    // The 00:00 in the entry is no time to be late for: with the setting off, a start at 09:00
    // stays silent.
    start_with_today(R"([{"hora": "00", "min": "00", "desc": "Feriado", "dia_inteiro": true}])");
    QCOMPARE(messages(), expected);
    _tarvelin->verificar_alarmes();
    QCOMPARE(messages(), expected);
    settings.clear();
}

QTEST_MAIN(TestReminders)
#include "tst_reminders.moc"
