/*
 * Reads, writes and removes one password per account, through QtKeychain or a map in memory. The
 * map belongs to the process, not to an object, so what one SecretStore remembers another can
 * read. A read looks there before asking the keychain, and a write ends there when the keychain
 * fails or is not to be used. Results arrive as signals, from a queued call or from the finished
 * job.
 */
#include "secret_store.h"

#include <qt6keychain/keychain.h>

#include <QHash>

namespace {

const QString service = QStringLiteral("Tarvelin CalDAV");

QHash<QString, QString>& memory() {
    static QHash<QString, QString> passwords;
    return passwords;
}

} // namespace

SecretStore::SecretStore(Backend backend, QObject* parent) : QObject(parent), _backend(backend) {}

void SecretStore::remember(const QString& account, const QString& password) {
    memory().insert(account, password);
}

void SecretStore::read(const QString& account) {
    const auto remembered = memory().constFind(account);
    // A memory-only store stops here even when it holds nothing, and then answers Unavailable
    // rather than NotFound.
    if (remembered != memory().constEnd() || _backend == Backend::MemoryOnly) {
        const bool found = remembered != memory().constEnd();
        // Copied now, because the map may change before the queued call runs.
        const QString password = found ? *remembered : QString();
        QMetaObject::invokeMethod(
            this,
            [this, account, password, found] {
                Q_EMIT read_done(account, password, found ? Outcome::Found : Outcome::Unavailable);
            },
            Qt::QueuedConnection);
        return;
    }
    auto* job = new QKeychain::ReadPasswordJob(service, this);
    // Makes the job fail where no secure store exists, instead of letting QtKeychain save the
    // password as plain text.
    job->setInsecureFallback(false);
    job->setKey(account);
    connect(job, &QKeychain::Job::finished, this, [this, job, account] {
        switch (job->error()) {
        case QKeychain::NoError:
            Q_EMIT read_done(account, job->textData(), Outcome::Found);
            break;
        // Here the store did answer and has no such entry; other errors mean that it could not be
        // asked.
        case QKeychain::EntryNotFound:
            Q_EMIT read_done(account, {}, Outcome::NotFound);
            break;
        default:
            Q_EMIT read_done(account, {}, Outcome::Unavailable);
            break;
        }
    });
    job->start();
}

void SecretStore::write(const QString& account, const QString& password) {
    if (_backend == Backend::MemoryOnly) {
        remember(account, password);
        QMetaObject::invokeMethod(
            this, [this, account] { Q_EMIT write_done(account, false, {}); }, Qt::QueuedConnection);
        return;
    }
    auto* job = new QKeychain::WritePasswordJob(service, this);
    job->setInsecureFallback(false);
    job->setKey(account);
    job->setTextData(password);
    connect(job, &QKeychain::Job::finished, this, [this, job, account, password] {
        const bool stored = job->error() == QKeychain::NoError;
        // The password still serves later reads in this run, while the signal carries stored =
        // false and the error text.
        if (!stored) {
            remember(account, password);
        }
        Q_EMIT write_done(account, stored, stored ? QString() : job->errorString());
    });
    job->start();
}

void SecretStore::remove(const QString& account) {
    // Done for both backends, or the next read would still find the remembered password.
    memory().remove(account);
    if (_backend == Backend::MemoryOnly) {
        QMetaObject::invokeMethod(
            this, [this, account] { Q_EMIT remove_done(account); }, Qt::QueuedConnection);
        return;
    }
    auto* job = new QKeychain::DeletePasswordJob(service, this);
    job->setInsecureFallback(false);
    job->setKey(account);
    connect(job, &QKeychain::Job::finished, this, [this, account] { Q_EMIT remove_done(account); });
    job->start();
}
