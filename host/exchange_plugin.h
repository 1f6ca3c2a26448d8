#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtPlugin>

class CalendarHost;
struct SyncSettings;

// iCalendar in and out of the book and the sync with a calendar server, for
// one running calendar.
class Exchange {
public:
    Exchange() = default;
    virtual ~Exchange() = default;
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    virtual void import_file(const QString& path) = 0;
    virtual void import_data(const QByteArray& bytes, const QString& source) = 0;
    virtual void choose_import_file() = 0;
    virtual void choose_export_file() = 0;
    [[nodiscard]] virtual bool sync_enabled() const = 0;
    virtual void sync_now() = 0;
    virtual void open_sync_dialog() = 0;
};

// A command that runs with no window.
struct ExchangeCommand {
    enum class Action { Import, Export, SyncSetup, SyncNow, SyncOff };
    Action action = Action::Import;
    QString file; // "-" for standard input or output
    QString url;
    QString user;
};

// The module's face: the code that needs libical, Qt Network and the key
// store, built as a plugin of its own and loaded at its first use (sync on
// for the data file, an import, an export, the sync settings, a command of
// that kind), so that a calendar that does none of these never maps those
// libraries.
class ExchangePlugin {
public:
    virtual ~ExchangePlugin() = default;

    // The exchange of a running calendar; its objects are the host's children.
    [[nodiscard]] virtual Exchange* make(CalendarHost& host, const SyncSettings& at_start) = 0;
    // Runs a command on the data file `data_file` and returns the exit status.
    [[nodiscard]] virtual int run_command(const ExchangeCommand& command,
                                          const QString& data_file) = 0;
};

// The version in the name: a module of another build is refused.
#define TarvelinExchangePlugin_iid "org.tarvelin.ExchangePlugin/2"
Q_DECLARE_INTERFACE(ExchangePlugin, TarvelinExchangePlugin_iid)
