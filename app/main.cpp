#include "alert_box.h"
#include "clock.h"
#include "data_file.h"
#include "quit_signals.h"
#include "screen_check.h"
#include "sticky_note.h"
#include "tarvelin.h"

#include <QApplication>
#include <QWidget>

#include <clocale>

int main(int argc, char* argv[]) {
    prefer_x11_session();
    // The book is read while the toolkit starts.
    EarlyLoad early = load_data_file_early(QStringLiteral("tarvelin.json"));
    QApplication app(argc, argv);
    if (!screen_available()) {
        return 1;
    }
    // After QApplication, which resets the C locale itself. The month names
    // come from it; the first name is the Unix one, the second the Windows one.
    if (std::setlocale(LC_ALL, "pt_BR.utf8") == nullptr) {
        std::setlocale(LC_ALL, "Portuguese_Brazil.1252");
    }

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
    // Shutdown, logout and Ctrl+C save as the close control does.
    install_quit_signals(&tarvelin, [&tarvelin] { tarvelin.fechar_programa(); });
    return QApplication::exec();
}
