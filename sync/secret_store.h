#pragma once

#include <QObject>
#include <QString>

// The sync password: in the desktop's secret store through QtKeychain, never
// in a file. Where no secret store answers, the password asked for this run is
// kept in memory only, for the rest of the run.
class SecretStore final : public QObject {
    Q_OBJECT
public:
    enum class Backend {
        Keychain,   // the desktop's secret store, memory when it does not answer
        MemoryOnly, // for tests and for a run told not to use the store
    };
    enum class Outcome { Found, NotFound, Unavailable };
    Q_ENUM(Outcome)

    explicit SecretStore(Backend backend = Backend::Keychain, QObject* parent = nullptr);

    // Each answers once, later, on the event loop.
    void read(const QString& account);
    void write(const QString& account, const QString& password);
    void remove(const QString& account);

    // Keeps a password for this run only (asked because no store answered).
    static void remember(const QString& account, const QString& password);

Q_SIGNALS:
    void read_done(const QString& account, const QString& password, SecretStore::Outcome outcome);
    // `stored` is false when the password was only kept in memory.
    void write_done(const QString& account, bool stored, const QString& error);
    void remove_done(const QString& account);

private:
    Backend _backend;
};
