#pragma once

#include "radicale_server.h"
#include "sync_dialog.h"
#include "tarvelin.h"
#include "test_support.h"

#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <memory>

class QAction;

// The running calendar with sync, for the tests of its controller and of its
// dialog: one Radicale for the test case, a calendar of its own on it and a
// working folder of its own for each test, the calendar started on demand.
class SyncCalendarFixture {
protected:
    // From initTestCase, init and cleanup.
    void case_setup();
    void test_setup();
    void test_cleanup();

    void start_calendar();
    // Sync on for the working folder's data file, with the test's calendar.
    void set_up_sync();
    [[nodiscard]] QJsonObject phone_dump();
    // Waits for the sync under way (or the next one) to end.
    bool wait_sync(int ms = 30000);
    [[nodiscard]] QString mark_state() const;
    QAction* menu_action(const char* name);
    // The sync dialog opened from the menu; null when none opened.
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
