#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// A second real CalDAV server for the tests: Debian's Xandikos on 127.0.0.1
// on a free port, its store in a temporary folder, with the calendar its
// defaults make (/user/calendars/calendar/). Xandikos asks for no password
// (it leaves that to a proxy in front of it); the client sends one anyway.
// Only the process started here is stopped.
class XandikosServer final {
public:
    XandikosServer() = default;
    ~XandikosServer();
    XandikosServer(const XandikosServer&) = delete;
    XandikosServer& operator=(const XandikosServer&) = delete;

    // False with the reason (not installed, did not listen).
    bool start(QString* why);
    void stop();
    // Stops it and starts it again on the same port and store.
    bool restart(QString* why);
    [[nodiscard]] bool running() const;

    [[nodiscard]] QUrl base_url() const;
    [[nodiscard]] QUrl calendar_url() const;
    // Runs tests/sync/phone.py (python3-caldav) against the calendar.
    int phone(const QStringList& arguments, QByteArray* output);

private:
    bool launch(QString* why);

    QTemporaryDir _dir;
    std::unique_ptr<QProcess> _process;
    quint16 _port = 0;
};
