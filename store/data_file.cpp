/*
 * Turns the data file into an AppointmentBook and back. A load stats and opens the path, reads the
 * bytes and hands them to parse_document; the LoadOutcome tells at which step it ended. Saving and
 * in-memory serialising share write_document, which emits the text in pieces and reports each day
 * and series record in compact form. save_data_file gathers those pieces into chunks, builds the
 * digest alongside, and replaces the old file only at the final commit. The last functions put
 * unusable or extra content under unused names and read the window position back.
 */
#include "data_file.h"

#include "json_text.h"
#include "system_error.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <cerrno>
#include <limits>

#include <locale.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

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

#ifdef Q_OS_UNIX
FileStamp stamp_from(const struct stat& st) {
    FileStamp stamp;
    stamp.kind = S_ISREG(st.st_mode) ? FileStamp::Kind::File : FileStamp::Kind::NotAFile;
    stamp.size = std::int64_t(st.st_size);
    // Seconds and nanoseconds are joined into one count: 2 s and 5 ns become 2000000005.
    stamp.modified_ns = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.inode = std::uint64_t(st.st_ino);
    stamp.device = std::uint64_t(st.st_dev);
    return stamp;
}
#endif

FileStamp stamp_of_open(QFileDevice& file) {
#ifdef Q_OS_UNIX
    // Asking the descriptor, not the path, ties the stamp to the file that is open, even if
    // another one is renamed over the path meanwhile.
    struct stat st {};
    if (file.handle() >= 0 && ::fstat(file.handle(), &st) == 0) {
        return stamp_from(st);
    }
    return {FileStamp::Kind::Unknown};
#else
    return stamp_of(file.fileName());
#endif
}

} // namespace

FileStamp stamp_of(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        // Only these two errors prove that nothing is there. Others, such as a directory that may
        // not be searched, give Unknown, so a file out of reach is not taken for an absent one.
        return {errno == ENOENT || errno == ENOTDIR ? FileStamp::Kind::Missing
                                                    : FileStamp::Kind::Unknown};
    }
    return stamp_from(st);
#else
    const QFileInfo info(path);
    if (!info.exists()) {
        // A default stamp has the kind Missing.
        return {};
    }
    FileStamp stamp;
    stamp.kind = info.isFile() ? FileStamp::Kind::File : FileStamp::Kind::NotAFile;
    stamp.size = info.size();
    // Milliseconds scaled to the field's unit. Inode and device stay 0 in this branch, so
    // comparing stamps rests on kind, size and time.
    stamp.modified_ns = info.lastModified().toMSecsSinceEpoch() * 1000000;
    return stamp;
#endif
}

std::optional<LoadResult> parse_document(std::string_view bytes, QString* reason) {
    // What this program writes takes the plain reader; anything else is read
    // again from the start by nlohmann's parser.
    DocumentContent content;
    if (!read_plain_document(bytes, content)) {
        // Starts from an empty content, so nothing the plain reader stored before giving up can
        // mix with the second read.
        content = DocumentContent();
        if (!read_any_document(bytes, content)) {
            if (content.too_deep) {
                *reason = QStringLiteral("o documento tem mais de %1 níveis de aninhamento")
                              .arg(max_document_depth);
                return std::nullopt;
            }
            // The position counts from 1 and points just past the offending character.
            const auto [line, column] =
                line_and_column(bytes, content.error_byte > 0 ? content.error_byte - 1 : 0);
            *reason = QStringLiteral("o conteúdo não é JSON válido (linha %1, coluna %2)")
                          .arg(line)
                          .arg(column);
            return std::nullopt;
        }
    }
    using Shape = DocumentContent::Shape;
    if (content.document != Shape::Object) {
        *reason = QStringLiteral("o documento não é um objeto JSON");
        return std::nullopt;
    }
    // Only the shape Other is refused; a document without the member still loads. The same holds
    // for "config" below.
    if (content.appointments_shape == Shape::Other) {
        *reason = QStringLiteral("o membro \"appointments\" não é um objeto");
        return std::nullopt;
    }
    if (content.config_shape == Shape::Other) {
        *reason = QStringLiteral("o membro \"config\" não é um objeto");
        return std::nullopt;
    }
    // A "series" member that is not an object holds no record: the book loads
    // without it.
    content.book.load_series(content.series);
    return LoadResult{std::move(content.book), std::move(content.config),
                      std::move(content.version)};
}

