// Repeating appointments: a daily series written over its whole window, and
// the monthly move of the window over a book with 50 series.

#include "book_generator.h"

#include "data_file.h"
#include "live_book.h"
#include "series.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

using namespace std::chrono;

namespace {

constexpr year_month_day written_on = year(2027) / January / 3;

// 0: an empty book; 1: the heavy one (five years of 10 a day, from 2022),
// read back from its text as the program holds it.
AppointmentBook base_book(int shape) {
    if (shape == 0) {
        return {};
    }
    QString reason;
    auto loaded = parse_document(serialize_document(generate_book(5 * 365, 10), 10, 20), &reason);
    if (!loaded) {
        std::fprintf(stderr, "generated book does not load: %s\n", qPrintable(reason));
        std::abort();
    }
    return std::move(loaded->appointments);
}

const char* shape_name(int shape) {
    return shape == 0 ? "empty book" : "heavy book";
}

void BM_AddDailySeries(benchmark::State& state) {
    const AppointmentBook base = base_book(int(state.range(0)));
    const auto rule = *Recurrence::parse("FREQ=DAILY");
    const Appointment entry = new_appointment(9, 0, QStringLiteral("Caminhada no parque"));
    std::size_t written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        AppointmentBook book = base;
        state.ResumeTiming();
        const std::string uid = add_series(book, DayKey(2027, 1, 3), entry, rule, written_on);
        benchmark::DoNotOptimize(uid);
        state.PauseTiming();
        written = occurrences(book, uid).size();
        book = AppointmentBook();
        state.ResumeTiming();
    }
    state.counters["occurrences"] = double(written);
    state.SetLabel(shape_name(int(state.range(0))));
}
BENCHMARK(BM_AddDailySeries)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// Fifty series of the kinds a person makes, written on 2027-1-3.
AppointmentBook with_fifty_series(int shape) {
    AppointmentBook book = base_book(shape);
    const char* const rules[] = {"FREQ=DAILY",   "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR",
                                 "FREQ=WEEKLY",  "FREQ=WEEKLY;INTERVAL=2",
                                 "FREQ=MONTHLY", "FREQ=YEARLY"};
    for (int i = 0; i < 50; ++i) {
        const auto rule = *Recurrence::parse(rules[i % 6]);
        add_series(book, DayKey(2027, 1, 1 + i % 28),
                   new_appointment(8 + i % 10, 0, QStringLiteral("Série %1").arg(i)), rule,
                   written_on);
    }
    return book;
}

// A year later: every series moves twelve months.
void BM_ExtendFiftySeries(benchmark::State& state) {
    const AppointmentBook base = with_fifty_series(int(state.range(0)));
    const year_month_day later = year(2028) / January / 15;
    for (auto _ : state) {
        state.PauseTiming();
        LiveBook live;
        live.load(base);
        state.ResumeTiming();
        // As the calendar does it: through the live book, which tells the days.
        const bool moved = live.edit(BookChange::Source::Calendar, [&](AppointmentBook& book) {
            return extend_series(book, later);
        });
        benchmark::DoNotOptimize(moved);
        state.PauseTiming();
        live.load(AppointmentBook());
        state.ResumeTiming();
    }
    state.SetLabel(shape_name(int(state.range(0))));
}
BENCHMARK(BM_ExtendFiftySeries)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// Every date turn of the month: nothing due.
void BM_ExtendFiftySeriesNothingDue(benchmark::State& state) {
    AppointmentBook book = with_fifty_series(1);
    const year_month_day same_month = year(2027) / January / 20;
    for (auto _ : state) {
        benchmark::DoNotOptimize(extend_series(book, same_month));
    }
    state.SetLabel("heavy book");
}
BENCHMARK(BM_ExtendFiftySeriesNothingDue)->Unit(benchmark::kMicrosecond);

} // namespace
