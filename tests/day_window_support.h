#pragma once

#include "day_window.h"
#include "tarvelin.h"
#include "test_support.h"

#include <QByteArray>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>
#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <QtTest>

#include <memory>

// What the day window's tests share: the data file a save writes and the
// turns of the event loop the window needs.
namespace day_window_support {

// The document a save writes with the main window at (100, 50), around the
// hand-written lines of the days (none: an empty `appointments`), as this
// computer's `count`-th save of the file (0: a save of an empty book that
// never had a version, which writes none).
inline QByteArray saved(const QByteArray& days, int count = 1) {
    const QByteArray config = "    \"config\": {\n"
                              "        \"x\": 100,\n"
                              "        \"y\": 50\n"
                              "    }" +
                              (count > 0 ? version_member(count) : QByteArray()) + "\n}";
    if (days.isEmpty()) {
        return "{\n    \"appointments\": {},\n" + config;
    }
    return "{\n    \"appointments\": {\n" + days + "\n    },\n" + config;
}

inline const QByteArray position = R"("config": {"x": 100, "y": 50})";

// Old rows and closed windows are released once back in the event loop, and
// new rows are shown from there too.
inline void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Types each character as one key press with its text, the way a keyboard or an
// input method delivers it (QTest::keyClicks knows only ASCII).
inline void type(QWidget* widget, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text.at(i).isHighSurrogate() ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text.mid(i, length),
                            Qt::NoModifier);
        i += length - 1;
    }
}

// The calendar started on a data file in a folder of its own, on 10 March
// 2026, and its day window opened by a click on a day of the grid.
class DayWindowFixture {
protected:
    void fixture_init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        QVERIFY(QDir::setCurrent(_dir->path()));
        _clock.set(at(2026, 3, 10, 8, 0));
        _alerts = FakeAlerts();
    }

    void fixture_cleanup() {
        // The day window goes with the main window.
        delete _root;
        QVERIFY(_window.isNull());
        _tarvelin.reset();
        QDir::setCurrent(QDir::tempPath());
        _dir.reset();
    }

    void start(const QByteArray& content) {
        write_bytes(file(), content);
        _root = new QWidget;
        _tarvelin = std::make_unique<Tarvelin>(_root, _clock, _alerts);
        QVERIFY(!_tarvelin->start_failed());
    }

    DayWindow* open(int day) {
        settle();
        auto* button = _root->findChild<QPushButton*>(QStringLiteral("day_%1").arg(day));
        if (button == nullptr) {
            return nullptr;
        }
        QTest::mouseClick(button, Qt::LeftButton);
        _window = _root->findChild<DayWindow*>();
        settle();
        return _window;
    }

    // Opened and active, so that the keyboard focus is where a person's would be.
    DayWindow* open_active(int day) {
        if (open(day) != nullptr) {
            _window->activateWindow();
            (void)QTest::qWaitForWindowActive(_window);
        }
        return _window;
    }

    [[nodiscard]] QString file() const { return _dir->filePath(QStringLiteral("tarvelin.json")); }
    template <typename T> [[nodiscard]] T* find(const QString& name) const {
        return _window ? _window->findChild<T*>(name) : nullptr;
    }

    void click(const QString& button) {
        auto* control = find<QPushButton>(button);
        QVERIFY2(control != nullptr, qPrintable(button));
        QTest::mouseClick(control, Qt::LeftButton);
        settle();
    }

    std::unique_ptr<QTemporaryDir> _dir;
    FakeClock _clock;
    FakeAlerts _alerts;
    QPointer<QWidget> _root;
    std::unique_ptr<Tarvelin> _tarvelin;
    QPointer<DayWindow> _window;
};

} // namespace day_window_support
