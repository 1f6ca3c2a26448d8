#include "single_instance.h"

#include "sync_state.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QString runtime_folder() {
    // XDG_RUNTIME_DIR: per user, mode 0700, emptied at logout; Qt falls back
    // to a private folder of its own when it is not set.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    return folder;
}

// The socket address of `path`; false when the path does not fit.
bool socket_address(const QString& path, sockaddr_un* address) {
    const QByteArray bytes = QFile::encodeName(path);
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    if (bytes.isEmpty() || std::size_t(bytes.size()) >= sizeof(address->sun_path)) {
        return false;
    }
    std::memcpy(address->sun_path, bytes.constData(), std::size_t(bytes.size()));
    return true;
}

void close_fd(int fd) {
    if (fd >= 0) {
        // Not retried on EINTR: on Linux the descriptor is released anyway.
        ::close(fd);
    }
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_for(int fd, short events, const QDeadlineTimer& deadline) {
    while (true) {
        pollfd entry{fd, events, 0};
        const int ms = int(std::clamp<qint64>(deadline.remainingTime(), 0, 60000));
        const int ready = ::poll(&entry, 1, ms);
        if (ready > 0) {
            return true;
        }
        if (ready == 0 && deadline.hasExpired()) {
            return false;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

// A connection to the socket at `path`, not blocking; -1 when none answers.
int connect_to(const QString& path, const QDeadlineTimer& deadline) {
    sockaddr_un address{};
    if (!socket_address(path, &address)) {
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        return fd;
    }
    // A full backlog: the connection completes when the primary accepts.
    if (errno == EAGAIN || errno == EINPROGRESS) {
        int error = 0;
        socklen_t size = sizeof(error);
        if (wait_for(fd, POLLOUT, deadline) &&
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
            return fd;
        }
    }
    close_fd(fd);
    return -1;
}

} // namespace

// One later start's connection to the primary: its bytes until a line is whole.
class SingleInstance::Peer final : public QObject {
public:
    Peer(int fd, QObject* parent) : QObject(parent), fd(fd), notifier(fd, QSocketNotifier::Read) {}
    ~Peer() override {
        notifier.setEnabled(false);
        close_fd(fd);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    int fd;
    QSocketNotifier notifier;
    QByteArray received;
};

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
    close_server();
}

void SingleInstance::close_server() {
    if (_server_fd < 0) {
        return;
    }
    delete _server_notifier;
    close_fd(_server_fd);
    _server_fd = -1;
    // As a local server does when it closes: a later start finds no socket.
    ::unlink(QFile::encodeName(_socket_path).constData());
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
    close_server();
    sockaddr_un address{};
    if (!socket_address(_socket_path, &address)) {
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    // The file the bind makes is the user's alone (Linux takes the socket's
    // own mode for it), whatever the umask.
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    // Holding the lock, any socket file there is a dead primary's.
    ::unlink(address.sun_path);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        close_fd(fd);
        return false;
    }
    ::chmod(address.sun_path, S_IRUSR | S_IWUSR);
    _server_fd = fd;
    _server_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(_server_notifier, &QSocketNotifier::activated, this,
            &SingleInstance::accept_connections);
    return true;
}

void SingleInstance::on(const QString& command, Handler handler) {
    _handlers[command] = std::move(handler);
}

void SingleInstance::accept_connections() {
    while (true) {
        const int fd = ::accept4(_server_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        auto* peer = new Peer(fd, this);
        connect(&peer->notifier, &QSocketNotifier::activated, this,
                [this, peer] { read_from(peer); });
        read_from(peer);
    }
}

void SingleInstance::read_from(Peer* peer) {
    char buffer[4096];
    bool closed = false;
    while (true) {
        const ssize_t got = ::recv(peer->fd, buffer, sizeof(buffer), 0);
        if (got > 0) {
            peer->received.append(buffer, qsizetype(got));
            if (peer->received.size() >= max_message) {
                break;
            }
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        closed = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    // A line must end within the longest message; anything longer is dropped
    // unanswered, however it arrived.
    const qsizetype end = peer->received.left(max_message).indexOf('\n');
    if (end < 0) {
        // Nothing whole yet: wait, unless the peer is gone or sends too much.
        if (closed || peer->received.size() >= max_message) {
            peer->notifier.setEnabled(false);
            peer->deleteLater();
        }
        return;
    }
    peer->notifier.setEnabled(false);
    const auto message = decode_message(peer->received.left(end + 1));
    const QStringList reply = message
                                  ? answer(*message)
                                  : QStringList{QStringLiteral("error"), QStringLiteral("message")};
    // A few bytes into an empty socket buffer: they go at once, or the peer
    // has gone and they do not matter.
    const QByteArray bytes = encode_message(reply);
    ::send(peer->fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    peer->deleteLater();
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
    int fd = -1;
    // The primary may hold the lock but not listen yet (it is starting): try
    // again until the deadline.
    while ((fd = connect_to(_socket_path, deadline)) < 0) {
        if (deadline.hasExpired()) {
            return std::nullopt;
        }
        QThread::msleep(20);
    }
    const QByteArray bytes = encode_message(message);
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                   wait_for(fd, POLLOUT, deadline)) {
            continue;
        } else {
            close_fd(fd);
            return std::nullopt;
        }
    }
    QByteArray received;
    while (!received.contains('\n') && received.size() < max_message) {
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            received.append(buffer, qsizetype(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                   wait_for(fd, POLLIN, deadline)) {
            continue;
        } else {
            close_fd(fd);
            return std::nullopt;
        }
    }
    close_fd(fd);
    const qsizetype end = received.indexOf('\n');
    if (end < 0) {
        return std::nullopt;
    }
    return decode_message(received.left(end + 1));
}
