#pragma once

#include "tooltip.h"

#include <QColor>
#include <QComboBox>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPushButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QWidget>
#include <QtMath>

#include <algorithm>
#include <functional>

// The light widgets a row of the day window's list is made of, and the time
// lists of its form.

// The mark of a done row, a glyph of the colour-emoji font.
inline const QString colour_emoji = QStringLiteral("✅");
// The mark of a row not done yet: a ring as big as the done mark, drawn.
inline const QString pending_mark = QStringLiteral("○");

// A row of the list has two of these and a label, and a day can have hundreds
// of rows. Sizing a text means shaping it (and, for "✅", decoding the emoji's
// bitmap), so the size of each of the three texts is measured once and kept;
// the button paints just its text, on the row's colour.
class RowButton final : public QPushButton {
public:
    RowButton(const QString& text, const QColor& text_colour, QWidget* parent)
        : QPushButton(text, parent), _text_colour(text_colour) {
        setFlat(true);
    }

    [[nodiscard]] QSize sizeHint() const override {
        struct Measured {
            QFont font;
            QSize size;
        };
        static QHash<QString, Measured> measured;
        auto it = measured.find(text());
        if (it == measured.end() || it->font != font()) {
            it =
                measured.insert(text(), {font(), fontMetrics().size(Qt::TextShowMnemonic, text())});
        }
        return it->size;
    }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QStylePainter painter(this);
        if (text() == colour_emoji) {
            painter.drawPixmap(0, 0, drawn_emoji());
        } else if (text() == pending_mark) {
            // The font's ring is a dot beside the emoji, hard to aim at.
            const qreal side = std::min(width(), height()) * 0.5;
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(_text_colour, 1.25));
            painter.drawEllipse(QRectF(rect()).center(), side / 2, side / 2);
        } else {
            painter.setPen(_text_colour);
            painter.drawText(rect(), Qt::AlignCenter, text());
        }
        if (hasFocus()) {
            QStyleOptionFocusRect frame;
            frame.initFrom(this);
            painter.drawPrimitive(QStyle::PE_FrameFocusRect, frame);
        }
    }

private:
    // The colour emoji's glyph is a compressed bitmap that the toolkit decodes
    // again at every paint (its glyph cache keeps no scaled colour glyphs).
    // Drawn once per size and font onto a transparent picture, then copied.
    [[nodiscard]] QPixmap drawn_emoji() const {
        const qreal ratio = devicePixelRatioF();
        const QString key = QStringLiteral("%1|%2x%3|%4|%5")
                                .arg(font().key())
                                .arg(width())
                                .arg(height())
                                .arg(ratio)
                                .arg(_text_colour.name(QColor::HexArgb));
        static QHash<QString, QPixmap> drawn;
        auto it = drawn.find(key);
        if (it == drawn.end()) {
            QPixmap picture(size() * ratio);
            picture.setDevicePixelRatio(ratio);
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            painter.setFont(font());
            painter.setPen(_text_colour);
            painter.drawText(QRect(QPoint(0, 0), size()), Qt::AlignCenter, text());
            painter.end();
            it = drawn.insert(key, picture);
        }
        return *it;
    }

    QColor _text_colour;
};

// The row's panel paints its colour itself: cheaper than a palette of its own
// for each of hundreds of rows.
class RowPanel final : public QWidget {
public:
    RowPanel(const QColor& colour, QWidget* parent) : QWidget(parent), _colour(colour) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter(this).fillRect(event->rect(), _colour);
    }

private:
    QColor _colour;
};

// The side of a row's buttons: big enough to hit, and the same for "○" and
// "✅", so that the text beside them stays where it is when one changes.
inline constexpr int row_button_side = 24;

// The row label takes whatever width the buttons leave, so only its height
// counts: one line of its font, without shaping the text. A text wider than
// that is cut, ending in "…", when it is painted (a day of hundreds of rows
// paints only those in sight); the pointer on a cut text shows it whole.
class RowLabel final : public QLabel {
public:
    using QLabel::QLabel;

