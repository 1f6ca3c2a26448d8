#include "book_generator.h"

#include "appointment.h"
#include "data_file.h"
#include "icalendar.h"
#include "day_window.h"
#include "month_view.h"
#include "span_index.h"
#include "reminder_check.h"
#include "shared_data_file.h"
#include "version_vector.h"
#include "alert_box.h"
#include "clock.h"
#include "tarvelin.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>
#include <map>
#include <utility>

namespace {

struct Shape {
    int days;
    int per_day;
};

// typical: a year of 5 a day; heavy: five years of 10 a day; huge: 20,000 days of 5.
const std::map<int, Shape> shapes = {{0, {365, 5}}, {1, {5 * 365, 10}}, {2, {20000, 5}}};

// An entry as another program might write it: the time and the description, no flags.
Json bare_entry(const char* hour, const char* minute, const std::string& description) {
    Appointment entry = Json::object();
    AppointmentRef fields(entry);
    fields.assign(AppointmentField::hour, hour);
    fields.assign(AppointmentField::minute, minute);
    fields.assign(AppointmentField::description, description);
    return entry;
}

bool described_as(const Json& entry, const std::string& text) {
    const Json* description = AppointmentView(entry).stored(AppointmentField::description);
    return description != nullptr && description->is_string() &&
           description->get_ref<const std::string&>() == text;
}

// The book as the program holds it after reading its data file.
const AppointmentBook& book_of(int shape) {
    static std::map<int, AppointmentBook> books;
    auto it = books.find(shape);
    if (it == books.end()) {
        const Shape s = shapes.at(shape);
        const std::string text = serialize_document(generate_book(s.days, s.per_day), 10, 20);
        QString reason;
        auto loaded = parse_document(text, &reason);
        if (!loaded) {
            std::fprintf(stderr, "generated book does not load: %s\n", qPrintable(reason));
            std::abort();
        }
        it = books.emplace(shape, std::move(loaded->appointments)).first;
    }
    return it->second;
}

void label(benchmark::State& state) {
    static const char* const names[] = {"typical", "heavy", "huge"};
    state.SetLabel(names[state.range(0)]);
}

QString scratch_file() {
    static QTemporaryDir dir;
    return dir.filePath(QStringLiteral("tarvelin.json"));
}

void BM_Load(benchmark::State& state) {
    const QString path = scratch_file();
    const std::string text = serialize_document(book_of(int(state.range(0))), 10, 20);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text.data(), qint64(text.size()));
    file.close();
    for (auto _ : state) {
        LoadOutcome outcome = load_data_file(path);
        benchmark::DoNotOptimize(outcome);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    label(state);
}
BENCHMARK(BM_Load)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

ical::Context ical_context() {
    ical::Context context;
    context.today = std::chrono::year_month_day(std::chrono::year(2026), std::chrono::March,
                                                std::chrono::day(10));
    context.local_zone = "America/Sao_Paulo";
    return context;
}

// An .ics of 10,000 events as other calendars write them: a zone, TZID starts,
// alarms, descriptions; one event in `repeating_one_in` repeats weekly for a
// year (52 occurrences).
std::string ics_of_events(int count, int repeating_one_in) {
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//Bench//EN\r\n"
                       "BEGIN:VTIMEZONE\r\nTZID:America/Sao_Paulo\r\nBEGIN:STANDARD\r\n"
                       "DTSTART:19700101T000000\r\nTZOFFSETFROM:-0300\r\nTZOFFSETTO:-0300\r\n"
                       "END:STANDARD\r\nEND:VTIMEZONE\r\n";
    char line[512];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line,
                      "BEGIN:VEVENT\r\nUID:bench-%d@example.com\r\nDTSTAMP:20260101T000000Z\r\n"
                      "DTSTART;TZID=America/Sao_Paulo:2026%02d%02dT%02d%02d00\r\n"
                      "DTEND;TZID=America/Sao_Paulo:2026%02d%02dT%02d%02d00\r\n%s"
                      "SUMMARY:Reunião de acompanhamento do projeto número %d\r\n"
                      "DESCRIPTION:Pauta\\, participantes e links da reunião\r\n"
                      "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"
                      "END:VEVENT\r\n",
                      i, 1 + i % 12, 1 + i % 28, 8 + i % 10, (i * 7) % 60, 1 + i % 12, 1 + i % 28,
                      9 + i % 10, (i * 7) % 60,
                      i % repeating_one_in == 0 ? "RRULE:FREQ=WEEKLY;COUNT=52\r\n" : "", i);
        text += line;
    }
    return text + "END:VCALENDAR\r\n";
}

