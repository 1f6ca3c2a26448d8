/*
 * Hands each alert to Qt's static QMessageBox functions, which block until the box is dismissed.
 */
#include "alert_box.h"

#include <QMessageBox>

void MessageBoxAlerts::warning(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

bool MessageBoxAlerts::confirm(QWidget* parent, const QString& title, const QString& text) {
    // Escape or closing the box yields No, so just an explicit Yes returns true.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void MessageBoxAlerts::information(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}
