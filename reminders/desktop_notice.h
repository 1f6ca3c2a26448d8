#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// The warning as a desktop notification too, where the session bus has a
// notification server (org.freedesktop.Notifications), with the actions
// "Adiar 5 min" and "OK". Without a bus or a server, nothing: the box alone.
// The bus is first reached at the first warning, never at start-up, and every
// call is asynchronous, so a slow server never holds the calendar.
class DesktopNotice final : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotice(QObject* parent = nullptr);

    // Shows the warning, or replaces the one shown.
    void show(const QString& title, const QStringList& lines);
    // Takes the shown one away (its box was answered).
    void close();

Q_SIGNALS:
    // An action of the shown notification: the snooze's minutes, 0 for OK.
    void answered(int minutes);

private Q_SLOTS:
    void on_action(uint id, const QString& key);
    void on_closed(uint id, uint reason);

private:
    bool reach_bus();

    bool _tried_bus = false;
    bool _on_bus = false;
    uint _id = 0;
    // Counts the warnings, so that a reply to an older Notify is not taken for the shown one.
    quint64 _generation = 0;
};
