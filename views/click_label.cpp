/*
 * Turns a left press and release into one clicked() signal: the press arms the label, enough
 * pointer travel disarms it, and the release emits only if it is still armed and inside the label.
 */
#include "click_label.h"

#include <QApplication>
#include <QMouseEvent>

ClickLabel::ClickLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setCursor(Qt::PointingHandCursor);
}

void ClickLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    _armed = true;
    _press_global = event->globalPosition().toPoint();
    event->accept();
}

void ClickLabel::mouseMoveEvent(QMouseEvent* event) {
    // Measured on the screen: the label moves with the window being dragged,
    // so the pointer stays over it.
    if (_armed && (event->globalPosition().toPoint() - _press_global).manhattanLength() >=
                      QApplication::startDragDistance()) {
        // Stays off until the next left press, even if the pointer returns to where it started.
        _armed = false;
    }
    QLabel::mouseMoveEvent(event);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    const bool click = _armed && rect().contains(event->position().toPoint());
    // Reset before the signal, so slots run with the press already finished.
    _armed = false;
    event->accept();
    if (click) {
        Q_EMIT clicked();
    }
}
