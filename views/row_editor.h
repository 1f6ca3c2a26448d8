#pragma once

#include "appointment.h"

#include <QWidget>

#include <optional>
#include <utility>

class QCheckBox;
class QLineEdit;
class QSpinBox;

// The description as the day window keeps it: without blanks at either end.
[[nodiscard]] QString trimmed_description(const QString& text);

// A row of the day's list while it is edited, filled from the entry: on its
// first line the hour and the minute (to the minute), the end's hour and
// minute ("--": no end) and "Dia todo"; on the next, the description. Enter,
// or the focus leaving the row, accepts; Escape drops the edit. Either is told
// once.
class RowEditor final : public QWidget {
    Q_OBJECT
public:
    RowEditor(AppointmentView entry, QWidget* parent);

    // Unticked "Dia todo": the entry has a time (and maybe an end).
    [[nodiscard]] bool timed() const;
    [[nodiscard]] int hour() const;
    [[nodiscard]] int minute() const;
    // The end's hour and minute; nothing for "--".
    [[nodiscard]] std::optional<std::pair<int, int>> end_time() const;
    [[nodiscard]] QString description() const;
    [[nodiscard]] QLineEdit* description_entry() const { return _description; }

Q_SIGNALS:
    void accepted();
    void cancelled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* build_time_line(AppointmentView entry);
    void follow_choices();
    void finish(bool accept);

    QSpinBox* _hour = nullptr;
    QSpinBox* _minute = nullptr;
    QSpinBox* _end_hour = nullptr;
    QSpinBox* _end_minute = nullptr;
    QCheckBox* _all_day = nullptr;
    QLineEdit* _description = nullptr;
    bool _finished = false;
};
