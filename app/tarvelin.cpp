#include "tarvelin.h"

#include "alert_box.h"
#include "click_label.h"
#include "coming_days.h"
#include "day_window.h"
#include "exchange.h"
#include "focus_ring.h"
#include "month_view.h"
#include "palette.h"
#include "reminder_service.h"
#include "reminder_settings.h"
#include "series.h"
#include "sticky_note.h"
#include "sync_state.h"
#include "transfer_menu.h"
#include "window_drag.h"
#include "window_position.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

const QString program_title = QStringLiteral("Tarvelin");

// Stepping stays within the years the data file can name.
constexpr int first_year = 1;
constexpr int last_year = 9999;

} // namespace

Tarvelin::Tarvelin(QWidget* root_window, const Clock& clock, AlertBox& alerts, EarlyLoad early)
    : root(root_window), _clock(clock), _alerts(alerts), _early(std::move(early)) {
    root->setWindowTitle(program_title);
    root->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);

    is_minimized = false;
    full_height = 310;
    min_height = 22;
    today = _clock.now();
    filename = QStringLiteral("tarvelin.json");
    const auto date = local_date(today);
    current_year = int(date.year());
    current_month = int(unsigned(date.month()));

    // While a large book is still being read, the fonts can be looked up.
    if (_early.outcome.valid() &&
        _early.outcome.wait_for(std::chrono::seconds(0)) == std::future_status::timeout) {
        prepare_fonts();
    }
    auto loaded = carregar_tudo();
    if (!loaded) {
        _start_failed = true;
        return;
    }
    appointments.load(std::move(loaded->appointments));
    connect(&appointments, &LiveBook::changed, this, &Tarvelin::follow_book);
    const Json& config = loaded->config;
    _data_file =
        new SharedDataFile(filename, appointments.book(), _loaded_stamp, this, loaded->version);
    connect(_data_file, &SharedDataFile::changed_on_disk, this, &Tarvelin::take_in_outside_version);
    // Without a watch, outside changes are still taken in before every save.
    _data_file->watch();

    // The place is this computer's own: the file's is another computer's when
    // a sync tool carries it, and is used only where this one has none.
    std::optional<WindowPosition> stored = _data_file->local().position();
    if (!stored) {
        stored = saved_position(config);
    }
    std::optional<QPoint> saved;
    if (stored) {
        saved = QPoint(stored->x, stored->y);
    }
    const SharedDataFile::Outcome at_start =
        appointments.edit(BookChange::Source::OtherWriter,
                          [&](AppointmentBook& book) { return _data_file->start(book, stored); });
    // A saved place whose title strip is not whole on a screen would lose the
    // calendar (a monitor gone, a smaller screen): then the default place.
    const QScreen* screen = root->screen();
    const QPoint start =
        start_position(saved, QSize(start_width, min_height), available_areas(),
                       screen ? screen->availableGeometry() : QRect(), start_width);
    _known_position = saved.value_or(start);
    root->setGeometry(QRect(start, QSize(start_width, full_height)));
    fill_background(root, tarvelin_palette::background);

    _month_options = read_month_options();
    setup_ui();
    make_draggable();
    _transfer_menu = new TransferMenu(*this);
    // With sync on, the sync runs from start-up; otherwise iCalendar and sync
    // wait for their first use.
    _sync_at_start = read_sync_settings(canonical_data_file(filename));
    if (_sync_at_start.enabled && !_sync_at_start.url.isEmpty()) {
        static_cast<void>(exchange());
    }

    _reminder_timer = new QTimer(root);
    _reminder_timer->setObjectName(QStringLiteral("reminder_timer"));
    _reminder_timer->setSingleShot(true);
    _reminder_timer->setInterval(check_period_ms);
    connect(_reminder_timer, &QTimer::timeout, this, &Tarvelin::verificar_alarmes);
    _reminders = new ReminderService(
        appointments, _clock, [this] { return salvar_tudo(); },
        [this](const QString& title, const QString& text) {
            return disparar_alerta_visual(title, text);
        },
        [this](const QString& text) { _alerts.update_reminder(text); }, this);
    _reminders->set_settings(read_reminder_settings());
    connect(_reminders, &ReminderService::answered_on_desktop, this,
            [this](int minutes) { _alerts.answer_reminder(minutes); });

    // Shown before the first check so that an alert of start-up stands over it.
    root->show();
    for (const QString& notice : at_start.notices) {
        _alerts.warning(root, program_title, notice);
    }
    verificar_alarmes();
    // Repeating appointments are written forward once the first paint is out.
    QTimer::singleShot(0, this, &Tarvelin::move_series_window);
    // Once the calendar is up and drawn, while the person is still looking.
    QTimer::singleShot(warm_up_delay_ms, this, [] {
        DayWindow::warm_up();
        MonthView::warm_up();
    });
}

