#include "day_preview.h"

#include <algorithm>

std::vector<PreviewEntry> preview_entries(const Json* day) {
    std::vector<PreviewEntry> rows;
    if (day == nullptr || !day->is_array()) {
        return rows;
    }
    for (const Json& entry : *day) {
        const AppointmentView view(entry);
        if (!view.is_entry()) {
            continue;
        }
        const QString mark = view.done() ? QStringLiteral("✓ ") : QString();
        if (view.all_day()) {
            rows.push_back({-1, view.done(), true,
                            mark + QStringLiteral("dia inteiro: ") + view.description()});
            continue;
        }
        const auto hour = view.hour();
        const auto minute = view.minute();
        const int order = hour && minute ? *hour * 60 + *minute : 24 * 60;
        rows.push_back({order, view.done(), false,
                        mark + QStringLiteral("%1:%2 %3")
                                   .arg(view.hour_text(), view.minute_text(), view.description())});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const PreviewEntry& a, const PreviewEntry& b) {
        return a.order < b.order;
    });
    return rows;
}

QStringList day_preview_lines(const Json* day, int limit) {
    const std::vector<PreviewEntry> rows = preview_entries(day);
    QStringList lines;
    const int shown = std::min(int(rows.size()), limit);
    for (int i = 0; i < shown; ++i) {
        lines << rows[std::size_t(i)].text;
    }
    if (int(rows.size()) > shown) {
        lines << QStringLiteral("e mais %1").arg(int(rows.size()) - shown);
    }
    return lines;
}
