// The sync dialog of the running calendar, against a real server (Radicale)
// and a fake one for a slow answer: "Testar" and "Salvar" say what is wrong
// in Portuguese, a successful save closes it, "Salvar mesmo assim" saves
// while the server is away, "Desativar sincronização" turns sync off.
#include "data_file.h"
#include "fake_dav_server.h"
#include "minimal_test_mapping.h"
#include "secret_store.h"
#include "sync_calendar_fixture.h"
#include "sync_controller.h"
#include "sync_error.h"
#include "sync_settings.h"
#include "sync_state.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// Drives the real dialog through its widgets, found by object name, and judges it by three things:
// the status text, the controller and the settings read back. Each test starts the calendar, opens
// the dialog, fills its fields, clicks, and then waits for the dialog's checked or saved signal,
// because the answers come from a server through the event loop. The server, the calendar's
// address and the recorded alerts come from the fixture, and calendars made by earlier tests stay
// on the server. A closed dialog may already be deleted, so tests that go on after closing watch
// it through a QPointer.
class TestSyncDialog final : public QObject, private SyncCalendarFixture {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs only the private slots of the test class itself, so the fixture's functions need
    // these forwarders. The first runs once, the other two around every test and every data row.
    void initTestCase() { case_setup(); }
    void init() { test_setup(); }
    void cleanup() { test_cleanup(); }
    void dialog_test_and_save();
    // Found by its _data suffix and run before dialog_messages(), which then runs once for each
    // row.
    void dialog_messages_data();
    void dialog_messages();
    void dialog_saves_without_server();
    void dialog_turns_sync_off();
    void slow_server_is_told_in_the_dialog();
};