Tarvelin::~Tarvelin() {
    qApp->removeEventFilter(this);
    // While the book it works on is still here.
    delete _exchange;
}

Exchange* Tarvelin::exchange() {
    if (_exchange == nullptr) {
        QString why;
        if (ExchangePlugin* plugin = exchange_plugin(&why)) {
            _exchange = plugin->make(*this, _sync_at_start);
        } else {
            _alerts.warning(root, program_title,
                            QStringLiteral("A importação, a exportação e a sincronização não "
                                           "estão disponíveis: %1.")
                                .arg(why));
        }
    }
    return _exchange;
}

TransferMenu* Tarvelin::transfer_menu() const {
    return _transfer_menu;
}

QWidget* Tarvelin::window() const {
    return root;
}

void Tarvelin::show_month(int year, int month) {
    current_year = year;
    current_month = month;
    setup_ui();
}

void Tarvelin::show_today() {
    // The date may have turned since the last check.
    follow_clock(_clock.now());
    const auto date = local_date(today);
    current_year = int(date.year());
    current_month = int(unsigned(date.month()));
    setup_ui();
    if (_content) {
        _content->focus_default();
    }
}

bool Tarvelin::shows_today() const {
    const auto date = local_date(today);
    return current_year == int(date.year()) && current_month == int(unsigned(date.month()));
}

QRect Tarvelin::title_strip_slot() const {
    // Right of the title: the strip's layout puts 5 pixels before it.
    const QWidget* title = _content ? _content->title_label() : nullptr;
    const int x = 5 + (title != nullptr ? title->sizeHint().width() : 0) + 4;
    return {x, 0, 16, MonthView::title_strip_height};
}

std::optional<LoadResult> Tarvelin::carregar_tudo() {
    const bool early = _early.outcome.valid() && _early.path == filename;
    LoadOutcome outcome = early ? _early.outcome.get() : load_data_file(filename);
    _early = {};
    _loaded_stamp = outcome.stamp;
    switch (outcome.status) {
    case LoadOutcome::Status::Missing:
    case LoadOutcome::Status::Loaded:
        return std::move(outcome.data);
    case LoadOutcome::Status::Unreadable:
        _alerts.warning(
            root, program_title,
            QStringLiteral("Não foi possível ler o arquivo de compromissos \"%1\": %2.\n\n"
                           "O programa será encerrado sem alterar o arquivo.")
                .arg(QFileInfo(filename).absoluteFilePath(), outcome.reason));
        return std::nullopt;
    case LoadOutcome::Status::Damaged:
        break;
    }
    // Never overwrite a file we could not understand: keep it, byte for byte,
    // under a new name, and start with an empty book.
    QString why;
    const auto kept = set_aside_damaged(filename, &why);
    if (!kept) {
        _alerts.warning(
            root, program_title,
            QStringLiteral("O arquivo de compromissos \"%1\" está danificado (%2) e não "
                           "pôde ser guardado com outro nome: %3.\n\n"
                           "O programa será encerrado sem alterar o arquivo.")
                .arg(QFileInfo(filename).absoluteFilePath(), outcome.reason, why));
        return std::nullopt;
    }
    _alerts.warning(root, program_title,
                    QStringLiteral("O arquivo de compromissos \"%1\" está danificado: %2.\n\n"
                                   "Ele foi guardado sem alterações como \"%3\", e a agenda começa "
                                   "vazia.")
                        .arg(QFileInfo(filename).absoluteFilePath(), outcome.reason,
                             QFileInfo(*kept).fileName()));
    _loaded_stamp = FileStamp{};
    return LoadResult{};
}

