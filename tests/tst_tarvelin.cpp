/*
 * Runs the whole `Tarvelin` object on a bare root widget, with a fake clock, fake alerts and a
 * temporary folder as current directory. A test writes the data file if it wants one, calls
 * `start`, then acts as a person would, by clicks, drags and wheel turns sent to widgets found by
 * object name. Results are read from the root's geometry, label texts, the recorded alerts and the
 * bytes of the data file. Clock and file have to be ready before `start`, since the constructor
 * reads both.
 */
#include "tarvelin.h"

#include "click_label.h"
#include "test_support.h"
#include "transfer_menu.h"

#include <QLabel>
#include <QPushButton>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <clocale>
#include <string>

// The main object in the offscreen platform: start-up, position, minimizing,
// dragging, closing, month stepping. What only a real window manager shows is
// tested under Xvfb.
class TestTarvelin final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void start_position_data();
    void start_position();
    void minimize_and_restore();
    void drag_moves_window_and_writes_nothing();
    void close_writes_only_a_change();
    void close_with_failed_save_data();
    void close_with_failed_save();
    void stepping_data();
    void stepping();
    void month_options_kept_in_settings();
    void wheel_steps_months_data();
    void wheel_steps_months();
    void damaged_file_is_kept_aside();
    void unreadable_file_ends_start();
    void early_load();

private:
    void start();
    [[nodiscard]] QString file() const { return _dir->filePath(QStringLiteral("tarvelin.json")); }
    [[nodiscard]] QString label_text(const char* name) const {
        // The label is used unchecked, so `name` has to be one that exists once `start` has run.
        return _root->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }

    std::unique_ptr<QTemporaryDir> _dir;
    FakeClock _clock;
    FakeAlerts _alerts;
    // Turns null by itself when the window is deleted. The closing tests watch for that, and
    // `cleanup` can then delete it without harm.
    QPointer<QWidget> _root;
    // Declared last and so destroyed first, ahead of the clock and alerts that were handed to it.
    std::unique_ptr<Tarvelin> _tarvelin;
};

void TestTarvelin::init() {
    _dir = std::make_unique<QTemporaryDir>();
    // The data file is opened by its bare name, so the current folder decides which one is used.
    QVERIFY(QDir::setCurrent(_dir->path()));
    _clock.set(at(2026, 3, 10, 8, 0));
    _alerts = FakeAlerts();
}

void TestTarvelin::cleanup() {
    // The object goes before the root widget it was built on, and the current folder is left
    // before the temporary one is removed.
    _tarvelin.reset();
    delete _root;
    QDir::setCurrent(QDir::tempPath());
    _dir.reset();
}

void TestTarvelin::start() {
    _root = new QWidget;
    _tarvelin = std::make_unique<Tarvelin>(_root, _clock, _alerts);
}

void TestTarvelin::start_position_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QPoint>("position");

    QTest::newRow("no file") << QByteArray() << false << QPoint();
    // One coordinate alone is not a place, so the default applies.
    QTest::newRow("x without y") << QByteArray(R"({"config": {"x": 40}})") << false << QPoint();
    QTest::newRow("empty config") << QByteArray(R"({"config": {}})") << false << QPoint();
    QTest::newRow("saved") << QByteArray(R"({"config": {"x": 200, "y": 120}})") << true
                           << QPoint(200, 120);
    // The title strip is 270 by 22, so from 530, 578 it ends exactly at 800, 600. The strip is
    // what has to fit, not the open window, which at 310 high reaches down to 888.
    QTest::newRow("whole title strip at the bottom right corner")
        << QByteArray(R"({"config": {"x": 530, "y": 578}})") << true << QPoint(530, 578);
    // Less than the whole title strip on the screen: the default place.
    QTest::newRow("beyond the left edge")
        << QByteArray(R"({"config": {"x": -30, "y": 5}})") << false << QPoint();
    QTest::newRow("off every screen")
        << QByteArray(R"({"config": {"x": 5000, "y": 3000}})") << false << QPoint();
}

