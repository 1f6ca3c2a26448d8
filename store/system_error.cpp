#include "system_error.h"

#include <QCoreApplication>

#include <cerrno>
#include <initializer_list>

namespace {

struct Known {
    int code;
    const char* portuguese;
};

// Qt words some of these itself and leaves the rest to strerror(), in the C
// library's language: both are compared with what the file operation said.
constexpr Known known[] = {
    {EACCES, "permissão negada"},
    {EPERM, "operação não permitida"},
    {ENOSPC, "não há espaço livre no disco"},
    {EDQUOT, "a cota de disco foi excedida"},
    {EROFS, "o sistema de arquivos é somente leitura"},
    {ENOENT, "o arquivo ou a pasta não existe"},
    {EISDIR, "o caminho é uma pasta, não um arquivo"},
    {ENOTDIR, "uma parte do caminho não é uma pasta"},
};

// Qt's own words for a folder where a file was expected, with and without its
// translation loaded.
bool names_a_folder(const QString& text) {
    for (const char* words : {"file to open is a directory", "Filename refers to a directory"}) {
        for (const char* context : {"QIODevice", "QSaveFile", "QFile"}) {
            if (text == QLatin1String(words) ||
                text == QCoreApplication::translate(context, words)) {
                return true;
            }
        }
    }
    return false;
}

// Our own words for a reason the system gave, or nullptr.
const char* own_words(const QString& system_text) {
    if (system_text.isEmpty()) {
        return nullptr;
    }
    for (const Known& reason : known) {
        if (system_text == qt_error_string(reason.code)) {
            return reason.portuguese;
        }
    }
    if (names_a_folder(system_text)) {
        return "o caminho é uma pasta, não um arquivo";
    }
    return nullptr;
}

} // namespace

QString explained_reason(const QString& system_text) {
    const char* portuguese = own_words(system_text);
    if (portuguese == nullptr) {
        return system_text;
    }
    return QString::fromUtf8(portuguese) + QStringLiteral(" (") + system_text + QLatin1Char(')');
}

QString portuguese_reason(const QString& system_text) {
    const char* portuguese = own_words(system_text);
    return portuguese != nullptr ? QString::fromUtf8(portuguese) : system_text;
}
