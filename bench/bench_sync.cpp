// Sync against a local Radicale: the first sync of the heavy book (budget:
// under 60 s), and an incremental sync with nothing changed (budget: one
// request, under 50 ms on loopback).
#include "book_generator.h"
#include "icalendar_mapping.h"
#include "radicale_server.h"
#include "sync_test_helpers.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

#include <benchmark/benchmark.h>

namespace {

struct Setup {
    RadicaleServer server;
    QNetworkAccessManager network;
    CalDavClient client{&network};
    QUrl calendar;
    AppointmentBook book;
    SyncState state;
};

void BM_IncrementalSyncNothingChanged(benchmark::State& st) {
    static Setup* setup = nullptr;
    if (setup == nullptr) {
        setup = new Setup;
        QString why;
        if (!setup->server.start(&why) ||
            !setup->server.make_calendar(QStringLiteral("bench"), QStringLiteral("Bench"), &why)) {
            st.SkipWithError(qPrintable(why));
            return;
        }
        setup->calendar = setup->server.calendar_url(QStringLiteral("bench"));
        setup->client.set_credentials(setup->calendar, setup->server.user(),
                                      setup->server.password());
        for (int i = 0; i < 200; ++i) {
            setup->book.append(
                DayKey(2025, 1 + i % 12, 1 + i % 28),
                make_entry(8 + i % 10, 5 * (i % 12), "Compromisso " + std::to_string(i)));
        }
        // The first sync sends the book; the second sees its own writes.
        for (int i = 0; i < 2; ++i) {
            const SyncRun run = run_sync(setup->client, setup->calendar, setup->book, setup->state);
            if (!run.summary.error.ok()) {
                st.SkipWithError(qPrintable(run.summary.error.detail));
                return;
            }
        }
    }
    int requests = 0;
    int runs = 0;
    for (auto _ : st) {
        const SyncRun run = run_sync(setup->client, setup->calendar, setup->book, setup->state);
        if (!run.summary.error.ok()) {
            st.SkipWithError(qPrintable(run.summary.error.detail));
            return;
        }
        requests += run.requests;
        ++runs;
    }
    st.counters["requests_per_sync"] = runs > 0 ? double(requests) / runs : 0;
}
BENCHMARK(BM_IncrementalSyncNothingChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

// The heavy book (five years of ten a day, 18,250 entries, none on the server
// yet) through the engine as `--sync-now` runs it: the program's own mapping
// and number of writes in flight, a fresh collection each time.
void BM_FirstSyncHeavyBook(benchmark::State& st) {
    RadicaleServer server;
    QString why;
    if (!server.start(&why)) {
        st.SkipWithError(qPrintable(why));
        return;
    }
    QNetworkAccessManager network;
    CalDavClient client(&network);
    const ICalendarMapping mapping;
    int round = 0;
    int requests = 0;
    int sent = 0;
    for (auto _ : st) {
        st.PauseTiming();
        const QString name = QStringLiteral("heavy%1").arg(round++);
        if (!server.make_calendar(name, name, &why)) {
            st.SkipWithError(qPrintable(why));
            return;
        }
        const QUrl calendar = server.calendar_url(name);
        client.set_credentials(calendar, server.user(), server.password());
        AppointmentBook book = generate_book(1825, 10);
        SyncState state;
        SyncEngine engine(&client, &mapping);
        engine.set_hooks(
            {[](const AppointmentBook&, const std::vector<SyncConflict>&) { return true; },
             [] {
                 return true;
             }});
        QSignalSpy finished(&engine, &SyncEngine::finished);
        const int before = client.requests_sent();
        st.ResumeTiming();
        engine.start(calendar, &book, &state);
        if (engine.running() && !finished.wait(10 * 60 * 1000)) {
            st.SkipWithError("the first sync did not finish within 10 minutes");
            return;
        }
        st.PauseTiming();
        if (!engine.summary().error.ok()) {
            st.SkipWithError(qPrintable(engine.summary().error.detail));
            return;
        }
        requests += client.requests_sent() - before;
        sent += engine.summary().sent;
        st.ResumeTiming();
    }
    st.counters["requests"] = round > 0 ? double(requests) / round : 0;
    st.counters["sent"] = round > 0 ? double(sent) / round : 0;
}
BENCHMARK(BM_FirstSyncHeavyBook)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
