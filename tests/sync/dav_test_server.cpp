/*
 * Runs external programs as child processes and talks to them over the loopback interface. A test
 * takes a port, hands it to launch, which polls until something accepts there, and ends the
 * process with stop. Meanwhile phone runs a separate script to its end and reports its exit code.
 */
#include "dav_test_server.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace dav_test_server {

quint16 free_port() {
    QTcpServer probe;
    // Port 0 lets the system choose. The probe closes on return, which leaves the number for the
    // server to bind; 0 means that listening failed.
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    return probe.serverPort();
}

bool launch(QProcess& process, const QString& program, const QStringList& arguments, quint16 port,
            QString* why) {
    // For the interpreter, the second argument names the failing server better than the
    // interpreter's path.
    const QString name = program == python ? arguments.value(1) : program;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        *why = name + QStringLiteral(" did not start: ") + process.errorString();
        return false;
    }
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (process.state() != QProcess::Running) {
            *why = name + QStringLiteral(" exited: ") + QString::fromUtf8(process.readAll());
            return false;
        }
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200)) {
            return true;
        }
        // A refused connection returns at once, so this pause keeps the loop from spinning until
        // the deadline.
        QThread::msleep(50);
    }
    *why = name + QStringLiteral(" did not listen in time");
    stop(process);
    return false;
}

void stop(QProcess& process) {
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
}

// Returns -1 for a script that cannot start, runs over 60 s or crashes. `output` may be null; it
// is filled even on a non-zero exit code, but left untouched after a timeout.
int phone(const QUrl& calendar, const QString& user, const QString& password,
          const QStringList& arguments, QByteArray* output) {
    QProcess process;
    QStringList all{QStringLiteral(TARVELIN_SYNC_TESTS "/phone.py"), calendar.toString(), user,
                    password};
    all += arguments;
    process.start(python, all);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output != nullptr) {
        *output = process.readAllStandardOutput();
    }
    if (process.exitCode() != 0) {
        qWarning("phone.py: %s", process.readAllStandardError().constData());
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace dav_test_server
