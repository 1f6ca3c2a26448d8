#pragma once

#include "caldav_client.h"

#include <QDialog>
#include <QPointer>

#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SyncController;
class CalendarHost;

// The sync settings of the data file: the calendar's or the server's URL (a
// server's calendars are found by discovery, with a pick list when there are
// several), the user and the password. "Testar" says what is wrong, "Salvar"
// stores the settings and the password, turns sync on and closes; when the
// server cannot be reached it offers "Salvar mesmo assim" (sync starts once
// the server answers). "Desativar sincronização" turns it off. Every talk with
// the server runs on the event loop; the dialog never waits for it.
class SyncDialog final : public QDialog {
    Q_OBJECT
public:
    SyncDialog(SyncController& controller, QWidget* parent);

    void test();
    void save();
    void turn_off();
    [[nodiscard]] bool busy() const { return _reply != nullptr; }

Q_SIGNALS:
    // A test or a save ended; the status line says how.
    void checked();
    // `notice`: what the person must still be told once the dialog is gone.
    void saved(const QString& notice);
    void turned_off();

private:
    void check(bool then_save);
    void on_checked(bool then_save);
    void store(const CalendarInfo& chosen);
    void offer_offline_save(bool offer);
    void set_busy(bool busy);
    void say(const QString& text);
    [[nodiscard]] QString inputs() const;

    SyncController& _controller;
    CalDavClient* _client = nullptr;
    QPointer<DavReply> _reply;
    QLineEdit* _url = nullptr;
    QLineEdit* _user = nullptr;
    QLineEdit* _password = nullptr;
    QLabel* _calendar_label = nullptr;
    QComboBox* _calendars = nullptr;
    QLabel* _status = nullptr;
    QPushButton* _test = nullptr;
    QPushButton* _save = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _turn_off = nullptr;
    QPointer<QWidget> _focus_before;

    std::vector<CalendarInfo> _found;
    QString _found_for;   // the inputs `_found` was found with
    QString _offline_for; // the inputs that may be saved without a server
};

// Opens the dialog for the calendar (raises it when already open).
SyncDialog* open_sync_dialog(CalendarHost& host, SyncController& sync);
