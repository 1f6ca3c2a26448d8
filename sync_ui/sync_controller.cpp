#include "sync_controller.h"

#include "alert_box.h"
#include "caldav_client.h"
#include "sync_commands.h"
#include "sync_engine.h"
#include "calendar_host.h"

#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QTimer>
#include <QWidget>

namespace {

const QString program_title = QStringLiteral("Tarvelin");

struct MarkLook {
    QString glyph;
    QString colour;
    QString spoken;
};

MarkLook look_of(SyncController::State state) {
    switch (state) {
    case SyncController::State::Synced:
        return {QStringLiteral("✓"), QStringLiteral("#2E7D32"), QStringLiteral("sincronizado")};
    case SyncController::State::Working:
        return {QStringLiteral("⟳"), QStringLiteral("#1565C0"), QStringLiteral("sincronizando")};
    case SyncController::State::Offline:
        return {QStringLiteral("●"), QStringLiteral("#616161"), QStringLiteral("sem conexão")};
    case SyncController::State::Error:
        return {QStringLiteral("!"), QStringLiteral("#C62828"), QStringLiteral("erro")};
    case SyncController::State::Off:
        break;
    }
    return {QString(), QString(), QStringLiteral("desativada")};
}

// Size and time of the sync state file: whether someone else wrote it.
QString state_file_stamp(const QString& key) {
    const QFileInfo info(sync_state_path(key));
    return info.exists() ? QStringLiteral("%1/%2")
                               .arg(info.size())
                               .arg(info.lastModified().toMSecsSinceEpoch())
                         : QString();
}

} // namespace

SyncController::SyncController(CalendarHost& host, const SyncSettings& at_start,
                               SecretStore::Backend backend)
    : QObject(&host), _host(host), _backend(backend),
      _key(canonical_data_file(host.data_file_path())), _settings(at_start) {
    ask_password = [this](std::function<void(const QString&)> answer) {
        ask_with_dialog(std::move(answer));
    };
    connect(&_host.book(), &LiveBook::changed, this, &SyncController::on_book_changed);
    connect(&_host, &CalendarHost::view_rebuilt, this, &SyncController::place_mark);
    if (enabled()) {
        start();
    }
}

SyncController::~SyncController() {
    // The engine first: replies aborted with the network must find no one
    // left to touch the book.
    delete _engine;
    _edit.reset();
    delete _client;
    delete _secrets;
    delete _network;
}

QNetworkAccessManager* SyncController::network() {
    if (!_network) {
        _network = new QNetworkAccessManager(this);
    }
    return _network;
}

void SyncController::set_timing(int debounce_ms, int fetch_period_ms) {
    _debounce_ms = debounce_ms;
    _fetch_period_ms = fetch_period_ms;
    if (_debounce) {
        _debounce->setInterval(_debounce_ms);
    }
    if (_fetch) {
        _fetch->setInterval(_fetch_period_ms);
    }
}

void SyncController::reload(const QString& password) {
    stop();
    _settings = read_sync_settings(_key);
    if (!password.isEmpty() && enabled()) {
        SecretStore::remember(secret_account(_settings), password);
    }
    if (enabled()) {
        start();
    }
}

