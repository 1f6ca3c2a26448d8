/*
 * Keeps the sync settings of every data file in one per-user store, each file under a group named
 * from its canonical path. Reading and writing must build the same group name, so callers pass the
 * canonical path, not the one the person typed.
 */
#include "sync_settings.h"

#include <QSettings>
#include <QUrl>

namespace {

// The path /home/a/x.json becomes %2Fhome%2Fa%2Fx.json.
QString group(const QString& canonical_data_file) {
    // Slashes would nest groups; the encoded path stays one readable key.
    return QString::fromLatin1(QUrl::toPercentEncoding(canonical_data_file));
}

} // namespace

SyncSettings read_sync_settings(const QString& canonical_data_file) {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("tarvelin"),
                    QStringLiteral("sync"));
    store.beginGroup(group(canonical_data_file));
    SyncSettings settings;
    settings.url = store.value(QStringLiteral("url")).toString();
    settings.user = store.value(QStringLiteral("user")).toString();
    // A data file never set up has no group: its texts come back empty and sync stays off.
    settings.enabled = store.value(QStringLiteral("enabled"), false).toBool();
    return settings;
}

void write_sync_settings(const QString& canonical_data_file, const SyncSettings& settings) {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("tarvelin"),
                    QStringLiteral("sync"));
    store.beginGroup(group(canonical_data_file));
    store.setValue(QStringLiteral("data_file"), canonical_data_file);
    store.setValue(QStringLiteral("url"), settings.url);
    store.setValue(QStringLiteral("user"), settings.user);
    store.setValue(QStringLiteral("enabled"), settings.enabled);
    store.endGroup();
    // Writes the values out now, not at some later turn of the event loop.
    store.sync();
}

// Made from both user and URL, so changing either one looks for a different stored password.
QString secret_account(const SyncSettings& settings) {
    return settings.user + QLatin1Char('@') + settings.url;
}
