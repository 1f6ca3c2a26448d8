/*
 * Builds the sync settings form and carries its actions through to the settings, the secret store
 * and the controller. Testar and Salvar both lead to `check`, which starts one discovery and
 * returns; `on_checked` later takes the reply and reports an error, fills the pick list, or goes
 * on to `store`. What a discovery found, and the leave to save without one, count only while
 * `inputs()` equals the snapshot taken with them. While `_reply` is set, a second check or a
 * turning off does nothing.
 */
#include "sync_dialog.h"

#include "alert_box.h"
#include "secret_store.h"
#include "sync_commands.h"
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
#include <QTimer>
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
    // A push button in a QDialog is auto-default unless told otherwise, and Enter in a text field
    // could then click one.
    button->setAutoDefault(false);
    return button;
}

QString calendar_name(const CalendarInfo& calendar) {
    return calendar.display_name.isEmpty() ? calendar.url.path() : calendar.display_name;
}

} // namespace

SyncDialog::SyncDialog(SyncController& controller, QWidget* parent)
    : QDialog(parent), _controller(controller),
      _client(new CalDavClient(controller.network(), this)) {
    // This client is the dialog's own and shares the network object with the controller, so
    // credentials being tried here are not set on the client of a running sync.
    _client->set_limits(controller.client_limits());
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
    _turn_off = build_button(this, QStringLiteral("Desativar sincronização"), "sync_turn_off");

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Endereço:"), _url);
    form->addRow(QStringLiteral("Usuário:"), _user);
    form->addRow(QStringLiteral("Senha:"), _password);
    form->addRow(QStringLiteral("Calendário:"), _calendars);
    _calendar_label = qobject_cast<QLabel*>(form->labelForField(_calendars));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(_turn_off);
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

    const SyncSettings& settings = controller.settings();
    _url->setText(settings.url);
    _user->setText(settings.user);
    if (controller.enabled()) {
        say(QStringLiteral("A sincronização está ativada com este calendário."));
    }
    _turn_off->setVisible(controller.enabled());
    setMinimumWidth(420);

    connect(_test, &QPushButton::clicked, this, &SyncDialog::test);
    connect(_save, &QPushButton::clicked, this, &SyncDialog::save);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_turn_off, &QPushButton::clicked, this, &SyncDialog::turn_off);
    connect(_client, &CalDavClient::slow_changed, this, [this](bool slow) {
        // Without this test, a change of pace reported after the answer was taken would write over
        // its result.
        if (_reply) {
            say(slow ? QStringLiteral("Verificando a conexão… o servidor está demorando a "
                                      "responder; aguarde.")
                     : QStringLiteral("Verificando a conexão…"));
        }
    });
    // "Salvar mesmo assim" holds only for what was typed when it was offered.
    for (QLineEdit* field : {_url, _user, _password}) {
        connect(field, &QLineEdit::textEdited, this, [this] { offer_offline_save(false); });
    }
}

// Offering takes a snapshot of the fields; withdrawing empties it, which `save` reads as no offer.
// The spoken name changes with the label, so both tell what a click will do.
void SyncDialog::offer_offline_save(bool offer) {
    _offline_for = offer ? inputs() : QString();
    const QString text = offer ? QStringLiteral("Salvar mesmo assim") : QStringLiteral("Salvar");
    _save->setText(text);
    _save->setAccessibleName(text);
}

QString SyncDialog::inputs() const {
    // The null character keeps the fields apart: user "ab" with password "c" must not equal user
    // "a" with password "bc". Spaces around the address do not count as a change; in the user and
    // the password they do.
    return _url->text().trimmed() + QChar(0) + _user->text() + QChar(0) + _password->text();
}

void SyncDialog::say(const QString& text) {
    _status->setText(text);
    _status->setAccessibleDescription(text);
}

