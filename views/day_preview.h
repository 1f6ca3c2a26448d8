#pragma once

#include "appointment.h"
#include "day_key.h"

#include <QString>
#include <QStringList>

#include <vector>

class AppointmentBook;
class SpanIndex;

// One entry of a day as the previews show it.
struct PreviewEntry {
    int order = 0; // -1 for all-day, else minutes after midnight; untimed last
    bool done = false;
    bool all_day = false;
    QString text; // "08:05 Café", "dia inteiro: Ceia"; "✓ " before a done one
};

// The day's entries in the order of the day.
[[nodiscard]] std::vector<PreviewEntry> preview_entries(const Json* day);

// "18/3": a day without its year, where the context gives the year.
[[nodiscard]] QString short_day_text(const DayKey& key);

// How an entry begun on `first` that goes on through `day` is told:
// "até 18:00 Congresso (desde 16/3)" on the day it ends, "até 18/3 Congresso
// (desde 16/3)" on a day it goes on through; the spoken form is
// "Continua até 18:00: Congresso, desde 16/3".
[[nodiscard]] QString continuation_text(AppointmentView entry, const DayKey& first,
                                        const DayKey& day, bool spoken = false);

// The entries begun on earlier days that go on through `day`, as the previews
// show them (order -1: after the all-day entries, before the day's times).
[[nodiscard]] std::vector<PreviewEntry>
continued_entries(const AppointmentBook& book, const SpanIndex& spans, const DayKey& day);

// The lines that show what a day holds, in the order of the day: all-day
// entries first, then what goes on from earlier days (`continued`), then by
// time; a done one marked "✓". At most `limit`, then "e mais N". `day` is the
// day's list as the book holds it, or nullptr.
[[nodiscard]] QStringList day_preview_lines(const Json* day, int limit = 10,
                                            const std::vector<PreviewEntry>& continued = {});
