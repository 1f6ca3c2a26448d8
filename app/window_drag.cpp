#include "window_drag.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>
#include <QWidget>

WindowDrag::WindowDrag(QWidget* window) : QObject(window), _window(window) {}

bool WindowDrag::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || _window == nullptr || widget->window() != _window) {
        return false;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->position().toPoint();
    // An event a control ignores travels on to its parents; act only where it
    // landed, so that each press and move counts once.
    if (widget->childAt(at) != nullptr) {
        return false;
    }
    const QPoint global = mouse->globalPosition().toPoint();

    if (type == QEvent::MouseButtonPress) {
        if (mouse->button() == Qt::LeftButton) {
            _pressed = true;
            _dragging = false;
            _pressed_on = widget;
            _anchor = widget->mapTo(_window, at);
            _press_global = global;
        }
        return false;
    }
    if (type == QEvent::MouseButtonRelease) {
        if (mouse->button() == Qt::LeftButton && _pressed) {
            _pressed = false;
            _dragging = false;
        }
        return false;
    }
    if (!_pressed || !(mouse->buttons() & Qt::LeftButton)) {
        return false;
    }
    const bool button = qobject_cast<QAbstractButton*>(widget) != nullptr;
    // A Wayland client can neither place itself nor learn where it is; there
    // the compositor moves the window, once the press has become a drag.
    const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if (!_dragging &&
        (global - _press_global).manhattanLength() >= QApplication::startDragDistance()) {
        _dragging = true;
        // Let go of the button without its release acting on it.
        if (auto* pressed = qobject_cast<QAbstractButton*>(_pressed_on.data())) {
            pressed->setDown(false);
        }
        if (wayland) {
            if (QWindow* handle = _window->windowHandle()) {
                handle->startSystemMove();
            }
        }
    }
    if (!wayland) {
        // The frame, where a window manager gave one, stands around the content.
        const QPoint frame = _window->geometry().topLeft() - _window->pos();
        _window->move(global - _anchor - frame);
    }
    // A button would take itself as pressed again on the next move over it.
    return _dragging && button;
}
