#pragma once

#include <QPointer>
#include <QString>

#include <array>

class QMessageBox;
class QWidget;

// The snooze choices a reminder offers, in minutes.
inline constexpr std::array<int, 3> reminder_snooze_minutes{5, 10, 15};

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
    // A reminder's modal warning box with OK and the snooze choices; returns the
    // minutes chosen (reminder_snooze_minutes), 0 for OK and any other way of
    // closing it. A plain warning box unless overridden.
    [[nodiscard]] virtual int reminder(QWidget* parent, const QString& title, const QString& text) {
        warning(parent, title, text);
        return 0;
    }
    // Replaces the text of the reminder box that is open, if any: something
    // else fell due while it was open.
    virtual void update_reminder(const QString& text) { static_cast<void>(text); }
    // Closes the reminder box that is open, if any, as if `minutes` (the
    // snooze, 0 for OK) had been chosen in it: answered elsewhere.
    virtual void answer_reminder(int minutes) { static_cast<void>(minutes); }
    // A modal box that tells how something went; a warning box unless overridden.
    virtual void information(QWidget* parent, const QString& title, const QString& text) {
        warning(parent, title, text);
    }
    // The same box with a second button, `action`, beside OK; true when the
    // person chose it. A plain box of information unless overridden.
    [[nodiscard]] virtual bool information_offering(QWidget* parent, const QString& title,
                                                    const QString& text, const QString& action) {
        static_cast<void>(action);
        information(parent, title, text);
        return false;
    }
};

// Qt's standard boxes.
class MessageBoxAlerts final : public AlertBox {
public:
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    [[nodiscard]] bool confirm(QWidget* parent, const QString& title, const QString& text) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    [[nodiscard]] bool information_offering(QWidget* parent, const QString& title,
                                            const QString& text, const QString& action) override;
    [[nodiscard]] int reminder(QWidget* parent, const QString& title, const QString& text) override;
    void update_reminder(const QString& text) override;
    void answer_reminder(int minutes) override;

private:
    QPointer<QMessageBox> _open_reminder;
    int _answered = -1;
};
