#include "calendar_transfer.h"
#include "day_window.h"
#include "data_file.h"
#include "fake_dav_server.h"
#include "minimal_test_mapping.h"
#include "radicale_server.h"
#include "sync_calendar_fixture.h"
#include "secret_store.h"
#include "sync_commands.h"
#include "sync_controller.h"
#include "sync_dialog.h"
#include "sync_error.h"
#include "transfer_menu.h"
#include "sync_settings.h"
#include "sync_state.h"
#include "tarvelin.h"
#include "test_support.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

#include <memory>

// The sync inside the running calendar, against a real server (Radicale) and
// a second client playing the phone (python3-caldav): the calendar's changes
// reach the server, the server's reach the month view, a stopped server shows
// as offline and the queued change goes out once it is back; a slow server
// and a long sync are told in the mark. The dialog: tst_sync_dialog.
class TestSyncController final : public QObject, private SyncCalendarFixture {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { case_setup(); }
    void init() { test_setup(); }
    void cleanup() { test_cleanup(); }
    void off_makes_no_network();
    void change_in_calendar_reaches_server();
    void server_change_reaches_month_view();
    void own_save_not_sent_back();
    void offline_then_back();
    void day_window_mark_delete_and_follow();
    void day_window_edit_updates_the_event();
    void conflict_told_and_kept();
    void password_asked_once();
    void turned_off_from_command_line();
    void slow_server_is_told_in_the_mark();
    void progress_is_told_in_the_mark();

private:
    // The phone's "Caminhada" of 22 December at 07:00 under `uid`, synced
    // into the calendar, and that day's window opened.
    void open_phone_walk(const QString& uid);
};

void TestSyncController::off_makes_no_network() {
    start_calendar();
    SyncController* sync = sync_of(*_tarvelin);
    QVERIFY(!sync->enabled());
    QCOMPARE(sync->state(), SyncController::State::Off);
    QVERIFY(sync->mark() == nullptr);
    QVERIFY(sync->findChildren<QObject*>().isEmpty());
    // A change makes no sync either.
    _tarvelin->appointments.append(DayKey(2026, 12, 16), make_entry(10, 0, "Local"));
    QVERIFY(_tarvelin->salvar_tudo());
    QVERIFY(sync->findChildren<QObject*>().isEmpty());
    // The menu offers the settings, not a sync.
    QVERIFY(menu_action("sync_setup_action") != nullptr);
    QVERIFY(menu_action("sync_now_action") == nullptr);
}

void TestSyncController::change_in_calendar_reaches_server() {
    // One on each side before the first sync: both go both ways.
    QVERIFY(_server.phone(_calendar,
                          {QStringLiteral("add"), QStringLiteral("tel-1"),
                           QStringLiteral("20261218T083000"), QStringLiteral("Dentista")},
                          nullptr) == 0);
    AppointmentBook book;
    book.append(DayKey(2026, 12, 17), make_entry(14, 0, "Reunião"));
    QVERIFY(save_data_file(QStringLiteral("tarvelin.json"), book, 40, 50).isEmpty());
    set_up_sync();
    start_calendar();
    SyncController* sync = sync_of(*_tarvelin);
    sync->set_timing(100, SyncController::default_fetch_period_ms);
    QVERIFY(sync->mark() != nullptr);
    QVERIFY(sync->state() == SyncController::State::Synced || wait_sync());
    QCOMPARE(sync->state(), SyncController::State::Synced);
    QCOMPARE(mark_state(), QStringLiteral("sincronizado"));
    QVERIFY(sync->mark()->toolTip().contains(QStringLiteral("Última sincronização")));
    QVERIFY(_tarvelin->appointments.has_appt(DayKey(2026, 12, 18)));
    QJsonObject dump = phone_dump();
    QCOMPARE(dump.size(), 2);

    // Added in the calendar as the day window adds: a save, then sent.
    _tarvelin->appointments.append(DayKey(2026, 12, 19), make_entry(11, 15, "Almoço"));
    QVERIFY(_tarvelin->salvar_tudo());
    QVERIFY(wait_sync());
    QCOMPARE(sync->state(), SyncController::State::Synced);
    dump = phone_dump();
    QCOMPARE(dump.size(), 3);
    bool found = false;
    for (const auto& value : dump) {
        const QJsonObject event = value.toObject();
        if (event.value(QStringLiteral("summary")).toString() == QStringLiteral("Almoço")) {
            found = true;
            QCOMPARE(event.value(QStringLiteral("dtstart")).toString().left(13),
                     QStringLiteral("20261219T1115"));
        }
    }
    QVERIFY(found);
    // The entry got its uid, in the data file too.
    QVERIFY(read_bytes(QStringLiteral("tarvelin.json")).contains("\"uid\""));
}

