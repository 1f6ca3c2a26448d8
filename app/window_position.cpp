#include "window_position.h"

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#ifdef TARVELIN_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

// How far the default place stands from the right edge: the window, the margin
// and a gap of 140 px.
constexpr int right_gap = 10 + 140;

// Squared distance from a point to a rectangle (0 inside it).
qint64 distance2(QPoint p, const QRect& r) {
    const qint64 dx =
        p.x() < r.left() ? r.left() - p.x() : (p.x() > r.right() ? p.x() - r.right() : 0);
    const qint64 dy =
        p.y() < r.top() ? r.top() - p.y() : (p.y() > r.bottom() ? p.y() - r.bottom() : 0);
    return dx * dx + dy * dy;
}

#ifdef TARVELIN_HAVE_XCB
// The root window above a window. It stays the same for the window's life, so
// it is asked for once per window rather than at every save.
xcb_window_t root_of(xcb_connection_t* connection, xcb_window_t window) {
    static xcb_window_t known_window = XCB_NONE;
    static xcb_window_t known_root = XCB_NONE;
    if (window != known_window || known_root == XCB_NONE) {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        known_window = window;
        known_root = geometry != nullptr ? geometry->root : xcb_window_t(XCB_NONE);
        std::free(geometry);
    }
    return known_root;
}
#endif

} // namespace

QPoint default_position(const QRect& available, int window_width) {
    // Without any screen the window goes to the origin, where it can be seen
    // as soon as one appears.
    if (available.isEmpty()) {
        return {0, 0};
    }
    // On a screen too narrow for the rule, the left edge stays on it.
    return {std::max(available.x(), available.x() + available.width() - window_width - right_gap),
            available.y()};
}

bool strip_visible(QPoint position, QSize strip, const QList<QRect>& areas) {
    // A screen narrower than the strip shows as much of it as it can.
    int widest = 0;
    for (const QRect& area : areas) {
        widest = std::max(widest, area.width());
    }
    QRegion uncovered(QRect(position, QSize(std::min(strip.width(), widest), strip.height())));
    for (const QRect& area : areas) {
        uncovered -= area;
    }
    return uncovered.isEmpty();
}

QPoint start_position(std::optional<QPoint> saved, QSize strip, const QList<QRect>& areas,
                      const QRect& preferred, int window_width) {
    if (!saved) {
        return default_position(preferred, window_width);
    }
    // Nothing known to check against: trust the saved place.
    if (areas.isEmpty() || strip_visible(*saved, strip, areas)) {
        return *saved;
    }
    // The screen the person last saw it on, or the closest to it.
    const QPoint centre = QRect(*saved, strip).center();
    QRect nearest = preferred;
    qint64 best = std::numeric_limits<qint64>::max();
    for (const QRect& area : areas) {
        const qint64 d = distance2(centre, area);
        if (d < best) {
            best = d;
            nearest = area;
        }
    }
    return default_position(nearest, window_width);
}

QList<QRect> available_areas() {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) {
        areas.append(screen->availableGeometry());
    }
    return areas;
}

std::optional<QPoint> actual_position(const QWidget* window) {
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland"))) {
        return std::nullopt;
    }
#ifdef TARVELIN_HAVE_XCB
    if (platform == QLatin1String("xcb") && window->testAttribute(Qt::WA_WState_Created)) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
        if (connection != nullptr) {
            const auto id = xcb_window_t(window->winId());
            // Every save asks for the place: both questions go out together
            // and cost one round trip to the server, not one each.
            const xcb_window_t root = root_of(connection, id);
            if (root == XCB_NONE) {
                return std::nullopt;
            }
            const xcb_get_window_attributes_cookie_t attributes_asked =
                xcb_get_window_attributes(connection, id);
            const xcb_translate_coordinates_cookie_t at_asked =
                xcb_translate_coordinates(connection, id, root, 0, 0);
            // Until the window manager has mapped it, the window may sit in a
            // fresh frame at 0,0: only a viewable window's place is its own.
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(connection, attributes_asked, nullptr);
            const bool viewable =
                attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            xcb_translate_coordinates_reply_t* at =
                xcb_translate_coordinates_reply(connection, at_asked, nullptr);
            if (viewable && at != nullptr) {
                const QPoint native(at->dst_x, at->dst_y);
                std::free(at);
                // The server counts in device pixels, the program in Qt's.
                const qreal ratio = window->devicePixelRatioF();
                return ratio == 1.0
                           ? native
                           : QPoint(qRound(native.x() / ratio), qRound(native.y() / ratio));
            }
            std::free(at);
        }
        return std::nullopt;
    }
#endif
    return window->pos();
}
