// Sync against a local Radicale: the first sync of the heavy book (budget:
// under 60 s), and an incremental sync with nothing changed (budget: one
// request, under 50 ms on loopback).
#include "book_generator.h"
#include "data_file.h"
#include "fake_dav_server.h"
#include "icalendar_mapping.h"
#include "radicale_server.h"
#include "sync_test_helpers.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <memory>
#include <optional>

#include <unistd.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#endif

namespace {

struct Setup {
    RadicaleServer server;
    QNetworkAccessManager network;
    CalDavClient client{&network};
    QUrl calendar;
    AppointmentBook book;
    SyncState state;
};

// Kept between the runs of the benchmark (Radicale takes seconds to start);
// main() ends it, and with it the server, once the benchmarks are done.
std::unique_ptr<Setup> incremental_setup;

void BM_IncrementalSyncNothingChanged(benchmark::State& st) {
    if (!incremental_setup) {
        incremental_setup = std::make_unique<Setup>();
        Setup* setup = incremental_setup.get();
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
    Setup* setup = incremental_setup.get();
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

// One first sync of `days` generated days of ten entries, none on the server
// yet, through the engine as `--sync-now` runs it (the program's own mapping
// and number of writes in flight); only the sync itself is timed. Adds what it
// sent and the requests it made; false, with the benchmark's error set, when
// it failed.
bool time_first_sync(benchmark::State& st, CalDavClient& client, const QUrl& calendar, int days,
                     int* sent, int* requests) {
    st.PauseTiming();
    const ICalendarMapping mapping;
    AppointmentBook book = generate_book(days, 10);
    SyncState state;
    SyncEngine engine(&client, &mapping);
    engine.set_hooks({[](const AppointmentBook&, const std::vector<SyncConflict>&) { return true; },
                      [] {
                          return true;
                      }});
    QSignalSpy finished(&engine, &SyncEngine::finished);
    const int before = client.requests_sent();
    st.ResumeTiming();
    engine.start(calendar, &book, &state);
    if (engine.running() && !finished.wait(60 * 60 * 1000)) {
        st.SkipWithError("the first sync did not finish within an hour");
        return false;
    }
    st.PauseTiming();
    if (!engine.summary().error.ok()) {
        st.SkipWithError(qPrintable(engine.summary().error.detail));
        return false;
    }
    *sent += engine.summary().sent;
    *requests += client.requests_sent() - before;
    st.ResumeTiming();
    return true;
}

// A first sync against Radicale, a fresh collection each time. Radicale looks
// through every item of the collection for each new one (its UID check), so
// its time grows with the square of the book: `make bench` runs 73 days (730
// entries); the heavy book (1825 days, 18,250 entries) takes far longer than a
// bench run should (--benchmark_filter=FirstSyncRadicale/1825).
void BM_FirstSyncRadicale(benchmark::State& st) {
    RadicaleServer server;
    QString why;
    if (!server.start(&why)) {
        st.SkipWithError(qPrintable(why));
        return;
    }
    QNetworkAccessManager network;
    CalDavClient client(&network);
    int round = 0;
    int requests = 0;
    int sent = 0;
    for (auto _ : st) {
        st.PauseTiming();
        const QString name = QStringLiteral("heavy%1").arg(round++);
        const bool made = server.make_calendar(name, name, &why);
        st.ResumeTiming();
        if (!made) {
            st.SkipWithError(qPrintable(why));
            return;
        }
        const QUrl calendar = server.calendar_url(name);
        client.set_credentials(calendar, server.user(), server.password());
        if (!time_first_sync(st, client, calendar, int(st.range(0)), &sent, &requests)) {
            return;
        }
    }
    st.counters["requests"] = round > 0 ? double(requests) / round : 0;
    st.counters["sent"] = round > 0 ? double(sent) / round : 0;
}
BENCHMARK(BM_FirstSyncRadicale)
    ->Arg(73)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_FirstSyncRadicale)
    ->Arg(1825)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// A server that answers at once: every write taken with a new ETag, every
// listing empty past its one token (an empty collection, or one that has
// nothing new since the last sync).
void answer_at_once(FakeDavServer& server) {
    server.handler = [etag = 0](const FakeDavServer::Request& request) mutable {
        if (request.method == "PUT") {
            return FakeDavServer::answer(201, {}, {},
                                         "ETag: \"e" + QByteArray::number(++etag) + "\"\r\n");
        }
        return FakeDavServer::answer(
            207, "application/xml; charset=utf-8",
            "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">"
            "<d:sync-token>http://example.com/sync/1</d:sync-token></d:multistatus>");
    };
}

// The heavy book's first sync against a server that answers every request at
// once (in this process, on this thread): what the program's own side costs,
// since a real server's time per write dominates the run above.
void BM_FirstSyncHeavyBookQuickServer(benchmark::State& st) {
    FakeDavServer server;
    if (!server.listen()) {
        st.SkipWithError("the quick server could not listen");
        return;
    }
    answer_at_once(server);
    QNetworkAccessManager network;
    CalDavClient client(&network);
    const QUrl calendar = server.url(QStringLiteral("/cal/"));
    client.set_credentials(calendar, QStringLiteral("bench"), QStringLiteral("bench"));
    int sent = 0;
    int requests = 0;
    int runs = 0;
    for (auto _ : st) {
        if (!time_first_sync(st, client, calendar, 1825, &sent, &requests)) {
            return;
        }
        ++runs;
    }
    st.counters["sent"] = runs > 0 ? double(sent) / runs : 0;
}
BENCHMARK(BM_FirstSyncHeavyBookQuickServer)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// Resident memory of this process in bytes.
double resident_bytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) : 0;
}

