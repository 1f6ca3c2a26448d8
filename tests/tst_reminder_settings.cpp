/*
 * Runs the reminder settings from the menu click to the stored file and into the next check, and
 * counts how often a warning plays its sound. Each test works in a temporary folder: init()
 * prepares it, start_with_today() writes the data file and builds the main object on a fake clock
 * and fake warning boxes, and cleanup() takes it all down. The settings file lies outside that
 * folder, so it is removed before and after each test.
 */
#include "reminder_service.h"
#include "reminder_settings_dialog.h"
#include "tarvelin.h"

#include "test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QtTest>

// The reminders' settings ("Lembretes…" in the title strip's menu) and the
// sound of each warning, recorded rather than played.
class TestReminderSettings final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void settings_from_the_menu_are_kept_outside_the_data_file();
    void unreadable_settings_read_as_defaults();
    void sound_once_per_warning_data();
    void sound_once_per_warning();

private:
    // Takes the day's entries as the text of a JSON array, "[]" for an empty day. Set the clock
    // first: building the main object already runs a check.
    void start_with_today(const QByteArray& entries);
    [[nodiscard]] QString file() const { return _dir->filePath(QStringLiteral("tarvelin.json")); }
    [[nodiscard]] static QString settings_file() {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/tarvelin/reminders.conf");
    }

    std::unique_ptr<QTemporaryDir> _dir;
    FakeClock _clock;
    FakeAlerts _alerts;
    QPointer<QWidget> _root;
    std::unique_ptr<Tarvelin> _tarvelin;
};

namespace {

// The service takes ownership of its sound, so the count is kept in the test's own variable and
// reached by reference.
class RecordingSound final : public ReminderSound {
public:
    explicit RecordingSound(int& plays) : _plays(plays) {}
    void play() override { ++_plays; }

private:
    int& _plays;
};

} // namespace

void TestReminderSettings::init() {
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(_dir->path()));
    _alerts = FakeAlerts();
    // A settings file left by a run that was cut short would replace the defaults these tests
    // start from.
    QFile::remove(settings_file());
}

void TestReminderSettings::cleanup() {
    // The main object goes before the widget it was built on. The current folder is changed before
    // the temporary one is deleted, so that the process is not left in a removed folder.
    _tarvelin.reset();
    delete _root;
    QDir::setCurrent(QDir::tempPath());
    _dir.reset();
    QFile::remove(settings_file());
}

void TestReminderSettings::start_with_today(const QByteArray& entries) {
    write_bytes(file(), "{\"appointments\": {\"2026-3-10\": " + entries +
                            "}, \"config\": {\"x\": 100, \"y\": 50}}");
    _root = new QWidget;
    _tarvelin = std::make_unique<Tarvelin>(_root, _clock, _alerts);
}

void TestReminderSettings::settings_from_the_menu_are_kept_outside_the_data_file() {
    _clock.set(at(2026, 3, 10, 9, 0));
    start_with_today("[]");
    const QByteArray before = read_bytes(file());
    auto* title = _root->findChild<QWidget*>(QStringLiteral("title_label"));
    QVERIFY(title != nullptr);
    QContextMenuEvent on_title(QContextMenuEvent::Mouse, QPoint(2, 2),
                               title->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(title, &on_title);
    auto* menu = _root->findChild<QMenu*>(QStringLiteral("transfer_menu"));
    QVERIFY(menu != nullptr);
    auto* action = menu->findChild<QAction*>(QStringLiteral("reminder_settings_action"));
    QVERIFY(action != nullptr);
    QCOMPARE(action->text(), QStringLiteral("Lembretes…"));
    action->trigger();
    menu->close();

    auto* dialog = _root->findChild<ReminderSettingsDialog*>(QStringLiteral("reminder_settings"));
    QVERIFY(dialog != nullptr);
    // trigger() has returned while the dialog is still open, so the dialog does not block and the
    // test can go on to fill it in.
    QVERIFY(dialog->isVisible());
    auto* lead = dialog->findChild<QComboBox*>(QStringLiteral("reminder_lead"));
    QStringList choices;
    for (int i = 0; i < lead->count(); ++i) {
        choices << lead->itemText(i);
    }
    QCOMPARE(choices, (QStringList{"5 min", "10 min", "15 min", "30 min", "60 min"}));
    QCOMPARE(lead->currentText(), QStringLiteral("10 min"));
    auto* sound = dialog->findChild<QCheckBox*>(QStringLiteral("reminder_sound"));
    auto* morning = dialog->findChild<QCheckBox*>(QStringLiteral("reminder_all_day"));
    auto* morning_time = dialog->findChild<QTimeEdit*>(QStringLiteral("reminder_morning_time"));
    QVERIFY(sound->isChecked());
    QVERIFY(!morning->isChecked());
    QVERIFY(!morning_time->isEnabled());

    lead->setCurrentIndex(3);
    sound->setChecked(false);
    morning->setChecked(true);
    QVERIFY(morning_time->isEnabled());
    morning_time->setTime(QTime(7, 30));
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();

    // In the person's configuration folder, as written by hand here.
    QSettings stored(settings_file(), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("lead_minutes")).toInt(), 30);
    QCOMPARE(stored.value(QStringLiteral("sound")).toBool(), false);
    QCOMPARE(stored.value(QStringLiteral("all_day_morning")).toBool(), true);
    QCOMPARE(stored.value(QStringLiteral("morning_time")).toString(), QStringLiteral("07:30"));
    QCOMPARE(read_bytes(file()), before);

    // Used from the next check on: 09:30 is 30 minutes ahead.
    _tarvelin->appointments.append(DayKey(2026, 3, 10),
                                   new_appointment(9, 30, QStringLiteral("reunião")));
    // With the default lead of 10 minutes, 09:30 would not be due at 09:00; the warning shows that
    // the running service took the new 30 without a restart.
    _tarvelin->verificar_alarmes();
    QCOMPARE(_alerts.warnings.size(), 1);
    QCOMPARE(_alerts.warnings[0].text, QStringLiteral("09:30 - reunião"));
}

