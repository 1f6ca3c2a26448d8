#include "command_line.h"

#include "data_file.h"
#include "icalendar.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <chrono>
#include <cstdio>

namespace {

const QString data_file_name = QStringLiteral("tarvelin.json");

QCommandLineOption import_option() {
    return QCommandLineOption(QStringLiteral("import"),
                              QStringLiteral("Importa os compromissos do arquivo iCalendar "
                                             "ARQUIVO (- para a entrada padrão) para a agenda "
                                             "desta pasta, sem abrir janela."),
                              QStringLiteral("ARQUIVO"));
}

QCommandLineOption export_option() {
    return QCommandLineOption(QStringLiteral("export"),
                              QStringLiteral("Exporta todos os compromissos da agenda desta "
                                             "pasta para o arquivo iCalendar ARQUIVO (- para a "
                                             "saída padrão), sem abrir janela."),
                              QStringLiteral("ARQUIVO"));
}

QCommandLineOption help_option() {
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                              QStringLiteral("Mostra esta ajuda."));
}

void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

int fail(const QString& text) {
    print(stderr, QStringLiteral("tarvelin: ") + text);
    return 1;
}

bool is_calendar_file(const QString& path) {
    return path.endsWith(QStringLiteral(".ics"), Qt::CaseInsensitive) ||
           path.endsWith(QStringLiteral(".ical"), Qt::CaseInsensitive);
}

// The data file as it is now, or why it cannot be used. A damaged file is never
// written over from here: the calendar sets it aside when it starts.
std::optional<LoadResult> load(QString* why) {
    LoadOutcome outcome = load_data_file(data_file_name);
    switch (outcome.status) {
    case LoadOutcome::Status::Missing:
    case LoadOutcome::Status::Loaded:
        return std::move(outcome.data);
    case LoadOutcome::Status::Damaged:
        *why = QStringLiteral("o arquivo de compromissos \"%1\" está danificado (%2); nada foi "
                              "alterado")
                   .arg(QFileInfo(data_file_name).absoluteFilePath(), outcome.reason);
        return std::nullopt;
    case LoadOutcome::Status::Unreadable:
        break;
    }
    *why = QStringLiteral("não foi possível ler o arquivo de compromissos \"%1\": %2")
               .arg(QFileInfo(data_file_name).absoluteFilePath(), outcome.reason);
    return std::nullopt;
}

