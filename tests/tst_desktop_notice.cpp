/*
 * Starts the program with an appointment five minutes away and checks how its warning box and a
 * desktop notification answer to one another. The process entry point starts a private bus before
 * the application object exists and hands its address to the test class. Without a server the box
 * has to stand alone; with one, the work happens inside the box's callback: the server records the
 * call, the test sends an action signal back, and the saved data file shows what came of it. The
 * case without a server has to run first, since a registered server stays for the rest of the run.
 */
#include "tarvelin.h"

#include "test_support.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The warning as a desktop notification, through a real session bus
// (dbus-daemon, started and ended by this test) and a small notification
// server of the test's own that records the calls and invokes the actions.

namespace {

// A notification server as the desktop's would answer, on a connection of its own.
class NotificationServer final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString app;
        uint replaces = 0;
        QString summary;
        QString body;
        QStringList actions;
        int timeout = -1;
    };
    QList<Call> calls;
    QList<uint> closed;

public Q_SLOTS:
    // Qt derives the D-Bus signature from these parameter types, so icon and hints must stay in
    // the list though nothing reads them; without them the program's call would no longer match.
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int timeout) {
        static_cast<void>(icon);
        static_cast<void>(hints);
        calls.append({app, replaces, summary, body, actions, timeout});
        // The size is taken after the append, so the first call gets 40 + 1 = 41. Clearing calls
        // starts the numbers at 41 again, which the test relies on.
        return replaces != 0 ? replaces : uint(40 + calls.size());
    }
    void CloseNotification(uint id) { closed.append(id); }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
};

// dbus-daemon --session on a socket in a folder of its own, ended by its PID.
class SessionBus {
public:
    SessionBus() {
        // --nofork keeps the daemon as this child process, so that the destructor's kill reaches
        // it. --print-address=1 writes the address to standard output, and that line is the sign
        // that the bus is ready.
        _daemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1"),
                       QStringLiteral("--address=unix:path=") + _folder.filePath("bus")});
        // If nothing is printed within ten seconds, address stays empty and the environment is
        // left as it was; initTestCase turns that into a failure.
        if (_daemon.waitForReadyRead(10000)) {
            address = QString::fromUtf8(_daemon.readLine().trimmed());
            qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        }
    }
    ~SessionBus() {
        _daemon.kill();
        _daemon.waitForFinished(5000);
    }
    QString address;

private:
    // Declared before the process, so destroyed after it: the folder with the socket goes only
    // once the daemon has ended.
    QTemporaryDir _folder;
    QProcess _daemon;
};

} // namespace

class TestDesktopNotice final : public QObject {
    Q_OBJECT
public:
    explicit TestDesktopNotice(const QString& bus) : _bus(bus) {}

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test runs the slots in the order of declaration. This one must stay ahead of
    // answered_on_the_desktop, whose serve() claims the notification name.
    void without_a_server_the_box_alone();
    void answered_on_the_desktop_data();
    void answered_on_the_desktop();

private:
    void start_with_today(const QByteArray& entries);
    bool serve();
    void invoke(uint id, const QString& key);
    [[nodiscard]] QString file() const { return _dir->filePath(QStringLiteral("tarvelin.json")); }

    QString _bus;
    // Made by the first serve() and kept between tests, unlike the folder, widget and program,
    // which each test gets anew.
    std::unique_ptr<NotificationServer> _server;
    std::unique_ptr<QTemporaryDir> _dir;
    FakeClock _clock;
    FakeAlerts _alerts;
    QPointer<QWidget> _root;
    std::unique_ptr<Tarvelin> _tarvelin;
};

void TestDesktopNotice::initTestCase() {
    QVERIFY2(!_bus.isEmpty(), "dbus-daemon did not start");
}

void TestDesktopNotice::init() {
    _dir = std::make_unique<QTemporaryDir>();
    // The program is given no path to its data file, so the current directory is moved to the
    // folder where start_with_today writes it.
    QVERIFY(QDir::setCurrent(_dir->path()));
    // Also drops the last test's on_box, whose lambda holds references to local variables that are
    // gone by now.
    _alerts = FakeAlerts();
}

void TestDesktopNotice::cleanup() {
    // The program goes before the widget it was given, and the current directory is left before
    // its folder is removed.
    _tarvelin.reset();
    delete _root;
    QDir::setCurrent(QDir::tempPath());
    _dir.reset();
}

