/*
 * Sets up, runs once and switches off calendar sync without a window. Each command turns the data
 * file's path into the canonical key shared by its settings and sync state, then blocks in a local
 * event loop until the client, secret store or engine signals. Setup writes the settings the
 * others read. A sync loads the book and the state, lets the engine work on both in place, and is
 * called back for conflict copies, the merged save and saves of the state.
 */
#include "sync_commands.h"

#include "caldav_client.h"
#include "data_file.h"
#include "shared_data_file.h"
#include "event_mapping.h"
#include "sync_engine.h"
#include "sync_settings.h"
#include "sync_state.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTextStream>

#include <cstdio>

namespace {

// Takes one line and strips every trailing CR and LF, so "abc\r\n" gives "abc", while spaces stay
// as part of the password. A null device or the end of input gives an empty string.
QString read_password(QIODevice* in) {
    if (in == nullptr) {
        return {};
    }
    // At most 4096 bytes are taken; the rest of a longer line stays unread in the device.
    QByteArray line = in->readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r')) {
        line.chop(1);
    }
    return QString::fromUtf8(line);
}

// The command's own event loop, until `signal`; nothing else is running.
template <typename Sender, typename Signal> void wait_for(Sender* sender, Signal signal) {
    // A signal emitted before this connection is missed and the loop would not quit, so call this
    // only while the work is still pending.
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, &QEventLoop::quit);
    loop.exec();
}

// Reads the password: the secret store first, then `in`.
QString find_password(const QString& account, SyncCommandStreams io, SecretStore::Backend backend) {
    SecretStore store(backend);
    QString password;
    bool found = false;
    QEventLoop loop;
    QObject::connect(&store, &SecretStore::read_done, &loop,
                     [&](const QString&, const QString& value, SecretStore::Outcome outcome) {
                         found = outcome == SecretStore::Outcome::Found;
                         password = value;
                         loop.quit();
                     });
    store.read(account);
    loop.exec();
    // Every outcome but Found falls back to the input, a store that failed included. An empty line
    // typed there is returned but not remembered.
    if (!found) {
        password = read_password(io.in);
        if (!password.isEmpty()) {
            SecretStore::remember(account, password);
        }
    }
    return password;
}

} // namespace

// The calendar's side of a sync conflict is kept as the data-file merge keeps
// an outside version: tarvelin.json.conflito, then -2, -3..., never replacing a file.
QString keep_conflict_copy(const QString& data_file, const AppointmentBook& book,
                           std::optional<WindowPosition> position) {
    // The book passed in is written out, not the file on disk, so the copy holds the calendar's
    // side even if the file has changed since.
    const std::string text = serialize_document(book, position);
    QString reason;
    const auto kept = keep_copy(data_file, QStringLiteral(".conflito"),
                                QByteArray(text.data(), qsizetype(text.size())), &reason);
    // The reason is dropped: callers see only an empty path, which the sync's conflict hook turns
    // into false.
    return kept.value_or(QString());
}

// The returned struct holds bare pointers, so the streams are static and outlive the call; every
// call hands out the same three.
SyncCommandStreams standard_streams() {
    static QFile in;
    if (!in.isOpen()) {
        (void)in.open(stdin, QIODevice::ReadOnly);
    }
    static QTextStream out(stdout);
    static QTextStream err(stderr);
    return {&in, &out, &err};
}

