#pragma once

#include <QLabel>

// A label that acts the moment the primary button goes down on it, as the
// title strip's controls do. The press is not consumed from the window's view:
// the main window's drag filter sees it first.
class ClickLabel final : public QLabel {
    Q_OBJECT
public:
    explicit ClickLabel(const QString& text, QWidget* parent = nullptr);

Q_SIGNALS:
    void pressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