void SyncDialog::set_busy(bool busy) {
    // A disabled control loses the keyboard focus: it goes back where it was.
    if (busy) {
        _focus_before = focusWidget();
    }
    // Cancelar stays enabled, so the dialog can be left during a wait. Locking the fields keeps
    // typing from changing `inputs()` after `check` took its snapshot.
    _test->setEnabled(!busy);
    _save->setEnabled(!busy);
    _turn_off->setEnabled(!busy);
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

void SyncDialog::save() {
    // A choice from this very discovery is saved at once; else the
    // connection is checked first.
    if (!_found.empty() && _found_for == inputs()) {
        // The list was filled in the order of `_found`, so its index picks the same calendar. An
        // index of -1, nothing current, becomes 0. After a test that found one calendar, the
        // hidden list stands at 0 and that one is stored.
        store(_found.at(std::size_t(std::max(0, _calendars->currentIndex()))));
        return;
    }
    // An offer is made only after a check whose address could be parsed, which is why the optional
    // below is dereferenced without a test.
    if (!_offline_for.isEmpty() && _offline_for == inputs()) {
        // Unchecked: the address as typed is taken for the calendar itself.
        store({*CalDavClient::address_from_input(_url->text()), QString(), {}});
        return;
    }
    check(true);
}

// `then_save` travels with the reply to `on_checked` and is what sets Salvar apart from Testar.
// Input that is refused still emits `checked()`, before this method returns; a call during a
// running discovery returns without the signal.
void SyncDialog::check(bool then_save) {
    if (_reply) {
        return;
    }
    offer_offline_save(false);
    const std::optional<QUrl> address = CalDavClient::address_from_input(_url->text());
    if (!address) {
        say(_url->text().trimmed().isEmpty()
                ? QStringLiteral("Informe o endereço do calendário ou do servidor (https://…).")
                : sync_error_message({SyncErrorKind::InvalidAddress, 0, QString()}));
        Q_EMIT checked();
        return;
    }
    const QUrl url = *address;
    if (_user->text().isEmpty() || _password->text().isEmpty()) {
        say(QStringLiteral("Informe o usuário e a senha."));
        Q_EMIT checked();
        return;
    }
    // The last results go before the new check starts. If it fails, `_found` stays empty and
    // `save` cannot take its first branch.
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
    // `_reply` is cleared first, so a listener of `checked()` may start the next check at once.
    // The object stays readable through `reply` below, since deleteLater waits for the event loop.
    DavReply* reply = _reply;
    _reply = nullptr;
    reply->deleteLater();
    set_busy(false);
    if (!reply->error.ok()) {
        _found_for.clear();
        const SyncErrorKind kind = reply->error.kind;
        // Just these two kinds open the way to saving unchecked. After another error the button
        // stays Salvar, and a click on it checks again.
        if (kind == SyncErrorKind::NoServer || kind == SyncErrorKind::TooSlow) {
            // Away from the network, or the server down for now: the settings
            // can wait for it.
            offer_offline_save(true);
            say(sync_error_message(reply->error) +
                QStringLiteral("\nPara salvar assim mesmo, clique em \"Salvar mesmo assim\": o "
                               "endereço será usado como está, sem verificação, e a "
                               "sincronização começa quando o servidor responder."));
        } else {
            say(sync_error_message(reply->error));
        }
        Q_EMIT checked();
        return;
    }
    _found = reply->calendars;
    for (const CalendarInfo& calendar : _found) {
        _calendars->addItem(calendar_name(calendar), calendar.url);
    }
    // With several calendars `then_save` is dropped: the person picks first, and the next click on
    // Salvar, with the fields unchanged, stores the pick without asking the server again.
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
        store(_found.front());
    }
}

void SyncDialog::store(const CalendarInfo& chosen) {
    const QString key = _controller.data_file_key();
    const SyncSettings settings{chosen.url.toString(), _user->text(), true};
    // The settings are switched before the password is written, and `reload` waits for the write
    // to end. It gets the typed password whether or not that was stored, so this run has one even
    // when no secret store answered.
    switch_sync_settings(key, settings);
    const QString password = _password->text();
    auto* store = new SecretStore(_controller.backend(), this);
    set_busy(true);
    say(QStringLiteral("Salvando…"));
    connect(store, &SecretStore::write_done, this,
            [this, store, password](const QString&, bool stored, const QString&) {
                store->deleteLater();
                set_busy(false);
                _controller.reload(password);
                say(QStringLiteral("Sincronização ativada."));
                Q_EMIT saved(stored ? QString()
                                    : QStringLiteral("Sincronização ativada. Nenhum cofre de "
                                                     "senhas respondeu: a senha fica só na "
                                                     "memória e será pedida de novo na próxima "
                                                     "vez que o programa abrir."));
                accept();
            });
    store->write(secret_account(settings), password);
}

void SyncDialog::turn_off() {
    if (_reply) {
        return;
    }
    // A copy, not a reference: `reload` reads the controller's settings anew, and the old address
    // and user are still needed to name the secret to remove.
    const SyncSettings settings = _controller.settings();
    (void)turn_sync_off(_controller.data_file_key());
    _controller.reload();
    if (!settings.url.isEmpty()) {
        // The password goes too, as with --sync-off; nothing waits for it.
        auto* store = new SecretStore(_controller.backend(), &_controller);
        connect(store, &SecretStore::remove_done, store, &QObject::deleteLater);
        store->remove(secret_account(settings));
    }
    say(QStringLiteral("Sincronização desativada."));
    Q_EMIT turned_off();
    accept();
}

SyncDialog* open_sync_dialog(CalendarHost& host, SyncController& sync) {
    QWidget* window = host.window();
    if (window == nullptr) {
        return nullptr;
    }
    // A dialog just closed may still be a child of the window until its delayed deletion, so a
    // hidden one is passed over and a new one made.
    if (auto* open = window->findChild<SyncDialog*>(QString(), Qt::FindDirectChildrenOnly);
        open != nullptr && open->isVisible()) {
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* dialog = new SyncDialog(sync, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    QObject::connect(dialog, &SyncDialog::saved, window, [&host, window](const QString& notice) {
        if (!notice.isEmpty()) {
            // After the dialog has gone: the box waits for the person.
            QTimer::singleShot(0, window, [&host, window, notice] {
                host.alerts().information(
                    window, QStringLiteral("Tarvelin - Sincronização ativada"), notice);
            });
        }
    });
    // In the middle of the screen, as the day window: not over the title strip.
    dialog->adjustSize();
    const QSize size = dialog->size();
    host.center(dialog, size.width(), size.height());
    dialog->show();
    return dialog;
}
