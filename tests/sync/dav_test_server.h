#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

// What the real servers of the tests (Radicale, Xandikos) share: a free port
// on 127.0.0.1, a process started and waited for until it listens, stopped by
// its own PID, and the phone (tests/sync/phone.py, python3-caldav) to look at
// a calendar with another client's eyes.
namespace dav_test_server {

// Debian's interpreter, whatever python3 comes first on the PATH.
inline const QString python = QStringLiteral("/usr/bin/python3");

[[nodiscard]] quint16 free_port();

// Starts `program` and waits up to 20 s for 127.0.0.1:`port` to accept;
// false with the reason (the process stopped) otherwise.
bool launch(QProcess& process, const QString& program, const QStringList& arguments, quint16 port,
            QString* why);

// Terminates the process, then kills it when it does not end in 5 s.
void stop(QProcess& process);

// Runs phone.py against `calendar`; its exit status, standard output in `output`.
int phone(const QUrl& calendar, const QString& user, const QString& password,
          const QStringList& arguments, QByteArray* output);

} // namespace dav_test_server
