/*
 * Puts a context menu on the calendar window and takes calendar files or data dropped on it. An
 * event filter on the whole application picks out the right-clicks and drags meant for that window
 * and lets other events pass. A right-click builds a new menu from the current options and sync
 * state; its actions call back into the calendar or fetch the exchange module when chosen. A drop
 * is read at once but imported from the event loop, after the drop event has been answered.
 */
#include "transfer_menu.h"

#include "exchange.h"
#include "reminder_service.h"
#include "tarvelin.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace {

const QString calendar_mime = QStringLiteral("text/calendar");

bool is_calendar_name(const QString& path) {
    // Only the end of the name counts, in any case: "Agenda.ICS" passes, "agenda.ics.txt" does
    // not.
    return path.endsWith(QStringLiteral(".ics"), Qt::CaseInsensitive) ||
           path.endsWith(QStringLiteral(".ical"), Qt::CaseInsensitive);
}

// The local calendar files a drag brings.
QStringList calendar_files(const QMimeData* data) {
    QStringList files;
    if (data == nullptr || !data->hasUrls()) {
        return files;
    }
    for (const QUrl& url : data->urls()) {
        // Other items in a mixed drag are skipped rather than spoiling it: notes.txt, a.ics and a
        // web link together give just a.ics.
        if (url.isLocalFile() && is_calendar_name(url.toLocalFile())) {
            files << url.toLocalFile();
        }
    }
    return files;
}

} // namespace

TransferMenu::TransferMenu(Tarvelin& tarvelin) : QObject(&tarvelin), _tarvelin(tarvelin) {
    // One filter offers the menu on the strip and on every label in it,
    // rather than one on each of them.
    qApp->installEventFilter(this);
    if (_tarvelin.root) {
        _tarvelin.root->setAcceptDrops(true);
    }
}

TransferMenu::~TransferMenu() {
    qApp->removeEventFilter(this);
}

bool TransferMenu::on_calendar(QObject* watched) const {
    // Anywhere on the calendar, not only its title strip: the right-click is
    // where people look for a menu. The day window is a window of its own.
    auto* widget = qobject_cast<QWidget*>(watched);
    // window() gives the nearest enclosing top-level window, so a label on the calendar matches,
    // while a popup menu, being its own window, does not.
    return widget != nullptr && _tarvelin.root && widget->window() == _tarvelin.root;
}