void SyncController::start() {
    QString reason;
    const auto loaded = load_sync_state(sync_state_path(_key), &reason);
    // A damaged state starts afresh: the first sync matches entries by uid.
    _sync_state = loaded.value_or(SyncState{});
    _state_stamp = state_file_stamp(_key);
    _state_saved = false;

    _client = new CalDavClient(network(), this);
    _client->set_limits(_limits);
    _engine = new SyncEngine(_client, &_mapping, this);
    _engine->set_hooks({[this](const AppointmentBook& before, const std::vector<SyncConflict>&) {
                            const QString path =
                                keep_conflict_copy(_host.data_file_path(), before, std::nullopt);
                            if (path.isEmpty()) {
                                return false;
                            }
                            _kept.append(path);
                            return true;
                        },
                        [this] {
                            // The engine's edits are done: told now, so that the
                            // views follow them before the save.
                            _edit.reset();
                            const bool saved = _host.save();
                            // What the engine still edits (the uids of what it
                            // sends) is its own too.
                            _edit = _host.book().begin_edit(BookChange::Source::Sync);
                            return saved;
                        }});
    _engine->set_state_saver([this] {
        // Cut short later, the next sync carries on from here.
        (void)save_sync_state(sync_state_path(_key), _sync_state);
        _state_stamp = state_file_stamp(_key);
    });
    connect(_engine, &SyncEngine::finished, this, &SyncController::on_finished);
    connect(_engine, &SyncEngine::slow_changed, this, [this](bool slow) {
        _slow = slow;
        update_mark();
    });
    connect(_engine, &SyncEngine::progress, this, [this](int done, int total) {
        // A long first sync shows how far it got.
        _progress = QStringLiteral("%1 de %2 enviados").arg(done).arg(total);
        update_mark();
    });
    connect(_engine, &SyncEngine::fetch_progress, this, [this](int done, int total) {
        _progress = QStringLiteral("%1 de %2 recebidos").arg(done).arg(total);
        update_mark();
    });

    _debounce = new QTimer(this);
    _debounce->setObjectName(QStringLiteral("sync_debounce_timer"));
    _debounce->setSingleShot(true);
    _debounce->setInterval(_debounce_ms);
    connect(_debounce, &QTimer::timeout, this, &SyncController::run);
    _fetch = new QTimer(this);
    _fetch->setObjectName(QStringLiteral("sync_fetch_timer"));
    _fetch->setInterval(_fetch_period_ms);
    connect(_fetch, &QTimer::timeout, this, &SyncController::run);
    _fetch->start();

    // Where the system tells when the network comes back, sync then; else the
    // next change or the next fetch finds the server again.
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        if (QNetworkInformation* info = QNetworkInformation::instance()) {
            _reachability =
                connect(info, &QNetworkInformation::reachabilityChanged, this,
                        [this](QNetworkInformation::Reachability reachability) {
                            if (reachability == QNetworkInformation::Reachability::Online &&
                                _state == State::Offline) {
                                run();
                            }
                        });
        }
    }

    _mark = new QLabel(_host.window());
    _mark->setObjectName(QStringLiteral("sync_mark"));
    _mark->setAlignment(Qt::AlignCenter);
    _mark->setAccessibleName(QStringLiteral("Sincronização"));
    _have_password = false;
    set_state(State::Working);
    place_mark();
    _mark->show();

    _secrets = new SecretStore(_backend, this);
    connect(_secrets, &SecretStore::read_done, this,
            [this](const QString&, const QString& password, SecretStore::Outcome outcome) {
                on_password(password, outcome == SecretStore::Outcome::Found);
            });
    _secrets->read(secret_account(_settings));
}

void SyncController::stop() {
    // Deleted now, not later: an engine left running would go on writing
    // into the book and into a state that is no longer its own. Never called
    // from their own signals.
    disconnect(_reachability);
    delete _engine;
    _edit.reset();
    delete _client;
    delete _secrets;
    delete _debounce;
    delete _fetch;
    delete _mark;
    _have_password = false;
    _asking = false;
    _again = false;
    _progress.clear();
    _slow = false;
    set_state(State::Off);
}

void SyncController::on_password(const QString& password, bool found) {
    if (found && !password.isEmpty()) {
        _client->set_credentials(QUrl(_settings.url), _settings.user, password);
        _have_password = true;
        run();
        return;
    }
    if (_asking) {
        return;
    }
    // No secret store holds it: asked once, and kept in memory for this run.
    _asking = true;
    const QString account = secret_account(_settings);
    ask_password([this, account, guard = QPointer<SyncController>(this)](const QString& typed) {
        if (!guard) {
            return;
        }
        _asking = false;
        if (!_client || account != secret_account(_settings)) {
            return;
        }
        if (typed.isEmpty()) {
            _last_error = {SyncErrorKind::WrongPassword, 0, QStringLiteral("senha não informada")};
            set_state(State::Error);
            return;
        }
        SecretStore::remember(account, typed);
        on_password(typed, true);
    });
}

void SyncController::ask_with_dialog(std::function<void(const QString&)> answer) {
    auto* dialog = new QInputDialog(_host.window());
    dialog->setObjectName(QStringLiteral("sync_password_dialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Tarvelin - Sincronização"));
    dialog->setLabelText(
        QStringLiteral("Senha de %1 em %2:").arg(_settings.user, QUrl(_settings.url).host()));
    dialog->setTextEchoMode(QLineEdit::Password);
    dialog->setOkButtonText(QStringLiteral("OK"));
    dialog->setCancelButtonText(QStringLiteral("Cancelar"));
    auto answered = std::make_shared<bool>(false);
    connect(dialog, &QInputDialog::textValueSelected, this, [answer, answered](const QString& t) {
        *answered = true;
        answer(t);
    });
    connect(dialog, &QDialog::finished, this, [answer, answered] {
        if (!*answered) {
            *answered = true;
            answer(QString());
        }
    });
    // Not waited for here: the calendar keeps working while it is open.
    dialog->open();
}

void SyncController::on_book_changed(const BookChange& change) {
    // The sync's own changes came from the server: nothing to send back.
    if (change.source == BookChange::Source::Sync || !_debounce) {
        return;
    }
    // Several changes in a row go out together, a moment after the last.
    _debounce->start();
}

void SyncController::sync_now() {
    if (_debounce) {
        _debounce->stop();
    }
    if (_secrets && !_have_password && !_asking) {
        // The password was refused when asked: asked for it again, since the
        // person asked for a sync.
        _secrets->read(secret_account(_settings));
        return;
    }
    run();
}

