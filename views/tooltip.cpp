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
    label->setWordWrap(false);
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

    // A long text wraps rather than running off the screen, and the tip stays
    // on the widget's screen.
    const QScreen* screen = _widget->screen();
    const QRect area = screen != nullptr && _fit_to_screen ? screen->availableGeometry() : QRect();
    if (area.isValid()) {
        const int widest = std::min(360, area.width() - 2 * offset_x);
        if (label->sizeHint().width() > widest) {
            label->setWordWrap(true);
            label->setFixedWidth(widest);
        }
    }
    tip->adjustSize();
    QPoint place = corner + QPoint(offset_x, offset_y);
    if (area.isValid()) {
        place.setX(std::max(area.left(), std::min(place.x(), area.right() + 1 - tip->width())));
        if (place.y() + tip->height() > area.bottom() + 1) {
            // Above the widget rather than below the screen's edge.
            place.setY(std::max(area.top(), corner.y() - tip->height()));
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
