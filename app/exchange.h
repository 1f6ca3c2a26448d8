#pragma once

#include <QByteArray>
#include <QString>

class CalendarTransfer;
class SyncController;
class Tarvelin;
struct CommandLine;
struct SyncSettings;

// iCalendar in and out of the book and the sync with a calendar server: the
// code that needs libical, Qt Network and the key store. It is built as a
// module of its own, loaded at its first use (sync on for the data file, an
// import, an export, the sync settings, a command of that kind), so that a
// calendar that does none of these never maps those libraries.
class Exchange {
public:
    Exchange() = default;
    virtual ~Exchange() = default;
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    [[nodiscard]] virtual CalendarTransfer* transfer() = 0;
    [[nodiscard]] virtual SyncController* sync() = 0;

    virtual void import_file(const QString& path) = 0;
    virtual void import_data(const QByteArray& bytes, const QString& source) = 0;
    virtual void choose_import_file() = 0;
    virtual void choose_export_file() = 0;
    [[nodiscard]] virtual bool sync_enabled() const = 0;
    virtual void sync_now() = 0;
    virtual void open_sync_dialog() = 0;
};

// The module's entry points, looked up by these C names.
namespace exchange_entry {
// Both sides of one build agree on this; a module of another build is refused.
inline constexpr int version = 1;
using Version = int (*)();
using Make = Exchange* (*)(Tarvelin& tarvelin, const SyncSettings& at_start);
using RunCommand = int (*)(const CommandLine& command);
} // namespace exchange_entry

struct ExchangeEntries {
    exchange_entry::Make make = nullptr;
    exchange_entry::RunCommand run_command = nullptr;
};

// The entries, from the code linked into this program when it has it (the
// tests), else from the module, loaded once; nullptr and the reason in `why`
// when it cannot be loaded.
[[nodiscard]] const ExchangeEntries* exchange_entries(QString* why);
// True once the entries are at hand (the module loaded or linked in).
[[nodiscard]] bool exchange_loaded();
