#pragma once

#include "appointment.h"

#include <QStringList>

#include <vector>

// One entry of a day as the previews show it.
struct PreviewEntry {
    int order = 0; // -1 for all-day, else minutes after midnight; untimed last
    bool done = false;
    bool all_day = false;
    QString text; // "08:05 Café", "dia inteiro: Ceia"; "✓ " before a done one
};

// The day's entries in the order of the day.
[[nodiscard]] std::vector<PreviewEntry> preview_entries(const Json* day);

// The lines that show what a day holds, in the order of the day: all-day
// entries first, then by time; a done one marked "✓". At most `limit`, then
// "e mais N". `day` is the day's list as the book holds it, or nullptr.
[[nodiscard]] QStringList day_preview_lines(const Json* day, int limit = 10);