bool Tarvelin::salvar_tudo() {
    const QPoint position = position_to_save();
    _data_file->local().set_position({position.x(), position.y()});
    // Whatever another program wrote since the last look is merged first.
    const auto outcome =
        appointments.edit(BookChange::Source::OtherWriter, [&](AppointmentBook& book) {
            return _data_file->save(book, position.x(), position.y());
        });
    after_data_file(outcome);
    const QString& failure = outcome.save_failure;
    if (failure.isEmpty()) {
        return true;
    }
    _alerts.warning(root, program_title,
                    QStringLiteral("Não foi possível salvar os compromissos em \"%1\": %2.\n\n"
                                   "As alterações continuam na memória e serão gravadas no próximo "
                                   "salvamento.")
                        .arg(QFileInfo(filename).absoluteFilePath(), failure));
    return false;
}

void Tarvelin::take_in_outside_version() {
    const QPoint position = position_to_save();
    const auto outcome =
        appointments.edit(BookChange::Source::OtherWriter, [&](AppointmentBook& book) {
            return _data_file->take_in(book, position.x(), position.y());
        });
    after_data_file(outcome);
    if (!outcome.save_failure.isEmpty()) {
        _alerts.warning(root, program_title,
                        QStringLiteral("Não foi possível salvar os compromissos em \"%1\": %2.\n\n"
                                       "As alterações continuam na memória e serão gravadas no "
                                       "próximo salvamento.")
                            .arg(QFileInfo(filename).absoluteFilePath(), outcome.save_failure));
    }
}

void Tarvelin::after_data_file(const SharedDataFile::Outcome& outcome) {
    for (const QString& notice : outcome.notices) {
        _alerts.warning(root, program_title, notice);
    }
}

void Tarvelin::follow_book(const BookChange& change) {
    // A change from outside (another writer, the sync) shows the view afresh,
    // as a step of the month does; the calendar's own edits only when the set
    // of marked days changed. An open day window follows the book itself.
    if (root && _content &&
        (change.source != BookChange::Source::Calendar ||
         !_content->marks_follow(appointments.book(), change))) {
        setup_ui();
    }
}

void Tarvelin::bring_to_front() {
    if (!root) {
        return;
    }
    // Minimized by the window manager (there is no frame, but a task bar or a
    // key can do it): shown in full again. Shrunk to its title strip by its own
    // control is the person's choice and stays so.
    root->setWindowState(root->windowState() & ~Qt::WindowMinimized);
    root->show();
    root->raise();
    root->activateWindow();
    // The day window holds the input while open: it is the one to face the person.
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != root) {
        modal->raise();
        modal->activateWindow();
    }
}

QPoint Tarvelin::position_to_save() {
    if (root) {
        if (const auto actual = actual_position(root)) {
            _known_position = *actual;
        }
    }
    return _known_position;
}

void Tarvelin::fechar_programa() {
    // A signal may arrive once the window is already gone.
    if (!root) {
        return;
    }
    // A box or the day window is open in an event loop of its own (a
    // warning, a quit signal arriving meanwhile): the window is their parent
    // and must outlive them. They are closed first, and the close comes back
    // once their loops have returned.
    if (QThread::currentThread()->loopLevel() > 1) {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible()) {
                dialog->reject();
            }
        }
        QTimer::singleShot(0, this, &Tarvelin::fechar_programa);
        return;
    }
    const QPoint position = position_to_save();
    _data_file->local().set_position({position.x(), position.y()});
    // A close that changed nothing but the place writes nothing: on a synced
    // folder such a write would count as a change and could win over another
    // computer's.
    if (_data_file->unsaved(appointments.book()) && !salvar_tudo() &&
        !_alerts.confirm(root, program_title,
                         QStringLiteral("Os compromissos não foram salvos. Fechar mesmo assim e "
                                        "perder as alterações desde o último salvamento?"))) {
        return;
    }
    // Deferred: this runs inside a press on a control of the window.
    root->hide();
    root->deleteLater();
}

