#pragma once

#include "appointment_book.h"

#include <QDialog>

#include <chrono>

class QListWidget;
class QListWidgetItem;

// The appointments of the next days, today first, in a small list; those of
// today whose time has passed undone are marked late. A click or Enter on
// one asks for its day.
class ComingDays final : public QDialog {
    Q_OBJECT
public:
    static constexpr int days_shown = 7;

    // `now_minutes`: minutes after midnight of `today`, for the late ones.
    ComingDays(const AppointmentBook& book, std::chrono::year_month_day today, int now_minutes,
               QWidget* parent = nullptr);

Q_SIGNALS:
    void day_chosen(int year, int month, int day);

private:
    void choose(QListWidgetItem* item);

    QListWidget* _list = nullptr;
};
