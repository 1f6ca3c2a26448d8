/*
 * Runs one Xandikos process for a test and builds the URLs it answers on. start() settles the port
 * once and launch() starts the program with it, so restart(), which is stop() and then launch(),
 * keeps both the port and the stored data. A null _process means there is nothing to stop.
 */
#include "xandikos_server.h"

#include "dav_test_server.h"

#include <QStandardPaths>

XandikosServer::~XandikosServer() {
    stop();
}

bool XandikosServer::start(QString* why) {
    if (!_dir.isValid()) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    _port = dav_test_server::free_port();
    if (_port == 0) {
        *why = QStringLiteral("no free port");
        return false;
    }
    return launch(why);
}

bool XandikosServer::launch(QString* why) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xandikos"));
    if (program.isEmpty()) {
        *why = QStringLiteral("xandikos is not installed");
        return false;
    }
    // Set before the outcome is known: if the launch fails, _process is not null and a later
    // stop() still deals with it.
    _process = std::make_unique<QProcess>();
    return dav_test_server::launch(*_process, program,
                                   {QStringLiteral("-d"), _dir.path(), QStringLiteral("--defaults"),
                                    QStringLiteral("-l"), QStringLiteral("127.0.0.1"),
                                    QStringLiteral("-p"), QString::number(_port)},
                                   _port, why);
}

void XandikosServer::stop() {
    if (_process == nullptr) {
        return;
    }
    dav_test_server::stop(*_process);
    _process.reset();
}

bool XandikosServer::restart(QString* why) {
    stop();
    return launch(why);
}

bool XandikosServer::running() const {
    return _process != nullptr && _process->state() == QProcess::Running;
}

QUrl XandikosServer::base_url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(_port));
}

QUrl XandikosServer::calendar_url() const {
    return base_url().resolved(QUrl(QStringLiteral("user/calendars/calendar/")));
}

int XandikosServer::phone(const QStringList& arguments, QByteArray* output) {
    return dav_test_server::phone(calendar_url(), QStringLiteral("ana"), QStringLiteral("segredo"),
                                  arguments, output);
}