    [[nodiscard]] QSize sizeHint() const override { return {0, fontMetrics().height()}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

    // What the tip says when the text is cut; the whole text unless set.
    void set_tip_text(const QString& text) { _tip_text = text; }

    // The text as it fits the label's width now.
    [[nodiscard]] QString shown_text() const {
        const int room = contentsRect().width();
        if (room != _fitted_width || text() != _fitted_for) {
            _fitted_width = room;
            _fitted_for = text();
            _fitted = fontMetrics().elidedText(text(), Qt::ElideRight, room);
        }
        return _fitted;
    }
    [[nodiscard]] bool is_cut() const { return shown_text() != text(); }

    // A double click on the text edits the row.
    std::function<void()> double_clicked;

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(contentsRect(), int(alignment()), shown_text());
    }

    void enterEvent(QEnterEvent* event) override {
        // Made at the first hover: most rows are never hovered.
        const QString tip = is_cut() ? (_tip_text.isEmpty() ? text() : _tip_text) : QString();
        if (_tip == nullptr && !tip.isEmpty()) {
            _tip = new ToolTip(this, tip);
            // Its own watch of the pointer starts after this entry.
            _tip->show_tip();
        } else if (_tip != nullptr) {
            _tip->set_text(tip);
            _tip->show_tip();
        }
        QLabel::enterEvent(event);
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (double_clicked && event->button() == Qt::LeftButton) {
            double_clicked();
            return;
        }
        QLabel::mouseDoubleClickEvent(event);
    }

private:
    QString _tip_text;
    ToolTip* _tip = nullptr;
    mutable int _fitted_width = -1;
    mutable QString _fitted_for;
    mutable QString _fitted;
};

// A small framed tag before a row's description ("Dia todo"), so that it
// reads apart from the text. Painted here: few rows have one, but a style
// sheet would drag the whole style-sheet machinery into each of them.
class RowTag final : public QWidget {
public:
    RowTag(const QString& text, const QColor& colour, QWidget* parent)
        : QWidget(parent), _text(text), _colour(colour) {
        QFont small = font();
        small.setPointSizeF(small.pointSizeF() - 2);
        small.setBold(true);
        setFont(small);
        setAccessibleName(text);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    [[nodiscard]] const QString& text() const { return _text; }
    [[nodiscard]] QSize sizeHint() const override {
        return fontMetrics().size(0, _text) + QSize(2 * padding + 2, 2);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(_colour);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        painter.drawText(rect(), Qt::AlignCenter, _text);
    }

private:
    static constexpr int padding = 3;
    QString _text;
    QColor _colour;
};

// A list three characters wide with room for an icon, as QComboBox's
// AdjustToMinimumContentsLengthWithIcon sizes it (the items, two digits, are
// narrower). Setting that policy builds the drop-down list at once, about a
// sixth of each opening of the day window; sized here, the list waits for its
// first use.
class TimeSelector final : public QComboBox {
public:
    explicit TimeSelector(QWidget* parent) : QComboBox(parent) { setMinimumContentsLength(3); }

    // With that policy QComboBox sizes by the minimum contents length alone,
    // the same for both hints; its own size hint would measure every item.
    [[nodiscard]] QSize sizeHint() const override { return minimumSizeHint(); }
    [[nodiscard]] QSize minimumSizeHint() const override {
        return with_icon_room(QComboBox::minimumSizeHint());
    }

private:
    [[nodiscard]] QSize with_icon_room(QSize size) const {
        // The room QComboBox gives its text: an icon's width beside it, and
        // at least an icon's height.
        const int text_height = std::max(qCeil(QFontMetricsF(font()).height()), 14) + 2;
        size.rwidth() += iconSize().width() + 4;
        size.rheight() += std::max(0, iconSize().height() + 2 - text_height);
        return size;
    }
};
