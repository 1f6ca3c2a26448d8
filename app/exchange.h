#pragma once

#include "exchange_plugin.h"

#include <QString>

// The exchange plugin: linked into this program when it has it (the tests,
// as a static plugin), else the module, loaded once and never unloaded;
// nullptr and the reason in `why` when it cannot be loaded.
[[nodiscard]] ExchangePlugin* exchange_plugin(QString* why);
// True once the plugin is at hand (the module loaded or linked in).
[[nodiscard]] bool exchange_loaded();
