#include "day_preview.h"

#include <algorithm>
#include <vector>

QStringList day_preview_lines(const Json* day, int limit) {
    QStringList lines;
    if (day == nullptr || !day->is_array()) {
        return lines;
    }
    struct Row {
        int order; // -1 for all-day, else minutes after midnight; untimed last
        QString text;
    };
    std::vector<Row> rows;
    for (const Json& entry : *day) {
        const AppointmentView view(entry);
        if (!view.is_entry()) {
            continue;
        }
        const QString mark = view.done() ? QStringLiteral("✓ ") : QString();
        if (view.all_day()) {
            rows.push_back({-1, mark + QStringLiteral("dia inteiro: ") + view.description()});
            continue;
        }
        const auto hour = view.hour();
        const auto minute = view.minute();
        const int order = hour && minute ? *hour * 60 + *minute : 24 * 60;
        rows.push_back(
            {order, mark + QStringLiteral("%1:%2 %3")
                               .arg(view.hour_text(), view.minute_text(), view.description())});
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.order < b.order; });
    const int shown = std::min(int(rows.size()), limit);
    for (int i = 0; i < shown; ++i) {
        lines << rows[std::size_t(i)].text;
    }
    if (int(rows.size()) > shown) {
        lines << QStringLiteral("e mais %1").arg(int(rows.size()) - shown);
    }
    return lines;
}
