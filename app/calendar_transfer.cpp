/*
 * Moves appointments between the book and iCalendar files, through a context menu on the title
 * strip, files or calendar data dropped on the root window, or a direct call. The picker and
 * dropped files lead to import_file, which reads the bytes and hands them to import_data; dropped
 * raw data goes there directly. import_data parses, merges into the shared appointments, saves,
 * moves the shown month, rebuilds the window and then reports. Both import steps put themselves
 * off while a modal widget is open. Export goes the other way in one step, from the appointments
 * to a file.
 */
#include "calendar_transfer.h"

#include "alert_box.h"
#include "icalendar.h"
#include "sync_controller.h"
#include "sync_dialog.h"
#include "tarvelin.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <chrono>

namespace {

const QString import_title = QStringLiteral("Tarvelin - Importação");
const QString export_title = QStringLiteral("Tarvelin - Exportação");
const QString calendar_mime = QStringLiteral("text/calendar");
const QString file_filter =
    QStringLiteral("Calendários iCalendar (*.ics *.ical);;Todos os arquivos (*)");

// Only the ending is looked at, so "AGENDA.ICS" passes whatever it holds.
bool is_calendar_name(const QString& path) {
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
        // Remote addresses and other endings are skipped silently: a.ics dragged along with b.png
        // yields just a.ics. An empty result makes the callers look for raw calendar data instead.
        if (url.isLocalFile() && is_calendar_name(url.toLocalFile())) {
            files << url.toLocalFile();
        }
    }
    return files;
}

} // namespace

CalendarTransfer::CalendarTransfer(Tarvelin& tarvelin) : QObject(&tarvelin), _tarvelin(tarvelin) {
    // The title strip is rebuilt with every month step, so the menu is offered
    // through one filter rather than on each new strip.
    qApp->installEventFilter(this);
    // Qt delivers drag and drop events only to widgets that accept drops, so the filter's drag
    // cases depend on this.
    if (_tarvelin.root) {
        _tarvelin.root->setAcceptDrops(true);
    }
}

CalendarTransfer::~CalendarTransfer() {
    qApp->removeEventFilter(this);
}

// Climbs from the watched widget through its parents, so a click on a label inside the strip
// counts too. The climb stops before the root, whose own name is not compared.
bool CalendarTransfer::on_title_strip(QObject* watched) const {
    auto* widget = qobject_cast<QWidget*>(watched);
    // The application-wide filter also sees objects that are not widgets, and widgets of other
    // windows such as dialogs.
    if (widget == nullptr || !_tarvelin.root || widget->window() != _tarvelin.root) {
        return false;
    }
    for (QWidget* w = widget; w != nullptr && w != _tarvelin.root; w = w->parentWidget()) {
        if (w->objectName() == QStringLiteral("title_strip") ||
            w->objectName() == QStringLiteral("sync_mark")) {
            return true;
        }
    }
    return false;
}

bool CalendarTransfer::busy() const {
    // A day window (application modal) works on the book's lists by position.
    return QApplication::activeModalWidget() != nullptr;
}

