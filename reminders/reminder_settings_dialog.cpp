/*
 * Shows the reminder settings as a form and hands back what was picked. The constructor fills the
 * widgets from the given settings, and chosen() reads them into a fresh ReminderSettings. The
 * dialog stores nothing itself, so saving the result after acceptance is left to whoever opened
 * it.
 */
#include "reminder_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QTimeEdit>
#include <QVBoxLayout>

ReminderSettingsDialog::ReminderSettingsDialog(const ReminderSettings& settings, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("reminder_settings"));
    setWindowTitle(QStringLiteral("Tarvelin - Lembretes"));
    build_form(settings);
}

void ReminderSettingsDialog::build_form(const ReminderSettings& settings) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    _lead = new QComboBox(this);
    _lead->setObjectName(QStringLiteral("reminder_lead"));
    _lead->setAccessibleName(QStringLiteral("Avisar antes"));
    for (const int minutes : reminder_lead_choices) {
        // The minutes travel as the item's data, so chosen() never has to parse the "%1 min"
        // label.
        _lead->addItem(QStringLiteral("%1 min").arg(minutes), minutes);
    }
    // findData gives -1 for a lead that is not offered, which would leave the box without a
    // selection; max turns that into index 0, the 5 minute item.
    _lead->setCurrentIndex(std::max(0, _lead->findData(settings.lead_minutes)));
    form->addRow(QStringLiteral("Avisar antes:"), _lead);

    _sound = new QCheckBox(QStringLiteral("Tocar um som"), this);
    _sound->setObjectName(QStringLiteral("reminder_sound"));
    _sound->setAccessibleName(_sound->text());
    _sound->setChecked(settings.sound);
    form->addRow(_sound);

    _morning = new QCheckBox(QStringLiteral("Lembrar os compromissos de dia inteiro às"), this);
    _morning->setObjectName(QStringLiteral("reminder_all_day"));
    _morning->setAccessibleName(_morning->text());
    _morning->setChecked(settings.all_day_morning);
    _morning_time =
        new QTimeEdit(QTime(settings.morning_minutes / 60, settings.morning_minutes % 60), this);
    _morning_time->setObjectName(QStringLiteral("reminder_morning_time"));
    _morning_time->setAccessibleName(QStringLiteral("Hora do lembrete de dia inteiro"));
    _morning_time->setDisplayFormat(QStringLiteral("HH:mm"));
    // setChecked ran before the connection below existed, so the time field's first state has to
    // be set by hand; later toggles keep it in step.
    _morning_time->setEnabled(settings.all_day_morning);
    connect(_morning, &QCheckBox::toggled, _morning_time, &QWidget::setEnabled);
    form->addRow(_morning, _morning_time);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("reminder_settings_buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

ReminderSettings ReminderSettingsDialog::chosen() const {
    ReminderSettings settings;
    settings.lead_minutes = _lead->currentData().toInt();
    settings.sound = _sound->isChecked();
    settings.all_day_morning = _morning->isChecked();
    // The time is read even while the checkbox is off, so switching the reminder off does not lose
    // it.
    const QTime morning = _morning_time->time();
    settings.morning_minutes = morning.hour() * 60 + morning.minute();
    return settings;
}
