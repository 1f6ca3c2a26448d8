#include "data_file.h"

#include "document_reader.h"
#include "system_error.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <limits>

#include <locale.h>

namespace {

// Line and column (both from 1) of a byte offset, for parse error messages.
std::pair<std::size_t, std::size_t> line_and_column(std::string_view bytes, std::size_t offset) {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset && i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

} // namespace

std::optional<LoadResult> parse_document(std::string_view bytes, QString* reason) {
    DocumentReader reader;
    if (!Json::sax_parse(bytes.begin(), bytes.end(), &reader)) {
        if (reader.too_deep) {
            *reason = QStringLiteral("o documento tem mais de %1 níveis de aninhamento")
                          .arg(max_document_depth);
            return std::nullopt;
        }
        // The position counts from 1 and points just past the offending character.
        const auto [line, column] =
            line_and_column(bytes, reader.error_byte > 0 ? reader.error_byte - 1 : 0);
        *reason = QStringLiteral("o conteúdo não é JSON válido (linha %1, coluna %2)")
                      .arg(line)
                      .arg(column);
        return std::nullopt;
    }
    if (reader.document != DocumentReader::Shape::Object) {
        *reason = QStringLiteral("o documento não é um objeto JSON");
        return std::nullopt;
    }
    if (reader.appointments_shape == DocumentReader::Shape::Other) {
        *reason = QStringLiteral("o membro \"appointments\" não é um objeto");
        return std::nullopt;
    }
    if (reader.config_shape == DocumentReader::Shape::Other) {
        *reason = QStringLiteral("o membro \"config\" não é um objeto");
        return std::nullopt;
    }
    return LoadResult{std::move(reader.book), std::move(reader.config)};
}

LoadOutcome load_data_file(const QString& path) {
    LoadOutcome outcome;
    if (!QFileInfo::exists(path)) {
        return outcome;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        outcome.status = LoadOutcome::Status::Unreadable;
        outcome.reason = explained_reason(file.errorString());
        return outcome;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        outcome.status = LoadOutcome::Status::Unreadable;
        outcome.reason = explained_reason(file.errorString());
        return outcome;
    }
    auto parsed =
        parse_document(std::string_view(bytes.constData(), bytes.size()), &outcome.reason);
    if (!parsed) {
        outcome.status = LoadOutcome::Status::Damaged;
        return outcome;
    }
    outcome.status = LoadOutcome::Status::Loaded;
    outcome.data = std::move(*parsed);
    return outcome;
}

EarlyLoad load_data_file_early(const QString& path) {
    // Qt takes the first thread that uses it for the main thread; make sure it
    // is this one and not the loader, whose QFile would otherwise be first.
    static_cast<void>(QThread::currentThread());
    // The number parser reads the decimal point from the thread's locale, and
    // the program sets the global locale while this runs.
    struct CLocale {
        locale_t own = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        locale_t before = own != locale_t(nullptr) ? uselocale(own) : locale_t(nullptr);
        ~CLocale() {
            if (own != locale_t(nullptr)) {
                uselocale(before);
                freelocale(own);
            }
        }
    };
    return {path, std::async(std::launch::async, [path] {
                CLocale c_locale;
                return load_data_file(path);
            })};
}

namespace {

// Appends a value that nlohmann rendered compactly (`dump()`) as `dump(4)`
// would render it, every line after the first indented by `base` more spaces.
// Only white space differs between the two: a line break and indentation after
// an opening bracket and after a comma, one before a closing bracket, a blank
// after a colon; empty containers stay "[]" and "{}". Strings are copied as they
// are (a raw line break or bracket never occurs inside one: it is escaped).
void append_indented(std::string& out, std::string_view compact, std::size_t base) {
    std::size_t depth = base;
    const auto line = [&out, &depth] {
        out += '\n';
        out.append(depth, ' ');
    };
    bool in_string = false;
    for (std::size_t i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        if (in_string) {
            out += c;
            if (c == '\\') {
                out += compact[++i];
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            out += c;
            break;
        case '{':
        case '[':
            out += c;
            if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
                out += compact[++i];
            } else {
                depth += 4;
                line();
            }
            break;
        case '}':
        case ']':
            depth -= 4;
            line();
            out += c;
            break;
        case ',':
            out += c;
            line();
            break;
        case ':':
            out += ": ";
            break;
        default:
            out += c;
        }
    }
}

// Writes the document piece by piece to `out(std::string_view)`. Days are
// written one at a time rather than as one big object, which would cost a
// member lookup over all earlier days for each day added.
template <typename Out>
void write_document(const AppointmentBook& book, std::optional<WindowPosition> position,
                    Out&& out) {
    std::string piece = "{\n    \"appointments\": ";
    if (book.empty()) {
        piece += "{}";
    } else {
        piece += "{\n";
        bool first = true;
        for (const auto& day : book) {
            if (!first) {
                piece += ",\n";
            }
            first = false;
            piece += "        ";
            piece += Json(day.key.name()).dump(-1, ' ', false);
            piece += ": ";
            if (const std::string* packed = day.packed()) {
                append_indented(piece, *packed, 8);
            } else {
                append_indented(piece, day.entries().dump(-1, ' ', false), 8);
            }
            out(std::string_view(piece));
            piece.clear();
        }
        piece += "\n    }";
    }
    if (position) {
        piece += ",\n    \"config\": {\n        \"x\": " + std::to_string(position->x) +
                 ",\n        \"y\": " + std::to_string(position->y) + "\n    }\n}";
    } else {
        piece += ",\n    \"config\": {}\n}";
    }
    out(std::string_view(piece));
}

// The platform's text line ending.
void append_text(std::string& target, std::string_view piece) {
#ifdef Q_OS_WIN
    for (char c : piece) {
        if (c == '\n') {
            target += '\r';
        }
        target += c;
    }
#else
    target.append(piece);
#endif
}

} // namespace

std::string serialize_document(const AppointmentBook& book, int x, int y) {
    std::string text;
    write_document(book, WindowPosition{x, y},
                   [&text](std::string_view piece) { append_text(text, piece); });
    return text;
}

QString save_data_file(const QString& path, const AppointmentBook& book, int x, int y) {
    return save_data_file(path, book, WindowPosition{x, y});
}

QString save_data_file(const QString& path, const AppointmentBook& book,
                       std::optional<WindowPosition> position) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return explained_reason(file.errorString());
    }
    // Written in chunks: a whole large book never sits in memory twice.
    constexpr std::size_t chunk = 256 * 1024;
    std::string buffer;
    buffer.reserve(chunk + 64 * 1024);
    bool written = true;
    const auto flush = [&] {
        written =
            written && file.write(buffer.data(), qint64(buffer.size())) == qint64(buffer.size());
        buffer.clear();
    };
    try {
        write_document(book, position, [&](std::string_view piece) {
            append_text(buffer, piece);
            if (buffer.size() >= chunk) {
                flush();
            }
        });
    } catch (const Json::exception& error) {
        file.cancelWriting();
        return QString::fromUtf8(error.what());
    }
    flush();
    if (!written) {
        // A short write (full disk, file size limit) often leaves no error text.
        const QString reason = file.error() == QFileDevice::NoError
                                   ? QStringLiteral("o arquivo não pôde ser gravado por inteiro "
                                                    "(o disco pode estar cheio)")
                                   : explained_reason(file.errorString());
        file.cancelWriting();
        return reason;
    }
    if (!file.commit()) {
        return explained_reason(file.errorString());
    }
    return {};
}

std::optional<QString> set_aside_damaged(const QString& path, QString* reason) {
    QString target = path + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n) {
        target = path + QStringLiteral(".damaged-%1").arg(n);
    }
    QFile file(path);
    if (!file.rename(target)) {
        *reason = explained_reason(file.errorString());
        return std::nullopt;
    }
    return target;
}

std::optional<WindowPosition> saved_position(const Json& config) {
    if (!config.is_object()) {
        return std::nullopt;
    }
    const auto as_int = [&config](const char* name) -> std::optional<int> {
        const auto it = config.find(name);
        if (it == config.end() || !it->is_number_integer()) {
            return std::nullopt;
        }
        if (it->is_number_unsigned()) {
            const auto value = it->get<unsigned long long>();
            return value <= unsigned(std::numeric_limits<int>::max())
                       ? std::optional<int>(int(value))
                       : std::nullopt;
        }
        const auto value = it->get<long long>();
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
        return int(value);
    };
    const auto x = as_int("x");
    const auto y = as_int("y");
    if (!x || !y) {
        return std::nullopt;
    }
    return WindowPosition{*x, *y};
}