LoadOutcome load_data_file(const QString& path) {
    return load_data_file(path, nullptr);
}

LoadOutcome load_data_file(const QString& path, QByteArray* bytes_out) {
    LoadOutcome outcome;
    if (!QFileInfo::exists(path)) {
        // The default outcome already says Missing, with an empty book and a Missing stamp. A
        // symbolic link whose target is gone ends here too, since exists() follows links.
        return outcome;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        outcome.status = LoadOutcome::Status::Unreadable;
        outcome.reason = explained_reason(file.errorString());
        // There is no open descriptor to ask, so the stamp comes from the path.
        outcome.stamp = stamp_of(path);
        return outcome;
    }
    outcome.stamp = stamp_of_open(file);
    // Checked before reading, because reading a pipe or a device could wait or go on without end.
    // An Unknown stamp does not stop the load.
    if (outcome.stamp.kind == FileStamp::Kind::NotAFile) {
        outcome.status = LoadOutcome::Status::Unreadable;
        outcome.reason = QStringLiteral("não é um arquivo comum");
        return outcome;
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got and has no failure value of its own. Without this test a
    // read cut short would be parsed and reported as Damaged instead of Unreadable.
    if (file.error() != QFileDevice::NoError) {
        outcome.status = LoadOutcome::Status::Unreadable;
        outcome.reason = explained_reason(file.errorString());
        return outcome;
    }
    // Handed out before parsing, so the caller has the bytes of a damaged document as well.
    if (bytes_out != nullptr) {
        *bytes_out = bytes;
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
        // uselocale() changes the calling thread only, so other threads keep their locale. If
        // newlocale() fails, the thread goes on with the locale it has and the destructor does
        // nothing.
        locale_t own = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        locale_t before = own != locale_t(nullptr) ? uselocale(own) : locale_t(nullptr);
        ~CLocale() {
            if (own != locale_t(nullptr)) {
                // The former locale goes back first: a locale still in use by a thread must not be
                // freed.
                uselocale(before);
                freelocale(own);
            }
        }
    };
    // The path is captured by copy, since the thread outlives this call. A future from std::async
    // waits for its task when destroyed, so dropping the result blocks until the load ends.
    return {path, std::async(std::launch::async, [path] {
                CLocale c_locale;
                return load_data_file(path);
            })};
}

namespace {

// Writes the document piece by piece to `out(std::string_view)`. Days are
// written one at a time rather than as one big object, which would cost a
// member lookup over all earlier days for each day added.
template <typename Out, typename OnDay, typename OnSeries>
void write_document(const AppointmentBook& book, std::optional<WindowPosition> position,
                    const Json& version, Out&& out, OnDay&& on_day, OnSeries&& on_series) {
    // Carries text over between steps: the opening goes out together with the first day, or with
    // the closing brace when the book is empty.
    std::string piece = "{\n    \"appointments\": ";
    if (book.empty()) {
        piece += "{}";
    } else {
        piece += "{\n";
        bool first = true;
        for (const auto& day : book) {
            if (!first) {
                // The comma goes before each day but the first, so none trails after the last.
                piece += ",\n";
            }
            first = false;
            piece.append("        \"", 9);
            // A day's name is digits and dashes, which JSON writes as they
            // are; a name kept as read may need escapes.
            const std::string name = day.key.name();
            if (name.find_first_not_of("0123456789-") == std::string::npos) {
                piece += name;
                piece += '"';
            } else {
                const std::string quoted = Json(name).dump(-1, ' ', false);
                // The opening quote is already in the piece, so the copy starts at index 1 and
                // takes the escaped name with its closing quote. For a"b the quoted form is
                // "a\"b", and a\"b" is appended.
                piece.append(quoted, 1, std::string::npos);
            }
            piece.append(": ", 2);
            // A packed day is written from its text without being parsed. Both branches give
            // on_day the compact text, so the digest sees the same form however the day is held.
            // The view is valid only during the call.
            if (const std::string* packed = day.packed()) {
                json_text::append_indented(piece, *packed, 8);
                on_day(day.key, std::string_view(*packed));
            } else {
                const std::string compact = json_text::dump(day.entries());
                json_text::append_indented(piece, compact, 8);
                on_day(day.key, std::string_view(compact));
            }
            out(std::string_view(piece));
            piece.clear();
        }
        piece += "\n    }";
    }
    if (position) {
        piece += ",\n    \"config\": {\n        \"x\": " + std::to_string(position->x) +
                 ",\n        \"y\": " + std::to_string(position->y) + "\n    }";
    } else {
        // An empty config makes saved_position return nothing at the next load.
        piece += ",\n    \"config\": {}";
    }
    // Only a book with series has the member: a file written before them
    // stays as it was.
    if (!book.series().empty()) {
        Json series = Json::object();
        auto& members = series.get_ref<Json::object_t&>();
        for (const SeriesRecord& one : book.series()) {
            // Appended without a lookup for an equal name, so this relies on the book holding one
            // record per uid.
            members.emplace_back(one.uid, one.record);
            on_series(one.uid, std::string_view(json_text::dump(one.record)));
        }
        piece += ",\n    \"series\": ";
        json_text::append_indented(piece, json_text::dump(series), 4);
    }
    if (version.is_object() && !version.empty()) {
        piece += ",\n    \"version\": ";
        json_text::append_indented(piece, json_text::dump(version), 4);
    }
    piece += "\n}";
    out(std::string_view(piece));
}

// The platform's text line ending.
void append_text(std::string& target, std::string_view piece) {
#ifdef Q_OS_WIN
    // Line breaks inside JSON strings are escaped, so only those of the layout become "\r\n".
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
    return serialize_document(book, WindowPosition{x, y});
}

std::string serialize_document(const AppointmentBook& book, std::optional<WindowPosition> position,
                               const Json& version) {
    // A Json exception thrown while writing passes through to the caller here, whereas
    // save_data_file turns it into a reason.
    std::string text;
    write_document(
        book, position, version, [&text](std::string_view piece) { append_text(text, piece); },
        [](const DayKey&, std::string_view) {}, [](const std::string&, std::string_view) {});
    return text;
}

QString save_data_file(const QString& path, const AppointmentBook& book, int x, int y) {
    SaveAttempt attempt;
    return save_data_file(path, book, WindowPosition{x, y}, attempt);
}

QString save_data_file(const QString& path, const AppointmentBook& book,
                       std::optional<WindowPosition> position) {
    SaveAttempt attempt;
    return save_data_file(path, book, position, attempt);
}

QString save_data_file(const QString& path, const AppointmentBook& book, int x, int y,
                       SaveAttempt& attempt) {
    return save_data_file(path, book, WindowPosition{x, y}, attempt);
}

QString save_data_file(const QString& path, const AppointmentBook& book,
                       std::optional<WindowPosition> position, SaveAttempt& attempt) {
    attempt.cancelled = false;
    // Kept local until the commit succeeds, so a failed save leaves the attempt's stamp and digest
    // as they were.
    BookDigest digest;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return explained_reason(file.errorString());
    }
    // Written in chunks: a whole large book never sits in memory twice.
    constexpr std::size_t chunk = 256 * 1024;
    std::string buffer;
    // The extra room takes the piece that crosses the limit: 250 KiB held plus a day of 20 KiB
    // makes 270 KiB, within the 320 reserved, and is then flushed. A larger piece just grows the
    // buffer.
    buffer.reserve(chunk + 64 * 1024);
    bool written = true;
    attempt.bytes.clear();
    const auto flush = [&] {
        // Once one write falls short, `written` stays false and no later chunk is written. The
        // failure is reported after the whole document has been passed through.
        written =
            written && file.write(buffer.data(), qint64(buffer.size())) == qint64(buffer.size());
        if (attempt.keep_bytes) {
            attempt.bytes.append(buffer.data(), qsizetype(buffer.size()));
        }
        buffer.clear();
    };
    try {
        write_document(
            book, position, attempt.version,
            [&](std::string_view piece) {
                append_text(buffer, piece);
                if (buffer.size() >= chunk) {
                    flush();
                }
            },
            [&digest](const DayKey& key, std::string_view compact) { digest.add(key, compact); },
            [&digest](const std::string& uid, std::string_view compact) {
                digest.add_series(uid, compact);
            });
    } catch (const Json::exception& error) {
        // nlohmann throws, for instance, when a string to dump is not valid UTF-8. Cancelling
        // drops the temporary file, and the one at `path` stays untouched.
        file.cancelWriting();
        return QString::fromUtf8(error.what());
    }
    // Writes the remainder that never reached the chunk size.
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
    // Without a callback the save goes ahead. A cancelled save also returns a non-empty text, so
    // `cancelled` is what tells it from a failure.
    if (attempt.before_commit && !attempt.before_commit()) {
        file.cancelWriting();
        attempt.cancelled = true;
        return QStringLiteral("gravação cancelada");
    }
    // Taken from the new file itself before it replaces the old one: a rename
    // keeps inode, size and modification time, and a stat after it could
    // already see someone else's file.
    const FileStamp stamp =
        file.flush() ? stamp_of_open(file) : FileStamp{FileStamp::Kind::Unknown};
    if (!file.commit()) {
        return explained_reason(file.errorString());
    }
    attempt.stamp = stamp;
    attempt.digest = std::move(digest);
    return {};
}

std::optional<QString> keep_copy(const QString& path, const QString& suffix,
                                 const QByteArray& bytes, QString* reason) {
    const QString first = path + suffix;
    for (int n = 1; n < 10000; ++n) {
        // The names tried are the path with the suffix, then the same with "-2", "-3" and so on up
        // to "-9999".
        const QString target = n == 1 ? first : first + QStringLiteral("-%1").arg(n);
        // exists() follows links and is false for one whose target is gone; isSymLink() makes such
        // a name count as taken.
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
            continue;
        }
        QFile file(target);
        // NewOnly: a name taken meanwhile is never written over.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // If the name exists now, someone took it after the check above and the next number is
            // tried. Otherwise the failure has another cause, such as a missing permission, and
            // ends the search.
            if (QFileInfo::exists(target)) {
                continue;
            }
            *reason = file.errorString();
            return std::nullopt;
        }
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            *reason = file.errorString();
            file.close();
            // A partly written copy is removed, so a name left behind by this function holds all
            // the bytes.
            file.remove();
            return std::nullopt;
        }
        file.close();
        return target;
    }
    *reason = QStringLiteral("nenhum nome livre");
    return std::nullopt;
}