// One dialog goes through a refused password, a dead address and a list of calendars before it
// saves, so each step also shows that the failure before it left the dialog usable.
void TestSyncDialog::dialog_test_and_save() {
    start_calendar();
    SyncController* sync = sync_of(*_tarvelin);
    QAction* setup = menu_action("sync_setup_action");
    QVERIFY(setup != nullptr);
    setup->trigger();
    // Looking it up straight after trigger() works only because the dialog opens without an event
    // loop of its own; otherwise trigger() would not return until it closed.
    auto* dialog = _root->findChild<SyncDialog*>(QStringLiteral("sync_dialog"));
    QVERIFY(dialog != nullptr);
    QVERIFY(dialog->isVisible());
    auto* url = dialog->findChild<QLineEdit*>(QStringLiteral("sync_url"));
    auto* user = dialog->findChild<QLineEdit*>(QStringLiteral("sync_user"));
    auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("sync_password"));
    auto* status = dialog->findChild<QLabel*>(QStringLiteral("sync_status"));
    auto* test = dialog->findChild<QPushButton*>(QStringLiteral("sync_test"));
    auto* save = dialog->findChild<QPushButton*>(QStringLiteral("sync_save"));
    // A failed QVERIFY returns from the test, so the pointers can be used unchecked from here on.
    QVERIFY(url && user && password && status && test && save);

    // The server's address: discovery goes through the principal.
    url->setText(_server.base_url().toString());
    user->setText(_server.user());
    password->setText(QStringLiteral("errada"));
    // Made before the click, since a spy records only what is emitted after its creation. It
    // serves all three checks below.
    QSignalSpy checked(dialog, &SyncDialog::checked);
    test->click();
    QVERIFY(!test->isEnabled()); // nothing waits: the dialog is busy, not blocked
    QVERIFY(checked.wait(30000));
    // The expected text is built from the error kind and status 401, so the test pins which error
    // is reported and not its wording.
    QCOMPARE(status->text(), sync_error_message({SyncErrorKind::WrongPassword, 401, QString()}));
    QVERIFY(!sync->enabled());

    // A host where nothing listens.
    url->setText(QStringLiteral("http://127.0.0.1:1/"));
    password->setText(_server.password());
    test->click();
    QVERIFY(checked.wait(30000));
    // Only the beginning is compared: the status may go on after the general message.
    QVERIFY2(status->text().startsWith(sync_error_message({SyncErrorKind::NoServer, 0, QString()})),
             qPrintable(status->text()));

    // The server holds the calendars of the earlier tests and one more: a
    // pick list.
    QString why;
    QVERIFY2(_server.make_calendar(QStringLiteral("outra"), QStringLiteral("Outra"), &why),
             qPrintable(why));
    url->setText(_server.base_url().toString());
    QSignalSpy saved(dialog, &SyncDialog::saved);
    // With several calendars to choose from, this first click only checks and fills the list.
    // Nothing is saved until one is picked and the button is clicked again.
    save->click();
    QVERIFY(checked.wait(30000));
    auto* calendars = dialog->findChild<QComboBox*>(QStringLiteral("sync_calendars"));
    QVERIFY(calendars != nullptr);
    // isVisibleTo() asks whether the list itself is hidden inside the dialog, whatever the state
    // of the dialog's window.
    QVERIFY2(calendars->isVisibleTo(dialog), qPrintable(status->text()));
    QCOMPARE(calendars->count(), _calendar_count + 1);
    QVERIFY(saved.isEmpty());
    // Stays -1 if no item has the path of the test's calendar, which the check after the loop
    // catches.
    int index = -1;
    for (int i = 0; i < calendars->count(); ++i) {
        if (calendars->itemData(i).toUrl().path() == _calendar.path()) {
            index = i;
        }
    }
    QVERIFY(index >= 0);
    calendars->setCurrentIndex(index);
    // Becomes null if the dialog is deleted, so the wait below accepts a deleted dialog as well as
    // a hidden one.
    const QPointer<SyncDialog> guard(dialog);
    save->click();
    // wait() sees only signals emitted after it is called; the count covers one already emitted
    // inside click().
    QVERIFY(saved.count() == 1 || saved.wait(30000));
    // Done: the dialog goes, and the box after it says the password is only
    // in memory (no secret store answers here).
    QTRY_VERIFY(!guard || !guard->isVisible());
    QTRY_COMPARE(_alerts.warnings.size(), 1);
    QVERIFY2(_alerts.warnings.front().text.startsWith(QStringLiteral("Sincronização ativada")),
             qPrintable(_alerts.warnings.front().text));
    QVERIFY(_alerts.warnings.front().text.contains(QStringLiteral("só na memória")));
    const SyncSettings settings = read_sync_settings(sync->data_file_key());
    QVERIFY(settings.enabled);
    QCOMPARE(QUrl(settings.url).path(), _calendar.path());
    QVERIFY(sync->enabled());
    QVERIFY(sync->mark() != nullptr);
    // The controller started with the password typed in the dialog.
    QVERIFY(sync->state() == SyncController::State::Synced || wait_sync());
    QCOMPARE(sync->state(), SyncController::State::Synced);
    QVERIFY(menu_action("sync_now_action") != nullptr);
    // Never in the settings file.
    QVERIFY(!read_bytes(_home.path() + QStringLiteral("/config/tarvelin/sync.conf"))
                 .contains(_server.password().toUtf8()));
}

void TestSyncDialog::dialog_messages_data() {
    QTest::addColumn<QString>("address"); // "https" for the server's own with https://
    QTest::addColumn<QString>("expected");
    QTest::newRow("unclosed IPv6 bracket")
        << QStringLiteral("http://[::1")
        << QStringLiteral("O endereço é inválido. Confira como foi digitado (por exemplo, "
                          "https://servidor.exemplo/dav/).");
    QTest::newRow("https to plain HTTP")
        << QStringLiteral("https")
        << QStringLiteral("O servidor não usa HTTPS neste endereço; confira o endereço (ou use "
                          "http:// se o servidor só oferece conexão sem criptografia).");
}