// Sees the events of the whole application, so each case checks the watched object before acting.
// True swallows the event; false lets it go on to its receiver.
bool CalendarTransfer::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ContextMenu:
        if (on_title_strip(watched)) {
            show_menu(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        if (watched == _tarvelin.root) {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both event types.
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
            // Copied out now, because the mime data belongs to the drag and may be gone when the
            // timer fires.
            const QStringList files = calendar_files(drop->mimeData());
            // Files win over raw data: when a drag brings both, this stays empty and only the
            // files are imported.
            const QByteArray data =
                files.isEmpty() ? drop->mimeData()->data(calendar_mime) : QByteArray();
            drop->acceptProposedAction();
            // After the drop has returned to the source: the result box is modal.
            QTimer::singleShot(0, this, [this, files, data] {
                for (const QString& file : files) {
                    import_file(file);
                }
                if (files.isEmpty()) {
                    import_data(data, QStringLiteral("dados arrastados"));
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

void CalendarTransfer::show_menu(const QPoint& global) {
    // Closing an earlier menu also deletes it, through WA_DeleteOnClose, so two are not left open
    // together.
    if (_menu) {
        _menu->close();
    }
    auto* menu = new QMenu(_tarvelin.root);
    menu->setObjectName(QStringLiteral("transfer_menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QStringLiteral("Importar e exportar"));
    QAction* import = menu->addAction(QStringLiteral("Importar arquivo .ics…"));
    import->setObjectName(QStringLiteral("import_action"));
    connect(import, &QAction::triggered, this, &CalendarTransfer::choose_import_file);
    QAction* export_ = menu->addAction(QStringLiteral("Exportar para .ics…"));
    export_->setObjectName(QStringLiteral("export_action"));
    connect(export_, &QAction::triggered, this, &CalendarTransfer::choose_export_file);
    add_sync_actions(menu);
    _menu = menu;
    menu->popup(global);
}

void CalendarTransfer::add_sync_actions(QMenu* menu) {
    SyncController* sync = _tarvelin.sync();
    if (sync == nullptr) {
        return;
    }
    menu->addSeparator();
    // Syncing at once is offered only while sync is enabled; the setup entry below appears
    // whenever there is a controller.
    if (sync->enabled()) {
        QAction* now = menu->addAction(QStringLiteral("Sincronizar agora"));
        now->setObjectName(QStringLiteral("sync_now_action"));
        connect(now, &QAction::triggered, sync, &SyncController::sync_now);
    }
    QAction* setup = menu->addAction(QStringLiteral("Sincronização…"));
    setup->setObjectName(QStringLiteral("sync_setup_action"));
    connect(setup, &QAction::triggered, this, [this] { open_sync_dialog(_tarvelin); });
}

// open() returns at once and the choice arrives later through fileSelected. Cancelling emits no
// such signal, so nothing is imported.
void CalendarTransfer::choose_import_file() {
    auto* dialog = new QFileDialog(_tarvelin.root, QStringLiteral("Importar arquivo .ics"),
                                   QString(), file_filter);
    dialog->setObjectName(QStringLiteral("import_dialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    connect(dialog, &QFileDialog::fileSelected, this, &CalendarTransfer::import_file);
    dialog->open();
}

void CalendarTransfer::choose_export_file() {
    auto* dialog = new QFileDialog(_tarvelin.root, QStringLiteral("Exportar para .ics"),
                                   QStringLiteral("tarvelin.ics"), file_filter);
    dialog->setObjectName(QStringLiteral("export_dialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an ending gets one: "agenda" is saved as "agenda.ics".
    dialog->setDefaultSuffix(QStringLiteral("ics"));
    // The returned bool can be dropped, since export_file shows its own box for success and
    // failure.
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& path) { export_file(path); });
    dialog->open();
}

void CalendarTransfer::import_file(const QString& path) {
    // Tries again every 500 ms until the modal widget is gone; the file is not opened before that.
    // With this object as context, a pending retry dies with it.
    if (busy()) {
        QTimer::singleShot(500, this, [this, path] { import_file(path); });
        return;
    }
    QFile file(path);
    QString failure;
    QByteArray bytes;
    if (!file.open(QIODevice::ReadOnly)) {
        failure = file.errorString();
    } else if (file.size() > max_file_size) {
        // The limit is spelled out in the text, so it has to change together with max_file_size.
        failure = QStringLiteral("o arquivo tem mais de 64 MiB");
    } else {
        bytes = file.read(max_file_size + 1);
        // read() returns whatever it got, even after an error, so only error() tells a broken read
        // from a short file.
        if (file.error() != QFileDevice::NoError) {
            failure = file.errorString();
        }
    }
    if (!failure.isEmpty()) {
        // The two-argument arg() replaces both places in one pass, so a "%2" inside the path is
        // shown as it is.
        _tarvelin.alerts().warning(
            _tarvelin.root, import_title,
            QStringLiteral("Não foi possível ler \"%1\": %2.").arg(path, failure));
        return;
    }
    import_data(bytes, QStringLiteral("\"%1\"").arg(QFileInfo(path).fileName()));
}

void CalendarTransfer::import_data(const QByteArray& bytes, const QString& source) {
    // Asked again here because dropped data arrives without passing through import_file.
    if (busy()) {
        QTimer::singleShot(500, this, [this, bytes, source] { import_data(bytes, source); });
        return;
    }
    const auto imported = ical::import_calendar(
        std::string_view(bytes.constData(), std::size_t(bytes.size())), ical::system_context());
    // Returns before the merge, so input without a calendar leaves the book and its file
    // untouched.
    if (!imported.found_calendar) {
        _tarvelin.alerts().warning(
            _tarvelin.root, import_title,
            QStringLiteral("%1: %2").arg(source, ical::summary(imported, {})));
        return;
    }
    const auto merged = ical::merge_into(_tarvelin.appointments, imported.entries);
    if (merged.changed()) {
        // A failed save is reported there; the entries stay in memory.
        _tarvelin.salvar_tudo();
    }
    // Only year and month are used: parts 2024, 5, 17 show May 2024, while 2024, 13, 1 leave the
    // current month. The ranges are checked before the casts to int.
    if (merged.first_day && merged.first_day->parts().size() == 3) {
        const auto& parts = merged.first_day->parts();
        if (parts[0] >= 1 && parts[0] <= 9999 && parts[1] >= 1 && parts[1] <= 12) {
            _tarvelin.current_year = int(parts[0]);
            _tarvelin.current_month = int(parts[1]);
        }
    }
    // A first day alone is enough to rebuild, since the month may have moved though no entry
    // changed. This precedes the box, which then appears over the updated calendar.
    if (merged.changed() || merged.first_day) {
        _tarvelin.setup_ui();
    }
    _tarvelin.alerts().information(
        _tarvelin.root, import_title,
        QStringLiteral("Importação de %1: %2").arg(source, ical::summary(imported, merged)));
}

bool CalendarTransfer::export_file(const QString& path) {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto exported = ical::export_book(_tarvelin.appointments, ical::system_context(), now);
    QSaveFile file(path);
    // QSaveFile replaces the target only on commit(), which runs only after a complete write, so a
    // failure or short write leaves an earlier file as it was.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(exported.text.data(), qint64(exported.text.size())) !=
            qint64(exported.text.size()) ||
        !file.commit()) {
        _tarvelin.alerts().warning(
            _tarvelin.root, export_title,
            QStringLiteral("Não foi possível gravar \"%1\": %2.").arg(path, file.errorString()));
        return false;
    }
    // The file name is filled in last, so a "%1" within it is not taken for a placeholder. A count
    // of 1 gives the singular; 0 and 2 give the plural.
    QString text = QStringLiteral("%1 %2 para \"%3\".")
                       .arg(exported.exported)
                       .arg(exported.exported == 1 ? QStringLiteral("compromisso exportado")
                                                   : QStringLiteral("compromissos exportados"))
                       .arg(QFileInfo(path).fileName());
    if (exported.passed_over.total() > 0) {
        text += QStringLiteral(" %1 ignorados (%2).")
                    .arg(exported.passed_over.total())
                    .arg(exported.passed_over.text());
    }
    _tarvelin.alerts().information(_tarvelin.root, export_title, text);
    return true;
}