std::optional<QString> set_aside_damaged(const QString& path, QString* reason) {
    QString target = path + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n) {
        target = path + QStringLiteral(".damaged-%1").arg(n);
    }
    QFile file(path);
    // QFile::rename() refuses a target that exists, so a name taken since the loop leads to a
    // failure, not to an overwritten file.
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
        // Accepts signed and unsigned integers; a value such as 10.0 is a float and counts as
        // absent.
        if (it == config.end() || !it->is_number_integer()) {
            return std::nullopt;
        }
        // nlohmann's parser stores non-negative integers as unsigned. They are compared as such
        // because a huge one read as signed could wrap: 18446744073709551615 would become -1 and
        // pass as a position. 2147483648, one above the int maximum, gives nothing.
        if (it->is_number_unsigned()) {
            const auto value = it->get<unsigned long long>();
            return value <= unsigned(std::numeric_limits<int>::max())
                       ? std::optional<int>(int(value))
                       : std::nullopt;
        }
        // Negative values from a file arrive here: -5 is returned as it is, -2147483649 gives
        // nothing.
        const auto value = it->get<long long>();
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
        return int(value);
    };
    const auto x = as_int("x");
    const auto y = as_int("y");
    // One usable coordinate is not enough: the position is taken whole or not at all.
    if (!x || !y) {
        return std::nullopt;
    }
    return WindowPosition{*x, *y};
}
