/*
 * Switches the C library and Qt's own texts to Brazilian Portuguese where the system provides
 * them.
 */
#include "language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <clocale>

void select_c_locale() {
    if (std::setlocale(LC_ALL, "pt_BR.utf8") == nullptr) {
        std::setlocale(LC_ALL, "Portuguese_Brazil.1252");
    }
}

bool install_qt_translations(QCoreApplication& app) {
    // Owned by the application, because the translator has to outlive this call and
    // installTranslator does not take ownership.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_pt_BR"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