void TestSyncController::server_change_reaches_month_view() {
    set_up_sync();
    start_calendar();
    SyncController* sync = sync_of(*_tarvelin);
    QVERIFY(sync->state() == SyncController::State::Synced || wait_sync());
    const auto day_button = [this] {
        QPushButton* found = nullptr;
        for (auto* button : _root->findChildren<QPushButton*>()) {
            if (button->isVisibleTo(_root) && button->property("day").toInt() == 22) {
                found = button;
            }
        }
        return found;
    };
    QVERIFY(day_button() != nullptr);
    QVERIFY(!day_button()->property("has_appt").toBool());

    QVERIFY(_server.phone(_calendar,
                          {QStringLiteral("add"), QStringLiteral("tel-2"),
                           QStringLiteral("20261222T190000"), QStringLiteral("Jantar")},
                          nullptr) == 0);
    QAction* now = menu_action("sync_now_action");
    QVERIFY(now != nullptr);
    QSignalSpy done(sync, &SyncController::sync_done);
    now->trigger();
    QCOMPARE(sync->state(), SyncController::State::Working);
    QCOMPARE(mark_state(), QStringLiteral("sincronizando"));
    QVERIFY(done.wait(30000));
    QCOMPARE(sync->state(), SyncController::State::Synced);
    QVERIFY(_tarvelin->appointments.has_appt(DayKey(2026, 12, 22)));
    QTRY_VERIFY_WITH_TIMEOUT(day_button() != nullptr && day_button()->property("has_appt").toBool(),
                             5000);
    // Saved to the data file as well.
    QVERIFY(read_bytes(QStringLiteral("tarvelin.json")).contains("Jantar"));
}

void TestSyncController::own_save_not_sent_back() {
    set_up_sync();
    start_calendar();
    SyncController* sync = sync_of(*_tarvelin);
    sync->set_timing(100, SyncController::default_fetch_period_ms);
    QVERIFY(sync->state() == SyncController::State::Synced || wait_sync());
    auto* debounce = sync->findChild<QTimer*>(QStringLiteral("sync_debounce_timer"));
    QVERIFY(debounce != nullptr);

    // The server's change reaches the book and the data file...
    QVERIFY(_server.phone(_calendar,
                          {QStringLiteral("add"), QStringLiteral("tel-6"),
                           QStringLiteral("20261224T200000"), QStringLiteral("Ceia")},
                          nullptr) == 0);
    QSignalSpy done(sync, &SyncController::sync_done);
    sync->sync_now();
    QVERIFY(done.wait(30000));
    QCOMPARE(sync->state(), SyncController::State::Synced);
    QVERIFY(_tarvelin->appointments.has_appt(DayKey(2026, 12, 24)));
    QVERIFY(read_bytes(QStringLiteral("tarvelin.json")).contains("Ceia"));
    // ...and that save is not a change to send: no sync follows it.
    QVERIFY(!debounce->isActive());
    QVERIFY(!done.wait(1000));
    QCOMPARE(done.count(), 1);

    // A change of the person's own is sent, a moment later.
    _tarvelin->appointments.append(DayKey(2026, 12, 26), make_entry(10, 0, "Daqui"));
    QVERIFY(debounce->isActive());
    QVERIFY(_tarvelin->salvar_tudo());
    QVERIFY(done.wait(30000));
    QCOMPARE(done.count(), 2);
    QCOMPARE(phone_dump().size(), 2);
}

