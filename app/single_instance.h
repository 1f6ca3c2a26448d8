#pragma once

#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSocketNotifier;

// One calendar per data file on this computer. The first start on a data file
// (the primary) keeps a lock and answers later starts on a local socket; a
// later start on the same file hands its wish over as a message and ends.
//
// Both live in the per-user runtime folder (XDG_RUNTIME_DIR), named after a
// hash of the data file's canonical path: nothing goes into the data folder,
// which a sync tool would carry to other computers. The lock (QLockFile)
// decides who is primary, atomically, and a lock whose process is gone (killed
// with SIGKILL) is taken over at once; the socket only carries messages, so a
// socket file left behind by a killed primary is simply replaced. The socket
// is a plain Unix stream socket watched by the event loop: Qt's local sockets
// would bring Qt Network (and Kerberos through it) into every start.
//
// A message is a list of strings: a command word and its arguments, such as
// {"activate"} (bring the calendar into view) or {"import", "/abs/path.ics"}.
// The primary runs the handler registered for the word and sends its reply
// back (another list of strings; {"ok"} when the handler gives none,
// {"unknown", word} for a word without a handler).
//
//   SingleInstance guard(data_file);
//   if (!guard.claim()) {                 // no event loop needed
//       QCoreApplication app(argc, argv); // a later start needs no display
//       return guard.send({SingleInstance::activate}) ? 0 : 1;
//   }
//   QApplication app(argc, argv);
//   guard.on(SingleInstance::activate, [&](const QStringList&) { ...; return QStringList(); });
//   guard.listen();
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // Command words known so far.
    static inline const QString activate = QStringLiteral("activate");

    using Handler = std::function<QStringList(const QStringList& arguments)>;

    // `data_file`: the data file's path, resolved against the working folder;
    // it need not exist.
    explicit SingleInstance(const QString& data_file, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock. True when this process is now the calendar of that data
    // file; false when a running one holds it.
    bool claim();
    [[nodiscard]] bool is_primary() const { return _primary; }

    // Primary, with a QCoreApplication: starts answering later starts.
    bool listen();
    // Registers what a command word does. The handler runs on the primary's
    // thread, from its event loop. A word registered twice keeps the last.
    void on(const QString& command, Handler handler);

    // Later start, with a QCoreApplication: delivers `message` and waits for
    // the reply, at most `timeout_ms` in all. Nothing when no primary answered.
    std::optional<QStringList> send(const QStringList& message, int timeout_ms = 2000);

    // The data file's canonical path, which names the lock and the socket.
    [[nodiscard]] QString key_path() const { return _key_path; }
    [[nodiscard]] QString socket_path() const { return _socket_path; }

    // Longest message accepted, in bytes: a command and a few paths.
    static constexpr qint64 max_message = 64 * 1024;

Q_SIGNALS:
    // Every message a later start sent, before its handler runs.
    void message_received(const QStringList& message);

private:
    class Peer;

    void accept_connections();
    void read_from(Peer* peer);
    void close_server();
    QStringList answer(const QStringList& message);

    QString _key_path;
    QString _lock_path;
    QString _socket_path;
    std::unique_ptr<QLockFile> _lock;
    int _server_fd = -1;
    QPointer<QSocketNotifier> _server_notifier;
    std::map<QString, Handler> _handlers;
    bool _primary = false;
};

// Encodes and decodes one message: a compact JSON array of strings and a line
// break. Decoding gives nothing for anything else.
[[nodiscard]] QByteArray encode_message(const QStringList& message);
[[nodiscard]] std::optional<QStringList> decode_message(const QByteArray& line);