void TestSyncDialog::dialog_messages() {
    QFETCH(QString, address);
    QFETCH(QString, expected);
    start_calendar();
    SyncDialog* dialog = open_dialog();
    QVERIFY(dialog != nullptr);
    auto* url = dialog->findChild<QLineEdit*>(QStringLiteral("sync_url"));
    auto* status = dialog->findChild<QLabel*>(QStringLiteral("sync_status"));
    auto* save = dialog->findChild<QPushButton*>(QStringLiteral("sync_save"));
    QUrl typed(address);
    if (address == QLatin1String("https")) {
        typed = _server.base_url();
        typed.setScheme(QStringLiteral("https"));
    }
    // The typed text must reach the field untouched: toString() of an invalid QUrl is empty, which
    // would lose the unclosed bracket. The "https" row keeps the server's host and port and
    // changes only the scheme.
    url->setText(address == QLatin1String("https") ? typed.toString() : address);
    dialog->findChild<QLineEdit*>(QStringLiteral("sync_user"))->setText(_server.user());
    dialog->findChild<QLineEdit*>(QStringLiteral("sync_password"))->setText(_server.password());
    QSignalSpy checked(dialog, &SyncDialog::checked);
    save->click();
    // A malformed address can be refused inside click(), without any request, so the signal may
    // already be there.
    QVERIFY(checked.count() == 1 || checked.wait(30000));
    QCOMPARE(status->text(), expected);
    // Nothing saved, nothing offered to save anyway: the address is wrong.
    QCOMPARE(save->text(), QStringLiteral("Salvar"));
    QVERIFY(dialog->isVisible());
    QVERIFY(!sync_of(*_tarvelin)->enabled());
}

// The first save fails its check and turns the button into an offer; a second click on that offer
// saves unchecked.
void TestSyncDialog::dialog_saves_without_server() {
    start_calendar();
    SyncController* sync = sync_of(*_tarvelin);
    SyncDialog* dialog = open_dialog();
    QVERIFY(dialog != nullptr);
    auto* url = dialog->findChild<QLineEdit*>(QStringLiteral("sync_url"));
    auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("sync_password"));
    auto* status = dialog->findChild<QLabel*>(QStringLiteral("sync_status"));
    auto* save = dialog->findChild<QPushButton*>(QStringLiteral("sync_save"));
    // The person's own calendar, with the server stopped for now.
    _server.stop();
    // The calendar's full address, since no discovery is possible with the server stopped. The
    // same string is expected in the settings later.
    url->setText(_calendar.toString());
    dialog->findChild<QLineEdit*>(QStringLiteral("sync_user"))->setText(_server.user());
    password->setText(_server.password());
    QSignalSpy checked(dialog, &SyncDialog::checked);
    QSignalSpy saved(dialog, &SyncDialog::saved);
    save->click();
    QVERIFY(checked.count() == 1 || checked.wait(30000));
    QVERIFY(saved.isEmpty());
    QVERIFY2(status->text().startsWith(QStringLiteral("Servidor não encontrado ou fora do ar.")),
             qPrintable(status->text()));
    QVERIFY(status->text().contains(QStringLiteral("sem verificação")));
    QCOMPARE(save->text(), QStringLiteral("Salvar mesmo assim"));
    QCOMPARE(save->accessibleName(), QStringLiteral("Salvar mesmo assim"));
    QVERIFY(!sync->enabled());

    // A changed field withdraws the offer.
    QTest::keyClick(password, Qt::Key_X);
    QCOMPARE(save->text(), QStringLiteral("Salvar"));
    // The password is the right one again, but the offer does not come back by itself: the next
    // click has to check once more.
    QTest::keyClick(password, Qt::Key_Backspace);
    save->click();
    // The spy counts from the start of the test: one check from the first click and one from this
    // one.
    QVERIFY(checked.count() == 2 || checked.wait(30000));
    QCOMPARE(save->text(), QStringLiteral("Salvar mesmo assim"));

    const QPointer<SyncDialog> guard(dialog);
    save->click();
    QVERIFY(saved.count() == 1 || saved.wait(30000));
    QTRY_VERIFY(!guard || !guard->isVisible());
    QVERIFY(sync->enabled());
    QCOMPARE(read_sync_settings(sync->data_file_key()).url, _calendar.toString());
    // Saved unchecked, sync is on but its first attempt finds no server, hence Offline and not an
    // error in the dialog. The attempt may outlast the macro's usual five seconds.
    QTRY_COMPARE_WITH_TIMEOUT(sync->state(), SyncController::State::Offline, 30000);

    // Once the server is back, the sync goes through with what was saved.
    QString why;
    QVERIFY2(_server.restart(&why), qPrintable(why));
    // Gives the sync something to carry: the one event counted at the end shows that it reached
    // the server, not just that the state changed.
    _tarvelin->appointments.append(DayKey(2026, 12, 28), make_entry(9, 0, "Sem rede"));
    QVERIFY(_tarvelin->salvar_tudo());
    sync->sync_now();
    QVERIFY(wait_sync());
    QCOMPARE(sync->state(), SyncController::State::Synced);
    QCOMPARE(phone_dump().size(), 1);
}

