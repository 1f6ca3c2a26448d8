#include "tooltip.h"

#include "palette.h"

#include <QEvent>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

ToolTip::ToolTip(QWidget* widget, const QString& text)
    : QObject(widget), _widget(widget), _text(text) {
    setObjectName(QStringLiteral("tooltip"));
    _widget->installEventFilter(this);
}

ToolTip::~ToolTip() {
    delete _tip_window;
}

void ToolTip::show_tip() {
    if (_tip_window || _text.isEmpty()) {
        return;
    }
    const QPoint corner = _widget->mapToGlobal(QPoint(0, 0));

    // A tooltip-type window is undecorated and takes neither focus nor
    // activation away from the modal day window. It lets the pointer through,
    // so a tip that opens under the pointer cannot take the hover from its own
    // widget and flicker.
    auto* tip = new QWidget(_widget,
                            Qt::ToolTip | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput);
    tip->setObjectName(QStringLiteral("tip_window"));
    tip->setAttribute(Qt::WA_ShowWithoutActivating);

    auto* label = new QLabel(_text, tip);
    label->setObjectName(QStringLiteral("tip_label"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFont(arial(8));
    label->setStyleSheet(QStringLiteral("QLabel { background-color: %1; border: 1px solid black; "
                                        "padding: 2px 5px 2px 5px; }")
                             .arg(css(tarvelin_palette::tooltip)));

    auto* layout = new QVBoxLayout(tip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(label);

    // A text wider than the screen allows (or than a line one reads at a
    // glance) is wrapped at word boundaries, and the tip is moved where it
    // would run off the screen.
    const QScreen* screen = _widget->screen();
    const QRect room = screen != nullptr
                           ? screen->availableGeometry().adjusted(screen_margin, screen_margin,
                                                                  -screen_margin, -screen_margin)
                           : QRect();
    const int longest_line = label->fontMetrics().averageCharWidth() * wrap_chars;
    const int widest = room.isValid() ? std::min(room.width(), longest_line) : longest_line;
    if (label->sizeHint().width() > widest) {
        label->setWordWrap(true);
        label->setFixedWidth(widest);
    }
    tip->adjustSize();

    QPoint place = corner + QPoint(offset_x, offset_y);
    if (room.isValid()) {
        place.setX(std::max(room.left(), std::min(place.x(), room.right() + 1 - tip->width())));
        if (place.y() + tip->height() > room.bottom() + 1) {
            // Above the widget rather than below the screen's edge.
            place.setY(std::max(room.top(), corner.y() - tip->height()));
        }
    }
    tip->move(place);
    _tip_window = tip;
    tip->show();
}

void ToolTip::hide_tip() {
    delete _tip_window;
}

bool ToolTip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _widget) {
        switch (event->type()) {
        case QEvent::Enter:
            show_tip();
            break;
        case QEvent::Leave:
        // A hidden widget gets no Leave, and a tip is a window of its own that
        // hiding the widget would leave on the screen.
        case QEvent::Hide:
            hide_tip();
            break;
        default:
            break;
        }
    }
    return false;
}
