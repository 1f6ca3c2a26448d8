#include "local_state.h"
#include "tarvelin.h"

#include "day_window.h"
#include "test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QtTest>

// Dragging the calendar from its controls, and closing it through the window
// system, in the offscreen platform. The pointer is simulated in screen
// coordinates; each event goes to the pressed control, as the toolkit's own
// implicit grab does, with the position relative to that control where it is
// at that moment. What only a window manager shows is tested under Xvfb.
class TestWindowDrag final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void controls_data();
    void controls();
    void brisk_drag();
    void window_close_saves();

private:
    void start();
    void press(QWidget* control, QPoint local);
    void move_to(QPoint global);
    void release();
    [[nodiscard]] QString file() const { return _dir->filePath(QStringLiteral("tarvelin.json")); }

    std::unique_ptr<QTemporaryDir> _dir;
    FakeClock _clock;
    FakeAlerts _alerts;
    QPointer<QWidget> _root;
    std::unique_ptr<Tarvelin> _tarvelin;
    QPointer<QWidget> _pressed;
    QPoint _pointer;
};

void TestWindowDrag::init() {
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(_dir->path()));
    _clock.set(at(2026, 3, 10, 8, 0));
    _alerts = FakeAlerts();
    write_bytes(file(), R"({"config": {"x": 300, "y": 200}})");
}

void TestWindowDrag::cleanup() {
    _tarvelin.reset();
    delete _root;
    QDir::setCurrent(QDir::tempPath());
    _dir.reset();
}

void TestWindowDrag::start() {
    _root = new QWidget;
    _tarvelin = std::make_unique<Tarvelin>(_root, _clock, _alerts);
    QVERIFY(QTest::qWaitForWindowExposed(_root));
}

void TestWindowDrag::press(QWidget* control, QPoint local) {
    _pressed = control;
    _pointer = control->mapToGlobal(local);
    QMouseEvent event(QEvent::MouseButtonPress, local, _pointer, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(control, &event);
}

void TestWindowDrag::move_to(QPoint global) {
    _pointer = global;
    const QPoint local = _pressed->mapFromGlobal(global);
    QMouseEvent event(QEvent::MouseMove, local, global, Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(_pressed, &event);
}

void TestWindowDrag::release() {
    const QPoint local = _pressed->mapFromGlobal(_pointer);
    QMouseEvent event(QEvent::MouseButtonRelease, local, _pointer, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(_pressed, &event);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestWindowDrag::controls_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("distance"); // pointer travel in x, px; 0: a click
    QTest::addColumn<bool>("acts");

    const int drag = QGuiApplication::styleHints()->startDragDistance();
    for (const char* name : {"day_14", "prev_button", "next_button", "min_btn", "close_control"}) {
        const QString control = QString::fromLatin1(name);
        QTest::addRow("%s: click", name) << control << 0 << true;
        QTest::addRow("%s: moved less than the drag distance", name) << control << drag - 1 << true;
        QTest::addRow("%s: dragged the drag distance", name) << control << drag << false;
        QTest::addRow("%s: dragged 60 px", name) << control << 60 << false;
        // Back where it started: still a drag, not a click.
        QTest::addRow("%s: dragged away and back", name) << control << -60 << false;
    }
}

void TestWindowDrag::controls() {
    QFETCH(QString, control);
    QFETCH(int, distance);
    QFETCH(bool, acts);
    start();
    auto* widget = _root->findChild<QWidget*>(control);
    QVERIFY(widget != nullptr);
    const QString month_before = _root->findChild<QLabel*>(QStringLiteral("month_label"))->text();

    press(widget, QPoint(widget->width() / 2, widget->height() / 2));
    const QPoint start = _pointer;
    if (distance < 0) {
        move_to(start + QPoint(-distance, 0));
        move_to(start);
    } else if (distance > 0) {
        move_to(start + QPoint(distance, 0));
    }
    release();
    // The window follows the pointer whether or not the control acts.
    QCOMPARE(_root ? _root->pos() : QPoint(),
             _root ? QPoint(300, 200) + _pointer - start : QPoint());

    const bool day_open = _root && _root->findChild<DayWindow*>() != nullptr;
    const QString month_after =
        _root ? _root->findChild<QLabel*>(QStringLiteral("month_label"))->text() : QString();
    bool acted = false;
    if (control == QLatin1String("day_14")) {
        acted = day_open;
    } else if (control.endsWith(QLatin1String("_button"))) {
        acted = month_after != month_before;
    } else if (control == QLatin1String("min_btn")) {
        acted = _tarvelin->is_minimized;
    } else {
        acted = _root.isNull();
    }
    QCOMPARE(acted, acts);
    if (control != QLatin1String("close_control")) {
        QVERIFY(!_root.isNull());
    }
    if (control != QLatin1String("day_14")) {
        QVERIFY(!day_open);
    }
}

void TestWindowDrag::brisk_drag() {
    start();
    auto* label = _root->findChild<QLabel*>(QStringLiteral("month_label"));
    press(label, QPoint(10, 8));
    const QPoint start = _pointer;
    // Events that arrive before the window has got to where the last move
    // asked: the window's place comes from the pointer alone.
    for (int step = 1; step <= 10; ++step) {
        move_to(start + QPoint(0, -20 * step));
        QCOMPARE(_root->pos(), QPoint(300, 200 - 20 * step));
    }
    move_to(start + QPoint(100, -100));
    QCOMPARE(_root->pos(), QPoint(400, 100));
    release();
    QCOMPARE(read_bytes(file()), QByteArray(R"({"config": {"x": 300, "y": 200}})"));
}

void TestWindowDrag::window_close_saves() {
    const QByteArray before = read_bytes(file());
    start();
    _root->move(250, 120);
    // What the window system sends for Alt+F4 or the window's close request.
    QVERIFY(!_root->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(_root.isNull());
    // Nothing changed but the place: the place is kept on this computer, the
    // file stays as it was.
    QCOMPARE(read_bytes(file()), before);
    const auto here = LocalState(file()).position();
    QVERIFY(here.has_value());
    QCOMPARE(QPoint(here->x, here->y), QPoint(250, 120));
}

QTEST_MAIN(TestWindowDrag)
#include "tst_window_drag.moc"
