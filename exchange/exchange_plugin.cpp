// The exchange module: iCalendar import and export and the sync with a
// calendar server, for the running calendar and for the headless commands.
// Loaded by the program at the first use (see exchange_plugin.h).

#include "exchange_plugin.h"

#include "calendar_host.h"
#include "calendar_transfer.h"
#include "console.h"
#include "data_file.h"
#include "icalendar.h"
#include "icalendar_mapping.h"
#include "shared_data_file.h"
#include "sync_commands.h"
#include "sync_controller.h"
#include "sync_dialog.h"
#include "sync_settings.h"
#include "system_error.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <chrono>
#include <cstdio>

namespace {

// The iCalendar transfer and the sync controller of one running calendar,
// both children of it.
class ExchangeParts final : public Exchange {
public:
    // Both objects are made here and handed to the host as their parent, so two sides can delete
    // them: this destructor, or the host when it destroys its children.
    ExchangeParts(CalendarHost& host, const SyncSettings& at_start)
        : _host(host), _transfer(new CalendarTransfer(host)),
          // Makes no network object and no timer while sync is off.
          _sync(new SyncController(host, at_start)) {}
    // Works in either order of teardown. If the host has already deleted its children, both
    // pointers read null and each delete does nothing.
    ~ExchangeParts() override {
        // While the book it works on is still here.
        delete _sync;
        delete _transfer;
    }
    // A copy would point at the same two objects, and the first of the pair to be destroyed would
    // take them away from the other.
    ExchangeParts(const ExchangeParts&) = delete;
    ExchangeParts& operator=(const ExchangeParts&) = delete;

