/*
 * Shows a warning through the session bus's notification service and reports the action chosen
 * there. show sends Notify without waiting; the reply brings the id into _id, which the next show
 * passes along to replace that notification and against which incoming signals are checked. _id is
 * 0 while no notification is known. _generation rises with each show that reaches the bus and each
 * close, and a reply is kept only if its number is still the current one.
 */
#include "desktop_notice.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusMessage>
#include <QVariantMap>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString snooze_key = QStringLiteral("adiar-5");
const QString ok_key = QStringLiteral("ok");
constexpr int snooze_minutes = 5;

} // namespace

DesktopNotice::DesktopNotice(QObject* parent) : QObject(parent) {}

bool DesktopNotice::reach_bus() {
    // The bus is tried once: after a failure, later calls return false without another attempt.
    if (_tried_bus) {
        return _on_bus;
    }
    _tried_bus = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                SLOT(on_action(uint, QString)));
    bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                SLOT(on_closed(uint, uint)));
    _on_bus = true;
    return true;
}

void DesktopNotice::show(const QString& title, const QStringList& lines) {
    if (!reach_bus()) {
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    QVariantMap hints;
    // Critical: it stays until answered, as the box does.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2)));
    hints.insert(QStringLiteral("category"), QStringLiteral("x-tarvelin.reminder"));
    // In Notify's order: _id names the notification to replace (0 asks for a new one), the actions
    // are pairs of key and label, and the last 0 means no expiry.
    call << QStringLiteral("Tarvelin") << _id << QStringLiteral("appointment-soon") << title
         << lines.join(QLatin1Char('\n'))
         << QStringList{snooze_key, QStringLiteral("Adiar 5 min"), ok_key, QStringLiteral("OK")}
         << hints << 0;
    const quint64 generation = ++_generation;
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                const QDBusPendingReply<uint> reply = *done;
                // No server (or an error): the box alone.
                if (reply.isError() || generation != _generation) {
                    return;
                }
                _id = reply.value();
            });
}

void DesktopNotice::close() {
    ++_generation;
    if (_id == 0 || !_on_bus) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface,
                                                       QStringLiteral("CloseNotification"));
    call << _id;
    // Cleared at once, so the NotificationClosed signal that follows no longer matches; the call
    // already carries the id.
    _id = 0;
    QDBusConnection::sessionBus().asyncCall(call);
}

void DesktopNotice::on_action(uint id, const QString& key) {
    // The server's signals may concern other programs' notifications, so only the id held here
    // counts.
    if (id == 0 || id != _id) {
        return;
    }
    if (key == snooze_key) {
        Q_EMIT answered(snooze_minutes);
    } else if (key == ok_key || key == QStringLiteral("default")) {
        Q_EMIT answered(0);
    }
}

void DesktopNotice::on_closed(uint id, uint reason) {
    static_cast<void>(reason);
    // Closing is not an answer: nothing is emitted, and the next show asks for a new notification.
    if (id == _id) {
        _id = 0;
    }
}
