#include "calendar_transfer.h"
#include "day_window.h"
#include "data_file.h"
#include "fake_dav_server.h"
#include "minimal_test_mapping.h"
#include "radicale_server.h"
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
// as offline and the queued change goes out once it is back, and the dialog
// checks and saves the settings.
class TestSyncController final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void off_makes_no_network();
    void change_in_calendar_reaches_server();
    void server_change_reaches_month_view();
    void offline_then_back();
    void day_window_mark_delete_and_follow();
    void conflict_told_and_kept();
    void password_asked_once();
    void turned_off_from_command_line();
    void dialog_test_and_save();
    void dialog_messages_data();
    void dialog_messages();
    void dialog_saves_without_server();
    void dialog_turns_sync_off();
    void slow_server_is_told_in_the_mark();
    void slow_server_is_told_in_the_dialog();
    void progress_is_told_in_the_mark();

private:
    void start_calendar();
    void set_up_sync();
    [[nodiscard]] QJsonObject phone_dump();
    // Waits for the sync under way (or the next one) to end.
    bool wait_sync(int ms = 30000);
    [[nodiscard]] QString mark_state() const;
    QAction* menu_action(const char* name);
    SyncDialog* open_dialog();

    QTemporaryDir _home;
    RadicaleServer _server;
    QUrl _calendar;
    std::unique_ptr<QTemporaryDir> _dir;
    FakeClock _clock;
    FakeAlerts _alerts;
    QPointer<QWidget> _root;
    std::unique_ptr<Tarvelin> _tarvelin;
    int _calendar_count = 0;
};