void TestSyncController::offline_then_back() {
    set_up_sync();
    start_calendar();
    SyncController* sync = sync_of(*_tarvelin);
    sync->set_timing(100, SyncController::default_fetch_period_ms);
    QVERIFY(sync->state() == SyncController::State::Synced || wait_sync());

    _server.stop();
    _tarvelin->appointments.append(DayKey(2026, 12, 23), make_entry(8, 0, "Sem rede"));
    QVERIFY(_tarvelin->salvar_tudo()); // the calendar keeps working from its file
    QVERIFY(wait_sync());
    QCOMPARE(sync->state(), SyncController::State::Offline);
    QCOMPARE(mark_state(), QStringLiteral("sem conexão"));
    QVERIFY2(sync->mark()->toolTip().contains(
                 sync_error_message({SyncErrorKind::NoServer, 0, QString()})),
             qPrintable(sync->mark()->toolTip()));
    QVERIFY(!sync->mark()->accessibleDescription().isEmpty());
    QVERIFY(_alerts.warnings.isEmpty());

    QString why;
    QVERIFY2(_server.restart(&why), qPrintable(why));
    sync->sync_now();
    QVERIFY(wait_sync());
    QCOMPARE(sync->state(), SyncController::State::Synced);
    const QJsonObject dump = phone_dump();
    QCOMPARE(dump.size(), 1);
    QCOMPARE(dump.begin()->toObject().value(QStringLiteral("summary")).toString(),
             QStringLiteral("Sem rede"));
}

void TestSyncController::open_phone_walk(const QString& uid) {
    QVERIFY(_server.phone(_calendar,
                          {QStringLiteral("add"), uid, QStringLiteral("20261222T070000"),
                           QStringLiteral("Caminhada")},
                          nullptr) == 0);
    set_up_sync();
    start_calendar();
    SyncController* sync = sync_of(*_tarvelin);
    sync->set_timing(100, SyncController::default_fetch_period_ms);
    QVERIFY(sync->state() == SyncController::State::Synced || wait_sync());
    QVERIFY(_tarvelin->appointments.has_appt(DayKey(2026, 12, 22)));
    _tarvelin->open_day_window(22);
    QVERIFY(_root->findChild<DayWindow*>() != nullptr);
}

