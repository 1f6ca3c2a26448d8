#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <functional>

// A tiny HTTP server on 127.0.0.1 for what a real CalDAV server never sends:
// each request goes to `handler`, whose bytes are sent back as the whole
// answer before the connection is closed.
class FakeDavServer final : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString path;
        QByteArray headers;
        QByteArray body;
    };
    using Handler = std::function<QByteArray(const Request&)>;

    explicit FakeDavServer(QObject* parent = nullptr);
    bool listen();
    [[nodiscard]] QUrl url(const QString& path = QStringLiteral("/")) const;

    Handler handler;
    // How long the server thinks before it answers a request (by default
    // at once); the connection is open and the request read meanwhile.
    std::function<int(const Request&)> delay_ms;
    QList<Request> requests;

    // An answer with a status, headers and a body (Content-Length set).
    [[nodiscard]] static QByteArray answer(int status, const QByteArray& content_type,
                                           const QByteArray& body,
                                           const QByteArray& extra_headers = {});

    // A calendar that stays empty to every listing (sync token "t1") and
    // takes every PUT with a new ETag, counted in `puts`.
    [[nodiscard]] static Handler empty_calendar(int* puts);

private:
    void on_connection();
    QTcpServer _server;
};
