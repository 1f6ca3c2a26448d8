/*
 * Draws a coloured ring over the control that has the keyboard focus. mark_focus stores a colour
 * on the control as a dynamic property and makes sure the one keeper object exists. The keeper
 * filters the application's events to tell keyboard use from mouse use, listens for focus changes,
 * and moves a single ring widget from control to control. Both functions need a live QApplication.
 */
#include "focus_ring.h"

#include <QApplication>
#include <QEvent>
#include <QFocusFrame>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace {

const char* const colour_property = "tarvelin_focus_ring";
constexpr int ring_width = 2;

// A QFocusFrame only so that accessibility leaves it out of the control's
// children; it is placed by hand, over the control, as the control's child, so
// that it moves, scrolls and is clipped with it. It paints nothing but the ring.
class Ring final : public QFocusFrame {
public:
    explicit Ring(QWidget* control) : QFocusFrame(control) {
        setObjectName(QStringLiteral("focus_ring"));
        // The ring covers the whole control, so clicks must pass through it to the control
        // beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    void set_colour(const QColor& colour) {
        _colour = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        const QRect all = rect();
        // Subtracting the inner rectangle leaves four strips: a 20 by 10 control gives two of 20
        // by 2 and two of 2 by 6.
        const QRegion ring =
            QRegion(all) - QRegion(all.adjusted(ring_width, ring_width, -ring_width, -ring_width));
        for (const QRect& part : ring) {
            painter.fillRect(part, _colour);
        }
    }

private:
    QColor _colour;
};

class RingKeeper final : public QObject {
public:
    static RingKeeper& instance() {
        // The application owns the keeper and deletes it; the QPointer then reads null instead of
        // dangling.
        static QPointer<RingKeeper> keeper;
        if (!keeper) {
            keeper = new RingKeeper(qApp);
        }
        return *keeper;
    }

    void show_now() {
        _keyboard = true;
        follow(QApplication::focusWidget());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (!_keyboard) {
                _keyboard = true;
                follow(QApplication::focusWidget());
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (_keyboard) {
                _keyboard = false;
                follow(nullptr);
            }
            break;
        case QEvent::Resize:
            if (_ring && watched == _ring->parent()) {
                _ring->setGeometry(static_cast<QWidget*>(watched)->rect());
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    explicit RingKeeper(QObject* parent) : QObject(parent) {
        qApp->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this,
                [this](QWidget*, QWidget* now) { follow(now); });
    }

    void follow(QWidget* control) {
        // An unmarked control yields an invalid colour, so it hides the ring just as no focus or
        // mouse use does.
        const QColor colour = control != nullptr && _keyboard
                                  ? control->property(colour_property).value<QColor>()
                                  : QColor();
        if (!colour.isValid()) {
            if (_ring) {
                _ring->hide();
            }
            return;
        }
        // The ring dies with the control it is a child of; the QPointer is then null and a new
        // ring is made.
        if (!_ring) {
            _ring = new Ring(control);
        } else if (_ring->parent() != control) {
            // Changing the parent hides a widget, hence the show() below.
            _ring->setParent(control);
        }
        _ring->set_colour(colour);
        _ring->setGeometry(control->rect());
        _ring->raise();
        _ring->show();
    }

    QPointer<Ring> _ring;
    bool _keyboard = false;
};

} // namespace

void mark_focus(QWidget* control, const QColor& colour) {
    RingKeeper::instance();
    control->setProperty(colour_property, colour);
}

void show_focus_ring() {
    RingKeeper::instance().show_now();
}
