// libFuzzer target for the iCalendar import. Any bytes must map without a crash,
// a hang or an escaping exception, and what they give must hold up:
// every entry can be written to the data file, merging it twice adds nothing the
// second time (nor writes a series record again), an entry already in the book
// survives, and the book exported (a series the book keeps as its rule) and
// imported again gives back every entry.

#include "icalendar.h"

#include "appointment.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what, int line) {
    std::fprintf(stderr, "fuzz_icalendar: property broken at line %d: %s\n", line, what);
    std::abort();
}

#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            fail(#condition, __LINE__);                                                            \
        }                                                                                          \
    } while (false)

ical::Context context() {
    ical::Context c;
    c.today = std::chrono::year_month_day(std::chrono::year(2025), std::chrono::June,
                                          std::chrono::day(15));
    c.local_zone = "America/Sao_Paulo";
    // Fewer occurrences keep each run short; the cut itself is what matters.
    c.max_per_event = 50;
    return c;
}

std::size_t entry_count(const AppointmentBook& book) {
    std::size_t n = 0;
    for (const auto& day : book) {
        n += day.entries().is_array() ? day.entries().size() : 0;
    }
    return n;
}

} // namespace

// The book reckons a series' starts in the computer's zone: the context's.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TZ", "America/Sao_Paulo", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const std::string_view bytes(reinterpret_cast<const char*>(data), size);
        const auto imported = ical::import_calendar(bytes, context());
        if (!imported.found_calendar) {
            CHECK(imported.entries.empty());
        }
        for (const auto& e : imported.entries) {
            CHECK(e.day.parts().size() == 3);
            CHECK(!e.entry.dump().empty()); // valid UTF-8, or dump() throws
        }

        AppointmentBook book;
        const Appointment mine = new_appointment(9, 0, QStringLiteral("meu"));
        book.append(DayKey(2025, 6, 15), mine);
        const auto first = ical::merge_into(book, imported);
        CHECK(first.series_written <= int(imported.series.size()));
        CHECK(first.added + first.updated + first.unchanged + first.passed_over.total() <=
              int(imported.entries.size()));
        const AppointmentBook after_first = book;
        const auto second = ical::merge_into(book, imported);
        CHECK(second.added == 0);
        CHECK(second.series_written == 0);
        CHECK(book == after_first);
        CHECK(book.find(DayKey(2025, 6, 15)) != nullptr);
        CHECK(book.find(DayKey(2025, 6, 15))->at(0) == mine);
        (void)ical::summary(imported, first);

        const auto exported = ical::export_book(book, context(), std::chrono::sys_seconds{});
        CHECK(exported.passed_over.total() == 0);
        CHECK(std::size_t(exported.exported) == entry_count(book));
        const auto back = ical::import_calendar(exported.text, context());
        CHECK(back.found_calendar);
        AppointmentBook fresh;
        ical::merge_into(fresh, back);
        CHECK(entry_count(fresh) == entry_count(book));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fuzz_icalendar: exception: %s\n", error.what());
        std::abort();
    }
    return 0;
}
