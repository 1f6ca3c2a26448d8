#pragma once

#include "live_book.h"

#include <QObject>
#include <QRect>
#include <QString>

class AlertBox;
class QWidget;

// What the running calendar offers to code loaded into it (the exchange
// module): a few calls and a signal, so that such code never depends on how
// the calendar is built.
class CalendarHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The calendar's window: the parent of dialogs and boxes.
    [[nodiscard]] virtual QWidget* window() const = 0;
    // The path of the data file, as given at start-up.
    [[nodiscard]] virtual QString data_file_path() const = 0;
    // The book: every edit goes through it, and the calendar's views follow
    // what it tells.
    [[nodiscard]] virtual LiveBook& book() = 0;
    // Saves the book (taking in another writer's changes first); false after
    // telling the person when it failed.
    virtual bool save() = 0;
    // Shows the month view at that month.
    virtual void show_month(int year, int month) = 0;
    // Shows the month of today, with the focus on today.
    virtual void show_today() = 0;
    // True while the month view shows the month of today.
    [[nodiscard]] virtual bool shows_today() const = 0;
    // How the person is told things: a box, or a test's record of it.
    [[nodiscard]] virtual AlertBox& alerts() const = 0;
    // Centres a window of that size on the calendar's screen.
    virtual void center(QWidget* window, int width, int height) = 0;
    // Where a small mark may sit in the title strip, right of the title, in
    // the window's coordinates.
    [[nodiscard]] virtual QRect title_strip_slot() const = 0;

Q_SIGNALS:
    // A new month view is in place (the title strip may have moved).
    void view_rebuilt();
};