void Tarvelin::toggle_minimize(ClickLabel* btn) {
    if (!is_minimized) {
        root->resize(root->width(), min_height);
        btn->setText(QStringLiteral(" + "));
        is_minimized = true;
    } else {
        root->resize(root->width(), full_height);
        btn->setText(QStringLiteral(" — "));
        is_minimized = false;
    }
}

void Tarvelin::make_draggable() {
    qApp->installEventFilter(this);
    qApp->installEventFilter(new WindowDrag(root));
#ifndef QT_NO_SESSIONMANAGER
    // Logging out: the session may end the program without another word.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] {
        if (_data_file->unsaved(appointments.book())) {
            salvar_tudo();
        }
    });
#endif
}

bool Tarvelin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == root && event->type() == QEvent::Resize) {
        place_content();
        return false;
    }
    if (watched == root && event->type() == QEvent::Close) {
        // The window manager's close (Alt+F4) ends the program as the close
        // control does, saving first.
        event->ignore();
        fechar_programa();
        return true;
    }
    return false;
}

void Tarvelin::place_content() {
    // The content keeps its full height: minimizing shrinks the window over it,
    // so only the title strip stays visible, unsqueezed.
    if (_content) {
        _content->setGeometry(0, 0, root->width(), full_height);
    }
}

void Tarvelin::setup_ui() {
    if (_content) {
        // Updated in place: this may run inside a click on one of its controls,
        // and the focus stays where it was (or on the day a keyboard step asked for).
        const MonthView::FocusSpot focus = _content->focus_spot();
        _content->show_month(current_year, current_month, local_date(today), appointments.book());
        _content->restore_focus(focus);
        Q_EMIT view_rebuilt();
        return;
    }
    const auto view = new MonthView(current_year, current_month, local_date(today),
                                    appointments.book(), root, &appointments.spans());
    view->set_options(_month_options);
    _content = view;
    fit_width();
    min_btn = view->min_btn();
    // The clock can ask for a rebuild while the window is shrunk to its strip.
    if (is_minimized) {
        min_btn->setText(QStringLiteral(" + "));
    }
    connect(view, &MonthView::close_pressed, this, &Tarvelin::fechar_programa);
    connect(view, &MonthView::minimize_pressed, this, [this] { toggle_minimize(min_btn); });
    connect(view, &MonthView::prev_clicked, this, &Tarvelin::prev_month);
    connect(view, &MonthView::next_clicked, this, &Tarvelin::next_month);
    connect(view, &MonthView::day_clicked, this, &Tarvelin::open_day_window);
    connect(view, &MonthView::today_requested, this, &Tarvelin::show_today);
    place_content();
    view->show();
    view->restore_focus({});
    Q_EMIT view_rebuilt();
}

void Tarvelin::focus_calendar() {
    if (!root) {
        return;
    }
    root->show();
    root->raise();
    root->activateWindow();
    // An open day window keeps the input; it is raised with the calendar.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    } else if (_content) {
        _content->focus_default();
    }
    show_focus_ring();
}

void Tarvelin::set_month_options(const MonthOptions& options) {
    _month_options = options;
    write_month_options(options);
    if (_content) {
        _content->set_options(options);
    }
    fit_width();
}

void Tarvelin::fit_width() {
    // The week numbers' column needs a few pixels more than the days leave;
    // without it the calendar has its own width.
    int width = start_width;
    if (_month_options.week_numbers && _content) {
        width = std::max(width, _content->minimumSizeHint().width());
    }
    if (root && root->width() != width) {
        root->resize(width, root->height());
    }
}

void Tarvelin::prev_month() {
    if (current_year == first_year && current_month == 1) {
        return;
    }
    if (--current_month == 0) {
        current_month = 12;
        --current_year;
    }
    setup_ui();
}

void Tarvelin::next_month() {
    if (current_year == last_year && current_month == 12) {
        return;
    }
    if (++current_month == 13) {
        current_month = 1;
        ++current_year;
    }
    setup_ui();
}

