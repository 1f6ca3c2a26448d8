#include "exchange.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

#include <optional>

// Defined by the module; a program that links its code in (the tests) has
// them here, any other finds them null and loads the module.
extern "C" {
__attribute__((weak)) Exchange* tarvelin_make_exchange(Tarvelin& tarvelin,
                                                       const SyncSettings& at_start);
__attribute__((weak)) int tarvelin_run_exchange_command(const CommandLine& command);
}

namespace {

const QString module_name = QStringLiteral("tarvelin-exchange.so");

// Where the module may be: installed beside the program's libraries, or, in
// the build tree, next to the program itself. Never the working folder.
QStringList module_paths() {
    const QString here = QCoreApplication::applicationDirPath();
    if (here.isEmpty()) {
        return {};
    }
    return {here + QStringLiteral("/" TARVELIN_MODULE_DIR "/") + module_name,
            here + QLatin1Char('/') + module_name};
}

std::optional<ExchangeEntries> loaded;

ExchangeEntries load_module(QString* why) {
    QString reasons;
    for (const QString& path : module_paths()) {
        if (!QFileInfo::exists(path)) {
            continue;
        }
        // Never unloaded: the objects it makes live as long as the program.
        QLibrary library(path);
        // Every symbol bound at once: a module of another build fails here
        // rather than at a later call.
        library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (!library.load()) {
            reasons = library.errorString();
            continue;
        }
        const auto version =
            reinterpret_cast<exchange_entry::Version>(library.resolve("tarvelin_exchange_version"));
        const auto make =
            reinterpret_cast<exchange_entry::Make>(library.resolve("tarvelin_make_exchange"));
        const auto run = reinterpret_cast<exchange_entry::RunCommand>(
            library.resolve("tarvelin_run_exchange_command"));
        if (version == nullptr || make == nullptr || run == nullptr ||
            version() != exchange_entry::version) {
            reasons = QStringLiteral("%1 é de outra versão do programa").arg(path);
            continue;
        }
        return {make, run};
    }
    *why = reasons.isEmpty() ? QStringLiteral("%1 não foi encontrado").arg(module_name) : reasons;
    return {};
}

} // namespace

const ExchangeEntries* exchange_entries(QString* why) {
    if (loaded) {
        return loaded.operator->();
    }
    if (tarvelin_make_exchange != nullptr && tarvelin_run_exchange_command != nullptr) {
        loaded = ExchangeEntries{&tarvelin_make_exchange, &tarvelin_run_exchange_command};
        return loaded.operator->();
    }
    QString reason;
    const ExchangeEntries entries = load_module(&reason);
    if (entries.make == nullptr) {
        if (why != nullptr) {
            *why = reason;
        }
        return nullptr;
    }
    loaded = entries;
    return loaded.operator->();
}

bool exchange_loaded() {
    return loaded.has_value();
}
