/*
 * Takes an address, user and password, looks for calendars at that address and turns sync on with
 * the one chosen. Testar and Salvar both lead to one asynchronous discovery; its answer fills the
 * list, and a save then goes on by itself only when a single calendar was found. Storing switches
 * the settings, hands the password to the secret store and, once that answers, has the controller
 * reload. The calendars found are kept with the inputs they were found for, so a save after a test
 * need not ask the server twice.
 */
#include "sync_dialog.h"

#include "alert_box.h"
#include "secret_store.h"
#include "sync_controller.h"
#include "sync_settings.h"
#include "sync_state.h"
#include "calendar_host.h"

#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit* build_field(QWidget* parent, const char* name, const QString& spoken) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setAccessibleName(spoken);
    return field;
}

QPushButton* build_button(QWidget* parent, const QString& text, const char* name) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(text);
    // Push buttons in a dialog are auto-default unless told otherwise, so Enter in a text field
    // would click one of them.
    button->setAutoDefault(false);
    return button;
}

// A calendar without a display name is shown by its path, such as /dav/work/, so its row in the
// list is not blank.
QString calendar_name(const CalendarInfo& calendar) {
    return calendar.display_name.isEmpty() ? calendar.url.path() : calendar.display_name;
}

} // namespace

// The network object is shared with the controller, but the client is the dialog's own:
// credentials being tried here are not set on the client of the running sync.
SyncDialog::SyncDialog(SyncController& controller, QWidget* parent)
    : QDialog(parent), _controller(controller),
      _client(new CalDavClient(controller.network(), this)) {
    setObjectName(QStringLiteral("sync_dialog"));
    setWindowTitle(QStringLiteral("Tarvelin - Sincronização"));
    setAccessibleName(QStringLiteral("Sincronização"));

    _url = build_field(this, "sync_url", QStringLiteral("Endereço do calendário ou do servidor"));
    _url->setPlaceholderText(QStringLiteral("https://servidor.exemplo/dav/"));
    _user = build_field(this, "sync_user", QStringLiteral("Usuário"));
    _password = build_field(this, "sync_password", QStringLiteral("Senha"));
    _password->setEchoMode(QLineEdit::Password);
    _calendars = new QComboBox(this);
    _calendars->setObjectName(QStringLiteral("sync_calendars"));
    _calendars->setAccessibleName(QStringLiteral("Calendário"));
    _status = new QLabel(this);
    _status->setObjectName(QStringLiteral("sync_status"));
    _status->setAccessibleName(QStringLiteral("Situação"));
    _status->setWordWrap(true);
    _status->setMinimumHeight(40);
    _status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _test = build_button(this, QStringLiteral("Testar"), "sync_test");
    _save = build_button(this, QStringLiteral("Salvar"), "sync_save");
    _cancel = build_button(this, QStringLiteral("Cancelar"), "sync_cancel");

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Endereço:"), _url);
    form->addRow(QStringLiteral("Usuário:"), _user);
    form->addRow(QStringLiteral("Senha:"), _password);
    form->addRow(QStringLiteral("Calendário:"), _calendars);
    // The form makes this label itself in addRow, so it can be fetched only afterwards. It is kept
    // to be shown and hidden together with the list.
    _calendar_label = qobject_cast<QLabel*>(form->labelForField(_calendars));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(_test);
    buttons->addWidget(_save);
    buttons->addWidget(_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(_status);
    layout->addLayout(buttons);
    // Shown once discovery finds more than one calendar.
    _calendars->hide();
    if (_calendar_label != nullptr) {
        _calendar_label->hide();
    }

    // The password is not filled in, so it has to be typed again even to change only the address.
    const SyncSettings& settings = controller.settings();
    _url->setText(settings.url);
    _user->setText(settings.user);
    if (controller.enabled()) {
        say(QStringLiteral("A sincronização está ativada com este calendário."));
    }
    setMinimumWidth(420);

    connect(_test, &QPushButton::clicked, this, &SyncDialog::test);
    connect(_save, &QPushButton::clicked, this, &SyncDialog::save);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// One string to compare all three fields. The null characters keep the borders: user "ab" with
// password "c" differs from user "a" with password "bc".
QString SyncDialog::inputs() const {
    return _url->text().trimmed() + QChar(0) + _user->text() + QChar(0) + _password->text();
}

void SyncDialog::say(const QString& text) {
    _status->setText(text);
    _status->setAccessibleDescription(text);
}

void SyncDialog::set_busy(bool busy) {
    // A disabled control loses the keyboard focus: it goes back where it was.
    if (busy) {
        // Read before anything is disabled, since disabling the focused control moves the focus
        // away.
        _focus_before = focusWidget();
    }
    _test->setEnabled(!busy);
    _save->setEnabled(!busy);
    _url->setEnabled(!busy);
    _user->setEnabled(!busy);
    _password->setEnabled(!busy);
    if (!busy && _focus_before) {
        _focus_before->setFocus();
    }
}

void SyncDialog::test() {
    check(false);
}

// For example, after a test that found two calendars, Salvar stores the selected one; with one
// character of the password changed since, discovery runs again.
void SyncDialog::save() {
    // A choice from this very discovery is saved at once; else the
    // connection is checked first.
    if (!_found.empty() && _found_for == inputs()) {
        store();
        return;
    }
    check(true);
}

// One discovery at a time: a call while a reply is pending does nothing. Input that is refused
// still emits checked, without reaching the server.
void SyncDialog::check(bool then_save) {
    if (_reply) {
        return;
    }
    // Text without a scheme is completed here, and an absolute path such as /dav/ becomes a file
    // URL, which the scheme test below refuses.
    const QUrl url = QUrl::fromUserInput(_url->text().trimmed());
    if (_url->text().trimmed().isEmpty() || !url.isValid() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        say(QStringLiteral("Informe o endereço do calendário ou do servidor (https://…)."));
        Q_EMIT checked();
        return;
    }
    if (_user->text().isEmpty() || _password->text().isEmpty()) {
        say(QStringLiteral("Informe o usuário e a senha."));
        Q_EMIT checked();
        return;
    }
    // Earlier results go before the request starts, so that a failed check leaves no calendar that
    // save could store for other inputs.
    _found.clear();
    _found_for = inputs();
    _calendars->clear();
    _client->set_credentials(url, _user->text(), _password->text());
    set_busy(true);
    say(QStringLiteral("Verificando a conexão…"));
    _reply = _client->discover(url);
    connect(_reply, &DavReply::finished, this, [this, then_save] { on_checked(then_save); });
}

void SyncDialog::on_checked(bool then_save) {
    DavReply* reply = _reply;
    // Cleared first, so that a new check can start. The reply is still emitting its signal, hence
    // deleteLater; it stays readable until this function returns.
    _reply = nullptr;
    reply->deleteLater();
    set_busy(false);
    if (!reply->error.ok()) {
        _found_for.clear();
        say(sync_error_message(reply->error));
        Q_EMIT checked();
        return;
    }
    _found = reply->calendars;
    // Rows are added in the order of the found calendars, because store uses the row number as the
    // index.
    for (const CalendarInfo& calendar : _found) {
        _calendars->addItem(calendar_name(calendar), calendar.url);
    }
    // With several calendars even a save stops here; the next Salvar, with the fields unchanged,
    // stores the selected row.
    const bool choice = _found.size() > 1;
    _calendars->setVisible(choice);
    if (_calendar_label != nullptr) {
        _calendar_label->setVisible(choice);
    }
    if (choice) {
        say(QStringLiteral("Conexão bem-sucedida. Há %1 calendários: escolha um e clique em "
                           "Salvar.")
                .arg(_found.size()));
        Q_EMIT checked();
        return;
    }
    say(QStringLiteral("Conexão bem-sucedida: calendário \"%1\".").arg(calendar_name(_found[0])));
    Q_EMIT checked();
    if (then_save) {
        store();
    }
}

void SyncDialog::store() {
    // A list with no current row gives -1, which is taken as the first calendar.
    const int index = std::max(0, _calendars->currentIndex());
    const CalendarInfo chosen = _found.at(std::size_t(index));
    const QString key = _controller.data_file_key();
    const SyncSettings settings{chosen.url.toString(), _user->text(), true};
    // Comes before the controller's reload, which reads the settings for this same key again.
    switch_sync_settings(key, settings);
    const QString password = _password->text();
    auto* store = new SecretStore(_controller.backend(), this);
    set_busy(true);
    say(QStringLiteral("Salvando…"));
    connect(store, &SecretStore::write_done, this,
            [this, store, password](const QString&, bool stored, const QString&) {
                store->deleteLater();
                set_busy(false);
                // The typed password is passed along whether or not it was stored, so this run can
                // sync without asking for it again.
                _controller.reload(password);
                say(stored ? QStringLiteral("Sincronização ativada.")
                           : QStringLiteral("Sincronização ativada. Nenhum cofre de senhas "
                                            "respondeu: a senha fica só na memória e será pedida "
                                            "de novo na próxima vez que o programa abrir."));
                Q_EMIT saved();
                // When the password was not stored, sync is on all the same, but the dialog stays
                // open so that the message can be read.
                if (stored) {
                    accept();
                }
            });
    store->write(secret_account(settings), password);
}

SyncDialog* open_sync_dialog(CalendarHost& host, SyncController& sync) {
    QWidget* window = host.window();
    if (window == nullptr) {
        return nullptr;
    }
    // A second request brings the open dialog forward instead of making another. One already
    // closed but not yet deleted is passed over.
    if (auto* open = window->findChild<SyncDialog*>(QString(), Qt::FindDirectChildrenOnly);
        open != nullptr && open->isVisible()) {
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* dialog = new SyncDialog(sync, window);
    // The dialog deletes itself when closed, so the returned pointer must not be used after that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    // In the middle of the screen, as the day window: not over the title strip.
    dialog->adjustSize();
    const QSize size = dialog->size();
    host.center(dialog, size.width(), size.height());
    dialog->show();
    return dialog;
}