// The warning is raised while the program is being constructed, so the clock and on_box must be
// set before this call; the tests check the results as soon as it returns.
void TestDesktopNotice::start_with_today(const QByteArray& entries) {
    write_bytes(file(), "{\"appointments\": {\"2026-3-10\": " + entries +
                            "}, \"config\": {\"x\": 100, \"y\": 50}}");
    _root = new QWidget;
    _tarvelin = std::make_unique<Tarvelin>(_root, _clock, _alerts);
}

bool TestDesktopNotice::serve() {
    if (_server) {
        return true;
    }
    QDBusConnection connection = QDBusConnection::connectToBus(_bus, QStringLiteral("server"));
    _server = std::make_unique<NotificationServer>();
    // The object is registered before the name, so whoever sees the name on the bus also finds the
    // object behind it.
    return connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                     _server.get(), QDBusConnection::ExportAllSlots) &&
           connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

// Finds the connection again by the name that serve() gave it, so serve() must have run.
void TestDesktopNotice::invoke(uint id, const QString& key) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    signal << id << key;
    QDBusConnection(QStringLiteral("server")).send(signal);
}

void TestDesktopNotice::without_a_server_the_box_alone() {
    QVERIFY(!_server);
    _clock.set(at(2026, 3, 10, 9, 0));
    QElapsedTimer waited;
    _alerts.on_box = [&](const FakeAlerts::Box&) {
        // Time for a reply that cannot come.
        QTest::qWait(300);
    };
    waited.start();
    start_with_today(R"([{"hora": "09", "min": "05", "desc": "Consulta"}])");
    QCOMPARE(_alerts.warnings.size(), 1);
    QCOMPARE(_alerts.warnings[0].text, QStringLiteral("09:05 - Consulta"));
    // -1 stands for a box that no notification action has answered.
    QCOMPARE(_alerts.answered, -1);
    // No one on the bus owns the name.
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.Notifications")));
}

void TestDesktopNotice::answered_on_the_desktop_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("member");
    // Five minutes are counted from the clock's 09:00, hence 09:05. An empty member, as in the OK
    // row, means that the file must hold no adiado_ate.
    QTest::newRow("Adiar 5 min") << QStringLiteral("adiar-5")
                                 << QByteArray("\"adiado_ate\": \"2026-03-10T09:05:00\"");
    QTest::newRow("OK") << QStringLiteral("ok") << QByteArray();
}

void TestDesktopNotice::answered_on_the_desktop() {
    QFETCH(QString, key);
    QFETCH(QByteArray, member);
    QVERIFY(serve());
    _server->calls.clear();
    _server->closed.clear();
    _clock.set(at(2026, 3, 10, 9, 0));
    // A failed QVERIFY inside the lambda would leave only the lambda, so the outcome is carried
    // out in this flag and checked after the start.
    bool seen = false;
    _alerts.on_box = [&](const FakeAlerts::Box&) {
        // While the box is open: the notification, then the person acts on it.
        if (!QTest::qWaitFor([&] { return _server->calls.size() == 1; }, 5000)) {
            return;
        }
        const NotificationServer::Call& call = _server->calls[0];
        seen = call.app == QStringLiteral("Tarvelin") && call.replaces == 0 &&
               call.summary == QStringLiteral("Tarvelin - Compromisso próximo") &&
               call.body == QStringLiteral("09:05 - Consulta") &&
               call.actions == QStringList{"adiar-5", "Adiar 5 min", "ok", "OK"};
        // An action of another notification is not this one's.
        invoke(7, key);
        // Gives a wrong reaction to id 7 time to arrive; an answer at this point clears the flag
        // and fails the test.
        QTest::qWait(100);
        if (_alerts.answered != -1) {
            seen = false;
            return;
        }
        // 41 is the id the server returned for the first call after the clear.
        invoke(41, key);
        QTest::qWaitFor([&] { return _alerts.answered != -1; }, 5000);
    };
    start_with_today(R"([{"hora": "09", "min": "05", "desc": "Consulta"}])");
    QVERIFY(seen);
    QCOMPARE(_alerts.warnings.size(), 1);
    // The box did what the notification's action says.
    const QByteArray written = read_bytes(file());
    QVERIFY(written.contains("\"avisado\": true"));
    if (member.isEmpty()) {
        QVERIFY(!written.contains("adiado_ate"));
    } else {
        QVERIFY2(written.contains(member), written.constData());
    }
    // And the notification goes with the box.
    QTRY_COMPARE(_server->closed, QList<uint>{41});
}

int main(int argc, char** argv) {
    // Before the application, which may look for the session bus itself.
    SessionBus bus;
    QApplication app(argc, argv);
    TestDesktopNotice test(bus.address);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop_notice.moc"
