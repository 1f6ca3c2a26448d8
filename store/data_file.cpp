#include "data_file.h"

#include "document_reader.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>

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
        outcome.reason = file.errorString();
        return outcome;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        outcome.status = LoadOutcome::Status::Unreadable;
        outcome.reason = file.errorString();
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

std::string serialize_document(const AppointmentBook& book, int x, int y) {
    // Written day by day rather than as one big object, which would cost a
    // member lookup over all earlier days for each day added.
    std::string text = "{\n    \"appointments\": ";
    if (book.empty()) {
        text += "{}";
    } else {
        text += "{\n";
        bool first = true;
        for (const auto& day : book) {
            if (!first) {
                text += ",\n";
            }
            first = false;
            text += "        ";
            text += Json(day.key.name()).dump(-1, ' ', false);
            text += ": ";
            // Strings never hold a raw line break (it is escaped), so every one
            // starts a line that must move two levels deeper.
            for (char c : day.entries.dump(4, ' ', false)) {
                text += c;
                if (c == '\n') {
                    text += "        ";
                }
            }
        }
        text += "\n    }";
    }
    text += ",\n    \"config\": {\n        \"x\": " + std::to_string(x) +
            ",\n        \"y\": " + std::to_string(y) + "\n    }\n}";
#ifdef Q_OS_WIN
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    text = std::move(crlf);
#endif
    return text;
}

QString save_data_file(const QString& path, const AppointmentBook& book, int x, int y) {
    std::string text;
    try {
        text = serialize_document(book, x, y);
    } catch (const Json::exception& error) {
        return QString::fromUtf8(error.what());
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit()) {
        return file.errorString();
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
        *reason = file.errorString();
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