void TestSyncDialog::dialog_turns_sync_off() {
    // Set up before the calendar starts, so sync is already on without passing through the dialog.
    set_up_sync();
    start_calendar();
    SyncController* sync = sync_of(*_tarvelin);
    QVERIFY(sync->state() == SyncController::State::Synced || wait_sync());
    // Checked first so that its absence at the end proves turning off removed it.
    QVERIFY(QFile::exists(sync_state_path(sync->data_file_key())));
    SyncDialog* dialog = open_dialog();
    QVERIFY(dialog != nullptr);
    auto* off = dialog->findChild<QPushButton*>(QStringLiteral("sync_turn_off"));
    QVERIFY(off != nullptr);
    QVERIFY(off->isVisibleTo(dialog));
    QCOMPARE(off->accessibleName(), QStringLiteral("Desativar sincronização"));
    const QPointer<SyncDialog> guard(dialog);
    off->click();
    QTRY_VERIFY(!guard || !guard->isVisible());
    QVERIFY(!sync->enabled());
    QCOMPARE(sync->state(), SyncController::State::Off);
    QVERIFY(sync->mark() == nullptr);
    const SyncSettings settings = read_sync_settings(sync->data_file_key());
    QVERIFY(!settings.enabled);
    // Kept for turning it on again; the state of the old sync is not.
    QCOMPARE(settings.url, _calendar.toString());
    QVERIFY(!QFile::exists(sync_state_path(sync->data_file_key())));

    // Opened again with sync off, there is nothing to turn off.
    dialog = open_dialog();
    QVERIFY(dialog != nullptr);
    QVERIFY(!dialog->findChild<QPushButton*>(QStringLiteral("sync_turn_off"))->isVisibleTo(dialog));
}

void TestSyncDialog::slow_server_is_told_in_the_dialog() {
    FakeDavServer server;
    QVERIFY(server.listen());
    // The answer is an error whatever is asked; the test needs only that the check ends.
    server.handler = [](const FakeDavServer::Request&) {
        return FakeDavServer::answer(500, {}, {});
    };
    // Falls between the limits set below: the notice is due at 200 ms, the answer comes at 1500 ms
    // and the timeout would strike at 5000 ms. That leaves about 1300 ms in which the notice can
    // be seen for a request.
    server.delay_ms = [](const FakeDavServer::Request&) {
        return 1500;
    };
    start_calendar();
    SyncController* sync = sync_of(*_tarvelin);
    ClientLimits limits;
    limits.slow_after_ms = 200;
    limits.answer_timeout_ms = 5000;
    // Set before the click, so that the check runs under the short limits.
    sync->set_client_limits(limits);
    SyncDialog* dialog = open_dialog();
    QVERIFY(dialog != nullptr);
    auto* status = dialog->findChild<QLabel*>(QStringLiteral("sync_status"));
    dialog->findChild<QLineEdit*>(QStringLiteral("sync_url"))->setText(server.url().toString());
    dialog->findChild<QLineEdit*>(QStringLiteral("sync_user"))->setText(QStringLiteral("ana"));
    dialog->findChild<QLineEdit*>(QStringLiteral("sync_password"))
        ->setText(QStringLiteral("segredo"));
    QSignalSpy checked(dialog, &SyncDialog::checked);
    dialog->findChild<QPushButton*>(QStringLiteral("sync_test"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(status->text().contains(QStringLiteral("o servidor está demorando")),
                             5000);
    // No result yet, so the notice was shown during the wait and is not part of the outcome.
    QVERIFY(checked.isEmpty());
    QVERIFY(checked.wait(30000));
    // The result must replace the notice, not be added to it.
    QVERIFY(!status->text().contains(QStringLiteral("demorando")));
}

// Creates a QApplication, which the widgets need. The moc file is included below because the
// Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestSyncDialog)
#include "tst_sync_dialog.moc"
