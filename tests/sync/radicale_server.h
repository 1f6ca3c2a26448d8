#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// A real CalDAV server for the tests and benchmarks: Debian's Radicale on
// 127.0.0.1 on a free port, with its own configuration, password file and
// storage in a temporary folder. Only the process started here is stopped.
class RadicaleServer final {
public:
    RadicaleServer(QString user = QStringLiteral("ana"),
                   QString password = QStringLiteral("segredo"));
    ~RadicaleServer();
    RadicaleServer(const RadicaleServer&) = delete;
    RadicaleServer& operator=(const RadicaleServer&) = delete;

    // With `tls`, a self-signed certificate made by openssl (not trusted by
    // the system). Returns false with the reason.
    bool start(QString* why, bool tls = false);
    void stop();
    // Stops and starts again on the same port and storage.
    bool restart(QString* why);
    [[nodiscard]] bool running() const;

    [[nodiscard]] QUrl base_url() const;
    [[nodiscard]] QUrl principal_url() const;
    [[nodiscard]] QUrl calendar_url(const QString& name) const;
    [[nodiscard]] const QString& user() const { return _user; }
    [[nodiscard]] const QString& password() const { return _password; }
    [[nodiscard]] QString folder() const { return _dir.path(); }

    // Creates an event calendar with MKCALENDAR (waits; for tests only).
    bool make_calendar(const QString& name, const QString& display_name, QString* why);
    // Runs tests/sync/phone.py (python3-caldav) against a calendar; returns
    // its exit status, with standard output in `output`.
    int phone(const QUrl& calendar, const QStringList& arguments, QByteArray* output);

private:
    bool launch(QString* why);

    QString _user;
    QString _password;
    QTemporaryDir _dir;
    std::unique_ptr<QProcess> _process;
    quint16 _port = 0;
    bool _tls = false;
};