void SyncController::run() {
    if (!_engine || !enabled()) {
        return;
    }
    if (!_have_password) {
        return; // the sync starts once the password is known
    }
    if (_engine->running()) {
        _again = true;
        return;
    }
    // The command line may have changed things while the calendar ran:
    // sync turned off or moved elsewhere (--sync-off, --sync-setup), or a
    // sync of its own (--sync-now) that left a newer state.
    const SyncSettings now = read_sync_settings(_key);
    if (now.enabled != _settings.enabled || now.url != _settings.url ||
        now.user != _settings.user) {
        // Not from inside the timer that called this: the timers go with it.
        QTimer::singleShot(0, this, [this] { reload(); });
        return;
    }
    if (state_file_stamp(_key) != _state_stamp) {
        QString reason;
        _sync_state = load_sync_state(sync_state_path(_key), &reason).value_or(SyncState{});
        _state_stamp = state_file_stamp(_key);
    }
    if (_debounce) {
        _debounce->stop();
    }
    _again = false;
    _kept.clear();
    _progress.clear();
    _token_before = _sync_state.sync_token;
    set_state(State::Working);
    _edit = _host.book().begin_edit(BookChange::Source::Sync);
    _engine->start(QUrl(_settings.url), &_edit->book(), &_sync_state);
}

void SyncController::on_finished() {
    _edit.reset();
    _slow = false;
    const SyncSummary summary = _engine->summary();
    const bool moved = summary.added + summary.updated + summary.removed + summary.sent +
                           summary.deleted + summary.conflicts + summary.skipped >
                       0;
    if (summary.error.kind != SyncErrorKind::Cancelled &&
        (moved || _sync_state.sync_token != _token_before || !_state_saved)) {
        _token_before = _sync_state.sync_token;
        _state_saved = true;
        // Without it the next sync settles against an older base, which is
        // safe (by uid), only slower.
        (void)save_sync_state(sync_state_path(_key), _sync_state);
        _state_stamp = state_file_stamp(_key);
    }
    if (summary.error.ok()) {
        _last_error = {};
        _last_sync = QDateTime::currentDateTime();
        set_state(State::Synced);
    } else {
        _last_error = summary.error;
        set_state(summary.error.kind == SyncErrorKind::NoServer ? State::Offline : State::Error);
    }
    if (!_kept.isEmpty()) {
        QString text =
            QStringLiteral("Alguns compromissos foram alterados aqui e no servidor desde "
                           "a última sincronização. A versão do servidor ficou na "
                           "agenda; a versão deste calendário foi guardada em %1.")
                .arg(_kept.join(QStringLiteral(", ")));
        _kept.clear();
        // After this slot: the box waits for the person.
        QTimer::singleShot(
            0, this, [this, text] { _host.alerts().warning(_host.window(), program_title, text); });
    }
    Q_EMIT sync_done();
    if (_again) {
        _again = false;
        if (_debounce) {
            _debounce->start();
        }
    }
}

QString SyncController::describe() const {
    QStringList lines;
    lines << QStringLiteral("Sincronização: %1").arg(look_of(_state).spoken);
    if (_state == State::Working && !_progress.isEmpty()) {
        lines.back() += QStringLiteral(" (%1)").arg(_progress);
    }
    if (_state == State::Working && _slow) {
        lines << QStringLiteral("O servidor está demorando a responder; a sincronização "
                                "continua.");
    }
    if (_last_sync.isValid()) {
        lines << QStringLiteral("Última sincronização: %1")
                     .arg(_last_sync.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    } else if (_state != State::Off) {
        lines << QStringLiteral("Ainda não sincronizado nesta sessão.");
    }
    if (!_last_error.ok() && _state != State::Synced) {
        lines << QStringLiteral("Último erro: %1").arg(sync_error_message(_last_error));
    }
    return lines.join(QLatin1Char('\n'));
}

void SyncController::set_state(State state) {
    const bool changed = state != _state;
    _state = state;
    update_mark();
    if (changed || state == State::Error || state == State::Offline) {
        Q_EMIT state_changed();
    }
}

void SyncController::update_mark() {
    if (!_mark) {
        return;
    }
    const MarkLook look = look_of(_state);
    _mark->setText(look.glyph);
    _mark->setStyleSheet(
        QStringLiteral("QLabel { color: %1; font-weight: bold; background: transparent; }")
            .arg(look.colour));
    _mark->setToolTip(describe());
    _mark->setAccessibleDescription(describe());
    _mark->setProperty("sync_state", look.spoken);
}

void SyncController::place_mark() {
    if (!_mark) {
        return;
    }
    // Over the title strip, just right of the title; the strip itself stays
    // as it is.
    _mark->setGeometry(_host.title_strip_slot());
    _mark->raise();
}
