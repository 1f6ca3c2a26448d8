#include "alert_box.h"
#include "clock.h"
#include "command_line.h"
#include "data_file.h"
#include "language.h"
#include "single_instance.h"
#include "quit_signals.h"
#include "screen_check.h"
#include "sticky_note.h"
#include "tarvelin.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

// Hands an iCalendar file to the calendar already running on this folder.
const QString import_command = QStringLiteral("import");

} // namespace

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const CommandLine command = parse_command_line(arguments);
    if (is_headless(command)) {
        // Import, export, sync, help: no window, no display needed. The same
        // language as the windows': Qt's own messages and the C library's in
        // Portuguese where they are installed.
        QCoreApplication app(argc, argv);
        select_c_locale();
        install_qt_translations(app);
        // Again, now that the parser's own complaints can be said in Portuguese.
        return run_headless(parse_command_line(arguments));
    }
    prefer_x11_session();
    // One calendar per data file: a later start on the same file only brings
    // the running one into view, and reads and writes nothing.
    SingleInstance guard(QStringLiteral("tarvelin.json"));
    if (!guard.claim()) {
        QCoreApplication app(argc, argv);
        // A file opened with the calendar goes to the one already running.
        const QStringList message =
            command.action == CommandLine::Action::OpenFile
                ? QStringList{import_command, QFileInfo(command.file).absoluteFilePath()}
                : QStringList{SingleInstance::activate};
        if (guard.send(message)) {
            return 0;
        }
        std::fprintf(stderr, "tarvelin: %s já está aberto em outra agenda, que não respondeu\n",
                     qPrintable(guard.key_path()));
        return 1;
    }
    // The book is read while the toolkit starts.
    EarlyLoad early = load_data_file_early(QStringLiteral("tarvelin.json"));
    QApplication app(argc, argv);
    if (!screen_available()) {
        return 1;
    }
    // After QApplication, which resets the C locale itself.
    select_c_locale();
    install_qt_translations(app);

    auto* root = new QWidget;
    make_sticky_note(root);
    QObject::connect(root, &QObject::destroyed, &app, &QApplication::quit);
    SystemClock clock;
    MessageBoxAlerts alerts;
    Tarvelin tarvelin(root, clock, alerts, std::move(early));
    if (tarvelin.start_failed()) {
        delete root;
        return 1;
    }
    if (command.action == CommandLine::Action::OpenFile) {
        QTimer::singleShot(0, &tarvelin,
                           [&tarvelin, &command] { tarvelin.import_file(command.file); });
    }
    guard.on(SingleInstance::activate, [&tarvelin](const QStringList&) {
        tarvelin.bring_to_front();
        tarvelin.focus_calendar();
        return QStringList();
    });
    guard.on(import_command, [&tarvelin](const QStringList& arguments) {
        if (arguments.size() != 1) {
            return QStringList{QStringLiteral("error")};
        }
        // Answered at once: the import shows its result in a box, and the
        // later start must not wait for the person to close it.
        const QString path = arguments.front();
        QTimer::singleShot(0, &tarvelin, [&tarvelin, path] {
            tarvelin.bring_to_front();
            tarvelin.import_file(path);
        });
        return QStringList();
    });
    guard.listen();
    // Shutdown, logout and Ctrl+C save as the close control does.
    install_quit_signals(&tarvelin, [&tarvelin] { tarvelin.fechar_programa(); });
    return QApplication::exec();
}