void TestSyncController::day_window_mark_delete_and_follow() {
    open_phone_walk(QStringLiteral("tel-3"));
    if (QTest::currentTestFailed()) {
        return;
    }
    SyncController* sync = sync_of(*_tarvelin);
    auto* win = _root->findChild<DayWindow*>();
    const auto row_text = [win](int index) {
        auto* label = win->findChild<QLabel*>(QStringLiteral("row_label_%1").arg(index));
        return label == nullptr ? QString() : label->text();
    };
    QVERIFY2(row_text(0).contains(QStringLiteral("Caminhada")), qPrintable(row_text(0)));

    // Marked done in the day window: the server's event says so.
    auto* status = win->findChild<QPushButton*>(QStringLiteral("status_button_0"));
    QVERIFY(status != nullptr);
    status->click();
    QVERIFY(wait_sync());
    QCOMPARE(sync->state(), SyncController::State::Synced);
    QJsonObject dump = phone_dump();
    QCOMPARE(dump.size(), 1);
    const QJsonObject event = dump.value(QStringLiteral("tel-3")).toObject();
    QVERIFY2(!event.value(QStringLiteral("done")).toString().isEmpty() ||
                 !event.value(QStringLiteral("concluido")).toString().isEmpty(),
             qPrintable(QJsonDocument(dump).toJson()));
    // The phone's own property is still there: the event was updated, not rewritten.
    QCOMPARE(event.value(QStringLiteral("location")).toString(),
             QStringLiteral("Sala do telefone"));

    // Another one comes from the phone while the day window is open.
    QVERIFY(_server.phone(_calendar,
                          {QStringLiteral("add"), QStringLiteral("tel-4"),
                           QStringLiteral("20261222T200000"), QStringLiteral("Cinema")},
                          nullptr) == 0);
    sync->sync_now();
    QVERIFY(wait_sync());
    QTRY_VERIFY_WITH_TIMEOUT(row_text(1).contains(QStringLiteral("Cinema")), 5000);

    // Deleted in the day window: gone from the server.
    auto* remove = win->findChild<QPushButton*>(QStringLiteral("delete_button_0"));
    QVERIFY(remove != nullptr);
    remove->click();
    QVERIFY(wait_sync());
    dump = phone_dump();
    QCOMPARE(dump.keys(), QStringList{QStringLiteral("tel-4")});
    win->close();
}

void TestSyncController::day_window_edit_updates_the_event() {
    open_phone_walk(QStringLiteral("tel-5"));
    if (QTest::currentTestFailed()) {
        return;
    }
    SyncController* sync = sync_of(*_tarvelin);
    auto* win = _root->findChild<DayWindow*>();
    auto* pencil = win->findChild<QPushButton*>(QStringLiteral("edit_button_0"));
    QVERIFY(pencil != nullptr);
    pencil->click();
    auto* entry = win->findChild<QLineEdit*>(QStringLiteral("edit_description"));
    QVERIFY(entry != nullptr);
    entry->setText(QStringLiteral("Caminhada no parque"));
    QTest::keyClick(entry, Qt::Key_Return);
    QTRY_VERIFY(win->findChild<QLineEdit*>(QStringLiteral("edit_description")) == nullptr);
    QVERIFY(wait_sync());
    QCOMPARE(sync->state(), SyncController::State::Synced);

    // The same event, changed: one resource under the phone's UID, with the
    // new summary and the phone's own property still there.
    const QJsonObject dump = phone_dump();
    QCOMPARE(dump.keys(), QStringList{QStringLiteral("tel-5")});
    const QJsonObject event = dump.value(QStringLiteral("tel-5")).toObject();
    QCOMPARE(event.value(QStringLiteral("summary")).toString(),
             QStringLiteral("Caminhada no parque"));
    QCOMPARE(event.value(QStringLiteral("dtstart")).toString().left(13),
             QStringLiteral("20261222T0700"));
    QCOMPARE(event.value(QStringLiteral("location")).toString(),
             QStringLiteral("Sala do telefone"));
    win->close();
}

void TestSyncController::conflict_told_and_kept() {
    QVERIFY(_server.phone(_calendar,
                          {QStringLiteral("add"), QStringLiteral("tel-5"),
                           QStringLiteral("20261228T100000"), QStringLiteral("Feira")},
                          nullptr) == 0);
    set_up_sync();
    start_calendar();
    SyncController* sync = sync_of(*_tarvelin);
    // Long enough that the change below is not sent before the phone's.
    sync->set_timing(60000, SyncController::default_fetch_period_ms);
    QVERIFY(sync->state() == SyncController::State::Synced || wait_sync());
    LiveBook& book = _tarvelin->appointments;
    const Json* found = book.find(DayKey(2026, 12, 28));
    QVERIFY(found != nullptr && found->size() == 1);
    Json entries = *found;
    entries[0]["desc"] = "Feira daqui";
    book.set(DayKey(2026, 12, 28), entries);
    QVERIFY(_tarvelin->salvar_tudo());
    QVERIFY(_server.phone(_calendar,
                          {QStringLiteral("change"), QStringLiteral("tel-5"),
                           QStringLiteral("Feira do telefone")},
                          nullptr) == 0);
    sync->sync_now();
    QVERIFY(wait_sync());
    QCOMPARE(sync->state(), SyncController::State::Synced);
    // The server's version in the book, the calendar's kept beside the file.
    QCOMPARE(
        QString::fromStdString(book.find(DayKey(2026, 12, 28))->at(0).value("desc", std::string())),
        QStringLiteral("Feira do telefone"));
    QVERIFY(read_bytes(QStringLiteral("tarvelin.json.conflito")).contains("Feira daqui"));
    // The person is told, once the sync is over.
    QTRY_COMPARE_WITH_TIMEOUT(_alerts.warnings.size(), 1, 5000);
    QVERIFY(_alerts.warnings.front().text.contains(QStringLiteral("tarvelin.json.conflito")));
}

