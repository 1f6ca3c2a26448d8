#pragma once

#include <QString>

// Sync settings of one data file, in ~/.config/tarvelin/sync.conf under the
// data file's canonical path; never in the data file, never the password.
struct SyncSettings {
    QString url; // the calendar collection
    QString user;
    bool enabled = false;
};

[[nodiscard]] SyncSettings read_sync_settings(const QString& canonical_data_file);
void write_sync_settings(const QString& canonical_data_file, const SyncSettings& settings);

// The key of the password in the secret store.
[[nodiscard]] QString secret_account(const SyncSettings& settings);
