// Incremental sync with nothing changed, against a local Radicale: how many
// requests (budget: one) and how long on loopback (budget: 50 ms).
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
