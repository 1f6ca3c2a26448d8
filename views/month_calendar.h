#pragma once

#include <QString>

#include <array>
#include <vector>

// The weeks of a month, Sunday first; places outside the month hold 0.
using MonthMatrix = std::vector<std::array<int, 7>>;

[[nodiscard]] MonthMatrix month_matrix(int year, int month);

// "Março 2026": the full Brazilian Portuguese month name, title-cased, a blank
// and the year in plain digits.
[[nodiscard]] QString month_label_text(int year, int month);

// "Domingo", "Segunda-feira", ...: the full name of the grid's column (0 = Sunday).
[[nodiscard]] QString weekday_name(int column);
