#pragma once

class QWidget;

// Makes the calendar behave like a note stuck to the screen on X11 desktops:
// shown on every workspace, kept out of the taskbar and the window switcher.
// Must be called before the window is first shown; does nothing elsewhere.
void make_sticky_note(QWidget* window);

// Under a Wayland session a program may neither place its own windows nor keep
// them on top; prefer the X11 compatibility layer when it is there. Call before
// the application object is created.
void prefer_x11_session();

// Paints what `window` has waiting and hands it to the window system at once,
// before a slow step (a save of a large book) holds the event loop: the person
// sees the click's effect within a frame, the file is written right after.
void show_drawn_now(QWidget* window);
