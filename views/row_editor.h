#pragma once

#include "appointment.h"
#include "series.h"

#include <QDate>
#include <QWidget>

#include <optional>
#include <utility>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QSpinBox;

// The description as the day window keeps it: without blanks at either end.
[[nodiscard]] QString trimmed_description(const QString& text);

// The texts of "Repete", in the order of RepeatChoice.
[[nodiscard]] const QStringList& repeat_choice_texts();
// The end date of "Repete" for a series from `first` on, showing `date` or
// "sem fim" (the day before `first`) for none.
[[nodiscard]] QDateEdit*
make_repeat_until(QWidget* parent, const char* name, const DayKey& first,
                  std::optional<std::chrono::year_month_day> date = std::nullopt);
[[nodiscard]] std::optional<std::chrono::year_month_day> repeat_until_of(const QDateEdit* until);

// A row of the day's list while it is edited, filled from the entry: on its
// first line the hour and the minute (to the minute), the end's hour and
// minute ("--": no end) and "Dia todo"; on the next, the description; on the
// last, "Repete" and its end date, from `rule` (the entry's series' rule;
// nothing for an entry of no series). Enter, or the focus leaving the row,
// accepts; Escape drops the edit. Either is told once.
class RowEditor final : public QWidget {
    Q_OBJECT
public:
    RowEditor(AppointmentView entry, const DayKey& day, std::optional<Recurrence> rule,
              QWidget* parent);

    // Unticked "Dia todo": the entry has a time (and maybe an end).
    [[nodiscard]] bool timed() const;
    [[nodiscard]] int hour() const;
    [[nodiscard]] int minute() const;
    // The end's hour and minute; nothing for "--".
    [[nodiscard]] std::optional<std::pair<int, int>> end_time() const;
    [[nodiscard]] QString description() const;
    [[nodiscard]] QLineEdit* description_entry() const { return _description; }
    // True when "Repete" or its end date is not what the entry had.
    [[nodiscard]] bool repeat_changed() const;
    // The rule "Repete" gives: nothing for "não"; a rule the choices do not
    // name stays itself, with the end date shown.
    [[nodiscard]] std::optional<Recurrence> rule() const;

Q_SIGNALS:
    void accepted();
    void cancelled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* build_time_line(AppointmentView entry);
    QWidget* build_repeat_line(const DayKey& day);
    void follow_choices();
    void finish(bool accept);

    QSpinBox* _hour = nullptr;
    QSpinBox* _minute = nullptr;
    QSpinBox* _end_hour = nullptr;
    QSpinBox* _end_minute = nullptr;
    QCheckBox* _all_day = nullptr;
    QLineEdit* _description = nullptr;
    QComboBox* _repeat = nullptr;
    QDateEdit* _repeat_until = nullptr;
    std::optional<Recurrence> _rule;
    int _first_choice = 0;
    QDate _first_until;
    bool _finished = false;
};
