/*
 * Turns the program's arguments into one CommandLine value and, for the actions that need no
 * window, carries it out and yields the exit status. Parsing only reads the arguments: a wrong
 * combination comes back as a Refused action with its message, not as output or an exit. The
 * caller asks is_headless which kind of application object to create, and only then calls
 * run_headless. Import, export and the sync actions are translated for the exchange plugin; help,
 * version and refusals are answered here without it.
 */
#include "command_line.h"

#include "console.h"
#include "exchange.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>

namespace {

// The third text names a value, and that is what makes the option take one: "--import x.ics"
// yields "x.ics". Options built without it, such as --sync-now, are plain flags.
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

QCommandLineOption sync_setup_option() {
    return QCommandLineOption(QStringLiteral("sync-setup"),
                              QStringLiteral("Liga a sincronização com o calendário CalDAV "
                                             "ENDEREÇO (ou o encontra no servidor), com o "
                                             "usuário de --user e a senha da entrada padrão."),
                              QStringLiteral("ENDEREÇO"));
}

QCommandLineOption user_option() {
    return QCommandLineOption(QStringLiteral("user"),
                              QStringLiteral("O usuário no servidor, com --sync-setup."),
                              QStringLiteral("NOME"));
}

QCommandLineOption sync_now_option() {
    return QCommandLineOption(QStringLiteral("sync-now"),
                              QStringLiteral("Sincroniza a agenda desta pasta uma vez, sem "
                                             "abrir janela."));
}

QCommandLineOption sync_off_option() {
    return QCommandLineOption(QStringLiteral("sync-off"),
                              QStringLiteral("Desliga a sincronização da agenda desta pasta."));
}

QCommandLineOption version_option() {
    return QCommandLineOption(QStringLiteral("version"),
                              QStringLiteral("Mostra a versão do programa."));
}

QCommandLineOption help_option() {
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                              QStringLiteral("Mostra esta ajuda."));
}

bool is_calendar_file(const QString& path) {
    return path.endsWith(QStringLiteral(".ics"), Qt::CaseInsensitive) ||
           path.endsWith(QStringLiteral(".ical"), Qt::CaseInsensitive);
}

} // namespace

