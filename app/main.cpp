#include "alert_box.h"
#include "clock.h"
#include "command_line.h"
#include "data_file.h"
#include "language.h"
#include "sticky_note.h"
#include "tarvelin.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const CommandLine command = parse_command_line(arguments);
    if (is_headless(command)) {
        // Import, export, help: no window, no display needed.
        QCoreApplication app(argc, argv);
        return run_headless(command);
    }
    prefer_x11_session();
    // The book is read while the toolkit starts.
    EarlyLoad early = load_data_file_early(QStringLiteral("tarvelin.json"));
    QApplication app(argc, argv);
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
    return QApplication::exec();
}
