/*
 * Runs a calendar on a pinned clock with fake alerts, feeds it iCalendar text, and reads the
 * result from the stored appointments, the message boxes, the shown month and the files on disk.
 * init() gives each test a directory of its own and makes it the current one, because the data
 * file is opened by a relative name. A test then writes what it needs there and builds the
 * calendar, in most cases through start(), so a prepared data file has to be in place before that
 * call. The checks on days rest on the time zone that initTestCase() sets.
 */
#include "calendar_transfer.h"
#include "tarvelin.h"

#include "reminder_check.h"
#include "row_widgets.h"
#include "test_support.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <ctime>

// iCalendar in the running calendar, offscreen: the title strip's menu, a file
// imported (as the menu's dialog or a hand-over does), drops, and how all-day
// entries show. The real dialog and a real drop are driven under Xvfb.
class TestCalendarTransfer final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls these three by name: initTestCase() once before the first test, init() and
    // cleanup() around every test function.
    void initTestCase();
    void init();
    void cleanup();

    void menu_anywhere_on_the_calendar();
    void import_box_offers_the_way_back_to_today();
    void exchange_loaded_at_first_use();
    void import_file_saves_and_shows_month();
    void import_of_no_calendar_changes_nothing();
    void drop_of_file_and_of_calendar_data();
    void all_day_entry_in_day_window_and_reminders();
    void export_file_writes_calendar();

private:
    void start();
    QString write_ics(const QString& name, const QByteArray& body);

    // The current directory during a test, so relative file names in the program and in the checks
    // meet here.
    std::unique_ptr<QTemporaryDir> _dir;
    FakeClock _clock;
    // Handed to the calendar by start() and read by the tests afterwards, so it is declared before
    // _tarvelin and outlives it.
    FakeAlerts _alerts;
    // A QPointer, so it reads null once the widget is deleted, and cleanup() may delete it even
    // when a test made none.
    QPointer<QWidget> _root;
    std::unique_ptr<Tarvelin> _tarvelin;
};

namespace {

// Gives three appointments and one skipped item. "Almoço" is at 13:00 UTC, 10:00 in São Paulo,
// still on 8 July. "Férias" has an exclusive DTEND of the 23rd, so it covers the 21st and the 22nd
// and is stored once for each day. The VTODO is no event and is counted as ignored.
const QByteArray july = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//T//T//EN\r\n"
                        "BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20250708T130000Z\r\nSUMMARY:Almoço\r\n"
                        "END:VEVENT\r\n"
                        "BEGIN:VEVENT\r\nUID:b\r\nDTSTART;VALUE=DATE:20250721\r\n"
                        "DTEND;VALUE=DATE:20250723\r\nSUMMARY:Férias\r\nEND:VEVENT\r\n"
                        "BEGIN:VTODO\r\nUID:c\r\nSUMMARY:Tarefa\r\nEND:VTODO\r\n"
                        "END:VCALENDAR\r\n";

} // namespace

// The zone decides on which local day and hour a UTC start falls, so it is fixed for the whole run
// instead of being taken from the machine. tzset() makes the C library take up the changed
// variable.
void TestCalendarTransfer::initTestCase() {
    qputenv("TZ", "America/Sao_Paulo");
    tzset();
}

// Today is 10 March 2026, well away from the July 2025 of the sample, so an import that moves the
// view can be told from one that does not. The alerts are replaced by fresh ones, as the tests
// count boxes from zero.
void TestCalendarTransfer::init() {
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(_dir->path()));
    _clock.set(at(2026, 3, 10, 8, 0));
    _alerts = FakeAlerts();
}

// The order matters: the calendar goes before the widget it was built on, and the process leaves
// the temporary directory before that directory is removed.
void TestCalendarTransfer::cleanup() {
    _tarvelin.reset();
    delete _root;
    QDir::setCurrent(QDir::tempPath());
    _dir.reset();
}

// Builds the calendar on what the directory holds at that moment. It also asks for the transfer,
// which is why exchange_loaded_at_first_use() does not use it: that test needs a calendar on which
// nothing has asked yet.
void TestCalendarTransfer::start() {
    _root = new QWidget;
    _tarvelin = std::make_unique<Tarvelin>(_root, _clock, _alerts);
    QVERIFY(transfer_of(*_tarvelin) != nullptr);
}