// Nothing is written until discovery has succeeded and left no choice open, so a refused address,
// a server error or a list of several calendars leaves the earlier settings and state untouched.
int sync_setup_command(const QString& data_file, const QString& url, const QString& user,
                       SyncCommandStreams io, SecretStore::Backend backend) {
    const QString key = canonical_data_file(data_file);
    const std::optional<QUrl> address = CalDavClient::address_from_input(url);
    if (!address) {
        *io.err << QStringLiteral("Endereço inválido: %1").arg(url) << Qt::endl;
        return 2;
    }
    const QUrl start = *address;
    const QString password = read_password(io.in);
    QNetworkAccessManager network;
    CalDavClient client(&network);
    client.set_credentials(start, user, password);
    DavReply* reply = client.discover(start);
    wait_for(reply, &DavReply::finished);
    if (!reply->error.ok()) {
        *io.err << sync_error_message(reply->error) << Qt::endl;
        return 1;
    }
    // With two calendars found, both are listed with their addresses and the status is 1; running
    // setup again with one of those addresses settles it.
    if (reply->calendars.size() > 1) {
        *io.err << QStringLiteral("Há mais de um calendário; informe o endereço de um deles:")
                << Qt::endl;
        for (const CalendarInfo& calendar : reply->calendars) {
            *io.err << "  " << calendar.url.toString() << "  " << calendar.display_name << Qt::endl;
        }
        return 1;
    }
    const CalendarInfo chosen = reply->calendars.front();
    // The discovered calendar's address is kept, not the typed one, which may be just the server.
    // The password's account is derived from these same settings, so a later sync looks it up
    // under the same name.
    const SyncSettings settings{chosen.url.toString(), user, true};
    switch_sync_settings(key, settings);

    SecretStore store(backend);
    bool stored = false;
    QEventLoop loop;
    QObject::connect(&store, &SecretStore::write_done, &loop,
                     [&](const QString&, bool ok, const QString&) {
                         stored = ok;
                         loop.quit();
                     });
    store.write(secret_account(settings), password);
    loop.exec();
    *io.out << QStringLiteral("Sincronização ativada com %1%2.")
                   .arg(chosen.url.toString(),
                        chosen.display_name.isEmpty()
                            ? QString()
                            : QStringLiteral(" (%1)").arg(chosen.display_name))
            << Qt::endl;
    // A password that could not be stored is no failure: sync stays on and find_password reads the
    // input at each run.
    if (!stored) {
        *io.out << QStringLiteral("Nenhum cofre de senhas respondeu: a senha não foi guardada e "
                                  "será pedida na entrada padrão a cada sincronização.")
                << Qt::endl;
    }
    return 0;
}

