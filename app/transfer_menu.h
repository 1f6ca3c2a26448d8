#pragma once

#include <QObject>
#include <QPointer>

class QMenu;
class QPoint;
class Tarvelin;

// The ways into iCalendar, sync and the reminders' settings that the calendar
// offers from start-up: the calendar's right-click menu (also back to today), and calendar files or
// data dropped on the window. The work itself is the exchange module's, loaded when an item is
// chosen or something is dropped.
class TransferMenu final : public QObject {
    Q_OBJECT
public:
    explicit TransferMenu(Tarvelin& tarvelin);
    ~TransferMenu() override;

    // The menu of the title strip, opened at a point of the screen.
    void show_menu(const QPoint& global);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // "Sincronizar agora" while sync is on, and the sync settings.
    void add_sync_actions(QMenu* menu);
    // The month's options, checked where on.
    void add_option_actions(QMenu* menu);
    [[nodiscard]] bool on_calendar(QObject* watched) const;

    Tarvelin& _tarvelin;
    QPointer<QMenu> _menu;
};
