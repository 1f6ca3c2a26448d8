/*
 * Writes text to a console stream as UTF-8 and flushes it, with errors going through the same
 * path.
 */
#include "console.h"

#include <QByteArray>

void print_line(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

int fail_with(const QString& text) {
    print_line(stderr, QStringLiteral("tarvelin: ") + text);
    return 1;
}
