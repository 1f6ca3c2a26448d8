#include "palette.h"

#include <QWidget>

QString css(const QColor& color) {
    return color.name(QColor::HexRgb).toUpper();
}

QFont arial(int points, bool bold) {
    QFont font(QStringLiteral("Arial"), points, bold ? QFont::Bold : QFont::Normal);
    return font;
}

void fill_background(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}
