#pragma once

#include <QColor>
#include <QComboBox>
#include <QFontMetricsF>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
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

// The row label takes whatever width the buttons leave (its text is clipped),
// so only its height counts: one line of its font, without shaping the text.
class RowLabel final : public QLabel {
public:
    using QLabel::QLabel;

    [[nodiscard]] QSize sizeHint() const override { return {0, fontMetrics().height()}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

    // A double click on the text edits the row.
    std::function<void()> double_clicked;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (double_clicked && event->button() == Qt::LeftButton) {
            double_clicked();
            return;
        }
        QLabel::mouseDoubleClickEvent(event);
    }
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
