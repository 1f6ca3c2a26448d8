#include "alert_box.h"
#include "clock.h"
#include "data_file.h"
#include "single_instance.h"
#include "sticky_note.h"
#include "tarvelin.h"

#include <QApplication>
#include <QWidget>

#include <clocale>
#include <cstdio>

int main(int argc, char* argv[]) {
    prefer_x11_session();
    // One calendar per data file: a later start on the same file only brings
    // the running one into view, and reads and writes nothing.
    SingleInstance guard(QStringLiteral("tarvelin.json"));
    if (!guard.claim()) {
        QCoreApplication app(argc, argv);
        if (guard.send({SingleInstance::activate})) {
            return 0;
        }
        std::fprintf(stderr, "tarvelin: %s já está aberto em outra agenda, que não respondeu\n",
                     qPrintable(guard.key_path()));
        return 1;
    }
    // The book is read while the toolkit starts.
    EarlyLoad early = load_data_file_early(QStringLiteral("tarvelin.json"));
    QApplication app(argc, argv);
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
    guard.on(SingleInstance::activate, [&tarvelin](const QStringList&) {
        tarvelin.bring_to_front();
        return QStringList();
    });
    guard.listen();
    return QApplication::exec();
}
