#include "tarvelin.h"

#include "test_support.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// The reminder check of the main object, driven by a fake clock and a fake
// warning box. Today is the 10th of March 2026 throughout.
class TestReminders final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void check_data();
    void check();
    void file_is_written_before_each_box();
    void background_is_red_during_the_box();
    void long_open_alert_uses_one_reading();
    void after_midnight();
    void list_changes_while_box_is_open_data();
    void list_changes_while_box_is_open();
    void failed_save_still_alerts_once();
    void alerted_entry_is_not_repeated_after_restart();

private:
    QByteArray start_with(const QByteArray& appointments);
    QByteArray start_with_today(const QByteArray& entries) {
        return start_with("{\"2026-3-10\": " + entries + "}");
    }
    [[nodiscard]] QString file() const { return _dir->filePath(QStringLiteral("tarvelin.json")); }
    [[nodiscard]] QStringList messages() const;
    [[nodiscard]] QTimer* timer() const {
        return _root->findChild<QTimer*>(QStringLiteral("reminder_timer"));
    }

    std::unique_ptr<QTemporaryDir> _dir;
    FakeClock _clock;
    FakeAlerts _alerts;
    QPointer<QWidget> _root;
    std::unique_ptr<Tarvelin> _tarvelin;
};

void TestReminders::init() {
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(_dir->path()));
    _alerts = FakeAlerts();
}

void TestReminders::cleanup() {
    _tarvelin.reset();
    delete _root;
    QDir::setCurrent(QDir::tempPath());
    _dir.reset();
}

QByteArray TestReminders::start_with(const QByteArray& appointments) {
    const QByteArray document =
        "{\"appointments\": " + appointments + ", \"config\": {\"x\": 100, \"y\": 50}}";
    write_bytes(file(), document);
    _root = new QWidget;
    _tarvelin = std::make_unique<Tarvelin>(_root, _clock, _alerts);
    return document;
}

QStringList TestReminders::messages() const {
    QStringList texts;
    for (const auto& box : _alerts.warnings) {
        if (box.title == QStringLiteral("Tarvelin - Compromisso próximo")) {
            texts << box.text;
        }
    }
    return texts;
}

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
    QTest::newRow("its own minute, second 0") << at_0900 << QTime(9, 0, 0, 999) << aula;
    QTest::newRow("its own minute, second 1") << at_0900 << QTime(9, 0, 1) << QStringList{};
    QTest::newRow("past") << at_0900 << QTime(11, 0, 0) << QStringList{};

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
    _clock.set(at(2026, 3, 10, reading.hour(), reading.minute(), reading.second(), reading.msec()));
    const QByteArray before = start_with(appointments);

    QCOMPARE(messages(), expected);
    QCOMPARE(_alerts.warnings.size(), expected.size());
    // The file is written only when something was alerted.
    QCOMPARE(read_bytes(file()) == before, expected.isEmpty());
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
    _alerts.on_box = [&](const FakeAlerts::Box&) {
        on_disk << read_bytes(file());
    };
    start_with_today(R"([{"hora": "09", "min": "08", "desc": "B"},
                         {"hora": "09", "min": "02", "desc": "C", "avisado": false}])");
    QCOMPARE(on_disk.size(), 2);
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
    QVERIFY(!AppointmentView((*_tarvelin->appointments.find(DayKey(2026, 3, 10)))[2]).alerted());
}

void TestReminders::after_midnight() {
    _clock.set(at(2026, 3, 10, 23, 58));
    start_with(R"({"2026-3-11": [{"hora": "00", "min": "05", "desc": "Remédio"}]})");
    QCOMPARE(messages(), QStringList());
    _clock.set(at(2026, 3, 11, 0, 0, 0));
    _tarvelin->verificar_alarmes();
    QCOMPARE(messages(), QStringList{QStringLiteral("00:05 - Remédio")});
}

void TestReminders::list_changes_while_box_is_open_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("expected");
    // Entries a, b, c, all due; the change is made while the box of "a" is open.
    QTest::newRow("entry appended")
        << QStringLiteral("append")
        << QStringList{QStringLiteral("09:05 - a"), QStringLiteral("09:05 - b"),
                       QStringLiteral("09:05 - c"), QStringLiteral("09:06 - new")};
    QTest::newRow("alerted entry deleted, walk goes on by position")
        << QStringLiteral("delete first")
        << QStringList{QStringLiteral("09:05 - a"), QStringLiteral("09:05 - c")};
    QTest::newRow("whole day deleted")
        << QStringLiteral("delete day") << QStringList{QStringLiteral("09:05 - a")};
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
    QVERIFY(QFile::remove(file()));
    QVERIFY(QDir().mkdir(file()));
    _tarvelin->verificar_alarmes();
    QCOMPARE(_alerts.warnings.size(), 2);
    QVERIFY(_alerts.warnings[0].text.contains(QStringLiteral("Não foi possível salvar")));
    QCOMPARE(messages(), QStringList{QStringLiteral("09:05 - a")});
    _clock.set(at(2026, 3, 10, 9, 0, 30));
    _tarvelin->verificar_alarmes();
    QCOMPARE(_alerts.warnings.size(), 2);
}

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

QTEST_MAIN(TestReminders)
#include "tst_reminders.moc"