void TestTarvelin::start_position() {
    QFETCH(QByteArray, content);
    QFETCH(bool, saved);
    QFETCH(QPoint, position);
    // The row without content writes no file, which is the first start in an empty folder.
    if (!content.isEmpty()) {
        write_bytes(file(), content);
    }
    start();
    QVERIFY(!_tarvelin->start_failed());
    // The default place is at the top, 420 in from the right edge: x is 1500 on a screen 1920
    // wide.
    const QPoint expected = saved ? position : QPoint(_root->screen()->geometry().width() - 420, 0);
    QCOMPARE(_root->geometry(), QRect(expected, QSize(270, 310)));
    QCOMPARE(_root->windowTitle(), QStringLiteral("Tarvelin"));
    QVERIFY(_root->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(_root->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(_root->palette().color(QPalette::Window), QColor(0xFF, 0xF9, 0xC4));
    QCOMPARE(label_text("month_label"), QStringLiteral("Março 2026"));
    QVERIFY(_alerts.warnings.isEmpty());
    // Starting writes nothing.
    QCOMPARE(read_bytes(file()), content);
}

void TestTarvelin::minimize_and_restore() {
    start();
    // Fetched once and used again after the click, as minimizing keeps the same view and changes
    // just the window's size.
    auto* content = _root->findChild<QWidget*>(QStringLiteral("month_view"));
    QTest::mouseClick(_root->findChild<QLabel*>(QStringLiteral("min_btn")), Qt::LeftButton);
    QCOMPARE(_root->size(), QSize(270, 22));
    QCOMPARE(label_text("min_btn"), QStringLiteral(" + "));
    QVERIFY(_tarvelin->is_minimized);
    // The content is clipped, not squeezed: the title strip keeps its height.
    QCOMPARE(content->height(), 310);
    QCOMPARE(_root->findChild<QWidget*>(QStringLiteral("title_strip"))->height(), 22);

    QTest::mouseClick(_root->findChild<QLabel*>(QStringLiteral("min_btn")), Qt::LeftButton);
    QCOMPARE(_root->size(), QSize(270, 310));
    QCOMPARE(label_text("min_btn"), QStringLiteral(" — "));
    QVERIFY(!_tarvelin->is_minimized);
    // Neither minimizing nor restoring counts as a change worth saving.
    QVERIFY(!QFileInfo::exists(file()));
}

void TestTarvelin::drag_moves_window_and_writes_nothing() {
    write_bytes(file(), R"({"config": {"x": 100, "y": 50}})");
    start();
    auto* label = _root->findChild<QLabel*>(QStringLiteral("month_label"));
    // Events are built by hand so that the held buttons can be chosen freely. A move carries no
    // button of its own, just the state of those held, and the global point is worked out at each
    // call because the label may have moved since the last one.
    const auto send = [label](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, label->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(label, &event);
    };
    send(QEvent::MouseButtonPress, {10, 8}, Qt::LeftButton);
    // The pressed point follows the pointer: each move is relative to the label,
    // which moves with the window.
    send(QEvent::MouseMove, {30, 8}, Qt::LeftButton);
    QCOMPARE(_root->pos(), QPoint(120, 50));
    // Measured from the pressed point 10, 8, this is 20 right and 3 down once more, so 120, 50
    // becomes 140, 53. Measured from the previous move it would be 0 and 3.
    send(QEvent::MouseMove, {30, 11}, Qt::LeftButton);
    QCOMPARE(_root->pos(), QPoint(140, 53));
    send(QEvent::MouseButtonRelease, {30, 11}, Qt::NoButton);
    // Moving without the button held does nothing.
    send(QEvent::MouseMove, {90, 90}, Qt::NoButton);
    QCOMPARE(_root->pos(), QPoint(140, 53));
    QCOMPARE(read_bytes(file()), QByteArray(R"({"config": {"x": 100, "y": 50}})"));
}

void TestTarvelin::close_writes_only_a_change() {
    // On a folder that a sync tool carries, a close that wrote the place would
    // count as a change and could win over another computer's appointments:
    // the place stays with this computer, and the file as it is.
    const QByteArray before = R"({"appointments": {"2026-3-10": [{"hora": "09", "min": "00",
        "desc": "Dentista", "concluido": false, "avisado": true}]}, "config": {"x": 7, "y": 9},
        "other": 1})";
    // The uneven line breaks and the unknown member "other" make a rewrite show, even one that
    // keeps the same appointments.
    write_bytes(file(), before);
    start();
    // Moved and then minimized, so that closing has two things it could be tempted to save.
    _root->move(300, 40);
    QTest::mouseClick(_root->findChild<QLabel*>(QStringLiteral("min_btn")), Qt::LeftButton);
    QTest::mouseClick(_root->findChild<QLabel*>(QStringLiteral("close_control")), Qt::LeftButton);
    // The window is not deleted within the click itself; this keeps events running until the
    // pointer turns null.
    QTRY_VERIFY(_root.isNull());
    QCOMPARE(read_bytes(file()), before);

    // Opened again, it stands where it was closed here, not at the file's place.
    _tarvelin.reset();
    start();
    QCOMPARE(_root->pos(), QPoint(300, 40));
    QCOMPARE(read_bytes(file()), before);
}

