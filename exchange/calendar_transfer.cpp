/*
 * Moves appointments between iCalendar data and the host's book. An import runs from import_file,
 * which reads the bytes, to import_data, which parses them, merges them into the book, saves,
 * turns the view and reports; dropped data enters at the second step. Both steps put themselves
 * off while a modal widget is active. An export takes the whole book to one file, and the dialogs
 * only pick a path and pass it on by signal. Results and failures reach the user through the
 * host's alerts.
 */
#include "calendar_transfer.h"

#include "alert_box.h"
#include "icalendar.h"
#include "calendar_host.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

#include <chrono>

namespace {

const QString import_title = QStringLiteral("Tarvelin - Importação");
const QString export_title = QStringLiteral("Tarvelin - Exportação");
const QString file_filter =
    QStringLiteral("Calendários iCalendar (*.ics *.ical);;Todos os arquivos (*)");

} // namespace

// The host is also the QObject parent, so this object cannot outlive it and a plain reference is
// enough.
CalendarTransfer::CalendarTransfer(CalendarHost& host) : QObject(&host), _host(host) {}

CalendarTransfer::~CalendarTransfer() = default;

// True under any active modal widget, not just a day window.
bool CalendarTransfer::busy() const {
    // A day window (application modal) works on the book's lists by position.
    return QApplication::activeModalWidget() != nullptr;
}

void CalendarTransfer::choose_import_file() {
    auto* dialog = new QFileDialog(_host.window(), QStringLiteral("Importar arquivo .ics"),
                                   QString(), file_filter);
    dialog->setObjectName(QStringLiteral("import_dialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // open() returns at once, so the import starts from this signal; a cancelled dialog does not
    // emit it and nothing happens.
    connect(dialog, &QFileDialog::fileSelected, this, &CalendarTransfer::import_file);
    dialog->open();
}

void CalendarTransfer::choose_export_file() {
    auto* dialog = new QFileDialog(_host.window(), QStringLiteral("Exportar para .ics"),
                                   QStringLiteral("tarvelin.ics"), file_filter);
    dialog->setObjectName(QStringLiteral("export_dialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without a suffix gets one: "agenda" is written as "agenda.ics".
    dialog->setDefaultSuffix(QStringLiteral("ics"));
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& path) { export_file(path); });
    dialog->open();
}

void CalendarTransfer::import_file(const QString& path) {
    if (busy()) {
        // Tries again every half second until no modal widget is left. The file is opened only
        // then, so its content at that time counts. With this object as context, the timer's call
        // is dropped if the object is destroyed first.
        QTimer::singleShot(500, this, [this, path] { import_file(path); });
        return;
    }
    QFile file(path);
    QString failure;
    QByteArray bytes;
    if (!file.open(QIODevice::ReadOnly)) {
        failure = file.errorString();
    } else if (file.size() > max_file_size) {
        failure = QStringLiteral("o arquivo tem mais de 64 MiB");
    } else {
        // The bound holds memory down even if the file grows after the size check.
        bytes = file.read(max_file_size + 1);
        if (file.error() != QFileDevice::NoError) {
            failure = file.errorString();
        }
    }
    if (!failure.isEmpty()) {
        _host.alerts().warning(
            _host.window(), import_title,
            QStringLiteral("Não foi possível ler \"%1\": %2.").arg(path, failure));
        return;
    }
    import_data(bytes, QStringLiteral("\"%1\"").arg(QFileInfo(path).fileName()));
}

void CalendarTransfer::import_data(const QByteArray& bytes, const QString& source) {
    if (busy()) {
        // The lambda holds its own copies, since the caller's arguments may be gone when it runs.
        QTimer::singleShot(500, this, [this, bytes, source] { import_data(bytes, source); });
        return;
    }
    const auto imported = ical::import_calendar(
        std::string_view(bytes.constData(), std::size_t(bytes.size())), ical::system_context());
    if (!imported.found_calendar) {
        _host.alerts().warning(_host.window(), import_title,
                               QStringLiteral("%1: %2").arg(source, ical::summary(imported, {})));
        return;
    }
    const auto merged = _host.book().edit(BookChange::Source::Calendar, [&](AppointmentBook& book) {
        return ical::merge_into(book, imported);
    });
    if (merged.changed()) {
        // A failed save is reported there; the entries stay in memory.
        _host.save();
    }
    // The views follow the book; the month of the first entry is shown.
    bool moved = false;
    if (merged.first_day && merged.first_day->parts().size() == 3) {
        const auto& parts = merged.first_day->parts();
        // Checked before narrowing to int: 2025-3-14 shows month 3 of 2025, while a day in year
        // 10000 leaves the view where it is.
        if (parts[0] >= 1 && parts[0] <= 9999 && parts[1] >= 1 && parts[1] <= 12) {
            _host.show_month(int(parts[0]), int(parts[1]));
            moved = !_host.shows_today();
        }
    }
    const QString text =
        QStringLiteral("Importação de %1: %2").arg(source, ical::summary(imported, merged));
    // A far month is a long way back by the arrows.
    if (!moved) {
        _host.alerts().information(_host.window(), import_title, text);
    } else if (_host.alerts().information_offering(_host.window(), import_title, text,
                                                   QStringLiteral("Voltar para hoje"))) {
        _host.show_today();
    }
}

bool CalendarTransfer::export_file(const QString& path) {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto exported = ical::export_book(_host.book().book(), ical::system_context(), now);
    QSaveFile file(path);
    // QSaveFile replaces the target only in commit(), so a failed open, short write or failed
    // commit leaves an earlier export as it was. The order of the conditions matters: commit() is
    // reached only after a full write.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(exported.text.data(), qint64(exported.text.size())) !=
            qint64(exported.text.size()) ||
        !file.commit()) {
        _host.alerts().warning(
            _host.window(), export_title,
            QStringLiteral("Não foi possível gravar \"%1\": %2.").arg(path, file.errorString()));
        return false;
    }
    // The file name is filled in last, so a "%1" inside it is not taken for a placeholder.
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
    _host.alerts().information(_host.window(), export_title, text);
    return true;
}