// Returns the full path, so the result can go straight into import_file().
QString TestCalendarTransfer::write_ics(const QString& name, const QByteArray& body) {
    const QString path = _dir->filePath(name);
    write_bytes(path, body);
    return path;
}

void TestCalendarTransfer::menu_anywhere_on_the_calendar() {
    start();
    // The title strip's menu, and the same from a day and the month's title.
    for (const char* name : {"title_label", "day_5", "month_label"}) {
        auto* widget = _root->findChild<QWidget*>(QString::fromLatin1(name));
        QVERIFY2(widget != nullptr, name);
        // The event carries the position twice, local to the widget and on the screen; sendEvent()
        // delivers it before returning, so the menu can be looked up at once.
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2),
                                widget->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(widget, &click);
        auto* menu = _root->findChild<QMenu*>(QStringLiteral("transfer_menu"));
        QVERIFY2(menu != nullptr, name);
        QVERIFY(menu->isVisible());
        // A separator is an action with an empty text, so it shows up in this list as an empty
        // string and its place is checked too.
        QStringList texts;
        for (QAction* action : menu->actions()) {
            texts << action->text();
        }
        // Back to today; the month's options; the files; the reminders'
        // settings, then, with sync off, its settings only (after a
        // separator), no "Sincronizar agora".
        QCOMPARE(texts, (QStringList{"Hoje", "Próximos dias…", QString(), "Feriados",
                                     "Números das semanas", QString(), "Importar arquivo .ics…",
                                     "Exportar para .ics…", QString(), "Lembretes…", QString(),
                                     "Sincronização…"}));
        menu->close();
        // Deferred deletions run now, so the next round's findChild() cannot pick up the menu just
        // closed instead of the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void TestCalendarTransfer::import_box_offers_the_way_back_to_today() {
    start();
    // Makes the fake accept the offer of the box. It has to be set before the import, as the box
    // comes up within import_file().
    _alerts.take_offer = true;
    _tarvelin->import_file(write_ics(QStringLiteral("julho.ics"), july));
    QCOMPARE(_alerts.offers, QStringList{QStringLiteral("Voltar para hoje")});
    QVERIFY(_alerts.warnings[0].text.startsWith(QStringLiteral("Importação de \"julho.ics\"")));
    // The import had taken the view to July 2025; accepting the offer brings it back to the pinned
    // day, with the focus on the 10th.
    QCOMPARE(_tarvelin->current_year, 2026);
    QCOMPARE(_tarvelin->current_month, 3);
    QCOMPARE(_root->focusWidget()->objectName(), QStringLiteral("day_10"));
    // An import whose month is today's leaves the view where it is: no offer.
    _tarvelin->import_file(
        write_ics(QStringLiteral("marco.ics"),
                  QByteArray(july).replace("202507", "202603").replace("UID:", "UID:m")));
    // The second file is the sample moved to March 2026, with "UID:a" turned into "UID:ma" and so
    // on, so its entries are new and not updates of the first. A box still appears, which makes
    // two, while the number of offers stays at one.
    QCOMPARE(_alerts.offers.size(), 1);
    QCOMPARE(_alerts.warnings.size(), 2);
}

