/*
 * Runs a Radicale process of its own for a test. start() chooses a port and writes the password
 * file, the configuration and, with TLS, a key and certificate into the temporary folder; launch()
 * then starts Python on that configuration. Port, TLS flag and folder stay in the object, so
 * restart() can launch again from the same files and the URL methods keep giving the same
 * addresses. make_calendar() and phone() talk to the running server and need a successful start()
 * first.
 */
#include "radicale_server.h"

#include "dav_test_server.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

using dav_test_server::free_port;
using dav_test_server::python;

// A short write counts as a failure too, since write() returns the number of bytes taken, or -1 on
// error. An existing file is replaced.
bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

RadicaleServer::RadicaleServer(QString user, QString password)
    : _user(std::move(user)), _password(std::move(password)) {}

RadicaleServer::~RadicaleServer() {
    // Ends the server while _dir still exists, so the folder is not removed under a running
    // process.
    stop();
}

bool RadicaleServer::start(QString* why, bool tls) {
    if (!_dir.isValid()) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    _tls = tls;
    // Kept for later: the configuration names this port, and launch() and base_url() must use the
    // same one.
    _port = free_port();
    if (_port == 0) {
        *why = QStringLiteral("no free port");
        return false;
    }
    const QString dir = _dir.path();
    // Plain passwords: bcrypt would cost Radicale ~0.1 s per request and
    // swamp every timing; the password file never leaves the test folder.
    if (!write_file(dir + QStringLiteral("/users"), (_user + ':' + _password + '\n').toUtf8())) {
        *why = QStringLiteral("cannot write the password file");
        return false;
    }
    QByteArray config = "[server]\nhosts = 127.0.0.1:" + QByteArray::number(_port) + "\n";
    if (tls) {
        QProcess openssl;
        // The key has no passphrase because nobody is there to type one. The certificate names the
        // IP address that base_url() uses, so the host matches and only the missing trust is left
        // for a client to object to.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), dir + QStringLiteral("/key.pem"),
                       QStringLiteral("-out"), dir + QStringLiteral("/cert.pem"),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1")});
        // waitForFinished() is false both when openssl could not be started and when it takes over
        // a minute.
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
            *why = QStringLiteral("openssl: ") + QString::fromUtf8(openssl.readAllStandardError());
            return false;
        }
        // These lines must come before [auth], as they belong to the [server] section opened
        // above.
        config += "ssl = True\ncertificate = " + dir.toUtf8() + "/cert.pem\nkey = " + dir.toUtf8() +
                  "/key.pem\n";
    }
    // With owner_only a user reaches only what lies under a folder of the user's own name, which
    // is why calendar_url() builds on principal_url().
    config += "[auth]\ntype = htpasswd\nhtpasswd_filename = " + dir.toUtf8() +
              "/users\nhtpasswd_encryption = plain\ndelay = 0\n"
              "[rights]\ntype = owner_only\n"
              "[storage]\nfilesystem_folder = " +
              dir.toUtf8() +
              "/collections\n"
              "[web]\ntype = none\n"
              "[logging]\nlevel = warning\n";
    if (!write_file(dir + QStringLiteral("/config"), config)) {
        *why = QStringLiteral("cannot write the configuration");
        return false;
    }
    return launch(why);
}

// Expects the configuration to be written already. A failed launch leaves _process set, so the
// pointer alone does not tell that a server runs.
bool RadicaleServer::launch(QString* why) {
    _process = std::make_unique<QProcess>();
    // --config replaces /etc/radicale/config and ~/.config/radicale/config.
    return dav_test_server::launch(*_process, python,
                                   {QStringLiteral("-m"), QStringLiteral("radicale"),
                                    QStringLiteral("--config"),
                                    _dir.path() + QStringLiteral("/config")},
                                   _port, why);
}

void RadicaleServer::stop() {
    if (_process == nullptr) {
        return;
    }
    dav_test_server::stop(*_process);
    // Makes a second stop(), such as the destructor's, do nothing.
    _process.reset();
}

bool RadicaleServer::restart(QString* why) {
    stop();
    return launch(why);
}

bool RadicaleServer::running() const {
    // The state is asked as well, since a process that ended by itself leaves its QProcess object
    // behind.
    return _process != nullptr && _process->state() == QProcess::Running;
}

QUrl RadicaleServer::base_url() const {
    QUrl url;
    url.setScheme(_tls ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(_port);
    url.setPath(QStringLiteral("/"));
    return url;
}

QUrl RadicaleServer::principal_url() const {
    return base_url().resolved(QUrl(_user + QLatin1Char('/')));
}

QUrl RadicaleServer::calendar_url(const QString& name) const {
    return principal_url().resolved(QUrl(name + QLatin1Char('/')));
}

bool RadicaleServer::make_calendar(const QString& name, const QString& display_name, QString* why) {
    const QByteArray body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<C:mkcalendar xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
        "<D:set><D:prop><D:displayname>" +
        display_name.toHtmlEscaped().toUtf8() +
        "</D:displayname><C:supported-calendar-component-set><C:comp name=\"VEVENT\"/>"
        "</C:supported-calendar-component-set></D:prop></D:set></C:mkcalendar>";
    QNetworkAccessManager network;
    QNetworkRequest request(calendar_url(name));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/xml; charset=utf-8");
    // Sent with the first request, so no 401 round is needed.
    request.setRawHeader("Authorization",
                         "Basic " + (_user.toUtf8() + ':' + _password.toUtf8()).toBase64());
    QNetworkReply* reply = network.sendCustomRequest(request, "MKCALENDAR", body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Without an HTTP answer the attribute is invalid and toInt() gives 0, which fails the check
    // for 201 below.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only schedules the deletion; the reply can still be read for its error text below.
    reply->deleteLater();
    if (status != 201) {
        *why = QStringLiteral("MKCALENDAR: %1 %2").arg(status).arg(reply->errorString());
        return false;
    }
    return true;
}

int RadicaleServer::phone(const QUrl& calendar, const QStringList& arguments, QByteArray* output) {
    return dav_test_server::phone(calendar, _user, _password, arguments, output);
}
