#pragma once

#include "test_support.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <QtTest>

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

} // namespace day_window_support