int run_import(const QString& path) {
    QFile file;
    bool opened = false;
    if (path == QStringLiteral("-")) {
        opened = file.open(stdin, QIODevice::ReadOnly);
    } else {
        file.setFileName(path);
        opened = file.open(QIODevice::ReadOnly);
    }
    if (!opened) {
        return fail(
            QStringLiteral("não foi possível ler \"%1\": %2").arg(path, file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return fail(
            QStringLiteral("não foi possível ler \"%1\": %2").arg(path, file.errorString()));
    }
    QString why;
    auto loaded = load(&why);
    if (!loaded) {
        return fail(why);
    }
    const auto imported = ical::import_calendar(
        std::string_view(bytes.constData(), std::size_t(bytes.size())), ical::system_context());
    if (!imported.found_calendar) {
        return fail(QStringLiteral("\"%1\": %2").arg(path, ical::summary(imported, {})));
    }
    const auto merged = ical::merge_into(loaded->appointments, imported.entries);
    if (merged.changed()) {
        const QString failure =
            save_data_file(data_file_name, loaded->appointments, saved_position(loaded->config));
        if (!failure.isEmpty()) {
            return fail(QStringLiteral("não foi possível salvar os compromissos em \"%1\": %2; "
                                       "nada foi alterado")
                            .arg(QFileInfo(data_file_name).absoluteFilePath(), failure));
        }
    }
    print(stdout, ical::summary(imported, merged));
    return 0;
}

int run_export(const QString& path) {
    QString why;
    const auto loaded = load(&why);
    if (!loaded) {
        return fail(why);
    }
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto exported = ical::export_book(loaded->appointments, ical::system_context(), now);
    const bool to_stdout = path == QStringLiteral("-");
    if (to_stdout) {
        std::fwrite(exported.text.data(), 1, exported.text.size(), stdout);
        if (std::fflush(stdout) != 0) {
            return fail(QStringLiteral("não foi possível escrever na saída padrão"));
        }
    } else {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(exported.text.data(), qint64(exported.text.size())) !=
                qint64(exported.text.size()) ||
            !file.commit()) {
            return fail(
                QStringLiteral("não foi possível gravar \"%1\": %2").arg(path, file.errorString()));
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
    print(to_stdout ? stderr : stdout, line + QLatin1Char('.'));
    return 0;
}

} // namespace

CommandLine parse_command_line(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(import_option());
    parser.addOption(export_option());
    parser.addOption(help_option());
    parser.addPositionalArgument(QStringLiteral("ARQUIVO.ics"),
                                 QStringLiteral("Abre a agenda e importa o arquivo."));
    CommandLine command;
    const auto refuse = [&command](const QString& why) {
        command.action = CommandLine::Action::Refused;
        command.message = why;
        return command;
    };
    if (!parser.parse(arguments)) {
        return refuse(parser.errorText());
    }
    const QStringList positional = parser.positionalArguments();
    const bool import = parser.isSet(QStringLiteral("import"));
    const bool export_ = parser.isSet(QStringLiteral("export"));
    if (parser.isSet(QStringLiteral("help"))) {
        if (import || export_ || !positional.isEmpty()) {
            return refuse(QStringLiteral("--help não se combina com outros argumentos"));
        }
        command.action = CommandLine::Action::Help;
        return command;
    }
    if (import || export_) {
        const QString name = import ? QStringLiteral("import") : QStringLiteral("export");
        if ((import && export_) || parser.values(name).size() != 1) {
            return refuse(QStringLiteral("use --import ou --export uma vez só"));
        }
        if (!positional.isEmpty()) {
            return refuse(QStringLiteral("argumento a mais: %1").arg(positional.first()));
        }
        command.action = import ? CommandLine::Action::Import : CommandLine::Action::Export;
        command.file = parser.value(name);
        if (command.file.isEmpty()) {
            return refuse(QStringLiteral("--%1 precisa do nome de um arquivo").arg(name));
        }
        return command;
    }
    if (positional.isEmpty()) {
        return command;
    }
    if (positional.size() > 1) {
        return refuse(QStringLiteral("argumento a mais: %1").arg(positional.at(1)));
    }
    if (!is_calendar_file(positional.first())) {
        return refuse(QStringLiteral("argumento desconhecido: %1").arg(positional.first()));
    }
    command.action = CommandLine::Action::OpenFile;
    command.file = QFileInfo(positional.first()).absoluteFilePath();
    return command;
}

bool is_headless(const CommandLine& command) {
    return command.action != CommandLine::Action::Calendar &&
           command.action != CommandLine::Action::OpenFile;
}

QString help_text() {
    return QStringLiteral(
        "Uso: tarvelin [ARQUIVO.ics | --import ARQUIVO | --export ARQUIVO | --help]\n"
        "Calendário mensal que fica na tela como um bilhete. Os compromissos ficam em\n"
        "tarvelin.json, na pasta em que o programa é iniciado.\n"
        "\n"
        "  (sem argumentos)    Abre o calendário.\n"
        "  ARQUIVO.ics         Abre o calendário e importa o arquivo iCalendar.\n"
        "  --import ARQUIVO    Importa os compromissos do arquivo iCalendar (- para a\n"
        "                      entrada padrão) para a agenda desta pasta, sem abrir janela.\n"
        "  --export ARQUIVO    Exporta todos os compromissos da agenda desta pasta para um\n"
        "                      arquivo iCalendar (- para a saída padrão), sem abrir janela.\n"
        "  -h, --help          Mostra esta ajuda.\n"
        "\n"
        "Saída: 0 quando deu certo, 1 quando a importação ou exportação falhou,\n"
        "2 quando os argumentos não foram entendidos.");
}

int run_headless(const CommandLine& command) {
    switch (command.action) {
    case CommandLine::Action::Help:
        print(stdout, help_text());
        return 0;
    case CommandLine::Action::Refused:
        print(stderr, QStringLiteral("tarvelin: %1\nUse \"tarvelin --help\" para ver as opções.")
                          .arg(command.message));
        return 2;
    case CommandLine::Action::Import:
        return run_import(command.file);
    case CommandLine::Action::Export:
        return run_export(command.file);
    case CommandLine::Action::Calendar:
    case CommandLine::Action::OpenFile:
        break;
    }
    return 2;
}
