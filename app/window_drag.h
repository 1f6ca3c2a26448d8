#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

class QWidget;

// Moves a window with the primary button held anywhere in it. The window's
// new place comes from the pointer's place on the screen less the point of the
// window that was pressed, so it never depends on where the window system has
// got to with earlier moves: a brisk drag stays under the hand.
//
// A press that travels the platform's drag distance is a drag, not a click:
// the push button it started on is released without acting. Installed on the
// application, it sees the events of every control before the controls do and
// consumes none of them but the moves of a button that has been let go.
class WindowDrag final : public QObject {
    Q_OBJECT
public:
    explicit WindowDrag(QWidget* window);

    // True from the moment the current press has become a drag until release.
    [[nodiscard]] bool dragging() const { return _dragging; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> _window;
    QPointer<QWidget> _pressed_on;
    QPoint _anchor;       // the point of the window that was pressed
    QPoint _press_global; // where on the screen it was pressed
    bool _pressed = false;
    bool _dragging = false;
};