int sync_now_command(const QString& data_file, const EventMapping& mapping, SyncCommandStreams io,
                     SecretStore::Backend backend,
                     const std::function<void(SyncNowStep)>& at_step) {
    // The callback is empty by default, and calling an empty std::function throws.
    const auto step = [&at_step](SyncNowStep point) {
        if (at_step) {
            at_step(point);
        }
    };
    const QString key = canonical_data_file(data_file);
    const SyncSettings settings = read_sync_settings(key);
    // Turning sync off keeps the address, so a filled URL alone does not mean that sync is on.
    if (!settings.enabled || settings.url.isEmpty()) {
        *io.err << QStringLiteral("A sincronização não está configurada para este calendário "
                                  "(use --sync-setup).")
                << Qt::endl;
        return 2;
    }
    LoadOutcome loaded = load_data_file(data_file);
    if (loaded.status == LoadOutcome::Status::Damaged ||
        loaded.status == LoadOutcome::Status::Unreadable) {
        *io.err << QStringLiteral("O arquivo de dados não pôde ser usado: %1").arg(loaded.reason)
                << Qt::endl;
        return 1;
    }
    // Kept as it was: with none saved, the calendar still opens where it would.
    const std::optional<WindowPosition> position = saved_position(loaded.data.config);
    // A reference into `loaded`: the engine's edits and the shared save work on this one book, so
    // `loaded` must outlive both.
    AppointmentBook& book = loaded.data.appointments;
    // The save goes through the same lock and merge as the calendar's, so that
    // a calendar saving on the folder meanwhile loses nothing.
    // The file is read once, above: everything the save compares against is
    // what that read saw, so a save landing later is merged, not overwritten.
    SharedDataFile shared(data_file, book, loaded.stamp, nullptr, loaded.data.version);
    shared.before_write = [&step] {
        step(SyncNowStep::Writing);
    };
    step(SyncNowStep::Loaded);

    QString reason;
    const QString state_path = sync_state_path(key);
    std::optional<SyncState> state = load_sync_state(state_path, &reason);
    if (!state) {
        // Starting afresh is safe: the first sync matches entries by uid.
        state = SyncState{};
    }
    // Asked for only after the settings and the data file were accepted, so a run that stops
    // earlier consumes no input.
    const QString password = find_password(secret_account(settings), io, backend);

    QNetworkAccessManager network;
    CalDavClient client(&network);
    const QUrl collection(settings.url);
    client.set_credentials(collection, settings.user, password);
    SyncEngine engine(&client, &mapping);
    QStringList kept;
    QString save_failure;
    engine.set_hooks({[&](const AppointmentBook& before, const std::vector<SyncConflict>&) {
                          const QString path = keep_conflict_copy(data_file, before, position);
                          if (path.isEmpty()) {
                              return false;
                          }
                          kept.append(path);
                          return true;
                      },
                      [&] {
                          // What a calendar on the folder saved meanwhile is merged in.
                          const auto outcome = shared.save(book, position);
                          for (const QString& notice : outcome.notices) {
                              *io.err << notice << Qt::endl;
                          }
                          // Kept outside the hook because the engine gets only a bool; the text is
                          // needed for the message at the end.
                          save_failure = outcome.save_failure;
                          step(SyncNowStep::Saved);
                          return save_failure.isEmpty();
                      }});
    engine.set_state_saver([&] {
        // Killed or cut off later, the next run carries on from here.
        (void)save_sync_state(state_path, *state);
    });
    engine.start(collection, &book, &*state);
    // The engine may already be done when start returns; waiting then would hang on a signal that
    // has passed.
    if (engine.running()) {
        wait_for(&engine, &SyncEngine::finished);
    }
    const SyncSummary& summary = engine.summary();
    // A run that failed for another reason still saves the state it reached; only a cancelled one
    // skips this write.
    if (summary.error.kind != SyncErrorKind::Cancelled) {
        const QString failure = save_sync_state(state_path, *state);
        if (!failure.isEmpty()) {
            *io.err << QStringLiteral("O estado da sincronização não foi salvo: %1").arg(failure)
                    << Qt::endl;
        }
    }
    // Tested before the engine's own error, so that the person reads why the file was not saved.
    if (!save_failure.isEmpty()) {
        *io.err << QStringLiteral("Erro na sincronização: %1.").arg(save_failure) << Qt::endl;
        return 1;
    }
    if (!summary.error.ok()) {
        *io.err << summary.one_line() << Qt::endl;
        return 1;
    }
    *io.out << summary.one_line() << Qt::endl;
    for (const QString& path : kept) {
        *io.out << QStringLiteral("A versão do calendário dos compromissos em conflito foi "
                                  "guardada em %1.")
                       .arg(path)
                << Qt::endl;
    }
    return 0;
}

// Calling it again is harmless: it returns false, and removing a state file that is gone does
// nothing. With no file left, the next sync starts from an empty state.
bool turn_sync_off(const QString& key) {
    SyncSettings settings = read_sync_settings(key);
    const bool was_on = settings.enabled;
    // The address and the user stay, for turning it on again.
    settings.enabled = false;
    write_sync_settings(key, settings);
    QFile::remove(sync_state_path(key));
    return was_on;
}

int sync_off_command(const QString& data_file, SyncCommandStreams io,
                     SecretStore::Backend backend) {
    const QString key = canonical_data_file(data_file);
    const SyncSettings settings = read_sync_settings(key);
    const bool was_on = turn_sync_off(key);
    // Tests the address, not whether sync was on, so a password left from an earlier setup is
    // removed even when sync was already off. No address means there is no account to look up.
    if (!settings.url.isEmpty()) {
        SecretStore store(backend);
        QEventLoop loop;
        // Quits on the answer without looking at its result: the command reports sync off and
        // returns 0 either way.
        QObject::connect(&store, &SecretStore::remove_done, &loop, &QEventLoop::quit);
        store.remove(secret_account(settings));
        loop.exec();
    }
    *io.out << (was_on ? QStringLiteral("Sincronização desativada.")
                       : QStringLiteral("A sincronização já estava desativada."))
            << Qt::endl;
    return 0;
}
