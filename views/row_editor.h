#pragma once

#include "appointment.h"

#include <QWidget>

class QLineEdit;
class QSpinBox;

// The description as the day window keeps it: without blanks at either end.
[[nodiscard]] QString trimmed_description(const QString& text);

// A row of the day's list while it is edited: the hour, the minute (to the
// minute) and the description, filled from the entry. Enter, or the focus
// leaving the row, accepts; Escape drops the edit. Either is told once.
class RowEditor final : public QWidget {
    Q_OBJECT
public:
    RowEditor(AppointmentView entry, QWidget* parent);

    // An all-day entry has no time to edit.
    [[nodiscard]] bool timed() const { return _hour != nullptr; }
    [[nodiscard]] int hour() const;
    [[nodiscard]] int minute() const;
    [[nodiscard]] QString description() const;
    [[nodiscard]] QLineEdit* description_entry() const { return _description; }

Q_SIGNALS:
    void accepted();
    void cancelled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finish(bool accept);

    QSpinBox* _hour = nullptr;
    QSpinBox* _minute = nullptr;
    QLineEdit* _description = nullptr;
    bool _finished = false;
};
