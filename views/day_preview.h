#pragma once

#include "appointment.h"

#include <QStringList>

// The lines that show what a day holds, in the order of the day: all-day
// entries first, then by time; a done one marked "✓". At most `limit`, then
// "e mais N". `day` is the day's list as the book holds it, or nullptr.
[[nodiscard]] QStringList day_preview_lines(const Json* day, int limit = 10);
