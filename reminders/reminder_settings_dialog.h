#pragma once

#include "reminder_settings.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QTimeEdit;

// "Lembretes…": the lead time, the sound, and the morning reminder of all-day
// entries.
class ReminderSettingsDialog final : public QDialog {
    Q_OBJECT
public:
    ReminderSettingsDialog(const ReminderSettings& settings, QWidget* parent);

    [[nodiscard]] ReminderSettings chosen() const;

private:
    void build_form(const ReminderSettings& settings);

    QPointer<QComboBox> _lead;
    QPointer<QCheckBox> _sound;
    QPointer<QCheckBox> _morning;
    QPointer<QTimeEdit> _morning_time;
};
