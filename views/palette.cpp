/*
 * Supplies style-sheet colour text, Arial fonts loaded ahead of use, and palette-based panel
 * fills.
 */
#include "palette.h"

#include <QFontMetrics>
#include <QWidget>

QString css(const QColor& color) {
    // HexRgb leaves out alpha, so a translucent colour comes out opaque.
    return color.name(QColor::HexRgb).toUpper();
}

QFont arial(int points, bool bold) {
    QFont font(QStringLiteral("Arial"), points, bold ? QFont::Bold : QFont::Normal);
    return font;
}

void prepare_fonts() {
    // The month view's signs: "✕" brings in the fallback font that has it.
    const QString sample = QStringLiteral("Tarvelin 0123456789 DSTQ <> — ✕");
    for (const QFont& font : {arial(10, true), arial(14), arial(14, true)}) {
        // The width is unused: measuring makes Qt load the font, which constructing a QFont does
        // not.
        static_cast<void>(QFontMetrics(font).horizontalAdvance(sample));
    }
}

void fill_background(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    // Without this a plain child widget leaves its Window colour unpainted and its parent shows
    // through.
    widget->setAutoFillBackground(true);
}