void TestSyncController::password_asked_once() {
    // Nothing remembered for this account, and no secret store answers.
    const SyncSettings settings{_calendar.toString(), _server.user(), true};
    write_sync_settings(canonical_data_file(QStringLiteral("tarvelin.json")), settings);
    start_calendar();
    SyncController* sync = sync_of(*_tarvelin);
    sync->set_timing(50, SyncController::default_fetch_period_ms);
    int asked = 0;
    QString answer; // at first, the person cancels
    // Set before the event loop runs: the secret store answers later.
    sync->ask_password = [&asked, &answer](std::function<void(const QString&)> reply) {
        ++asked;
        QTimer::singleShot(0, [reply, answer] { reply(answer); });
    };
    QTRY_COMPARE_WITH_TIMEOUT(sync->state(), SyncController::State::Error, 5000);
    QCOMPARE(asked, 1);
    // Not asked again by itself: a change makes no new question.
    _tarvelin->appointments.append(DayKey(2026, 12, 29), make_entry(9, 0, "Aqui"));
    QVERIFY(_tarvelin->salvar_tudo());
    QTest::qWait(300); // well past the pause before a sync
    QCOMPARE(asked, 1);

    // "Sincronizar agora" asks again; a wrong password this time.
    answer = QStringLiteral("errada");
    QSignalSpy done(sync, &SyncController::sync_done);
    sync->sync_now();
    QVERIFY(done.wait(30000));
    QCOMPARE(asked, 2);
    QCOMPARE(sync->state(), SyncController::State::Error);
    QVERIFY2(sync->mark()->toolTip().contains(
                 sync_error_message({SyncErrorKind::WrongPassword, 401, QString()})),
             qPrintable(sync->mark()->toolTip()));
    QCOMPARE(mark_state(), QStringLiteral("erro"));

    // Set up again with the right one (as the dialog's Salvar does): not asked again.
    sync->reload(_server.password());
    QVERIFY(sync->state() == SyncController::State::Synced || wait_sync());
    QCOMPARE(sync->state(), SyncController::State::Synced);
    sync->sync_now();
    QVERIFY(wait_sync());
    QCOMPARE(asked, 2);
}

void TestSyncController::turned_off_from_command_line() {
    set_up_sync();
    start_calendar();
    SyncController* sync = sync_of(*_tarvelin);
    sync->set_timing(100, SyncController::default_fetch_period_ms);
    QVERIFY(sync->state() == SyncController::State::Synced || wait_sync());
    QVERIFY(sync->mark() != nullptr);

    // --sync-off while the calendar runs: its next sync turns it off instead.
    QString out_text;
    QString err_text;
    QTextStream out(&out_text);
    QTextStream err(&err_text);
    QCOMPARE(sync_off_command(QStringLiteral("tarvelin.json"), {nullptr, &out, &err},
                              SecretStore::Backend::MemoryOnly),
             0);
    sync->sync_now();
    QTRY_COMPARE_WITH_TIMEOUT(sync->state(), SyncController::State::Off, 5000);
    QVERIFY(!sync->enabled());
    QVERIFY(sync->mark() == nullptr);
    // And stays off: a change makes no sync, and the state file is not made again.
    _tarvelin->appointments.append(DayKey(2026, 12, 30), make_entry(9, 0, "Depois"));
    QVERIFY(_tarvelin->salvar_tudo());
    QTest::qWait(500); // well past the pause before a sync
    QVERIFY(!QFile::exists(sync_state_path(sync->data_file_key())));
    QVERIFY(phone_dump().isEmpty());
}