bool TransferMenu::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ContextMenu:
        if (on_calendar(watched)) {
            show_menu(static_cast<QContextMenuEvent*>(event)->globalPos());
            // True ends the event here, so the widget under the pointer never gets it.
            return true;
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        // Qt delivers a drag to the closest ancestor that accepts drops, so one over a child that
        // does not accept them arrives at the root.
        if (watched == _tarvelin.root) {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            const QMimeData* data = drag->mimeData();
            if (!calendar_files(data).isEmpty() || data->hasFormat(calendar_mime)) {
                drag->acceptProposedAction();
                return true;
            }
        }
        break;
    case QEvent::Drop:
        if (watched == _tarvelin.root) {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList files = calendar_files(drop->mimeData());
            // Files take precedence over inline data. The bytes are copied now because the mime
            // data belongs to the drag and may be gone when the timer fires.
            const QByteArray data =
                files.isEmpty() ? drop->mimeData()->data(calendar_mime) : QByteArray();
            drop->acceptProposedAction();
            // After the drop has returned to the source: the result box is modal.
            QTimer::singleShot(0, this, [this, files, data] {
                // With this object as the timer's context, nothing runs if it is destroyed first.
                // On null the person has already been told.
                Exchange* exchange = _tarvelin.exchange();
                if (exchange == nullptr) {
                    return;
                }
                for (const QString& file : files) {
                    exchange->import_file(file);
                }
                // An empty list marks a drop of inline data; two dropped files mean two
                // import_file calls and no import_data.
                if (files.isEmpty()) {
                    exchange->import_data(data, QStringLiteral("dados arrastados"));
                }
            });
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

void TransferMenu::show_menu(const QPoint& global) {
    // The QPointer clears itself when a closed menu is deleted, so a non-null value is a menu that
    // still exists.
    if (_menu) {
        _menu->close();
    }
    auto* menu = new QMenu(_tarvelin.root);
    menu->setObjectName(QStringLiteral("transfer_menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QStringLiteral("Importar e exportar"));
    QAction* today = menu->addAction(QStringLiteral("Hoje"));
    today->setObjectName(QStringLiteral("today_action"));
    connect(today, &QAction::triggered, this, [this] { _tarvelin.show_today(); });
    QAction* coming = menu->addAction(QStringLiteral("Próximos dias…"));
    coming->setObjectName(QStringLiteral("coming_days_action"));
    connect(coming, &QAction::triggered, this, [this] { _tarvelin.open_coming_days(); });
    menu->addSeparator();
    add_option_actions(menu);
    menu->addSeparator();
    QAction* import = menu->addAction(QStringLiteral("Importar arquivo .ics…"));
    import->setObjectName(QStringLiteral("import_action"));
    connect(import, &QAction::triggered, this, [this] {
        // Asked for at the click, so opening the menu does not load the module.
        if (Exchange* exchange = _tarvelin.exchange()) {
            exchange->choose_import_file();
        }
    });
    QAction* export_ = menu->addAction(QStringLiteral("Exportar para .ics…"));
    export_->setObjectName(QStringLiteral("export_action"));
    connect(export_, &QAction::triggered, this, [this] {
        if (Exchange* exchange = _tarvelin.exchange()) {
            exchange->choose_export_file();
        }
    });
    // Between the file items, first, and the sync items, last.
    menu->addSeparator();
    QAction* reminders = menu->addAction(QStringLiteral("Lembretes…"));
    reminders->setObjectName(QStringLiteral("reminder_settings_action"));
    connect(reminders, &QAction::triggered, this, [this] {
        if (ReminderService* service = _tarvelin.reminders()) {
            service->edit_settings(_tarvelin.root);
        }
    });
    add_sync_actions(menu);
    _menu = menu;
    // popup() returns at once; the handlers above run later, so they capture the long-lived `this`
    // and no locals.
    menu->popup(global);
}

void TransferMenu::add_option_actions(QMenu* menu) {
    const auto add_option = [this, menu](const QString& text, const char* name,
                                         bool MonthOptions::*option) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        action->setCheckable(true);
        // Set before connecting, so that showing the current state does not count as a change and
        // call set_month_options.
        action->setChecked(_tarvelin.month_options().*option);
        connect(action, &QAction::toggled, this, [this, option](bool on) {
            // Starts from the options as they are at the click and changes one field: with
            // holidays on, ticking week numbers leaves both on.
            MonthOptions options = _tarvelin.month_options();
            options.*option = on;
            _tarvelin.set_month_options(options);
        });
    };
    add_option(QStringLiteral("Feriados"), "holidays_action", &MonthOptions::holidays);
    add_option(QStringLiteral("Números das semanas"), "week_numbers_action",
               &MonthOptions::week_numbers);
}

void TransferMenu::add_sync_actions(QMenu* menu) {
    menu->addSeparator();
    // Sync on at start-up loaded the module then; without it, sync is off.
    Exchange* loaded = _tarvelin.loaded_exchange();
    if (loaded != nullptr && loaded->sync_enabled()) {
        QAction* now = menu->addAction(QStringLiteral("Sincronizar agora"));
        now->setObjectName(QStringLiteral("sync_now_action"));
        connect(now, &QAction::triggered, this, [this] {
            // Looked up again at the click instead of keeping the pointer from when the menu was
            // built.
            if (Exchange* exchange = _tarvelin.loaded_exchange()) {
                exchange->sync_now();
            }
        });
    }
    QAction* setup = menu->addAction(QStringLiteral("Sincronização…"));
    setup->setObjectName(QStringLiteral("sync_setup_action"));
    connect(setup, &QAction::triggered, this, [this] {
        if (Exchange* exchange = _tarvelin.exchange()) {
            exchange->open_sync_dialog();
        }
    });
}