void TestReminderSettings::unreadable_settings_read_as_defaults() {
    QDir().mkpath(QFileInfo(settings_file()).path());
    // "abc" is no number and 25:99 no time of day, so both fall back, to 10 minutes and to 08:00
    // (480 minutes after midnight). The two switches are missing from the file and take their
    // defaults too.
    write_bytes(settings_file(), "[General]\nlead_minutes=abc\nmorning_time=25:99\n");
    const ReminderSettings settings = read_reminder_settings();
    QCOMPARE(settings.lead_minutes, 10);
    QVERIFY(settings.sound);
    QVERIFY(!settings.all_day_morning);
    QCOMPARE(settings.morning_minutes, 8 * 60);
}

void TestReminderSettings::sound_once_per_warning_data() {
    QTest::addColumn<bool>("sound_on");
    QTest::addColumn<int>("plays");
    // Two due ahead (two boxes), one whose time has passed (one box), and one
    // that falls due while that box is open (joins it: a warning more).
    QTest::newRow("on") << true << 4;
    QTest::newRow("off") << false << 0;
}

void TestReminderSettings::sound_once_per_warning() {
    QFETCH(bool, sound_on);
    QFETCH(int, plays);
    // Started at 08:00, when nothing is due; then the machine sleeps until 09:00.
    _clock.set(at(2026, 3, 10, 8, 0));
    // With the default lead of 10 minutes the 09:00 check reaches as far as 09:10: a and b are
    // ahead, c has passed since the check at 08:00, and d is still 14 minutes off.
    start_with_today(R"([{"hora": "09", "min": "05", "desc": "a"},
                         {"hora": "09", "min": "09", "desc": "b"},
                         {"hora": "08", "min": "45", "desc": "c"},
                         {"hora": "09", "min": "14", "desc": "d"}])");
    QCOMPARE(_alerts.warnings.size(), 0);
    int played = 0;
    ReminderService* service = _tarvelin->reminders();
    service->set_sound(std::make_unique<RecordingSound>(played));
    ReminderSettings settings;
    settings.sound = sound_on;
    service->set_settings(settings);
    _clock.set(at(2026, 3, 10, 9, 0));
    bool once = false;
    _alerts.on_box = [&](const FakeAlerts::Box& box) {
        // Only the late box starts the nested check, and the flag keeps it to a single run. At
        // 09:04:30 d is 9 minutes 30 seconds ahead, so it is now due.
        if (box.text.contains(QStringLiteral("atrasado")) && !std::exchange(once, true)) {
            _clock.set(at(2026, 3, 10, 9, 4, 30));
            _tarvelin->verificar_alarmes();
        }
    };
    _tarvelin->verificar_alarmes();
    QCOMPARE(_alerts.warnings.size(), 3);
    QCOMPARE(_alerts.warnings[1].text, QStringLiteral("09:09 - b"));
    // d adds a line to the open box instead of raising a fourth one, yet it plays the sound again:
    // 3 boxes, 4 plays.
    QCOMPARE(_alerts.warnings[2].text, QStringLiteral("08:45 - c (atrasado)\n09:14 - d"));
    QCOMPARE(played, plays);
}

QTEST_MAIN(TestReminderSettings)
#include "tst_reminder_settings.moc"