void TestTarvelin::close_with_failed_save_data() {
    QTest::addColumn<bool>("close_anyway");
    QTest::newRow("stay open") << false;
    QTest::newRow("close anyway") << true;
}

void TestTarvelin::close_with_failed_save() {
    QFETCH(bool, close_anyway);
    // Started before the folder is made: with a folder already in the file's place the start
    // itself would fail, as `unreadable_file_ends_start` shows.
    start();
    // The file's name is taken by a folder, so the save cannot succeed.
    QVERIFY(QDir().mkdir(file()));
    // The fake's answer to the yes-or-no question of whether to close without having saved.
    _alerts.answer = close_anyway;
    QTest::mouseClick(_root->findChild<QLabel*>(QStringLiteral("close_control")), Qt::LeftButton);
    // First a warning that names the file, then a single question.
    QCOMPARE(_alerts.warnings.size(), 1);
    QVERIFY(_alerts.warnings[0].text.contains(file()));
    QCOMPARE(_alerts.questions.size(), 1);
    // No event loop runs here, so a pending deletion has to be carried out by hand before the
    // pointer is looked at.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(_root.isNull(), close_anyway);
    // The failed save must leave what stands in the file's place alone.
    QVERIFY(QFileInfo(file()).isDir());
}

void TestTarvelin::stepping_data() {
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("steps"); // negative: "<"
    QTest::addColumn<QString>("label");

    QTest::newRow("back over the new year") << 2026 << 1 << -1 << QStringLiteral("Dezembro 2025");
    QTest::newRow("forward over the new year") << 2026 << 12 << 1 << QStringLiteral("Janeiro 2027");
    QTest::newRow("twelve steps") << 2026 << 3 << 12 << QStringLiteral("Março 2027");
    // The first click reaches January of year 1, and the other two have to do nothing. The row for
    // 9999 is the same at the other end: one step to December, then no more.
    QTest::newRow("not before year 1") << 1 << 2 << -3 << QStringLiteral("Janeiro 1");
    QTest::newRow("not after year 9999") << 9999 << 11 << 3 << QStringLiteral("Dezembro 9999");
}

void TestTarvelin::stepping() {
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, steps);
    QFETCH(QString, label);
    // The month shown at the start is taken from the clock, which is how a row picks where it
    // begins.
    _clock.set(at(year, unsigned(month), 1, 8, 0));
    start();
    const QString button =
        steps < 0 ? QStringLiteral("prev_button") : QStringLiteral("next_button");
    for (int i = 0; i < std::abs(steps); ++i) {
        // Each click rebuilds the view, so the button is found afresh.
        auto* control = _root->findChild<QPushButton*>(button);
        QTest::mouseClick(control, Qt::LeftButton);
        // Removes the view that the click replaced. Otherwise old views would pile up, the search
        // by name could find a stale button, and the count of one view below would fail.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QCOMPARE(label_text("month_label"), label);
    QCOMPARE(_root->findChildren<QWidget*>(QStringLiteral("month_view")).size(), 1);
    QCOMPARE(label_text("min_btn"), QStringLiteral(" — "));
    QVERIFY(!QFileInfo::exists(file()));
}

