#include "exchange.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPluginLoader>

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

ExchangePlugin* loaded = nullptr;

ExchangePlugin* from_static_plugins() {
    for (QObject* instance : QPluginLoader::staticInstances()) {
        if (auto* plugin = qobject_cast<ExchangePlugin*>(instance)) {
            return plugin;
        }
    }
    return nullptr;
}

ExchangePlugin* load_module(QString* why) {
    QString reasons;
    for (const QString& path : module_paths()) {
        if (!QFileInfo::exists(path)) {
            continue;
        }
        // Never unloaded: the objects it makes live as long as the program.
        QPluginLoader loader(path);
        // Every symbol bound at once: a module of another build fails here
        // rather than at a later call.
        loader.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        QObject* instance = loader.instance();
        if (instance == nullptr) {
            reasons = loader.errorString();
            continue;
        }
        // The interface's id carries its version: another build's is refused.
        if (auto* plugin = qobject_cast<ExchangePlugin*>(instance)) {
            return plugin;
        }
        reasons = QStringLiteral("%1 é de outra versão do programa").arg(path);
    }
    *why = reasons.isEmpty() ? QStringLiteral("%1 não foi encontrado").arg(module_name) : reasons;
    return nullptr;
}

} // namespace

ExchangePlugin* exchange_plugin(QString* why) {
    if (loaded != nullptr) {
        return loaded;
    }
    loaded = from_static_plugins();
    if (loaded != nullptr) {
        return loaded;
    }
    QString reason;
    loaded = load_module(&reason);
    if (loaded == nullptr && why != nullptr) {
        *why = reason;
    }
    return loaded;
}

bool exchange_loaded() {
    return loaded != nullptr;
}