// Reading the file, mapping its events and merging them into the heavy book.
void BM_IcsImport(benchmark::State& state) {
    const std::string text = ics_of_events(10000, int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        AppointmentBook book = book_of(1);
        state.ResumeTiming();
        const auto imported = ical::import_calendar(text, ical_context());
        const auto merged = ical::merge_into(book, imported.entries);
        benchmark::DoNotOptimize(merged);
        state.PauseTiming();
        book = AppointmentBook();
        state.ResumeTiming();
    }
    state.SetLabel("10,000 events into the heavy book, 1 in " + std::to_string(state.range(0)) +
                   " weekly for a year");
}
BENCHMARK(BM_IcsImport)->Arg(100)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_IcsExport(benchmark::State& state) {
    for (auto _ : state) {
        const auto exported =
            ical::export_book(book_of(1), ical_context(), std::chrono::sys_seconds{});
        benchmark::DoNotOptimize(exported);
    }
    state.SetLabel("heavy");
}
BENCHMARK(BM_IcsExport)->Unit(benchmark::kMillisecond);

// The whole save as the program does it: document, write, flush to the device
// and atomic replace.
void BM_Save(benchmark::State& state) {
    const QString path = scratch_file();
    const AppointmentBook& book = book_of(int(state.range(0)));
    for (auto _ : state) {
        const QString failure = save_data_file(path, book, 10, 20);
        if (!failure.isEmpty()) {
            state.SkipWithError(failure.toStdString().c_str());
        }
    }
    label(state);
}
BENCHMARK(BM_Save)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The device's share of a save: only the fsync of a freshly written copy of
// the document is timed.
void BM_Flush(benchmark::State& state) {
    const QByteArray path = QFile::encodeName(scratch_file() + QStringLiteral(".flush"));
    const std::string text = serialize_document(book_of(int(state.range(0))), 10, 20);
    for (auto _ : state) {
        state.PauseTiming();
        ::unlink(path.constData());
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, text.data(), text.size()) != ssize_t(text.size())) {
            state.SkipWithError("cannot write the scratch file");
        }
        state.ResumeTiming();
        ::fsync(fd);
        state.PauseTiming();
        ::close(fd);
        state.ResumeTiming();
    }
    label(state);
}
BENCHMARK(BM_Flush)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The same without the device: building the text only.
void BM_Serialize(benchmark::State& state) {
    const AppointmentBook& book = book_of(int(state.range(0)));
    for (auto _ : state) {
        std::string text = serialize_document(book, 10, 20);
        benchmark::DoNotOptimize(text);
    }
    label(state);
}
BENCHMARK(BM_Serialize)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// A month step: the month view shown with the next month, as the calendar
// steps, and what the event loop then does with it.
void BM_MonthView(benchmark::State& state) {
    const AppointmentBook& book = book_of(int(state.range(0)));
    QWidget root;
    root.resize(270, 310);
    const auto today = std::chrono::year(2024) / 5 / 5;
    SpanIndex spans;
    spans.rebuild(book);
    auto* view = new MonthView(2024, 1, today, book, &root, &spans);
    view->setGeometry(0, 0, 270, 310);
    view->show();
    QCoreApplication::sendPostedEvents();
    int month = 1;
    for (auto _ : state) {
        view->show_month(2024, 1 + month++ % 12, today, book);
        QCoreApplication::sendPostedEvents();
    }
    label(state);
}
BENCHMARK(BM_MonthView)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Finding the entries that go on through later days, as a start-up does on
// the book as read (its days packed).
void BM_SpanIndexBuild(benchmark::State& state) {
    const AppointmentBook& book = book_of(int(state.range(0)));
    for (auto _ : state) {
        SpanIndex spans;
        spans.rebuild(book);
        benchmark::DoNotOptimize(spans);
    }
    label(state);
}
BENCHMARK(BM_SpanIndexBuild)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Delivers what a rebuild left for the event loop (polish, layout, deferred
// deletes of the old rows), as the loop does before the next click.
void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The day window's list rebuilt after a mark or a delete, on a day of 200 entries.
// range(0) == 1 also times what the event loop does with the rebuild afterwards,
// which the person waits for just the same.
void BM_AtualizarLista(benchmark::State& state) {
    LiveBook book;
    book.load(generate_book(1, 200));
    const DayKey day = book.book().begin()->key;
    QWidget root;
    auto* window = new DayWindow(
        book, day, [] { return true; }, &root);
    window->resize(380, 480);
    window->show();
    settle();
    const bool settled = state.range(0) == 1;
    for (auto _ : state) {
        window->atualizar_lista();
        if (settled) {
            settle();
        } else {
            state.PauseTiming();
            settle();
            state.ResumeTiming();
        }
    }
    state.SetLabel(settled ? "200 entries, until settled" : "200 entries");
}
BENCHMARK(BM_AtualizarLista)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void BM_HasApptMonth(benchmark::State& state) {
    const AppointmentBook& book = book_of(int(state.range(0)));
    for (auto _ : state) {
        int marked = 0;
        for (int d = 1; d <= 31; ++d) {
            marked += book.has_appt(DayKey(2024, 5, d)) ? 1 : 0;
        }
        benchmark::DoNotOptimize(marked);
    }
    label(state);
}
BENCHMARK(BM_HasApptMonth)->DenseRange(0, 2)->Unit(benchmark::kNanosecond);

// A check that finds nothing due: the common case, every 30 s all day.
void BM_ReminderCheckIdle(benchmark::State& state) {
    AppointmentBook book = book_of(int(state.range(0)));
    using namespace std::chrono;
    const LocalTime now = LocalTime(local_days(year(2024) / 5 / 5).time_since_epoch()) + hours(23);
    int alerts = 0;
    for (auto _ : state) {
        check_reminders(book, now, [&alerts](const DueReminder&) { ++alerts; });
    }
    if (alerts != 0) {
        state.SkipWithError("an alert was raised");
    }
    label(state);
}
BENCHMARK(BM_ReminderCheckIdle)->DenseRange(0, 2)->Unit(benchmark::kNanosecond);

// The look at the data file before a save when nothing else wrote it: a stat,
// no read of the bytes.
void BM_CheckBeforeSave(benchmark::State& state) {
    const QString path = scratch_file();
    AppointmentBook book = book_of(int(state.range(0)));
    if (!save_data_file(path, book, 10, 20).isEmpty()) {
        state.SkipWithError("cannot write the scratch file");
        return;
    }
    LoadOutcome loaded = load_data_file(path);
    SharedDataFile file(path, loaded.data.appointments, loaded.stamp);
    for (auto _ : state) {
        auto outcome = file.take_in(book, 10, 20);
        benchmark::DoNotOptimize(outcome);
    }
    if (file.reads() != 0) {
        state.SkipWithError("the check read the file");
    }
    label(state);
}
BENCHMARK(BM_CheckBeforeSave)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// The look at the data file inside a real save, when nothing else wrote it:
// from the call of save() to the moment it would start writing (its seam
// between the look and the write), the write itself left out. The "reads"
// counter is the number of times the file's bytes were read during all the
// saves: 0 when the look is a stat alone. bench/run.sh checks the same from
// outside with strace.
void BM_LookBeforeSave(benchmark::State& state) {
    const QString path = scratch_file();
    AppointmentBook book = book_of(int(state.range(0)));
    if (!save_data_file(path, book, 10, 20).isEmpty()) {
        state.SkipWithError("cannot write the scratch file");
        return;
    }
    LoadOutcome loaded = load_data_file(path);
    SharedDataFile file(path, loaded.data.appointments, loaded.stamp);
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::duration looked{};
    file.before_write = [&] {
        looked = std::chrono::steady_clock::now() - started;
    };
    const int reads_before = file.reads();
    for (auto _ : state) {
        started = std::chrono::steady_clock::now();
        const auto outcome = file.save(book, 10, 20);
        if (!outcome.save_failure.isEmpty()) {
            state.SkipWithError(outcome.save_failure.toStdString().c_str());
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(looked).count());
    }
    state.counters["reads"] = file.reads() - reads_before;
    label(state);
}
// A fixed count: the write left out of the time is thousands of times longer
// than the look, so running until enough looked time is gathered would take
// hours.
BENCHMARK(BM_LookBeforeSave)
    ->DenseRange(0, 1)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// A whole save with the look before it and the check before the new file
// replaces the old one, against BM_Save.
void BM_SharedSave(benchmark::State& state) {
    const QString path = scratch_file();
    AppointmentBook book = book_of(int(state.range(0)));
    SharedDataFile file(path, AppointmentBook(), stamp_of(path));
    file.save(book, 10, 20);
    for (auto _ : state) {
        const auto outcome = file.save(book, 10, 20);
        if (!outcome.save_failure.isEmpty()) {
            state.SkipWithError(outcome.save_failure.toStdString().c_str());
        }
    }
    label(state);
}
BENCHMARK(BM_SharedSave)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// Another program renames a new version over the data file: from the rename
// to the month view rebuilt, through the watch, the read and the merge. The
// settling delay is set to 0 here; the program adds its 300 ms to this.
void BM_OutsideRenameToMonthView(benchmark::State& state) {
    const QString path = scratch_file();
    const QString temporary = path + QStringLiteral(".sync");
    AppointmentBook book = book_of(int(state.range(0)));
    if (!save_data_file(path, book, 10, 20).isEmpty()) {
        state.SkipWithError("cannot write the scratch file");
        return;
    }
    LoadOutcome loaded = load_data_file(path);
    SharedDataFile file(path, loaded.data.appointments, loaded.stamp);
    file.set_settle_ms(0);
    file.watch();
    QWidget root;
    root.resize(270, 310);
    QEventLoop loop;
    QObject::connect(&file, &SharedDataFile::changed_on_disk, &loop, &QEventLoop::quit);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        AppointmentBook theirs = book;
        theirs.set(DayKey(2024, 5, 5),
                   Json::array({bare_entry("09", "00", std::to_string(round++))}));
        if (!save_data_file(temporary, theirs, 1, 2).isEmpty()) {
            state.SkipWithError("cannot write the outside version");
            break;
        }
        QCoreApplication::processEvents();
        state.ResumeTiming();
        QFile::remove(path);
        QFile::rename(temporary, path);
        limit.start(5000);
        loop.exec();
        if (!limit.isActive()) {
            state.SkipWithError("no change reported within 5 s");
            break;
        }
        limit.stop();
        file.take_in(book, 10, 20);
        auto* view = new MonthView(2024, 5, std::chrono::year(2024) / 5 / 5, book, &root);
        view->setGeometry(0, 0, 270, 310);
        view->show();
        state.PauseTiming();
        delete view;
        state.ResumeTiming();
    }
    label(state);
}
BENCHMARK(BM_OutsideRenameToMonthView)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// A clock that stands still on a day the generated books cover.
class StillClock final : public Clock {
public:
    [[nodiscard]] LocalTime now() const override {
        using namespace std::chrono;
        return LocalTime(local_days(year(2022) / 5 / 5).time_since_epoch()) + hours(4);
    }
};

