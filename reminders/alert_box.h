#pragma once

#include <QString>

class QWidget;

// The program's message boxes, behind one seam so tests can answer them without
// a real modal box.
class AlertBox {
public:
    virtual ~AlertBox() = default;
    // A modal warning box with one OK button; returns once it is dismissed.
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    // A modal yes/no question whose default answer is "no".
    [[nodiscard]] virtual bool confirm(QWidget* parent, const QString& title,
                                       const QString& text) = 0;
    // A modal box that tells how something went; a warning box unless overridden.
    virtual void information(QWidget* parent, const QString& title, const QString& text) {
        warning(parent, title, text);
    }
};

// Qt's standard boxes.
class MessageBoxAlerts final : public AlertBox {
public:
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    [[nodiscard]] bool confirm(QWidget* parent, const QString& title, const QString& text) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
};
