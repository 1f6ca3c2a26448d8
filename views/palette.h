#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

// The calendar's colours and fonts, in one place.
namespace tarvelin_palette {
inline const QColor background = QColor::fromRgb(0xFFF9C4u);
inline const QColor strip = QColor::fromRgb(0xFBC02Du);
inline const QColor header = QColor::fromRgb(0xFFF176u);
inline const QColor strip_text = QColor::fromRgb(0x424242u);
inline const QColor weekday_text = QColor::fromRgb(0x8D6E63u);
inline const QColor today_text = QColor::fromRgb(0xD32F2Fu);
inline const QColor holiday_text = QColor::fromRgb(0x1565C0u);
inline const QColor day_window = QColor::fromRgb(0xFFFDE7u);
inline const QColor done_row = QColor::fromRgb(0xE8F5E9u);
inline const QColor add_button = QColor::fromRgb(0x4CAF50u);
inline const QColor tooltip = QColor::fromRgb(0xFFFFE1u);
} // namespace tarvelin_palette

// "#RRGGBB", for style sheets.
[[nodiscard]] QString css(const QColor& color);

// "Arial" at the given size in points.
[[nodiscard]] QFont arial(int points, bool bold = false);

// Has the toolkit find and load the month view's fonts now, ahead of the view.
void prepare_fonts();

// Paints a panel's own background, leaving its children alone.
void fill_background(QWidget* widget, const QColor& color);
