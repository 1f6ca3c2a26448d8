#pragma once

#include "data_file.h"
#include "secret_store.h"

#include <QString>

#include <functional>

class EventMapping;
class QIODevice;
class QTextStream;

// Where a command reads the password and writes its one-line summary.
struct SyncCommandStreams {
    QIODevice* in = nullptr;
    QTextStream* out = nullptr;
    QTextStream* err = nullptr;
};
[[nodiscard]] SyncCommandStreams standard_streams();

// Keeps the calendar's side of a sync conflict beside the data file as the
// data-file merge keeps an outside version; the path, or empty when it failed.
[[nodiscard]] QString keep_conflict_copy(const QString& data_file, const AppointmentBook& book,
                                         std::optional<WindowPosition> position);

// Headless sync commands on the data file `data_file`. Each needs a running
// QCoreApplication (no display), runs its own event loop until done and
// returns the exit status: 0 done, 1 failed (reason on `err`), 2 not set up.

// --sync-setup URL --user NAME: the password from `in`; URL is a calendar
// collection, or a server from which the person's calendar is discovered.
int sync_setup_command(const QString& data_file, const QString& url, const QString& user,
                       SyncCommandStreams io,
                       SecretStore::Backend backend = SecretStore::Backend::Keychain);

// The points of a --sync-now where a calendar's save may land: after the
// file was read (while the server is asked), inside the command's save between
// its look at the file and its write, and after that save (while the changes
// are sent).
enum class SyncNowStep { Loaded, Writing, Saved };

// --sync-now: one two-way sync; the password from the secret store, else from `in`.
// `at_step`, for tests, runs at each of those points.
int sync_now_command(const QString& data_file, const EventMapping& mapping, SyncCommandStreams io,
                     SecretStore::Backend backend = SecretStore::Backend::Keychain,
                     const std::function<void(SyncNowStep)>& at_step = {});

// Sync off for the data file of canonical path `key`, its sync state removed
// (the password is the caller's); whether it was on.
bool turn_sync_off(const QString& key);

// --sync-off: sync off for the data file, its password and sync state removed.
int sync_off_command(const QString& data_file, SyncCommandStreams io,
                     SecretStore::Backend backend = SecretStore::Backend::Keychain);