// main calls this a second time on the same arguments, once translations are loaded, so it must
// choose the same action again and keep no state between calls.
CommandLine parse_command_line(const QStringList& arguments) {
    QCommandLineParser parser;
    // Makes "-import x.ics" mean "--import x.ics"; by default Qt would read it as a cluster of
    // one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(import_option());
    parser.addOption(export_option());
    parser.addOption(sync_setup_option());
    parser.addOption(user_option());
    parser.addOption(sync_now_option());
    parser.addOption(sync_off_option());
    parser.addOption(help_option());
    parser.addOption(version_option());
    // Serves only the parser's own help text: Qt does not limit the number or the form of
    // positional arguments, so both are checked by hand below.
    parser.addPositionalArgument(QStringLiteral("ARQUIVO.ics"),
                                 QStringLiteral("Abre a agenda e importa o arquivo."));
    CommandLine command;
    // Fields set before a refusal stay set: --sync-setup with an address and an empty --user
    // leaves the address in url. With Refused only message counts.
    const auto refuse = [&command](const QString& why) {
        command.action = CommandLine::Action::Refused;
        command.message = why;
        return command;
    };
    // parse, unlike process, neither prints nor exits: an unknown option or an --import without
    // its value ends up in errorText.
    if (!parser.parse(arguments)) {
        return refuse(parser.errorText());
    }
    const QStringList positional = parser.positionalArguments();
    const bool import = parser.isSet(QStringLiteral("import"));
    const bool export_ = parser.isSet(QStringLiteral("export"));
    const bool setup = parser.isSet(QStringLiteral("sync-setup"));
    const bool user = parser.isSet(QStringLiteral("user"));
    const bool now = parser.isSet(QStringLiteral("sync-now"));
    const bool off = parser.isSet(QStringLiteral("sync-off"));
    // Counts the different actions, not repetitions: "--import a --export b" gives 2, "--import a
    // --import b" gives 1 and is caught later by counting values. --user is left out because it
    // only accompanies --sync-setup.
    const int actions = int(import) + int(export_) + int(setup) + int(now) + int(off);
    const bool help = parser.isSet(QStringLiteral("help"));
    const bool version = parser.isSet(QStringLiteral("version"));
    if (help || version) {
        if (actions > 0 || user || !positional.isEmpty() || (help && version)) {
            return refuse(QStringLiteral("%1 não se combina com outros argumentos")
                              .arg(help ? QStringLiteral("--help") : QStringLiteral("--version")));
        }
        command.action = help ? CommandLine::Action::Help : CommandLine::Action::Version;
        return command;
    }
    if (actions > 1) {
        return refuse(QStringLiteral("use só uma de --import, --export, --sync-setup, "
                                     "--sync-now e --sync-off"));
    }
    if (user && !setup) {
        return refuse(QStringLiteral("--user só se usa com --sync-setup"));
    }
    if (setup || now || off) {
        if (!positional.isEmpty()) {
            return refuse(QStringLiteral("argumento a mais: %1").arg(positional.first()));
        }
        if (setup) {
            // isSet tells nothing about repetition and value would quietly take the last one, so
            // the values are counted: a missing --user gives 0, a double one 2, and both are
            // refused.
            if (parser.values(QStringLiteral("sync-setup")).size() != 1 ||
                parser.values(QStringLiteral("user")).size() != 1) {
                return refuse(
                    QStringLiteral("use --sync-setup ENDEREÇO --user NOME, uma vez cada"));
            }
            command.url = parser.value(QStringLiteral("sync-setup"));
            command.user = parser.value(QStringLiteral("user"));
            // An option can be present with an empty value, as in --user "", which the count above
            // accepts.
            if (command.url.isEmpty() || command.user.isEmpty()) {
                return refuse(QStringLiteral("--sync-setup precisa de um endereço e --user de um "
                                             "nome"));
            }
            command.action = CommandLine::Action::SyncSetup;
        } else {
            command.action = now ? CommandLine::Action::SyncNow : CommandLine::Action::SyncOff;
        }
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
        // Kept as typed, since "-" stands for standard input or output and must not become a path.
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
    // An unknown word such as "agenda" stops the start instead of opening the calendar. A missing
    // .ics file passes, because only the ending of its name is tested.
    if (!is_calendar_file(positional.first())) {
        return refuse(QStringLiteral("argumento desconhecido: %1").arg(positional.first()));
    }
    command.action = CommandLine::Action::OpenFile;
    // Resolved against the current folder now, because the path may be handed to a calendar
    // already running in another process.
    command.file = QFileInfo(positional.first()).absoluteFilePath();
    return command;
}

// Treats whatever is not one of the two window actions as headless, so a new action that opens a
// window has to be added here; otherwise main would send it to run_headless.
bool is_headless(const CommandLine& command) {
    return command.action != CommandLine::Action::Calendar &&
           command.action != CommandLine::Action::OpenFile;
}

// Written by hand, not built from the descriptions registered with the parser, so a change to an
// option must be made in both. The exit codes at the end have to match what run_headless returns.
QString help_text() {
    return QStringLiteral(
        "Uso: tarvelin [ARQUIVO.ics | --import ARQUIVO | --export ARQUIVO |\n"
        "               --sync-setup ENDEREÇO --user NOME | --sync-now | --sync-off |\n"
        "               --help | --version]\n"
        "Calendário mensal que fica na tela como um bilhete. Os compromissos ficam em\n"
        "tarvelin.json, na pasta em que o programa é iniciado.\n"
        "\n"
        "  (sem argumentos)    Abre o calendário.\n"
        "  ARQUIVO.ics         Abre o calendário e importa o arquivo iCalendar.\n"
        "  --import ARQUIVO    Importa os compromissos do arquivo iCalendar (- para a\n"
        "                      entrada padrão) para a agenda desta pasta, sem abrir janela.\n"
        "  --export ARQUIVO    Exporta todos os compromissos da agenda desta pasta para um\n"
        "                      arquivo iCalendar (- para a saída padrão), sem abrir janela.\n"
        "  --sync-setup ENDEREÇO --user NOME\n"
        "                      Liga a sincronização com um calendário CalDAV: ENDEREÇO é o\n"
        "                      do calendário, ou o do servidor, onde ele é procurado. A senha\n"
        "                      é lida da entrada padrão e guardada no cofre de senhas.\n"
        "  --sync-now          Sincroniza a agenda desta pasta uma vez, sem abrir janela\n"
        "                      (sem cofre de senhas, lê a senha da entrada padrão).\n"
        "  --sync-off          Desliga a sincronização da agenda desta pasta.\n"
        "  -h, --help          Mostra esta ajuda.\n"
        "  --version           Mostra a versão do programa.\n"
        "\n"
        "Saída: 0 quando deu certo, 1 quando a importação, a exportação ou a\n"
        "sincronização falhou, 2 quando os argumentos não foram entendidos ou a\n"
        "sincronização não está configurada.");
}

QString version_text() {
    return QStringLiteral("tarvelin " TARVELIN_VERSION);
}

namespace {

// Expects one of the five exchange actions, as run_headless ensures: the default branch turns
// whatever is not named above it into Import. Fields the action does not use are copied as they
// are, empty.
ExchangeCommand exchange_command(const CommandLine& command) {
    ExchangeCommand out;
    switch (command.action) {
    case CommandLine::Action::Export:
        out.action = ExchangeCommand::Action::Export;
        break;
    case CommandLine::Action::SyncSetup:
        out.action = ExchangeCommand::Action::SyncSetup;
        break;
    case CommandLine::Action::SyncNow:
        out.action = ExchangeCommand::Action::SyncNow;
        break;
    case CommandLine::Action::SyncOff:
        out.action = ExchangeCommand::Action::SyncOff;
        break;
    default:
        out.action = ExchangeCommand::Action::Import;
        break;
    }
    out.file = command.file;
    out.url = command.url;
    out.user = command.user;
    return out;
}

} // namespace

int run_headless(const CommandLine& command) {
    switch (command.action) {
    case CommandLine::Action::Help:
        print_line(stdout, help_text());
        return 0;
    case CommandLine::Action::Version:
        print_line(stdout, version_text());
        return 0;
    case CommandLine::Action::Refused:
        print_line(stderr,
                   QStringLiteral("tarvelin: %1\nUse \"tarvelin --help\" para ver as opções.")
                       .arg(command.message));
        return 2;
    case CommandLine::Action::Import:
    case CommandLine::Action::Export:
    case CommandLine::Action::SyncSetup:
    case CommandLine::Action::SyncNow:
    case CommandLine::Action::SyncOff: {
        QString why;
        // Looked up only in these cases, so help, version and refusals work without the module. A
        // null result leaves the reason in why; otherwise run_command's result becomes the exit
        // status.
        if (ExchangePlugin* exchange = exchange_plugin(&why)) {
            return exchange->run_command(exchange_command(command),
                                         QStringLiteral("tarvelin.json"));
        }
        return fail_with(why);
    }
    // main does not send these here. Naming them instead of using a default lets the compiler warn
    // when an action is added to the enum and not handled.
    case CommandLine::Action::Calendar:
    case CommandLine::Action::OpenFile:
        break;
    }
    return 2;
}