void Tarvelin::open_day_window(int day) {
    // The window belongs to root and goes with it; nothing here keeps a handle,
    // and it deletes itself when closed.
    // The window's change is on the screen before the save.
    auto shown = std::make_shared<QPointer<QWidget>>();
    auto* win = new DayWindow(
        appointments, DayKey(current_year, current_month, day),
        [this, shown] {
            show_drawn_now(*shown);
            return salvar_tudo();
        },
        root);
    *shown = win;
    win->setWindowTitle(
        QStringLiteral("Agenda %1/%2/%3").arg(day).arg(current_month).arg(current_year));
    center_window(win, DayWindow::window_width, DayWindow::window_height);
    fill_background(win, tarvelin_palette::day_window);
    win->setFixedSize(DayWindow::window_width, DayWindow::window_height);
    // Blocks the main window while open, without waiting here for it to close.
    win->setWindowModality(Qt::ApplicationModal);
    win->show();
}

void Tarvelin::open_coming_days() {
    const LocalTime now = _clock.now();
    follow_clock(now);
    const auto midnight = std::chrono::floor<std::chrono::days>(now);
    const int minutes =
        int(std::chrono::duration_cast<std::chrono::minutes>(now - midnight).count());
    auto* list = new ComingDays(appointments.book(), local_date(now), minutes, root);
    list->setAttribute(Qt::WA_DeleteOnClose);
    fill_background(list, tarvelin_palette::day_window);
    connect(list, &ComingDays::day_chosen, this, [this](int year, int month, int day) {
        show_month(year, month);
        open_day_window(day);
    });
    center_window(list, list->width(), list->height());
    list->show();
}

void Tarvelin::center_window(QWidget* win, int width, int height) {
    const QRect screen = win->screen()->geometry();
    win->resize(width, height);
    win->move(screen.width() / 2 - width / 2, screen.height() / 2 - height / 2);
}

void Tarvelin::import_file(const QString& path) {
    if (Exchange* loaded = exchange()) {
        loaded->import_file(path);
    }
}

ReminderService* Tarvelin::reminders() const {
    return _reminders;
}

void Tarvelin::verificar_alarmes() {
    const LocalTime agora = _clock.now();
    // Checks go on while a reminder box is open: what falls due joins it.
    if (_reminders && _reminders->box_open()) {
        _reminders->check(agora);
        if (_reminder_timer) {
            _reminder_timer->start();
        }
        return;
    }
    // The same reading for the mark and the reminders. After a suspend the
    // pending check still comes within 30 s of waking (the timer counts only
    // time awake), and moves the mark then.
    follow_clock(agora);
    if (_reminder_timer) {
        _reminder_timer->start();
    }
    if (_reminders) {
        _reminders->check(agora);
    }
    // The period counts from the end of the check.
    if (_reminder_timer) {
        _reminder_timer->start();
    }
}

bool Tarvelin::follow_clock(LocalTime agora) {
    const auto old_date = local_date(today);
    const auto new_date = local_date(agora);
    if (new_date == old_date) {
        return false;
    }
    // Backwards too: the clock set back, a time zone or the end of summer time.
    today = agora;
    const bool showed_today =
        current_year == int(old_date.year()) && current_month == int(unsigned(old_date.month()));
    // A month the stepping could not reach stays where it is.
    const int year = int(new_date.year());
    if (showed_today && year >= first_year && year <= last_year) {
        current_year = year;
        current_month = int(unsigned(new_date.month()));
    }
    setup_ui();
    // A new day may move the window repeating appointments are written in.
    move_series_window();
    return true;
}

void Tarvelin::move_series_window() {
    const auto date = local_date(today);
    // Told as the calendar's own edit: the views follow, and the file is
    // written only when a series moved.
    if (appointments.edit(BookChange::Source::Calendar,
                          [date](AppointmentBook& book) { return extend_series(book, date); })) {
        salvar_tudo();
    }
}

int Tarvelin::disparar_alerta_visual(const QString& title, const QString& text) {
    if (!root) {
        return 0;
    }
    const QColor before = root->palette().color(QPalette::Window);
    fill_background(root, Qt::red);
    const int snooze = _alerts.reminder(root, title, text);
    if (root) {
        fill_background(root, before);
    }
    return snooze;
}