void TestTarvelin::damaged_file_is_kept_aside() {
    // Cut off in the middle of its only line, hence "linha 1" in the warning.
    const QByteArray damaged("{\"appointments\": {\"2026-3-10\": [");
    write_bytes(file(), damaged);
    start();
    // Damaged content does not stop the start: the calendar opens empty, after one warning that
    // says where the old file went and where reading failed.
    QVERIFY(!_tarvelin->start_failed());
    QVERIFY(_tarvelin->appointments.empty());
    QCOMPARE(_alerts.warnings.size(), 1);
    QVERIFY(_alerts.warnings[0].text.contains(QStringLiteral("tarvelin.json.damaged")));
    QVERIFY(_alerts.warnings[0].text.contains(QStringLiteral("linha 1")));
    QCOMPARE(read_bytes(file() + QStringLiteral(".damaged")), damaged);
    // The file was moved aside, not copied, so its name is free for the next save.
    QVERIFY(!QFileInfo::exists(file()));
}

void TestTarvelin::unreadable_file_ends_start() {
    // A file that cannot be read at all is treated unlike a damaged one: the start fails, and
    // nothing is moved or replaced.
    QVERIFY(QDir().mkdir(file()));
    start();
    QVERIFY(_tarvelin->start_failed());
    QCOMPARE(_alerts.warnings.size(), 1);
    QVERIFY(QFileInfo(file()).isDir());
}

void TestTarvelin::early_load() {
    // The 1.5 is the point of this entry. Number reading that follows the locale would stop at the
    // point once the decimal sign is a comma, and give 1.
    write_bytes(file(), R"({"appointments": {"2026-3-10": [{"hora": "09", "min": "00",
                             "desc": "a", "peso": 1.5}]}, "config": {"x": 7, "y": 9}})");
    write_bytes(_dir->filePath(QStringLiteral("outro.json")), R"({"config": {"x": 1, "y": 2}})");

    // Read on its own thread while the program sets its locale (decimal comma).
    const std::string locale_before = std::setlocale(LC_ALL, nullptr);
    EarlyLoad early = load_data_file_early(QStringLiteral("tarvelin.json"));
    // Called right after the load has begun, so the two can overlap. Where this locale is not
    // installed the call changes nothing, and the test still checks the early load itself.
    std::setlocale(LC_ALL, "pt_BR.utf8");
    _root = new QWidget;
    _tarvelin = std::make_unique<Tarvelin>(_root, _clock, _alerts, std::move(early));
    // Put back after the constructor has taken over the load, so that the comma setting covers the
    // whole reading and does not leak into later tests.
    std::setlocale(LC_ALL, locale_before.c_str());
    QVERIFY(!_tarvelin->start_failed());
    QCOMPARE(_root->pos(), QPoint(7, 9));
    const Json* day = _tarvelin->appointments.find(DayKey(2026, 3, 10));
    QVERIFY(day != nullptr);
    QCOMPARE((*day)[0]["peso"], Json(1.5));

    // A load of another file is never taken for the data file.
    _tarvelin.reset();
    delete _root;
    _root = new QWidget;
    // The load handed over is for outro.json, which holds 1, 2. Getting 7, 9 and the appointment
    // shows that it was dropped and the proper file read.
    _tarvelin = std::make_unique<Tarvelin>(_root, _clock, _alerts,
                                           load_data_file_early(QStringLiteral("outro.json")));
    QCOMPARE(_root->pos(), QPoint(7, 9));
    QVERIFY(_tarvelin->appointments.has_appt(DayKey(2026, 3, 10)));
    QVERIFY(_alerts.warnings.isEmpty());
}

