/*
 * Drives the calendar program against a Radicale server. case_setup() comes first and starts the
 * server once; test_setup() then gives each test a new server calendar, working folder and clock
 * time. set_up_sync() writes the sync settings and start_calendar() builds the program, after
 * which the wait, mark, menu and dialog helpers can be used. test_cleanup() takes the program down
 * before its folder.
 */
#include "sync_calendar_fixture.h"

#include "calendar_transfer.h"
#include "secret_store.h"
#include "sync_controller.h"
#include "sync_settings.h"
#include "sync_state.h"
#include "transfer_menu.h"

#include <QAction>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

void SyncCalendarFixture::case_setup() {
    QVERIFY(_home.isValid());
    // Settings and state go to the user's folders: here, the test's.
    qputenv("XDG_CONFIG_HOME", (_home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (_home.path() + QStringLiteral("/data")).toUtf8());
    QString why;
    QVERIFY2(_server.start(&why), qPrintable(why));
}

void SyncCalendarFixture::test_setup() {
    // A calendar of its own for each test: nothing carries over on the server.
    const QString name = QStringLiteral("agenda%1").arg(++_calendar_count);
    QString why;
    QVERIFY2(_server.make_calendar(name, QStringLiteral("Agenda"), &why), qPrintable(why));
    _calendar = _server.calendar_url(name);
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    // The data file is named relative to the current folder, so this gives each test a book of its
    // own.
    QVERIFY(QDir::setCurrent(_dir->path()));
    _clock.set(at(2026, 12, 15, 9, 0));
    _alerts.warnings.clear();
}

void SyncCalendarFixture::test_cleanup() {
    // The calendar was given _root as a plain pointer, so it goes first. _root is a QPointer:
    // deleting it is harmless when no calendar was started, and it turns null afterwards. The
    // current folder is left before _dir removes it.
    _tarvelin.reset();
    delete _root;
    QDir::setCurrent(QDir::tempPath());
    _dir.reset();
    // A test may stop the server on purpose; the next one needs it running to create its calendar.
    if (!_server.running()) {
        QString why;
        QVERIFY2(_server.restart(&why), qPrintable(why));
    }
}

void SyncCalendarFixture::start_calendar() {
    _root = new QWidget;
    _tarvelin = std::make_unique<Tarvelin>(_root, _clock, _alerts);
    QVERIFY(!_tarvelin->start_failed());
    QVERIFY(sync_of(*_tarvelin) != nullptr);
}

void SyncCalendarFixture::set_up_sync() {
    const SyncSettings settings{_calendar.toString(), _server.user(), true};
    write_sync_settings(canonical_data_file(QStringLiteral("tarvelin.json")), settings);
    // As typed once in this run (no secret store answers in the tests).
    SecretStore::remember(secret_account(settings), _server.password());
}

QJsonObject SyncCalendarFixture::phone_dump() {
    QByteArray output;
    // An empty object stands for a failed run as well as for an empty calendar.
    if (_server.phone(_calendar, {QStringLiteral("dump")}, &output) != 0) {
        return {};
    }
    return QJsonDocument::fromJson(output).object();
}

bool SyncCalendarFixture::wait_sync(int ms) {
    // The spy hears only what comes after this call: a sync that ended earlier is not counted, and
    // the wait then runs to its limit unless another ends.
    QSignalSpy done(sync_of(*_tarvelin), &SyncController::sync_done);
    return done.wait(ms);
}

QString SyncCalendarFixture::mark_state() const {
    QLabel* mark = sync_of(*_tarvelin)->mark();
    return mark == nullptr ? QStringLiteral("(none)") : mark->property("sync_state").toString();
}

QAction* SyncCalendarFixture::menu_action(const char* name) {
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

SyncDialog* SyncCalendarFixture::open_dialog() {
    QAction* setup = menu_action("sync_setup_action");
    if (setup == nullptr) {
        return nullptr;
    }
    // The search follows at once with no event loop in between, so only a dialog shown during
    // trigger() is found.
    setup->trigger();
    // The open one: a closed one may wait to be deleted.
    for (auto* dialog : _root->findChildren<SyncDialog*>(QStringLiteral("sync_dialog"))) {
        if (dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}
