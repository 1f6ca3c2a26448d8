#pragma once

#include "caldav_client.h"
#include "icalendar_mapping.h"
#include "live_book.h"
#include "secret_store.h"
#include "sync_engine.h"
#include "sync_error.h"
#include "sync_settings.h"
#include "sync_state.h"

#include <QDateTime>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class CalendarHost;

// The running calendar's two-way sync with its calendar collection, when one
// is set up for the data file: a sync at start-up, the calendar's changes sent
// a moment after each save, the server's fetched every few minutes and when
// the network comes back. Everything runs on the event loop; nothing the
// person does waits for the server. With sync off it makes no network object,
// no timer and no mark.
//
// The engine works on the calendar's own book, in an edit of the book's own
// (`LiveBook::LongEdit`) from the start of a sync to its save: the calendar's
// views follow what it changes, and a change it made is never taken for one
// to send. The calendar saves the book through its data file, which merges
// anything another program wrote.
class SyncController final : public QObject {
    Q_OBJECT
public:
    enum class State { Off, Synced, Working, Offline, Error };
    Q_ENUM(State)

    static constexpr int default_debounce_ms = 2000;
    static constexpr int default_fetch_period_ms = 5 * 60 * 1000;

    // `at_start`: the settings as the calendar read them at start-up; it made
    // no controller then when sync was off, and a later change of the
    // settings file is taken in by `reload` as before.
    SyncController(CalendarHost& host, const SyncSettings& at_start,
                   SecretStore::Backend backend = SecretStore::Backend::Keychain);
    ~SyncController() override;

    // Reads the settings again and starts or stops accordingly. `password`,
    // when given, is the one just typed (kept for this run).
    void reload(const QString& password = {});
    [[nodiscard]] bool enabled() const { return _settings.enabled && !_settings.url.isEmpty(); }
    [[nodiscard]] const SyncSettings& settings() const { return _settings; }
    [[nodiscard]] QString data_file_key() const { return _key; }

    // A sync now (or as soon as the one running ends).
    void sync_now();

    [[nodiscard]] State state() const { return _state; }
    [[nodiscard]] const SyncError& last_error() const { return _last_error; }
    [[nodiscard]] QDateTime last_sync() const { return _last_sync; }
    [[nodiscard]] QString describe() const;
    // The mark in the title strip, while sync is on.
    [[nodiscard]] QLabel* mark() const { return _mark; }
    [[nodiscard]] SecretStore::Backend backend() const { return _backend; }

    // The one network object of the program, made at the first need.
    QNetworkAccessManager* network();

    // For tests: the pause after a change and the period of the fetch.
    void set_timing(int debounce_ms, int fetch_period_ms);
    // For tests: how long the server may take (takes effect at the next start).
    void set_client_limits(const ClientLimits& limits) { _limits = limits; }
    [[nodiscard]] const ClientLimits& client_limits() const { return _limits; }
    // How the password is asked when no secret store holds it; it calls
    // `answer` later with the password, or with an empty string.
    std::function<void(std::function<void(const QString&)> answer)> ask_password;

Q_SIGNALS:
    void state_changed();
    // One sync ended (in any way).
    void sync_done();

private:
    void start();
    void stop();
    void on_book_changed(const BookChange& change);
    void run();
    void on_password(const QString& password, bool found);
    void on_finished();
    void set_state(State state);
    void place_mark();
    void update_mark();
    void ask_with_dialog(std::function<void(const QString&)> answer);

    CalendarHost& _host;
    SecretStore::Backend _backend;
    QString _key;
    SyncSettings _settings;
    ICalendarMapping _mapping;

    QPointer<QNetworkAccessManager> _network;
    QPointer<CalDavClient> _client;
    QPointer<SyncEngine> _engine;
    QPointer<SecretStore> _secrets;
    QPointer<QTimer> _debounce;
    QPointer<QTimer> _fetch;
    QPointer<QLabel> _mark;
    QMetaObject::Connection _reachability;
    // What the sync running changes in the book, until its save.
    std::unique_ptr<LiveBook::LongEdit> _edit;

    ClientLimits _limits;
    SyncState _sync_state;
    bool _have_password = false;
    bool _asking = false;
    bool _again = false;
    int _debounce_ms = default_debounce_ms;
    int _fetch_period_ms = default_fetch_period_ms;
    QStringList _kept; // conflict copies of the sync running
    QString _progress;
    bool _slow = false;    // the server is slow to answer the sync running
    QString _token_before; // the sync token when the sync started
    bool _state_saved = false;
    QString _state_stamp; // the state file as last read or written here

    State _state = State::Off;
    SyncError _last_error;
    QDateTime _last_sync;
};
