/*
 * Turns a day's stored JSON entries into short texts in display order. preview_entries() makes
 * sorted rows from the entries begun on the day, and continued_entries() makes rows from those the
 * span index says go on through it. day_preview_lines() joins the two and cuts the result to a
 * limit. Nothing here changes the book.
 */
#include "day_preview.h"

#include "appointment_book.h"
#include "span_index.h"

#include <algorithm>

namespace {

QString done_mark(bool done) {
    return done ? QStringLiteral("✓ ") : QString();
}

} // namespace

// A null day or one that is not an array gives no rows, and elements that are not entries are
// skipped, so callers can pass the result of a lookup unchecked.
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
        const QString mark = done_mark(view.done());
        if (view.all_day()) {
            rows.push_back({-1, view.done(), true,
                            mark + QStringLiteral("dia inteiro: ") + view.description()});
            continue;
        }
        const auto hour = view.hour();
        const auto minute = view.minute();
        // 08:05 gives 8 * 60 + 5 = 485. Without both hour and minute the entry gets 1440, one past
        // 23:59 (1439), and so sorts last.
        const int order = hour && minute ? *hour * 60 + *minute : 24 * 60;
        rows.push_back({order, view.done(), false,
                        mark + QStringLiteral("%1:%2 %3")
                                   .arg(view.hour_text(), view.minute_text(), view.description())});
    }
    // Stable, so entries of equal time, and the all-day ones at -1, keep their stored order.
    std::stable_sort(rows.begin(), rows.end(), [](const PreviewEntry& a, const PreviewEntry& b) {
        return a.order < b.order;
    });
    return rows;
}

QString short_day_text(const DayKey& key) {
    const auto& parts = key.parts();
    return parts.size() == 3 ? QStringLiteral("%1/%2").arg(parts[2]).arg(parts[1])
                             : QString::fromStdString(key.display_name());
}

QString continuation_text(AppointmentView entry, const DayKey& first, const DayKey& day,
                          bool spoken) {
    const std::optional<AppointmentEnd> end = entry.end();
    // Through the whole day, or until its end on the end's own day.
    const bool ends_here = end && end->day && *end->day == day;
    const QString until = ends_here ? QStringLiteral("%1:%2")
                                          .arg(end->hour, 2, 10, QLatin1Char('0'))
                                          .arg(end->minute, 2, 10, QLatin1Char('0'))
                          : end && end->day ? short_day_text(*end->day)
                                            : QString();
    const QString since = short_day_text(first);
    const QString desc = entry.description();
    // The three texts go into one arg() call: chained calls would also replace a "%2" typed in a
    // description.
    return spoken ? QStringLiteral("Continua até %1: %2, desde %3").arg(until, desc, since)
                  : QStringLiteral("até %1 %2 (desde %3)").arg(until, desc, since);
}

std::vector<PreviewEntry> continued_entries(const AppointmentBook& book, const SpanIndex& spans,
                                            const DayKey& day) {
    std::vector<PreviewEntry> rows;
    for (const SpanIndex::Continuation& going_on : spans.on(day)) {
        const Appointment* entry = book.entry(going_on.first, going_on.index);
        // A position at which the book holds no entry is passed over.
        if (entry == nullptr) {
            continue;
        }
        const AppointmentView view(*entry);
        rows.push_back({-1, view.done(), false,
                        done_mark(view.done()) + continuation_text(view, going_on.first, day)});
    }
    return rows;
}

QStringList day_preview_lines(const Json* day, int limit,
                              const std::vector<PreviewEntry>& continued) {
    std::vector<PreviewEntry> rows = preview_entries(day);
    if (!continued.empty()) {
        // The rows are already sorted with all-day ones at the front, so the first other row marks
        // the place. Two all-day entries and one at 08:05 put the continued rows at index 2. They
        // are not sorted again.
        const auto after_all_day = std::find_if(
            rows.begin(), rows.end(), [](const PreviewEntry& row) { return !row.all_day; });
        rows.insert(after_all_day, continued.begin(), continued.end());
    }
    QStringList lines;
    const int shown = std::min(int(rows.size()), limit);
    for (int i = 0; i < shown; ++i) {
        lines << rows[std::size_t(i)].text;
    }
    // The closing line comes on top of the limit: 12 rows with a limit of 10 give 10 texts and "e
    // mais 2", 11 lines in all.
    if (int(rows.size()) > shown) {
        lines << QStringLiteral("e mais %1").arg(int(rows.size()) - shown);
    }
    return lines;
}