std::size_t unpacked_days(const AppointmentBook& book) {
    std::size_t count = 0;
    for (const auto& day : book) {
        count += day.packed() == nullptr ? 1 : 0;
    }
    return count;
}

// One sync as the running calendar does it (its mapping, its engine).
[[gnu::noinline]] bool incremental_sync_once(CalDavClient& client, const QUrl& calendar,
                                             const EventMapping& mapping, AppointmentBook& book,
                                             SyncState& state, SyncSummary* summary,
                                             int wait_ms = 60 * 1000) {
    SyncEngine engine(&client, &mapping);
    engine.set_hooks({[](const AppointmentBook&, const std::vector<SyncConflict>&) { return true; },
                      [] {
                          return true;
                      }});
    QSignalSpy finished(&engine, &SyncEngine::finished);
    engine.start(calendar, &book, &state);
    const bool done = !engine.running() || finished.wait(wait_ms);
    *summary = engine.summary();
    return done;
}

// A book in sync, as a calendar holds it after a start: read from its
// file, every day still packed (or, with a last argument 0, as the first sync
// left it). Then a sync with nothing changed on either
// side (one request that lists nothing new), as every 5-minute fetch is: what
// it costs, and how many days it unpacked (their memory is not given back).
// Under callgrind with --instr-atstart=no only these syncs are counted.
void BM_IncrementalSyncPackedBook(benchmark::State& st) {
    FakeDavServer server;
    if (!server.listen()) {
        st.SkipWithError("the quick server could not listen");
        return;
    }
    answer_at_once(server);
    QNetworkAccessManager network;
    CalDavClient client(&network);
    const QUrl calendar = server.url(QStringLiteral("/cal/"));
    client.set_credentials(calendar, QStringLiteral("bench"), QStringLiteral("bench"));
    const ICalendarMapping mapping;
    SyncState state;
    SyncSummary summary;
    AppointmentBook book;
    {
        AppointmentBook fresh = generate_book(int(st.range(0)), int(st.range(1)));
        if (!incremental_sync_once(client, calendar, mapping, fresh, state, &summary,
                                   60 * 60 * 1000) ||
            !summary.error.ok()) {
            st.SkipWithError("the first sync failed");
            return;
        }
        if (st.range(2) == 0) {
            book = std::move(fresh);
        } else {
            QString reason;
            auto loaded = parse_document(serialize_document(fresh, 0, 0), &reason);
            if (!loaded) {
                st.SkipWithError(qPrintable(reason));
                return;
            }
            book = std::move(loaded->appointments);
        }
    }
    server.requests.clear();
    const double rss_before = resident_bytes();
    int requests = 0;
    int runs = 0;
    for (auto _ : st) {
        const int before = client.requests_sent();
#ifdef CALLGRIND_START_INSTRUMENTATION
        CALLGRIND_START_INSTRUMENTATION;
#endif
        const bool done = incremental_sync_once(client, calendar, mapping, book, state, &summary);
#ifdef CALLGRIND_STOP_INSTRUMENTATION
        CALLGRIND_STOP_INSTRUMENTATION;
        CALLGRIND_DUMP_STATS_AT("one incremental sync"); // one profile per sync
#endif
        if (!done || !summary.error.ok() || summary.book_changed || summary.sent > 0) {
            st.SkipWithError("the sync failed or found something to do");
            return;
        }
        requests += client.requests_sent() - before;
        ++runs;
    }
    st.counters["requests_per_sync"] = runs > 0 ? double(requests) / runs : 0;
    st.counters["days"] = double(book.size());
    st.counters["days_unpacked"] = double(unpacked_days(book));
    st.counters["rss_growth_MiB"] = (resident_bytes() - rss_before) / (1024.0 * 1024.0);
}
// The typical book (a year of 5 a day) and the heavy one (five years of 10),
// read from the file (last argument 1), and the heavy one as its first sync
// left it, every day unpacked (0): a calendar that synced first in this run.
BENCHMARK(BM_IncrementalSyncPackedBook)
    ->Args({365, 5, 1})
    ->Args({1825, 10, 1})
    ->Args({1825, 10, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Bytes the heap holds in use now (what a structure costs, free of the pages
// the allocator keeps).
double heap_bytes() {
    return double(mallinfo2().uordblks);
}

// A quick server and a client of it, with the program's mapping on a
// computer in Brazil (America/Sao_Paulo, so that every event carries its
// time-zone block, as it does there).
struct BrazilSync {
    BrazilSync() {
        listening = server.listen();
        answer_at_once(server);
        calendar = server.url(QStringLiteral("/cal/"));
        client.set_credentials(calendar, QStringLiteral("bench"), QStringLiteral("bench"));
    }

    static ical::Context context() {
        ical::Context context;
        context.today = std::chrono::year_month_day(std::chrono::year(2024), std::chrono::month(6),
                                                    std::chrono::day(1));
        context.local_zone = "America/Sao_Paulo";
        return context;
    }

    // The first sync of a generated book, which leaves `state`; then the book
    // as read from its file. Nothing, with the benchmark's error set, on a
    // failure.
    std::optional<AppointmentBook> synced_book(benchmark::State& st, int days, int per_day,
                                               SyncState& state) {
        if (!listening) {
            st.SkipWithError("the quick server could not listen");
            return std::nullopt;
        }
        SyncSummary summary;
        AppointmentBook fresh = generate_book(days, per_day);
        if (!incremental_sync_once(client, calendar, mapping, fresh, state, &summary,
                                   60 * 60 * 1000) ||
            !summary.error.ok()) {
            st.SkipWithError("the first sync failed");
            return std::nullopt;
        }
        QString reason;
        auto loaded = parse_document(serialize_document(fresh, 0, 0), &reason);
        if (!loaded) {
            st.SkipWithError(qPrintable(reason));
            return std::nullopt;
        }
        return std::move(loaded->appointments);
    }

    FakeDavServer server;
    bool listening = false;
    QNetworkAccessManager network;
    CalDavClient client{&network};
    QUrl calendar;
    const ICalendarMapping mapping{context(),
                                   std::chrono::sys_seconds(std::chrono::seconds(1700000000))};
};

// What the sync state of a book costs: its first sync, the state saved and
// read back as at a start, then syncs with nothing changed. Counters: the
// state's file, the heap it takes once read (and the resident memory the read
// added), the heap the first sync after the read adds and keeps (what it
// derives from the state), and requests per sync. Timed: the syncs with
// nothing changed.
void BM_SyncStateOfBook(benchmark::State& st) {
    BrazilSync sync;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    std::optional<AppointmentBook> book;
    {
        SyncState first;
        book = sync.synced_book(st, int(st.range(0)), int(st.range(1)), first);
        if (!book) {
            return;
        }
        if (const QString failure = save_sync_state(path, first); !failure.isEmpty()) {
            st.SkipWithError(qPrintable(failure));
            return;
        }
    }
    malloc_trim(0);
    const double heap_before = heap_bytes();
    const double rss_before = resident_bytes();
    QString reason;
    std::optional<SyncState> state = load_sync_state(path, &reason);
    if (!state) {
        st.SkipWithError(qPrintable(reason));
        return;
    }
    const double heap_loaded = heap_bytes();
    const double rss_loaded = resident_bytes();
    SyncSummary summary;
    const auto nothing_to_do = [&] {
        return incremental_sync_once(sync.client, sync.calendar, sync.mapping, *book, *state,
                                     &summary) &&
               summary.error.ok() && !summary.book_changed && summary.sent == 0;
    };
    if (!nothing_to_do()) {
        st.SkipWithError("the sync after the read failed or found something to do");
        return;
    }
    const double heap_synced = heap_bytes();
    int requests = 0;
    int runs = 0;
    for (auto _ : st) {
        const int before = sync.client.requests_sent();
        if (!nothing_to_do()) {
            st.SkipWithError("the sync failed or found something to do");
            return;
        }
        requests += sync.client.requests_sent() - before;
        ++runs;
    }
    constexpr double mib = 1024.0 * 1024.0;
    st.counters["state_file_MiB"] = double(QFileInfo(path).size()) / mib;
    st.counters["state_heap_MiB"] = (heap_loaded - heap_before) / mib;
    // Resident memory grows by more: the pages the file's text and its parse
    // took stay with the process.
    st.counters["state_rss_MiB"] = (rss_loaded - rss_before) / mib;
    st.counters["derived_heap_MiB"] = (heap_synced - heap_loaded) / mib;
    st.counters["requests_per_sync"] = runs > 0 ? double(requests) / runs : 0;
}
BENCHMARK(BM_SyncStateOfBook)
    ->Args({365, 5})
    ->Args({1825, 10})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// A sync of the heavy book (read from its file) after the calendar changed
// a few entries on days far apart: each change is one write, the rest of the
// book is not read. Timed: the syncs alone.
void BM_SyncFewCalendarChanges(benchmark::State& st) {
    BrazilSync sync;
    SyncState state;
    std::optional<AppointmentBook> book = sync.synced_book(st, 1825, 10, state);
    if (!book) {
        return;
    }
    constexpr int changes = 5;
    int round = 0;
    int requests = 0;
    int runs = 0;
    for (auto _ : st) {
        st.PauseTiming();
        ++round;
        for (int i = 0; i < changes; ++i) {
            const DayKey day = DayKey::from_name("2022-" + std::to_string(1 + i * 2) + "-" +
                                                 std::to_string(3 + i));
            Appointment* entry = book->entry(day, std::size_t(i));
            if (entry == nullptr) {
                st.SkipWithError("the generated book has no such entry");
                return;
            }
            AppointmentRef(*entry).assign(AppointmentField::description,
                                          "Mudado " + std::to_string(round));
        }
        const int before = sync.client.requests_sent();
        SyncSummary summary;
        st.ResumeTiming();
        const bool done =
            incremental_sync_once(sync.client, sync.calendar, sync.mapping, *book, state, &summary);
        st.PauseTiming();
        if (!done || !summary.error.ok() || summary.sent != changes) {
            st.SkipWithError("the sync failed or sent something else than the changes");
            return;
        }
        requests += sync.client.requests_sent() - before;
        ++runs;
        st.ResumeTiming();
    }
    st.counters["requests_per_sync"] = runs > 0 ? double(requests) / runs : 0;
}
BENCHMARK(BM_SyncFewCalendarChanges)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    incremental_setup.reset();
    benchmark::Shutdown();
    return 0;
}