void TestCalendarTransfer::exchange_loaded_at_first_use() {
    // With sync off, start-up makes neither the transfer nor the sync.
    _root = new QWidget;
    // Built by hand and not by start(), which would itself ask for the transfer and spoil the next
    // check.
    _tarvelin = std::make_unique<Tarvelin>(_root, _clock, _alerts);
    QVERIFY(!_tarvelin->start_failed());
    QVERIFY(_tarvelin->loaded_exchange() == nullptr);
    // The menu is the program's own: opening it loads nothing.
    auto* title = _root->findChild<QWidget*>(QStringLiteral("title_label"));
    QVERIFY(title != nullptr);
    QContextMenuEvent on_title(QContextMenuEvent::Mouse, QPoint(2, 2),
                               title->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(title, &on_title);
    auto* menu = _root->findChild<QMenu*>(QStringLiteral("transfer_menu"));
    QVERIFY(menu != nullptr);
    // Still null after the menu has been opened and found, so showing it does not count as a use.
    QVERIFY(_tarvelin->loaded_exchange() == nullptr);
    menu->close();
    // A file handed over is the first use.
    _tarvelin->import_file(write_ics(QStringLiteral("julho.ics"), july));
    // import_file() works without any preparation by the caller: it loads the exchange itself and
    // then imports.
    QVERIFY(_tarvelin->loaded_exchange() != nullptr);
    QVERIFY(_tarvelin->appointments.has_appt(DayKey(2025, 7, 8)));
    QCOMPARE(_alerts.warnings.size(), 1);
    QCOMPARE(_alerts.warnings[0].title, QStringLiteral("Tarvelin - Importação"));
}

void TestCalendarTransfer::import_file_saves_and_shows_month() {
    start();
    _tarvelin->import_file(write_ics(QStringLiteral("julho.ics"), july));
    QCOMPARE(_alerts.warnings.size(), 1);
    QCOMPARE(_alerts.warnings[0].title, QStringLiteral("Tarvelin - Importação"));
    // Three added: "Almoço" on the 8th and "Férias" on the 21st and the 22nd. The ignored one is
    // the VTODO, and the box names the reason with its count.
    QCOMPARE(_alerts.warnings[0].text,
             QStringLiteral("Importação de \"julho.ics\": 3 compromissos adicionados, 0 "
                            "atualizados, 1 ignorado (tarefa (VTODO): 1)."));
    // The offer is recorded but not taken here, so the view stays on the month of the imported
    // entries.
    QCOMPARE(_tarvelin->current_year, 2025);
    QCOMPARE(_tarvelin->current_month, 7);
    QCOMPARE(_alerts.offers, QStringList{QStringLiteral("Voltar para hoje")});
    // In the file at once.
    const auto loaded = load_data_file(QStringLiteral("tarvelin.json"));
    // Read back through the loader from the current directory, while the calendar is still
    // running: the import has saved without waiting for the program to end.
    QCOMPARE(loaded.status, LoadOutcome::Status::Loaded);
    QVERIFY(loaded.data.appointments.has_appt(DayKey(2025, 7, 8)));
    // The second day of "Férias", the last one before the exclusive end.
    QVERIFY(loaded.data.appointments.has_appt(DayKey(2025, 7, 22)));

    // Again: nothing added; the box says so.
    _tarvelin->import_file(_dir->filePath(QStringLiteral("julho.ics")));
    // The same file brings the same UIDs, so the entries are recognised: a second box appears, but
    // the 8th still holds a single appointment.
    QCOMPARE(_alerts.warnings.size(), 2);
    QVERIFY(_alerts.warnings[1].text.contains(QStringLiteral("0 compromissos adicionados")));
    QCOMPARE(_tarvelin->appointments.find(DayKey(2025, 7, 8))->size(), std::size_t(1));
}

void TestCalendarTransfer::import_of_no_calendar_changes_nothing() {
    // Written before start(), so that the calendar opens with an appointment that a failed import
    // could damage.
    write_bytes(_dir->filePath(QStringLiteral("tarvelin.json")),
                R"({"appointments": {"2026-3-10": [{"hora": "09", "min": "00", "desc": "Meu"}]}})");
    start();
    // Taken after start-up, so that anything written while starting is not mistaken for an effect
    // of the imports.
    const QByteArray before = read_bytes(_dir->filePath(QStringLiteral("tarvelin.json")));
    _tarvelin->import_file(write_ics(QStringLiteral("nada.ics"), "isto não é um calendário"));
    // This file is never created. The two failures have different messages: one for a readable
    // file that holds no calendar, one for a file that cannot be read.
    _tarvelin->import_file(_dir->filePath(QStringLiteral("nao_existe.ics")));
    QCOMPARE(_alerts.warnings.size(), 2);
    QVERIFY(_alerts.warnings[0].text.contains(QStringLiteral("não contém um calendário")));
    QVERIFY(_alerts.warnings[1].text.contains(QStringLiteral("Não foi possível ler")));
    // Compared byte for byte, which also rules out a rewrite with the same meaning but another
    // layout.
    QCOMPARE(read_bytes(_dir->filePath(QStringLiteral("tarvelin.json"))), before);
    QCOMPARE(_tarvelin->current_month, 3);
}

void TestCalendarTransfer::drop_of_file_and_of_calendar_data() {
    start();
    const QString file = write_ics(QStringLiteral("julho.ics"), july);

    QMimeData text_file;
    // There is no such file on disk; the drag has to be turned down all the same, already on
    // entering, before any drop.
    text_file.setUrls({QUrl::fromLocalFile(_dir->filePath(QStringLiteral("notas.txt")))});
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text_file, Qt::LeftButton,
                            Qt::NoModifier);
    QApplication::sendEvent(_root, &refused);
    QVERIFY(!refused.isAccepted());

    // Drag events hold only a pointer to their mime data, so the data is kept in a local that
    // outlives the events.
    QMimeData ics_file;
    ics_file.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &ics_file, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(_root, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &ics_file, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(_root, &drop);
    // Waits with the event loop running, so the import may also finish after the drop event has
    // returned.
    QTRY_COMPARE(_alerts.warnings.size(), 1);
    QVERIFY(_tarvelin->appointments.has_appt(DayKey(2025, 7, 8)));

    // Calendar data from a mail client, with no file.
    QMimeData invitation;
    invitation.setData(QStringLiteral("text/calendar"),
                       "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nMETHOD:REQUEST\r\n"
                       "BEGIN:VEVENT\r\nUID:convite\r\nDTSTART:20250901T180000Z\r\n"
                       "SUMMARY:Convite\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    QDropEvent data_drop(QPointF(10, 10), Qt::CopyAction, &invitation, Qt::LeftButton,
                         Qt::NoModifier);
    QApplication::sendEvent(_root, &data_drop);
    QTRY_COMPARE(_alerts.warnings.size(), 2);
    // Data without a file has no name to show, so the box speaks of dragged data instead. One
    // entry also gets the singular wording.
    QVERIFY(_alerts.warnings[1].text.startsWith(
        QStringLiteral("Importação de dados arrastados: 1 compromisso adicionado")));
    // 18:00 UTC on 1 September is 15:00 in São Paulo, so the entry belongs to the same day.
    QCOMPARE(_tarvelin->appointments.find(DayKey(2025, 9, 1))->at(0)["desc"], "Convite");
    QCOMPARE(_tarvelin->current_month, 9);
}

void TestCalendarTransfer::all_day_entry_in_day_window_and_reminders() {
    start();
    _tarvelin->import_file(write_ics(QStringLiteral("julho.ics"), july));
    // Takes only a day number, counted in the month on view; it means 21 July 2025 because the
    // import has moved the view there.
    _tarvelin->open_day_window(21);
    auto* label = _root->findChild<QLabel*>(QStringLiteral("row_label_0"));
    QVERIFY(label != nullptr);
    QCOMPARE(label->text(), QStringLiteral("Férias"));
    auto* tag = _root->findChild<RowTag*>(QStringLiteral("all_day_tag_0"));
    QVERIFY(tag != nullptr);
    QCOMPARE(tag->text(), QStringLiteral("Dia todo"));
    label->window()->close();

    const Appointment& all_day = _tarvelin->appointments.find(DayKey(2025, 7, 21))->at(0);
    // At 23:55 the day before a midnight entry would be due; an all-day one never is.
    Appointment timed = all_day;
    // Works on a copy, so the stored entry keeps its flag. The two then differ in nothing but
    // "dia_inteiro", and the checks below ask about both at the same minute.
    timed.erase("dia_inteiro");
    QVERIFY(is_due(timed, at(2025, 7, 21, 0, 0)));
    QVERIFY(!is_due(all_day, at(2025, 7, 21, 0, 0)));
}

void TestCalendarTransfer::export_file_writes_calendar() {
    start();
    _tarvelin->import_file(write_ics(QStringLiteral("julho.ics"), july));
    const QString out = _dir->filePath(QStringLiteral("saida.ics"));
    // The export reports success by its return value as well as by a box.
    QVERIFY(transfer_of(*_tarvelin)->export_file(out));
    const QByteArray text = read_bytes(out);
    QVERIFY(text.startsWith("BEGIN:VCALENDAR\r\n"));
    // The two days of "Férias" go out as the one event they came from.
    QCOMPARE(text.count("BEGIN:VEVENT"), 2);
    QVERIFY(text.contains("DTSTART;VALUE=DATE:20250721\r\n"));
    // The end goes out as the day after the last one, so the 22nd is written as the 23rd, just as
    // it came in.
    QVERIFY(text.contains("DTEND;VALUE=DATE:20250723\r\n"));
    QVERIFY(text.contains("SUMMARY:Almoço"));
    // The box counts stored appointments, one per day, hence three here against two events in the
    // file. The import has left a box of its own before this one, so the last is read.
    QCOMPARE(_alerts.warnings.last().text,
             QStringLiteral("3 compromissos exportados para \"saida.ics\"."));
}

// Supplies main() with a QApplication. The .moc file is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_MAIN(TestCalendarTransfer)
#include "tst_calendar_transfer.moc"
