#pragma once

#include "palette.h"

#include <QEvent>
#include <QPainter>
#include <QPushButton>
#include <QStaticText>

// A day of the grid, sized and painted here as a style sheet once did it: a
// 1 px margin, a padding of 3 px by 6 px, a 1 px black frame on today, the
// fill inside the margin, the number centred. The marks are also kept as
// properties for whoever reads them; the number's glyphs are laid out once per
// font rather than at every paint.
class DayButton final : public QPushButton {
public:
    explicit DayButton(const QString& text) : QPushButton(text), _number(text) {
        _number.setTextFormat(Qt::PlainText);
        set_marks(false, false, QString());
    }

    [[nodiscard]] bool has_appt() const { return _has_appt; }
    [[nodiscard]] bool is_today() const { return _is_today; }
    [[nodiscard]] const QString& holiday() const { return _holiday; }

    void set_marks(bool has_appt, bool is_today, const QString& holiday) {
        _has_appt = has_appt;
        _is_today = is_today;
        _holiday = holiday;
        setProperty("holiday", holiday);
        setProperty("has_appt", has_appt);
        setProperty("is_today", is_today);
        _size_hint = QSize();
        updateGeometry();
    }

    [[nodiscard]] QSize sizeHint() const override {
        // Kept until the font or the marks change: layouts ask often.
        if (!_size_hint.isValid()) {
            // Margin, frame and padding on each side of the number's box.
            const int frame = _is_today ? 1 : 0;
            _size_hint = fontMetrics().size(Qt::TextShowMnemonic, text()) +
                         QSize(2 * (1 + frame + 6), 2 * (1 + frame + 3));
        }
        return _size_hint;
    }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange) {
            _size_hint = QSize();
        }
        QPushButton::changeEvent(event);
    }

    void paintEvent(QPaintEvent* /*event*/) override {
        using namespace tarvelin_palette;
        QPainter painter(this);
        const QRect box = rect().adjusted(1, 1, -1, -1);
        painter.fillRect(box, _has_appt ? strip : background);
        if (_is_today) {
            const QRegion frame = QRegion(box) - QRegion(box.adjusted(1, 1, -1, -1));
            for (const QRect& part : frame) {
                painter.fillRect(part, Qt::black);
            }
        }
        painter.setPen(_is_today             ? today_text
                       : !_holiday.isEmpty() ? holiday_text
                                             : QColor(Qt::black));
        const QFont& font = painter.font();
        if (font != _prepared_for) {
            _prepared_for = font;
            _number.prepare(QTransform(), font);
            _line_height = QFontMetricsF(font).height();
        }
        // Where drawText(rect(), Qt::AlignCenter, ...) puts a single line.
        const QSizeF size = _number.size();
        painter.drawStaticText(QPointF((width() - size.width()) / 2, (height() - _line_height) / 2),
                               _number);
    }

private:
    QStaticText _number;
    mutable QSize _size_hint;
    QFont _prepared_for;
    qreal _line_height = 0;
    QString _holiday;
    bool _has_appt = false;
    bool _is_today = false;
};
