#pragma once

#include "appointment_book.h"

#include <QPointer>
#include <QWidget>

#include <chrono>

class ClickLabel;
class QGridLayout;
class QPushButton;

// Everything the main window shows: title strip, month header, weekday row and
// day grid of one month. Built whole from the state it is given; a change of
// month or of the book means a new MonthView, never a patched one.
class MonthView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int title_strip_height = 22;

    MonthView(int year, int month, std::chrono::year_month_day today,
              const AppointmentBook& appointments, QWidget* parent = nullptr);

    [[nodiscard]] ClickLabel* min_btn() const { return _min_btn; }

Q_SIGNALS:
    void close_pressed();
    void minimize_pressed();
    void prev_clicked();
    void next_clicked();
    void day_clicked(int day);

private:
    QWidget* build_title_strip();
    QWidget* build_month_header(int year, int month);
    QWidget* build_day_area(int year, int month, std::chrono::year_month_day today,
                            const AppointmentBook& appointments);
    void build_weekday_row(QGridLayout* grid);
    QPushButton* build_day_button(int day, bool has_appt, bool is_today);

    ClickLabel* _min_btn = nullptr;
};
