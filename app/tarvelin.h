#pragma once

#include "calendar_host.h"
#include "clock.h"
#include "data_file.h"
#include "live_book.h"
#include "month_options.h"
#include "shared_data_file.h"
#include "sync_settings.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <optional>

class AlertBox;
class ClickLabel;
class Exchange;
class MonthView;
class QTimer;
class ReminderService;
class QWidget;
class TransferMenu;

// The calendar's main object: owns the main window's behaviour and all of the
// program's state. Created once by the program entry with the fresh main window.
class Tarvelin final : public CalendarHost {
    Q_OBJECT
public:
    static constexpr int start_width = 270;
    static constexpr int margin = 10;
    static constexpr int check_period_ms = 30000;
    // The day window's fonts are loaded this long after start-up.
    static constexpr int warm_up_delay_ms = 300;

    // Start-up is complete when this returns, first reminder check included.
    // `clock` and `alerts` must outlive the object.
    // `early`, when given, is a load of the data file already under way.
    Tarvelin(QWidget* root, const Clock& clock, AlertBox& alerts, EarlyLoad early = {});
    ~Tarvelin() override;

    // True when the data file could not be used safely; the program must end
    // without touching it.
    [[nodiscard]] bool start_failed() const { return _start_failed; }

    // Main window behaviour.
    void fechar_programa();
    void toggle_minimize(ClickLabel* btn);
    void make_draggable();
    // Raises the calendar and gives it the keyboard focus (on today's day), as
    // for a second start of the program.
    void focus_calendar();

    // Data file. `salvar_tudo` reports a failure to the user and returns false.
    [[nodiscard]] std::optional<LoadResult> carregar_tudo();
    bool salvar_tudo();

    // Month view.
    void setup_ui();
    void prev_month();
    void next_month();
    // What the month shows besides the days; kept in the person's settings.
    [[nodiscard]] const MonthOptions& month_options() const { return _month_options; }
    void set_month_options(const MonthOptions& options);

    // Day window.
    void open_day_window(int day);
    // The list of the next days' appointments; a choice opens its day.
    void open_coming_days();
    void center_window(QWidget* win, int width, int height);

    // iCalendar: imports the file into this calendar (also when handed over).
    void import_file(const QString& path);
    // iCalendar and sync, loaded at the first call (see exchange.h); nullptr,
    // after telling the person, when the module cannot be loaded.
    [[nodiscard]] Exchange* exchange();
    // The same, only when already loaded.
    [[nodiscard]] Exchange* loaded_exchange() const { return _exchange; }
    [[nodiscard]] TransferMenu* transfer_menu() const;
    // Brings the calendar into view for a later start on the same data file:
    // shown if hidden, restored if the window manager minimized it, raised
    // and activated (the open day window rather than the calendar, if any).
    void bring_to_front();
    // The data file as other writers share it; tests reach its save seam here.
    [[nodiscard]] SharedDataFile* data_file() const { return _data_file; }
    // Reminders.
    [[nodiscard]] ReminderService* reminders() const;
    void verificar_alarmes();
    // Shows a reminder's box over the red calendar; returns the snooze chosen
    // in minutes, 0 for OK.
    int disparar_alerta_visual(const QString& title, const QString& text);
    // Moves the mark of today to the date `agora` reads, and the displayed
    // month with it when it showed the old today; true when it rebuilt.
    bool follow_clock(LocalTime agora);

    // State.
    QPointer<QWidget> root;
    bool is_minimized = false;
    int full_height = 310;
    int min_height = 22;
    LocalTime today{};
    QString filename = QStringLiteral("tarvelin.json");
    int current_year = 0;
    int current_month = 0;
    // Every edit goes through it; the month view, an open day window and the
    // sync follow what it tells.
    LiveBook appointments;
    QPointer<ClickLabel> min_btn;

    // What the exchange module may use of the calendar.
    [[nodiscard]] QWidget* window() const override;
    [[nodiscard]] QString data_file_path() const override { return filename; }
    [[nodiscard]] LiveBook& book() override { return appointments; }
    bool save() override { return salvar_tudo(); }
    void show_month(int year, int month) override;
    void show_today() override;
    [[nodiscard]] bool shows_today() const override;
    [[nodiscard]] AlertBox& alerts() const override { return _alerts; }
    void center(QWidget* window, int width, int height) override {
        center_window(window, width, height);
    }
    [[nodiscard]] QRect title_strip_slot() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place_content();
    // The window's width for the month's options.
    void fit_width();
    // Takes in what another program wrote to the data file.
    void take_in_outside_version();
    // Tells the person what they must know after a look at the data file.
    void after_data_file(const SharedDataFile::Outcome& outcome);
    // The month view shows again what the book changed in its month.
    void follow_book(const BookChange& change);
    // Writes the repeating appointments forward to the window of today's
    // date, saving when that changed the book.
    void move_series_window();
    // The position a save writes: where the window really is, or, where the
    // platform cannot tell, the last one known (at first the loaded one).
    [[nodiscard]] QPoint position_to_save();

    const Clock& _clock;
    AlertBox& _alerts;
    QPointer<MonthView> _content;
    QPointer<QTimer> _reminder_timer;
    QPointer<ReminderService> _reminders;
    EarlyLoad _early;
    bool _start_failed = false;
    QPointer<TransferMenu> _transfer_menu;
    Exchange* _exchange = nullptr;
    // The sync settings as read at start-up, for a controller made later.
    SyncSettings _sync_at_start;
    FileStamp _loaded_stamp;
    QPointer<SharedDataFile> _data_file;
    QPoint _known_position;
    MonthOptions _month_options;
};
