#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

// The calendar's colours and fonts, in one place.
namespace tarvelin_palette {
inline const QColor background{0xFF, 0xF9, 0xC4};   // #FFF9C4
inline const QColor strip{0xFB, 0xC0, 0x2D};        // #FBC02D
inline const QColor header{0xFF, 0xF1, 0x76};       // #FFF176
inline const QColor strip_text{0x42, 0x42, 0x42};   // #424242
inline const QColor weekday_text{0x8D, 0x6E, 0x63}; // #8D6E63
inline const QColor today_text{0xD3, 0x2F, 0x2D};   // #D32F2F
inline const QColor day_window{0xFF, 0xFD, 0xE7};   // #FFFDE7
inline const QColor done_row{0xE8, 0xF5, 0xE9};     // #E8F5E9
inline const QColor add_button{0x4C, 0xAF, 0x50};   // #4CAF50
inline const QColor tooltip{0xFF, 0xFF, 0xE1};      // #FFFFE1
} // namespace tarvelin_palette

// "Arial" at the given size in points.
[[nodiscard]] QFont arial(int points, bool bold = false);

// Paints a panel's own background, leaving its children alone.
void fill_background(QWidget* widget, const QColor& color);