    void import_file(const QString& path) override {
        if (_transfer) {
            _transfer->import_file(path);
        }
    }
    void import_data(const QByteArray& bytes, const QString& source) override {
        if (_transfer) {
            _transfer->import_data(bytes, source);
        }
    }
    void choose_import_file() override {
        if (_transfer) {
            _transfer->choose_import_file();
        }
    }
    void choose_export_file() override {
        if (_transfer) {
            _transfer->choose_export_file();
        }
    }
    // False as well once the host has deleted the controller, so callers need no separate check
    // for that.
    [[nodiscard]] bool sync_enabled() const override { return _sync && _sync->enabled(); }
    void sync_now() override {
        if (_sync) {
            _sync->sync_now();
        }
    }
    void open_sync_dialog() override {
        if (_sync) {
            ::open_sync_dialog(_host, *_sync);
        }
    }

private:
    CalendarHost& _host;
    // QPointer turns null by itself when its object is deleted elsewhere. The null tests in the
    // methods above rely on this; a plain pointer would be left dangling.
    QPointer<CalendarTransfer> _transfer;
    QPointer<SyncController> _sync;
};

// The data file as it is now, or why it cannot be used. A damaged file is never
// written over from here: the calendar sets it aside when it starts.
std::optional<LoadResult> load(const QString& data_file_name, QString* why,
                               FileStamp* stamp = nullptr) {
    // The stamp is handed out before the status is looked at, so the caller gets it on failure
    // too. `why` is written only when the result is empty and must not be null.
    LoadOutcome outcome = load_data_file(data_file_name);
    if (stamp != nullptr) {
        *stamp = outcome.stamp;
    }
    switch (outcome.status) {
    // A missing file counts as success, so an import can start where no data file exists yet.
    case LoadOutcome::Status::Missing:
    case LoadOutcome::Status::Loaded:
        return std::move(outcome.data);
    case LoadOutcome::Status::Damaged:
        *why = QStringLiteral("o arquivo de compromissos \"%1\" está danificado (%2); nada foi "
                              "alterado")
                   .arg(QFileInfo(data_file_name).absoluteFilePath(), outcome.reason);
        return std::nullopt;
    // The one status that leaves the switch, for the message below it.
    case LoadOutcome::Status::Unreadable:
        break;
    }
    *why = QStringLiteral("não foi possível ler o arquivo de compromissos \"%1\": %2")
               .arg(QFileInfo(data_file_name).absoluteFilePath(), outcome.reason);
    return std::nullopt;
}

// A file named on the command line as messages name it: standard input is "-"
// there, and "a entrada padrão" here.
QString source_name(const QString& path) {
    return path == QStringLiteral("-") ? QStringLiteral("a entrada padrão")
                                       : QStringLiteral("\"%1\"").arg(path);
}

int run_import(const QString& data_file_name, const QString& path) {
    QFile file;
    bool opened = false;
    if (path == QStringLiteral("-")) {
        opened = file.open(stdin, QIODevice::ReadOnly);
    } else {
        file.setFileName(path);
        opened = file.open(QIODevice::ReadOnly);
    }
    const QByteArray bytes = opened ? file.readAll() : QByteArray();
    if (!opened || file.error() != QFileDevice::NoError) {
        return fail_with(QStringLiteral("não foi possível ler %1: %2")
                             .arg(source_name(path), portuguese_reason(file.errorString())));
    }
    QString why;
    FileStamp stamp;
    auto loaded = load(data_file_name, &why, &stamp);
    if (!loaded) {
        return fail_with(why);
    }
    // The same lock and merge as the calendar's: a save of a calendar running
    // on the folder, landing while this import works, is merged, not lost.
    SharedDataFile shared(data_file_name, loaded->appointments, stamp, nullptr, loaded->version);
    const auto imported = ical::import_calendar(
        std::string_view(bytes.constData(), std::size_t(bytes.size())), ical::system_context());
    if (!imported.found_calendar) {
        return fail_with(QStringLiteral("%1: %2").arg(path == QStringLiteral("-")
                                                          ? QStringLiteral("entrada padrão")
                                                          : QStringLiteral("\"%1\"").arg(path),
                                                      ical::summary(imported, {})));
    }
    const auto merged = ical::merge_into(loaded->appointments, imported);
    if (merged.changed()) {
        const auto outcome = shared.save(loaded->appointments, saved_position(loaded->config));
        for (const QString& notice : outcome.notices) {
            print_line(stderr, notice);
        }
        const QString& failure = outcome.save_failure;
        if (!failure.isEmpty()) {
            return fail_with(
                QStringLiteral("não foi possível salvar os compromissos em \"%1\": %2; "
                               "nada foi alterado")
                    .arg(QFileInfo(data_file_name).absoluteFilePath(), failure));
        }
    }
    print_line(stdout, ical::summary(imported, merged));
    return 0;
}

int run_export(const QString& data_file_name, const QString& path) {
    QString why;
    const auto loaded = load(data_file_name, &why);
    if (!loaded) {
        return fail_with(why);
    }
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto exported = ical::export_book(loaded->appointments, ical::system_context(), now);
    const bool to_stdout = path == QStringLiteral("-");
    if (to_stdout) {
        std::fwrite(exported.text.data(), 1, exported.text.size(), stdout);
        if (std::fflush(stdout) != 0) {
            return fail_with(QStringLiteral("não foi possível escrever na saída padrão"));
        }
    } else {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(exported.text.data(), qint64(exported.text.size())) !=
                qint64(exported.text.size()) ||
            !file.commit()) {
            return fail_with(QStringLiteral("não foi possível gravar \"%1\": %2")
                                 .arg(path, portuguese_reason(file.errorString())));
        }
    }
    QString line =
        QStringLiteral("%1 %2 para %3")
            .arg(exported.exported)
            .arg(exported.exported == 1 ? QStringLiteral("compromisso exportado")
                                        : QStringLiteral("compromissos exportados"))
            .arg(to_stdout ? QStringLiteral("a saída padrão") : QStringLiteral("\"%1\"").arg(path));
    if (exported.passed_over.total() > 0) {
        line += QStringLiteral(", %1 ignorados (%2)")
                    .arg(exported.passed_over.total())
                    .arg(exported.passed_over.text());
    }
    // With the calendar on standard output, the account goes to the error stream.
    print_line(to_stdout ? stderr : stdout, line + QLatin1Char('.'));
    return 0;
}

} // namespace

// The module's face to the program.
class TarvelinExchange final : public QObject, public ExchangePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TarvelinExchangePlugin_iid)
    Q_INTERFACES(ExchangePlugin)
public:
    // The module keeps no pointer to the result, so its lifetime is in the caller's hands.
    Exchange* make(CalendarHost& host, const SyncSettings& at_start) override {
        return new ExchangeParts(host, at_start);
    }

    // Needs no running calendar, only the data file's name. The action decides which fields of the
    // command are read: `file` for import and export, `url` and `user` for the sync setup.
    int run_command(const ExchangeCommand& command, const QString& data_file) override {
        switch (command.action) {
        case ExchangeCommand::Action::Import:
            return run_import(data_file, command.file);
        case ExchangeCommand::Action::Export:
            return run_export(data_file, command.file);
        case ExchangeCommand::Action::SyncSetup:
            return sync_setup_command(data_file, command.url, command.user, standard_streams());
        // The braces confine `mapping` to this case; without them the jump to the next label would
        // cross its initialization, which C++ forbids.
        case ExchangeCommand::Action::SyncNow: {
            const ICalendarMapping mapping;
            return sync_now_command(data_file, mapping, standard_streams());
        }
        case ExchangeCommand::Action::SyncOff:
            return sync_off_command(data_file, standard_streams());
        }
        // Reached only when the action matches no case above, as each of them returns.
        return 2;
    }
};

#include "exchange_plugin.moc"
