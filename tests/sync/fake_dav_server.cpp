/*
 * Answers HTTP requests with bytes chosen by the test. Each connection gathers its input until the
 * headers and the announced body are complete, then the request is recorded, passed to the
 * handler, and answered after an optional delay. Everything runs on Qt signals and timers, so the
 * event loop must turn for an answer to leave.
 */
#include "fake_dav_server.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

FakeDavServer::FakeDavServer(QObject* parent) : QObject(parent) {
    connect(&_server, &QTcpServer::newConnection, this, &FakeDavServer::on_connection);
}

bool FakeDavServer::listen() {
    return _server.listen(QHostAddress::LocalHost, 0);
}

// The port is known only after listen() has succeeded, so call that first.
QUrl FakeDavServer::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path));
}

QByteArray FakeDavServer::answer(int status, const QByteArray& content_type, const QByteArray& body,
                                 const QByteArray& extra_headers) {
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + " Fake\r\n";
    if (!content_type.isEmpty()) {
        bytes += "Content-Type: " + content_type + "\r\n";
    }
    bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // Inserted as it stands: each extra header must bring its own "\r\n", or it runs into the
    // Connection line.
    bytes += extra_headers;
    bytes += "Connection: close\r\n\r\n";
    return bytes + body;
}

// The handler keeps the pointer, so the counter must outlive it. With the counter at 0, the first
// PUT gets ETag "e1" and the second "e2"; other methods get the same empty listing.
FakeDavServer::Handler FakeDavServer::empty_calendar(int* puts) {
    return [puts](const Request& request) {
        if (request.method == "PUT") {
            return answer(201, {}, {}, "ETag: \"e" + QByteArray::number(++*puts) + "\"\r\n");
        }
        return answer(207, "application/xml; charset=utf-8",
                      "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"><d:sync-token>t1"
                      "</d:sync-token></d:multistatus>");
    };
}

void FakeDavServer::on_connection() {
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
        // Shared with the lambda so that the bytes last from one readyRead to the next, as a
        // request may arrive in pieces.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            const QByteArray head = buffer->left(end);
            qsizetype length = 0;
            for (const QByteArray& line : head.split('\n')) {
                if (line.toLower().startsWith("content-length:")) {
                    // 15 is the length of "content-length:"; trimming drops the space and the "\r"
                    // left by the split. Without the header the length stays 0.
                    length = line.mid(15).trimmed().toLongLong();
                }
            }
            // The 4 is the blank line's "\r\n\r\n": with headers ending at 40 and a body of 5,
            // nothing happens before 49 bytes are in.
            if (buffer->size() < end + 4 + length) {
                return;
            }
            const QList<QByteArray> first = head.left(head.indexOf('\r')).split(' ');
            Request request{first.value(0), QString::fromUtf8(first.value(1)), head,
                            buffer->mid(end + 4, length)};
            buffer->clear();
            // Recorded before the handler runs, so a handler that looks at `requests` finds the
            // current one last.
            requests.append(request);
            const QByteArray bytes = handler ? handler(request) : answer(500, {}, {});
            const int delay = delay_ms ? delay_ms(request) : 0;
            // The client may hang up during the delay and the socket delete itself; the pointer is
            // then null and the answer is dropped.
            const QPointer<QTcpSocket> open(socket);
            QTimer::singleShot(delay, this, [open, bytes] {
                if (open) {
                    open->write(bytes);
                    open->disconnectFromHost();
                }
            });
        });
    }
}
