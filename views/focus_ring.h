#pragma once

#include <QColor>

class QWidget;

// The keyboard focus, made plain to see: a ring two pixels wide drawn just
// inside the edge of the control that holds the focus, in the colour that
// control was given here. It shows once the keyboard is in use (a key was
// pressed) and goes away again with the next mouse press, so a calendar used
// with the mouse looks exactly as it always has.
void mark_focus(QWidget* control, const QColor& colour);

// Shows the ring at once, as after a key press: for focus moved there on the
// user's behalf from outside the window (another start of the program).
void show_focus_ring();

// The colours: red for the day buttons, and for controls on which red would
// stand out too little (the title strip, the green add button), dark grey.
namespace focus_ring_colour {
inline const QColor red = QColor::fromRgb(0xFF0000u);
inline const QColor dark = QColor::fromRgb(0x424242u);
} // namespace focus_ring_colour