// Boxes counted, never shown: a benchmark has nobody to dismiss them.
class CountedAlerts final : public AlertBox {
public:
    void warning(QWidget*, const QString&, const QString&) override { ++shown; }
    [[nodiscard]] bool confirm(QWidget*, const QString&, const QString&) override {
        ++shown;
        return false;
    }
    int shown = 0;
};

// The whole program path of an outside change, as a person sees it: another
// program writes a new version to a temporary name and renames it over the
// data file of a running calendar; the clock runs from the rename until the
// calendar's month view has been rebuilt from the merged book. Everything is
// the program's own: the calendar object, its watch on the file and folder,
// its settling timer at its real 300 ms, the read, the merge and the rebuild.
// The change is a new entry on a day of the month on show.
void BM_OutsideRenameSettled(benchmark::State& state) {
    QTemporaryDir folder;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder.path());
    const QString path = folder.filePath(QStringLiteral("tarvelin.json"));
    const QString temporary = folder.filePath(QStringLiteral(".tarvelin.json.sync"));
    const AppointmentBook& book = book_of(int(state.range(0)));
    if (!save_data_file(path, book, 10, 20).isEmpty()) {
        state.SkipWithError("cannot write the data file");
        QDir::setCurrent(previous);
        return;
    }
    StillClock clock;
    CountedAlerts alerts;
    auto* root = new QWidget;
    {
        Tarvelin calendar(root, clock, alerts);
        SharedDataFile* file = calendar.data_file();
        if (calendar.start_failed() || file == nullptr || !file->watching()) {
            state.SkipWithError("the calendar did not start with its watch");
        }
        settle();
        QEventLoop loop;
        bool rebuilt = false;
        // Connected after the calendar's own slot: runs once that has returned.
        QObject::connect(file, &SharedDataFile::changed_on_disk, &loop, [&] {
            rebuilt = true;
            loop.quit();
        });
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        int views_shown = 0;
        QObject::connect(&calendar, &Tarvelin::view_rebuilt, &loop,
                         [&views_shown] { ++views_shown; });
        const DayKey day(2022, 5, 20);
        int round = 0;
        for (auto _ : state) {
            if (!file) {
                break;
            }
            state.PauseTiming();
            const std::string mark = "outside " + std::to_string(round++);
            AppointmentBook theirs = calendar.appointments.book();
            Json entries = theirs.find(day) ? *theirs.find(day) : Json::array();
            entries.push_back(bare_entry("21", "00", mark));
            theirs.set(day, entries);
            const QString failure = save_data_file(temporary, theirs, 1, 2);
            const int shown_before = views_shown;
            settle();
            state.ResumeTiming();
            if (!failure.isEmpty() || ::rename(QFile::encodeName(temporary).constData(),
                                               QFile::encodeName(path).constData()) != 0) {
                state.SkipWithError("cannot write the outside version");
                break;
            }
            rebuilt = false;
            limit.start(5000);
            loop.exec();
            state.PauseTiming();
            limit.stop();
            // Rebuilt means: the book has the new entry and a new month view stands.
            const Json* now = std::as_const(calendar.appointments).find(day);
            const bool taken = now != nullptr && !now->empty() && described_as(now->back(), mark);
            // The month view is updated in place: shown afresh means it said so.
            const bool fresh = views_shown > shown_before;
            if (!rebuilt || !taken || !fresh) {
                state.SkipWithError("the change was not taken in and shown within 5 s");
                break;
            }
            settle();
            state.ResumeTiming();
        }
        state.counters["settle_ms"] = SharedDataFile::default_settle_ms;
        state.counters["boxes"] = alerts.shown;
    }
    delete root;
    QDir::setCurrent(previous);
    label(state);
}
BENCHMARK(BM_OutsideRenameSettled)
    ->DenseRange(0, 1)
    ->Iterations(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The same path when the outside version was made beside ours: another
// computer changed the book while this calendar saved a change of its own,
// and a sync tool renames that computer's version over the file. The clock
// runs from the rename until the month view stands on the merged book, which
// holds both changes: the watch, the settling time, the read, the base found
// in the local history and read, the entry-by-entry merge and the write of
// the merged version.
void BM_ConcurrentRenameSettled(benchmark::State& state) {
    QTemporaryDir folder;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder.path());
    const QString path = folder.filePath(QStringLiteral("tarvelin.json"));
    const QString temporary = folder.filePath(QStringLiteral(".tarvelin.json.sync"));
    if (!save_data_file(path, book_of(int(state.range(0))), 10, 20).isEmpty()) {
        state.SkipWithError("cannot write the data file");
        QDir::setCurrent(previous);
        return;
    }
    StillClock clock;
    CountedAlerts alerts;
    auto* root = new QWidget;
    {
        Tarvelin calendar(root, clock, alerts);
        SharedDataFile* file = calendar.data_file();
        if (calendar.start_failed() || file == nullptr || !file->watching()) {
            state.SkipWithError("the calendar did not start with its watch");
        }
        settle();
        QEventLoop loop;
        bool rebuilt = false;
        QObject::connect(file, &SharedDataFile::changed_on_disk, &loop, [&] {
            rebuilt = true;
            loop.quit();
        });
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        int views_shown = 0;
        QObject::connect(&calendar, &Tarvelin::view_rebuilt, &loop,
                         [&views_shown] { ++views_shown; });
        const DayKey theirs_day(2022, 5, 20);
        const DayKey ours_day(2022, 5, 21);
        int round = 0;
        for (auto _ : state) {
            if (!file) {
                break;
            }
            state.PauseTiming();
            const std::string mark = std::to_string(round++);
            // The version both had: the file as it is now.
            LoadOutcome common = load_data_file(path);
            AppointmentBook theirs = std::move(common.data.appointments);
            Json entries = theirs.find(theirs_day) ? *theirs.find(theirs_day) : Json::array();
            entries.push_back(bare_entry("21", "00", "theirs " + mark));
            theirs.set(theirs_day, entries);
            VersionVector version = VersionVector::from_json(common.data.version);
            version.advance("0ther0c0mputer00");
            SaveAttempt attempt;
            attempt.version = version.to_json();
            const QString failure =
                save_data_file(temporary, theirs, WindowPosition{1, 2}, attempt);
            // Meanwhile, here: a change of our own, saved.
            calendar.appointments.append(ours_day, bare_entry("20", "00", "ours " + mark));
            const bool saved = calendar.salvar_tudo();
            const int shown_before = views_shown;
            settle();
            state.ResumeTiming();
            if (!saved || !failure.isEmpty() ||
                ::rename(QFile::encodeName(temporary).constData(),
                         QFile::encodeName(path).constData()) != 0) {
                state.SkipWithError("cannot write either version");
                break;
            }
            rebuilt = false;
            limit.start(5000);
            loop.exec();
            state.PauseTiming();
            limit.stop();
            const auto last_is = [&calendar](const DayKey& day, const std::string& text) {
                const Json* now = std::as_const(calendar.appointments).find(day);
                return now != nullptr && !now->empty() && described_as(now->back(), text);
            };
            const LoadOutcome written = load_data_file(path);
            const Json* on_disk = written.data.appointments.find(ours_day);
            // The month view is updated in place: shown afresh means it said so.
            const bool fresh = views_shown > shown_before;
            if (!rebuilt || !last_is(theirs_day, "theirs " + mark) ||
                !last_is(ours_day, "ours " + mark) || on_disk == nullptr ||
                !described_as(on_disk->back(), "ours " + mark) || !fresh) {
                state.SkipWithError("both changes were not merged, written and shown within 5 s");
                break;
            }
            settle();
            state.ResumeTiming();
        }
        state.counters["settle_ms"] = SharedDataFile::default_settle_ms;
        state.counters["boxes"] = alerts.shown;
    }
    delete root;
    QDir::setCurrent(previous);
    label(state);
}
BENCHMARK(BM_ConcurrentRenameSettled)
    ->DenseRange(0, 1)
    ->Iterations(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
} // namespace

// `--write-books=DIR` writes the three books as data files, for the
// comparisons and the start-up measurements made outside this program.
bool write_books(int argc, char** argv) {
    const std::string flag = "--write-books=";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind(flag, 0) != 0) {
            continue;
        }
        const QDir dir(QString::fromStdString(arg.substr(flag.size())));
        static const char* const names[] = {"typical", "heavy", "huge"};
        for (int shape = 0; shape < 3; ++shape) {
            const QString path =
                dir.filePath(QString::fromLatin1(names[shape]) + QStringLiteral(".json"));
            if (!save_data_file(path, book_of(shape), 100, 50).isEmpty()) {
                std::exit(1);
            }
        }
        return true;
    }
    return false;
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (write_books(argc, argv)) {
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