void TestSyncController::slow_server_is_told_in_the_mark() {
    FakeDavServer server;
    QVERIFY(server.listen());
    int puts = 0;
    server.handler = FakeDavServer::empty_calendar(&puts);
    server.delay_ms = [](const FakeDavServer::Request&) {
        return 1500;
    };
    const SyncSettings settings{server.url(QStringLiteral("/cal/")).toString(),
                                QStringLiteral("ana"), true};
    write_sync_settings(canonical_data_file(QStringLiteral("tarvelin.json")), settings);
    SecretStore::remember(secret_account(settings), QStringLiteral("segredo"));
    // Before the calendar starts: its first sync is the slow one.
    ClientLimits limits;
    limits.slow_after_ms = 200;
    limits.answer_timeout_ms = 5000;
    _root = new QWidget;
    _tarvelin = std::make_unique<Tarvelin>(_root, _clock, _alerts);
    SyncController* sync = sync_of(*_tarvelin);
    QVERIFY(sync != nullptr);
    sync->set_client_limits(limits);
    sync->reload();
    QTRY_VERIFY_WITH_TIMEOUT(sync->mark() != nullptr &&
                                 sync->mark()->toolTip().contains(
                                     QStringLiteral("O servidor está demorando a responder")),
                             5000);
    QCOMPARE(sync->state(), SyncController::State::Working);
    QVERIFY(wait_sync());
    // It answered: synced, and no longer called slow.
    QCOMPARE(sync->state(), SyncController::State::Synced);
    QVERIFY(!sync->mark()->toolTip().contains(QStringLiteral("demorando")));
}

void TestSyncController::progress_is_told_in_the_mark() {
    FakeDavServer server;
    QVERIFY(server.listen());
    int puts = 0;
    server.handler = FakeDavServer::empty_calendar(&puts);
    // The first write is answered at once, the others after a moment: the
    // mark can be read between them.
    int asked = 0;
    server.delay_ms = [&asked](const FakeDavServer::Request& request) {
        return request.method == "PUT" && ++asked > 1 ? 1500 : 0;
    };
    AppointmentBook book;
    for (int i = 0; i < 3; ++i) {
        book.append(DayKey(2026, 12, 20 + i), make_entry(9, 0, "Novo"));
    }
    QVERIFY(save_data_file(QStringLiteral("tarvelin.json"), book, 40, 40).isEmpty());
    const SyncSettings settings{server.url(QStringLiteral("/cal/")).toString(),
                                QStringLiteral("ana"), true};
    write_sync_settings(canonical_data_file(QStringLiteral("tarvelin.json")), settings);
    SecretStore::remember(secret_account(settings), QStringLiteral("segredo"));
    start_calendar();
    SyncController* sync = sync_of(*_tarvelin);
    QTRY_VERIFY_WITH_TIMEOUT(sync->mark() != nullptr && sync->mark()->toolTip().contains(
                                                            QStringLiteral("1 de 3 enviados")),
                             10000);
    QCOMPARE(sync->state(), SyncController::State::Working);
    QVERIFY(wait_sync());
    QCOMPARE(sync->state(), SyncController::State::Synced);
    QCOMPARE(puts, 3);
}

QTEST_MAIN(TestSyncController)
#include "tst_sync_controller.moc"