// The widgets need an application object, which this provides. The class declares its slots above,
// so it does not matter that some are defined further down.
QTEST_MAIN(TestTarvelin)
void TestTarvelin::month_options_kept_in_settings() {
    const QString conf = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/tarvelin/calendar.conf");
    // These settings lie outside the temporary folder and outlive a test. Removed here so that the
    // defaults apply, and again at the end so that later tests do not start with holidays off.
    QFile::remove(conf);
    // January, so that the button for day 1 is New Year's Day.
    _clock.set(at(2027, 1, 10, 8, 0));
    start();
    auto* new_year = _root->findChild<QPushButton*>(QStringLiteral("day_1"));
    QCOMPARE(new_year->property("holiday").toString(),
             QStringLiteral("Confraternização Universal"));
    // The menu is shown first and then looked up by name along with its action.
    _tarvelin->transfer_menu()->show_menu(QPoint(0, 0));
    auto* menu = _root->findChild<QMenu*>(QStringLiteral("transfer_menu"));
    QVERIFY(menu != nullptr);
    auto* holidays = menu->findChild<QAction*>(QStringLiteral("holidays_action"));
    QVERIFY(holidays != nullptr && holidays->isChecked());
    // Triggering a checked action unchecks it, which turns holidays off.
    holidays->trigger();
    menu->close();
    // The button fetched before the change is asked again, so the option has to take effect on the
    // days already shown.
    QCOMPARE(new_year->property("holiday").toString(), QString());
    // The person's own: in the settings, not in the data file.
    QCOMPARE(QSettings(conf, QSettings::IniFormat).value("holidays").toBool(), false);
    QVERIFY(!QFileInfo::exists(file()));

    // The week numbers' column widens the window a little, and only while on.
    QCOMPARE(_root->width(), Tarvelin::start_width);
    // The options are replaced as a whole. A field left out takes its default, which is why
    // holidays = false is repeated in each call.
    _tarvelin->set_month_options(MonthOptions{.holidays = false, .week_numbers = true});
    auto* week = _root->findChild<QLabel*>(QStringLiteral("week_0"));
    QVERIFY(week->isVisibleTo(_root));
    // The right edge of the week label, in the window's coordinates, must lie inside the widened
    // window and not be cut off.
    QVERIFY(week->mapTo(_root, QPoint(week->width(), 0)).x() <= _root->width());
    _tarvelin->set_month_options(MonthOptions{.holidays = false});
    QCOMPARE(_root->width(), Tarvelin::start_width);

    // The next start reads them.
    _tarvelin.reset();
    // The new root and object share nothing with the old ones, so holidays can be off just because
    // the settings say so.
    delete _root;
    start();
    QCOMPARE(
        _root->findChild<QPushButton*>(QStringLiteral("day_1"))->property("holiday").toString(),
        QString());
    QVERIFY(!_tarvelin->month_options().holidays);
    QFile::remove(conf);
}

void TestTarvelin::wheel_steps_months_data() {
    QTest::addColumn<QString>("over");
    QTest::addColumn<QList<int>>("turns"); // angle deltas, 120 a notch
    QTest::addColumn<QString>("month");

    // A negative delta is a turn down and leads to the next month, a positive one to the month
    // before.
    QTest::newRow("a notch down on a day") << "day_5" << QList<int>{-120} << "Abril 2026";
    QTest::newRow("a notch up on the title")
        << "month_label" << QList<int>{120} << "Fevereiro 2026";
    // Three notches in a row are three steps: from March over February and January to December of
    // the year before.
    QTest::newRow("three notches up over the new year")
        << "weekday_0" << QList<int>{120, 120, 120} << "Dezembro 2025";
    // A touchpad's small turns add up to a notch.
    QTest::newRow("small turns") << "day_20" << QList<int>{-40, -40, -30} << "Março 2026";
    QTest::newRow("small turns to a notch")
        << "day_20" << QList<int>{-40, -40, -40} << "Abril 2026";
}

void TestTarvelin::wheel_steps_months() {
    QFETCH(QString, over);
    QFETCH(QList<int>, turns);
    QFETCH(QString, month);

    start();
    auto* widget = _root->findChild<QWidget*>(over);
    QVERIFY(widget != nullptr);
    // A turn the day or label under the pointer leaves goes on to the view;
    // Qt passes on only the window system's own, so the view gets it here
    // (x11/test_wheel_and_menu.sh turns a real wheel over a day).
    QWidget* view = widget;
    // Climbs from the named widget to the month view around it; a name outside that view ends in
    // null and fails the check below.
    while (view != nullptr && view->objectName() != QStringLiteral("month_view")) {
        view = view->parentWidget();
    }
    QVERIFY(view != nullptr);
    for (const int delta : turns) {
        // The centre of the named widget in the view's coordinates, so the view sees the pointer
        // where the row says it is.
        const QPointF at = widget->mapTo(view, widget->rect().center());
        // Just the angle delta is filled in; the pixel delta stays empty, so the step has to be
        // worked out from the angle alone.
        QWheelEvent turn(at, view->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &turn);
    }
    QCOMPARE(label_text("month_label"), month);
}

#include "tst_tarvelin.moc"
