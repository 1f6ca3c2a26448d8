// One calendar per data file: the lock decides the primary, and a later start
// hands its message over the primary's socket and reads the reply.

#include "single_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstring>
#include <optional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Runs `work` on a thread of its own while the test's event loop lets the
// primary answer; gives what it returned.
template <typename Work> auto off_thread(Work work) {
    // The worker fills this through the by-reference capture, and it is read only after the loop
    // below has seen the thread finish, so the two threads never use it at the same time.
    std::optional<decltype(work())> result;
    QThread* thread = QThread::create([&] { result = work(); });
    thread->start();
    // Bounded: send gives up at its own deadline, the raw client after 10 s.
    while (!thread->isFinished()) {
        // qWait runs the event loop of the calling thread, where the primary lives. A plain wait()
        // would block that thread: the primary could not answer, and the worker would run into its
        // own deadline.
        QTest::qWait(5);
    }
    // A QThread must not be destroyed while it still runs, so this has to stay behind the loop.
    delete thread;
    return result.value();
}

// Writes raw bytes to the socket at `path` and reads until the primary closes
// the connection; nullopt when it could not connect.
std::optional<QByteArray> raw_exchange(const QString& path, const QByteArray& bytes) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    if (fd < 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // A recv that waits longer than this fails and ends the read loop below, so a silent primary
    // shows up as a short or empty reply and not as a hanging test.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    qsizetype sent = 0;
    // One send may take only part of the bytes, so `sent` counts on until the whole array is out.
    // Without MSG_NOSIGNAL, writing to a connection the primary has closed would raise SIGPIPE and
    // end the test program.
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) {
            break; // the primary may close early on an oversized message
        }
        sent += n;
    }
    // Done writing: the primary sees the end of what it will get.
    ::shutdown(fd, SHUT_WR);
    QByteArray received;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0) {
        received.append(buffer, qsizetype(n));
    }
    ::close(fd);
    // Empty means connected but not answered, which the callers tell apart from the nullopt of a
    // failed connect.
    return received;
}

} // namespace

// Qt Test runs init and cleanup around each test function and around each row of a `_data` table,
// so no lock, socket or file is carried from one row to the next.
class TestSingleInstance final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void one_primary_per_data_file();
    void replies_data();
    void replies();
    void raw_messages_data();
    void raw_messages();
    void socket_is_private_and_removed();
    void dead_primary_socket_replaced();
    void no_primary_no_reply();

private:
    // The current directory during a test, so bare names such as tarvelin.json resolve inside it.
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<QTemporaryDir> _runtime;
};

void TestSingleInstance::init() {
    _dir = std::make_unique<QTemporaryDir>();
    _runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid() && _runtime->isValid());
    QFile::setPermissions(_runtime->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Has to be set before a test builds its SingleInstance: the socket is expected under this
    // folder, which also keeps the tests away from a calendar running in the real session.
    qputenv("XDG_RUNTIME_DIR", _runtime->path().toUtf8());
    QVERIFY(QDir::setCurrent(_dir->path()));
}

void TestSingleInstance::cleanup() {
    // Leaves the folder before it is removed, so the process does not stay in a directory that no
    // longer exists.
    QDir::setCurrent(QDir::tempPath());
    _dir.reset();
    _runtime.reset();
}

void TestSingleInstance::one_primary_per_data_file() {
    SingleInstance first(QStringLiteral("tarvelin.json"));
    QVERIFY(first.claim());
    QVERIFY(first.is_primary());
    // The same file by another name is the same calendar.
    SingleInstance second(_dir->filePath(QStringLiteral("tarvelin.json")));
    // One name is relative and the other absolute, so equal keys show that the path is resolved
    // before it is used.
    QCOMPARE(second.key_path(), first.key_path());
    // The claim has to fail even though both objects belong to the same process.
    QVERIFY(!second.claim());
    QVERIFY(!second.listen());
    // Another data file has a calendar of its own.
    SingleInstance other(QStringLiteral("outro.json"));
    QVERIFY(other.claim());
    QVERIFY(other.socket_path() != first.socket_path());
}

void TestSingleInstance::replies_data() {
    QTest::addColumn<QStringList>("message");
    QTest::addColumn<QStringList>("reply");
    // An empty list from a handler is sent as "ok", so the sender can tell a handled message from
    // no answer.
    QTest::newRow("handler with no reply")
        << QStringList{QStringLiteral("activate")} << QStringList{QStringLiteral("ok")};
    // The space and the accented letter check that an argument crosses the socket unchanged and in
    // one piece.
    QTest::newRow("handler's reply")
        << QStringList{QStringLiteral("import"), QStringLiteral("/tmp/a b/é.ics")}
        << QStringList{QStringLiteral("got"), QStringLiteral("/tmp/a b/é.ics")};
    QTest::newRow("word without handler")
        << QStringList{QStringLiteral("sing"), QStringLiteral("x")}
        << QStringList{QStringLiteral("unknown"), QStringLiteral("sing")};
    // With no first word to name, the reply still has two elements, the second being an empty
    // string.
    QTest::newRow("empty message")
        << QStringList{} << QStringList{QStringLiteral("unknown"), QString()};
}

