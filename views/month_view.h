#pragma once

#include "appointment_book.h"
#include "live_book.h"
#include "span_index.h"
#include "month_options.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <chrono>
#include <optional>

class ClickLabel;
class QGridLayout;
class QKeyEvent;
class QLabel;
class QLayoutItem;
class QPushButton;
class QWheelEvent;
class ToolTip;

// Everything the main window shows: title strip, month header, weekday row and
// day grid of one month. The controls are built once; a change of month, of
// today or of the book updates them in place (`show_month`), which costs a
// fraction of building and styling them anew.
class MonthView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int title_strip_height = 22;

    MonthView(int year, int month, std::chrono::year_month_day today,
              const AppointmentBook& appointments, QWidget* parent = nullptr,
              const SpanIndex* spans = nullptr);
    ~MonthView() override;
    MonthView(const MonthView&) = delete;
    MonthView& operator=(const MonthView&) = delete;

    [[nodiscard]] ClickLabel* min_btn() const { return _min_btn; }
    // The program's name at the left of the title strip.
    [[nodiscard]] QLabel* title_label() const { return _title; }

    // Prepares what a change of month draws first, while the calendar is idle.
    static void warm_up();

    // Shows `month` of `year`, the mark of today and the days with appointments.
    // `appointments` must outlive the view, or the next call.
    void show_month(int year, int month, std::chrono::year_month_day today,
                    const AppointmentBook& appointments);
    // Shows the month again with these options.
    void set_options(const MonthOptions& options);
    [[nodiscard]] const MonthOptions& options() const { return _options; }

    // True when the days of the shown month that `change` touched are marked
    // as `appointments` holds them; false when the view must be shown again.
    [[nodiscard]] bool marks_follow(const AppointmentBook& appointments,
                                    const BookChange& change) const;

    // Where the keyboard focus is, so that the next view can put it back: the
    // control's name, or the day that a keyboard step of the month asked for.
    struct FocusSpot {
        QString control;
        int day = 0;
    };
    [[nodiscard]] FocusSpot focus_spot() const;
    // Focuses the same control in this view (a day that this month lacks gives
    // its last day); without one, as `focus_default`.
    void restore_focus(const FocusSpot& spot);
    // Focuses the day of today when this month shows it, else its first day;
    // the restore control while the window is shrunk to its title strip.
    void focus_default();

Q_SIGNALS:
    void close_pressed();
    void minimize_pressed();
    void prev_clicked();
    void next_clicked();
    void day_clicked(int day);
    // A click on the month's title, Home off the days, or T: back to today.
    void today_requested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QWidget* build_title_strip();
    QWidget* build_month_header();
    QWidget* build_day_area();
    void build_weekday_row(QGridLayout* grid);
    QPushButton* build_day_button(int day);
    void show_day(QPushButton* button, bool has_appt, bool is_today, const QString& holiday);

    void show_week_numbers(std::size_t rows);
    // The day's tip and accessible description tell what it holds; made when
    // the pointer rests on it or the focus comes, not at every step.
    void show_preview(int day);
    [[nodiscard]] QPushButton* day_button(int day) const;
    bool day_key(int day, const QKeyEvent* key);
    // True for the release that ends a click (not a drag) on the month's title.
    bool title_click(const QEvent* event);
    // Steps the month from the keyboard, asking for `day` in the new month.
    void step_month(int direction, int day);
    // Shrunk to its title strip, the window keeps only the restore control
    // within reach of the keyboard.
    void update_reachability();
    [[nodiscard]] bool minimized() const;

    MonthOptions _options;
    // A day is marked for its own entries and for those going on through it.
    [[nodiscard]] bool marked(const AppointmentBook& appointments, const DayKey& key) const;

    const AppointmentBook* _book = nullptr;
    const SpanIndex* _spans = nullptr;
    std::chrono::year_month_day _today{};
    int _year = 0;
    int _month = 0;
    int _last_day = 0;
    int _today_day = 0; // 0 when this month does not hold today
    int _wanted_day = 0;
    bool _was_minimized = false;
    // Where a press on the month's title began: a drag of the window from
    // there is no click.
    std::optional<QPoint> _title_press;
    // Wheel turns short of a step (touchpads send small ones).
    int _wheel_rest = 0;
    ClickLabel* _min_btn = nullptr;
    ClickLabel* _close = nullptr;
    QLabel* _title = nullptr;
    QPushButton* _prev = nullptr;
    QPushButton* _next = nullptr;
    QLabel* _month_label = nullptr;
    QGridLayout* _grid = nullptr;
    QList<QPushButton*> _days; // all 31; those past the month's last day hidden
    // The ISO week of each row, right of Saturday; hidden when off, and then
    // their column takes no room.
    std::array<QLabel*, 6> _weeks{};
    std::array<ToolTip*, 31> _tips{};
    // Each day's place in the grid, kept across steps: moved from cell to cell
    // rather than made anew. Those of days past the month's end are out of the
    // grid and ours.
    std::array<QLayoutItem*, 31> _day_items{};
};
