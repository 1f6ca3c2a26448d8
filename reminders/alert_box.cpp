/*
 * Puts up Qt message boxes and turns the person's click into a return value. The reminder box can
 * also be changed or answered from outside while it is up: its exec() runs an event loop, and code
 * run from that loop may call update_reminder or answer_reminder. Both reach the box through
 * _open_reminder, and an outside answer gets back to the waiting reminder call through _answered,
 * where -1 means none was given.
 */
#include "alert_box.h"

#include <QMessageBox>
#include <QPushButton>

#include <utility>
#include <vector>

void MessageBoxAlerts::warning(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

bool MessageBoxAlerts::confirm(QWidget* parent, const QString& title, const QString& text) {
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void MessageBoxAlerts::information(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

bool MessageBoxAlerts::information_offering(QWidget* parent, const QString& title,
                                            const QString& text, const QString& action) {
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("information_box"));
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    QPushButton* offered = box.addButton(action, QMessageBox::ActionRole);
    offered->setObjectName(QStringLiteral("offered_action"));
    offered->setAccessibleName(action);
    box.setDefaultButton(ok);
    // Escape and the window's close button count as OK, so leaving the box that way gives false.
    box.setEscapeButton(ok);
    box.exec();
    return box.clickedButton() == offered;
}

int MessageBoxAlerts::reminder(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("reminder_box"));
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    ok->setObjectName(QStringLiteral("reminder_ok"));
    std::vector<std::pair<QAbstractButton*, int>> snoozes;
    for (const int minutes : reminder_snooze_minutes) {
        const QString label = QStringLiteral("Adiar %1 min").arg(minutes);
        QPushButton* button = box.addButton(label, QMessageBox::ActionRole);
        button->setObjectName(QStringLiteral("reminder_snooze_%1").arg(minutes));
        button->setAccessibleName(label);
        snoozes.emplace_back(button, minutes);
    }
    // Enter and Escape are still OK, as in the box with OK alone.
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    // A QPointer turns null when the box is destroyed, so nothing has to clear it on return.
    _open_reminder = &box;
    _answered = -1;
    box.exec();
    // An outside answer goes before the clicked button, and 0 (OK) is one too, hence >= 0; the
    // exchange puts -1 back for the next box.
    if (_answered >= 0) {
        return std::exchange(_answered, -1);
    }
    for (const auto& [button, minutes] : snoozes) {
        if (box.clickedButton() == button) {
            return minutes;
        }
    }
    return 0;
}

void MessageBoxAlerts::update_reminder(const QString& text) {
    if (_open_reminder) {
        _open_reminder->setText(text);
    }
}

void MessageBoxAlerts::answer_reminder(int minutes) {
    if (_open_reminder) {
        // Stored before done() ends exec(), because the minutes travel in _answered and not in the
        // result code.
        _answered = minutes;
        _open_reminder->done(QMessageBox::Ok);
    }
}
