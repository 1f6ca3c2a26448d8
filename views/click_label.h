#pragma once

#include <QLabel>
#include <QPoint>

// A label that acts as a push button does: on the release of the primary
// button over it, unless the press has travelled the platform's drag distance
// meanwhile (then it was a drag of the window, which the main window's drag
// filter sees first, and the label does nothing).
class ClickLabel final : public QLabel {
    Q_OBJECT
public:
    explicit ClickLabel(const QString& text, QWidget* parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPoint _press_global;
    bool _armed = false;
};
