#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

// Where the calendar starts, and where it really is.

// The default place within a screen's available area (the screen less its
// panels): the right edge 150 px left of the area's right edge, at its top;
// at the area's left edge when the area is too narrow for that.
[[nodiscard]] QPoint default_position(const QRect& available, int window_width);

// True when a title strip of `strip` size at `position` lies whole within the
// union of `areas` (as much of it as the widest area can hold).
[[nodiscard]] bool strip_visible(QPoint position, QSize strip, const QList<QRect>& areas);

// The start position: the saved one when its whole title strip is on the
// screens' available areas, otherwise the default position of the area nearest
// to it (of `preferred` when nothing was saved or no area is known).
[[nodiscard]] QPoint start_position(std::optional<QPoint> saved, QSize strip,
                                    const QList<QRect>& areas, const QRect& preferred,
                                    int window_width);

// The available areas of all screens the application knows.
[[nodiscard]] QList<QRect> available_areas();

// The top-left corner of the window as the windowing system has it: asked of
// the X server on X11 (a window manager may refuse or correct a move); nothing
// where the platform cannot tell (Wayland: a client never learns its place).
[[nodiscard]] std::optional<QPoint> actual_position(const QWidget* window);
