#include "single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {

// The canonical path of a data file that may not exist yet: its folder's
// canonical path and its name.
QString canonical_data_file(const QString& data_file) {
    const QFileInfo info(data_file);
    if (const QString canonical = info.canonicalFilePath(); !canonical.isEmpty()) {
        return canonical;
    }
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName();
}

QString runtime_folder() {
    // XDG_RUNTIME_DIR: per user, mode 0700, emptied at logout; Qt falls back
    // to a private folder of its own when it is not set.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    return folder;
}

} // namespace

QByteArray encode_message(const QStringList& message) {
    return QJsonDocument(QJsonArray::fromStringList(message)).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QStringList> decode_message(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line.trimmed(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return std::nullopt;
    }
    QStringList message;
    for (const auto& value : document.array()) {
        if (!value.isString()) {
            return std::nullopt;
        }
        message.append(value.toString());
    }
    return message;
}

SingleInstance::SingleInstance(const QString& data_file, QObject* parent)
    : QObject(parent), _key_path(canonical_data_file(data_file)) {
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(_key_path.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
    const QString base = runtime_folder() + QStringLiteral("/tarvelin-") + hash;
    _lock_path = base + QStringLiteral(".lock");
    _socket_path = base + QStringLiteral(".sock");
}

SingleInstance::~SingleInstance() {
    if (_server) {
        _server->close();
    }
}

bool SingleInstance::claim() {
    if (_primary) {
        return true;
    }
    _lock = std::make_unique<QLockFile>(_lock_path);
    // Never stale by age: a calendar runs for days. A lock whose process is
    // gone is stale at once (QLockFile checks the PID on this host).
    _lock->setStaleLockTime(0);
    _primary = _lock->tryLock(0);
    if (!_primary) {
        _lock.reset();
    }
    return _primary;
}

bool SingleInstance::listen() {
    if (!_primary) {
        return false;
    }
    if (!_server) {
        _server = new QLocalServer(this);
        _server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(_server, &QLocalServer::newConnection, this, &SingleInstance::accept_connections);
    }
    // Holding the lock, any socket file there is a dead primary's.
    QLocalServer::removeServer(_socket_path);
    return _server->listen(_socket_path);
}

void SingleInstance::on(const QString& command, Handler handler) {
    _handlers[command] = std::move(handler);
}

void SingleInstance::accept_connections() {
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read_from(socket); });
        read_from(socket);
    }
}

void SingleInstance::read_from(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > max_message) {
            socket->abort();
        }
        return;
    }
    const QByteArray line = socket->readLine(max_message);
    const auto message = decode_message(line);
    const QStringList reply = message
                                  ? answer(*message)
                                  : QStringList{QStringLiteral("error"), QStringLiteral("message")};
    if (socket->state() == QLocalSocket::ConnectedState) {
        socket->write(encode_message(reply));
        socket->disconnectFromServer();
    }
}

QStringList SingleInstance::answer(const QStringList& message) {
    Q_EMIT message_received(message);
    const QString command = message.value(0);
    const auto it = _handlers.find(command);
    if (it == _handlers.end()) {
        return {QStringLiteral("unknown"), command};
    }
    QStringList reply = it->second(message.mid(1));
    return reply.isEmpty() ? QStringList{QStringLiteral("ok")} : reply;
}

std::optional<QStringList> SingleInstance::send(const QStringList& message, int timeout_ms) {
    const QDeadlineTimer deadline(timeout_ms);
    QLocalSocket socket;
    // The primary may hold the lock but not listen yet (it is starting): try
    // again until the deadline.
    while (true) {
        socket.connectToServer(_socket_path);
        if (socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 0)))) {
            break;
        }
        if (deadline.hasExpired()) {
            return std::nullopt;
        }
        QThread::msleep(20);
    }
    socket.write(encode_message(message));
    if (!socket.waitForBytesWritten(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
        return std::nullopt;
    }
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() ||
            !socket.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
            return std::nullopt;
        }
    }
    return decode_message(socket.readLine(max_message));
}
