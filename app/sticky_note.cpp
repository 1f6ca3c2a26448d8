#include "sticky_note.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#ifdef TARVELIN_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

#ifdef TARVELIN_HAVE_XCB
// Waits for the server's answer, one round trip per name. The 0 has the server create an unknown
// atom; a failed request gives XCB_ATOM_NONE.
xcb_atom_t intern(xcb_connection_t* connection, const char* name) {
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Sets the hints on the native window just before it is mapped, where window
// managers read them; Qt adds its own states (always on top) to these.
class StickyHints final : public QObject {
public:
    // The window is the parent, so it deletes the filter with itself.
    explicit StickyHints(QWidget* window) : QObject(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            apply(static_cast<QWidget*>(watched));
        }
        // False lets the show event go on to the window.
        return false;
    }

private:
    static void apply(QWidget* window) {
        // Other platforms may answer for X11 too (offscreen does, without a
        // connection); only a real connection to an X server takes hints.
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            return;
        }
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
        if (connection == nullptr) {
            return;
        }
        const auto id = xcb_window_t(window->winId());
        // All bits set means every desktop in the window manager hints standard.
        const uint32_t all_desktops = 0xFFFFFFFF;
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id,
                            intern(connection, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                            &all_desktops);
        std::vector<xcb_atom_t> states;
        for (const char* name :
             {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
            states.push_back(intern(connection, name));
        }
        // Append keeps states already on the window, where replace would drop them.
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, id,
                            intern(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                            uint32_t(states.size()), states.data());
        // xcb buffers requests; flushing sends them now.
        xcb_flush(connection);
    }
};
#endif

} // namespace

void make_sticky_note(QWidget* window) {
#ifdef TARVELIN_HAVE_XCB
    window->installEventFilter(new StickyHints(window));
#else
    Q_UNUSED(window);
#endif
}

void show_drawn_now(QWidget* window) {
    if (window != nullptr && window->isVisible()) {
        // Rows replaced in the click are laid out first, so that what is
        // painted is the new list, not an empty one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        window->repaint();
    }
#ifdef TARVELIN_HAVE_XCB
    // Drawing and unmapping requests wait in the client's buffer until the
    // event loop flushes it; flushed here, they reach the server now.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            if (xcb_connection_t* connection = x11->connection()) {
                xcb_flush(connection);
            }
        }
    }
#endif
}

void prefer_x11_session() {
    // A platform set by the user wins. With WAYLAND_DISPLAY=wayland-0 and DISPLAY=:0, xcb is
    // chosen; without DISPLAY nothing changes.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        !qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
}