void TestSyncController::initTestCase() {
    QVERIFY(_home.isValid());
    // Settings and state go to the user's folders: here, the test's.
    qputenv("XDG_CONFIG_HOME", (_home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (_home.path() + QStringLiteral("/data")).toUtf8());
    QString why;
    QVERIFY2(_server.start(&why), qPrintable(why));
}

void TestSyncController::init() {
    // A calendar of its own for each test: nothing carries over on the server.
    const QString name = QStringLiteral("agenda%1").arg(++_calendar_count);
    QString why;
    QVERIFY2(_server.make_calendar(name, QStringLiteral("Agenda"), &why), qPrintable(why));
    _calendar = _server.calendar_url(name);
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    QVERIFY(QDir::setCurrent(_dir->path()));
    _clock.set(at(2026, 12, 15, 9, 0));
    _alerts.warnings.clear();
}

void TestSyncController::cleanup() {
    _tarvelin.reset();
    delete _root;
    QDir::setCurrent(QDir::tempPath());
    _dir.reset();
    if (!_server.running()) {
        QString why;
        QVERIFY2(_server.restart(&why), qPrintable(why));
    }
}

void TestSyncController::start_calendar() {
    _root = new QWidget;
    _tarvelin = std::make_unique<Tarvelin>(_root, _clock, _alerts);
    QVERIFY(!_tarvelin->start_failed());
    QVERIFY(sync_of(*_tarvelin) != nullptr);
}

void TestSyncController::set_up_sync() {
    const SyncSettings settings{_calendar.toString(), _server.user(), true};
    write_sync_settings(canonical_data_file(QStringLiteral("tarvelin.json")), settings);
    // As typed once in this run (no secret store answers in the tests).
    SecretStore::remember(secret_account(settings), _server.password());
}

QJsonObject TestSyncController::phone_dump() {
    QByteArray output;
    if (_server.phone(_calendar, {QStringLiteral("dump")}, &output) != 0) {
        return {};
    }
    return QJsonDocument::fromJson(output).object();
}

bool TestSyncController::wait_sync(int ms) {
    QSignalSpy done(sync_of(*_tarvelin), &SyncController::sync_done);
    return done.wait(ms);
}

QString TestSyncController::mark_state() const {
    QLabel* mark = sync_of(*_tarvelin)->mark();
    return mark == nullptr ? QStringLiteral("(none)") : mark->property("sync_state").toString();
}

QAction* TestSyncController::menu_action(const char* name) {
    _tarvelin->transfer_menu()->show_menu(QPoint(10, 10));
    // The open one: an earlier menu may wait to be deleted.
    QMenu* menu = nullptr;
    for (auto* candidate : _root->findChildren<QMenu*>(QStringLiteral("transfer_menu"))) {
        if (candidate->isVisible()) {
            menu = candidate;
        }
    }
    return menu == nullptr ? nullptr : menu->findChild<QAction*>(QString::fromLatin1(name));
}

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

void TestSyncController::day_window_mark_delete_and_follow() {
    QVERIFY(_server.phone(_calendar,
                          {QStringLiteral("add"), QStringLiteral("tel-3"),
                           QStringLiteral("20261222T070000"), QStringLiteral("Caminhada")},
                          nullptr) == 0);
    set_up_sync();
    start_calendar();
    SyncController* sync = sync_of(*_tarvelin);
    sync->set_timing(100, SyncController::default_fetch_period_ms);
    QVERIFY(sync->state() == SyncController::State::Synced || wait_sync());
    QVERIFY(_tarvelin->appointments.has_appt(DayKey(2026, 12, 22)));

    _tarvelin->open_day_window(22);
    auto* win = _root->findChild<DayWindow*>();
    QVERIFY(win != nullptr);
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
    AppointmentBook& book = _tarvelin->appointments;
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

void TestSyncController::dialog_test_and_save() {
    start_calendar();
    SyncController* sync = sync_of(*_tarvelin);
    QAction* setup = menu_action("sync_setup_action");
    QVERIFY(setup != nullptr);
    setup->trigger();
    auto* dialog = _root->findChild<SyncDialog*>(QStringLiteral("sync_dialog"));
    QVERIFY(dialog != nullptr);
    QVERIFY(dialog->isVisible());
    auto* url = dialog->findChild<QLineEdit*>(QStringLiteral("sync_url"));
    auto* user = dialog->findChild<QLineEdit*>(QStringLiteral("sync_user"));
    auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("sync_password"));
    auto* status = dialog->findChild<QLabel*>(QStringLiteral("sync_status"));
    auto* test = dialog->findChild<QPushButton*>(QStringLiteral("sync_test"));
    auto* save = dialog->findChild<QPushButton*>(QStringLiteral("sync_save"));
    QVERIFY(url && user && password && status && test && save);

    // The server's address: discovery goes through the principal.
    url->setText(_server.base_url().toString());
    user->setText(_server.user());
    password->setText(QStringLiteral("errada"));
    QSignalSpy checked(dialog, &SyncDialog::checked);
    test->click();
    QVERIFY(!test->isEnabled()); // nothing waits: the dialog is busy, not blocked
    QVERIFY(checked.wait(30000));
    QCOMPARE(status->text(), sync_error_message({SyncErrorKind::WrongPassword, 401, QString()}));
    QVERIFY(!sync->enabled());

    // A host where nothing listens.
    url->setText(QStringLiteral("http://127.0.0.1:1/"));
    password->setText(_server.password());
    test->click();
    QVERIFY(checked.wait(30000));
    QVERIFY2(status->text().startsWith(sync_error_message({SyncErrorKind::NoServer, 0, QString()})),
             qPrintable(status->text()));

    // The server holds the calendars of the earlier tests too: a pick list.
    url->setText(_server.base_url().toString());
    QSignalSpy saved(dialog, &SyncDialog::saved);
    save->click();
    QVERIFY(checked.wait(30000));
    auto* calendars = dialog->findChild<QComboBox*>(QStringLiteral("sync_calendars"));
    QVERIFY(calendars != nullptr);
    QVERIFY2(calendars->isVisibleTo(dialog), qPrintable(status->text()));
    QCOMPARE(calendars->count(), _calendar_count);
    QVERIFY(saved.isEmpty());
    int index = -1;
    for (int i = 0; i < calendars->count(); ++i) {
        if (calendars->itemData(i).toUrl().path() == _calendar.path()) {
            index = i;
        }
    }
    QVERIFY(index >= 0);
    calendars->setCurrentIndex(index);
    const QPointer<SyncDialog> guard(dialog);
    save->click();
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

SyncDialog* TestSyncController::open_dialog() {
    QAction* setup = menu_action("sync_setup_action");
    if (setup == nullptr) {
        return nullptr;
    }
    setup->trigger();
    // The open one: a closed one may wait to be deleted.
    for (auto* dialog : _root->findChildren<SyncDialog*>(QStringLiteral("sync_dialog"))) {
        if (dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

void TestSyncController::dialog_messages_data() {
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

void TestSyncController::dialog_messages() {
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
    url->setText(address == QLatin1String("https") ? typed.toString() : address);
    dialog->findChild<QLineEdit*>(QStringLiteral("sync_user"))->setText(_server.user());
    dialog->findChild<QLineEdit*>(QStringLiteral("sync_password"))->setText(_server.password());
    QSignalSpy checked(dialog, &SyncDialog::checked);
    save->click();
    QVERIFY(checked.count() == 1 || checked.wait(30000));
    QCOMPARE(status->text(), expected);
    // Nothing saved, nothing offered to save anyway: the address is wrong.
    QCOMPARE(save->text(), QStringLiteral("Salvar"));
    QVERIFY(dialog->isVisible());
    QVERIFY(!sync_of(*_tarvelin)->enabled());
}

void TestSyncController::dialog_saves_without_server() {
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
    QTest::keyClick(password, Qt::Key_Backspace);
    save->click();
    QVERIFY(checked.count() == 2 || checked.wait(30000));
    QCOMPARE(save->text(), QStringLiteral("Salvar mesmo assim"));

    const QPointer<SyncDialog> guard(dialog);
    save->click();
    QVERIFY(saved.count() == 1 || saved.wait(30000));
    QTRY_VERIFY(!guard || !guard->isVisible());
    QVERIFY(sync->enabled());
    QCOMPARE(read_sync_settings(sync->data_file_key()).url, _calendar.toString());
    QTRY_COMPARE_WITH_TIMEOUT(sync->state(), SyncController::State::Offline, 30000);

    // Once the server is back, the sync goes through with what was saved.
    QString why;
    QVERIFY2(_server.restart(&why), qPrintable(why));
    _tarvelin->appointments.append(DayKey(2026, 12, 28), make_entry(9, 0, "Sem rede"));
    QVERIFY(_tarvelin->salvar_tudo());
    sync->sync_now();
    QVERIFY(wait_sync());
    QCOMPARE(sync->state(), SyncController::State::Synced);
    QCOMPARE(phone_dump().size(), 1);
}

void TestSyncController::dialog_turns_sync_off() {
    set_up_sync();
    start_calendar();
    SyncController* sync = sync_of(*_tarvelin);
    QVERIFY(sync->state() == SyncController::State::Synced || wait_sync());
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

void TestSyncController::slow_server_is_told_in_the_mark() {
    FakeDavServer server;
    QVERIFY(server.listen());
    server.handler = [](const FakeDavServer::Request&) {
        return FakeDavServer::answer(
            207, "application/xml",
            "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"><d:sync-token>t1"
            "</d:sync-token></d:multistatus>");
    };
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

void TestSyncController::slow_server_is_told_in_the_dialog() {
    FakeDavServer server;
    QVERIFY(server.listen());
    server.handler = [](const FakeDavServer::Request&) {
        return FakeDavServer::answer(500, {}, {});
    };
    server.delay_ms = [](const FakeDavServer::Request&) {
        return 1500;
    };
    start_calendar();
    SyncController* sync = sync_of(*_tarvelin);
    ClientLimits limits;
    limits.slow_after_ms = 200;
    limits.answer_timeout_ms = 5000;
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
    QVERIFY(checked.isEmpty());
    QVERIFY(checked.wait(30000));
    QVERIFY(!status->text().contains(QStringLiteral("demorando")));
}

void TestSyncController::progress_is_told_in_the_mark() {
    FakeDavServer server;
    QVERIFY(server.listen());
    int puts = 0;
    server.handler = [&puts](const FakeDavServer::Request& request) {
        if (request.method == "PUT") {
            return FakeDavServer::answer(201, {}, {},
                                         "ETag: \"e" + QByteArray::number(++puts) + "\"\r\n");
        }
        return FakeDavServer::answer(
            207, "application/xml",
            "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"><d:sync-token>t1"
            "</d:sync-token></d:multistatus>");
    };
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