void TestSingleInstance::replies() {
    QFETCH(QStringList, message);
    QFETCH(QStringList, reply);
    SingleInstance primary(QStringLiteral("tarvelin.json"));
    QVERIFY(primary.claim());
    QStringList seen;
    primary.on(QStringLiteral("activate"), [](const QStringList&) { return QStringList(); });
    // A handler gets the arguments without the leading word: import with one path gives "got" and
    // that path, not "got", "import" and the path.
    primary.on(QStringLiteral("import"), [](const QStringList& arguments) {
        return QStringList{QStringLiteral("got")} + arguments;
    });
    connect(&primary, &SingleInstance::message_received, this,
            [&seen](const QStringList& m) { seen = m; });
    QVERIFY(primary.listen());

    SingleInstance later(QStringLiteral("tarvelin.json"));
    QVERIFY(!later.claim());
    // send waits for the reply, so on this thread it would keep the primary from ever giving one.
    const auto answer = off_thread([&later, &message] { return later.send(message, 5000); });
    QVERIFY(answer.has_value());
    QCOMPARE(*answer, reply);
    // The signal carries the leading word too, and also comes for a word without a handler:
    // "sing", "x" arrives whole.
    QCOMPARE(seen, message);
}

void TestSingleInstance::raw_messages_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("reply");
    // raw_exchange reads until the connection closes, so a reply to the second line would show up
    // here as extra bytes.
    QTest::newRow("two messages in one go: the first is answered")
        << QByteArray("[\"activate\"]\n[\"other\"]\n") << QByteArray("[\"ok\"]\n");
    QTest::newRow("not JSON") << QByteArray("hello\n") << QByteArray("[\"error\",\"message\"]\n");
    QTest::newRow("not an array of strings")
        << QByteArray("[\"activate\", 3]\n") << QByteArray("[\"error\",\"message\"]\n");
    QTest::newRow("no line end, then gone") << QByteArray("[\"activate\"]") << QByteArray();
    QTest::newRow("too long without a line end")
        << QByteArray(SingleInstance::max_message + 10, 'a') << QByteArray();
    // Well-formed JSON that is wrong only in length: two bytes in front and three behind make
    // max_message + 5. Unlike a malformed line, it gets no error reply.
    QByteArray long_line = "[\"" + QByteArray(SingleInstance::max_message, 'a') + "\"]\n";
    QTest::newRow("too long with a line end") << long_line << QByteArray();
}

void TestSingleInstance::raw_messages() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, reply);
    SingleInstance primary(QStringLiteral("tarvelin.json"));
    QVERIFY(primary.claim());
    int handled = 0;
    primary.on(QStringLiteral("activate"), [&handled](const QStringList&) {
        ++handled;
        return QStringList();
    });
    QVERIFY(primary.listen());
    const QString path = primary.socket_path();
    const auto answer = off_thread([&path, &bytes] { return raw_exchange(path, bytes); });
    QVERIFY(answer.has_value());
    QCOMPARE(*answer, reply);
    // The handler may run only in the row answered with "ok". Two other rows also contain
    // "activate", one beside a number and one without a line end, and must not reach it.
    QCOMPARE(handled, reply == "[\"ok\"]\n" ? 1 : 0);
    // The primary still answers afterwards.
    SingleInstance later(QStringLiteral("tarvelin.json"));
    const auto next =
        off_thread([&later] { return later.send({QStringLiteral("activate")}, 5000); });
    QCOMPARE(next, std::optional<QStringList>(QStringList{QStringLiteral("ok")}));
}

void TestSingleInstance::socket_is_private_and_removed() {
    QString path;
    {
        SingleInstance primary(QStringLiteral("tarvelin.json"));
        QVERIFY(primary.claim());
        // With the mask at zero, the mode checked below comes from listen() itself and not from
        // the caller's mask. The old mask is put back before the QVERIFY, which leaves the
        // function when it fails.
        const mode_t mask = ::umask(0);
        const bool listening = primary.listen();
        ::umask(mask);
        QVERIFY(listening);
        path = primary.socket_path();
        QVERIFY(path.startsWith(_runtime->path() + QLatin1Char('/')));
        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
        QVERIFY(S_ISSOCK(info.st_mode));
        QCOMPARE(int(info.st_mode & 0777), 0600);
    }
    // The block above has ended, so the primary's destructor has run and must have taken the
    // socket file with it.
    QVERIFY(!QFileInfo::exists(path));
}

void TestSingleInstance::dead_primary_socket_replaced() {
    SingleInstance primary(QStringLiteral("tarvelin.json"));
    // A killed primary's socket file, which nobody listens on.
    QFile stale(primary.socket_path());
    // A name that already exists blocks a bind whatever kind of file it is, so an empty ordinary
    // file can play the leftover socket.
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
    QVERIFY(primary.claim());
    QVERIFY(primary.listen());
    SingleInstance later(QStringLiteral("tarvelin.json"));
    const auto answer =
        off_thread([&later] { return later.send({QStringLiteral("activate")}, 5000); });
    // No handler was registered, so "unknown" with the word is the proof that the new primary
    // answered.
    QCOMPARE(answer, std::optional<QStringList>(
                         QStringList{QStringLiteral("unknown"), QStringLiteral("activate")}));
}

void TestSingleInstance::no_primary_no_reply() {
    SingleInstance later(QStringLiteral("tarvelin.json"));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!later.send({QStringLiteral("activate")}, 300).has_value());
    // Bounded by the deadline (with room for a busy machine).
    QVERIFY(timer.elapsed() < 5000);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
