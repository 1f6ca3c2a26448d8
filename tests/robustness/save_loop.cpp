// Helper of tst_kill_during_save: loads the data file named on the command line and
// saves it again and again, the save counter of its first and last entries one higher
// each time, until it is killed. Prints "ready" once loaded, so that the test kills it
// while saves are under way rather than while it starts, and "saved N" after each save,
// from which the test learns how long a save takes here.

#include "data_file.h"

#include <cstdio>
#include <iterator>
#include <string>

namespace {

const std::string counter_prefix = "salvamento ";

Json* counter_entry(AppointmentBook& book, const DayKey& day, bool last) {
    Json* entries = book.find(day);
    if (entries == nullptr || !entries->is_array() || entries->empty()) {
        return nullptr;
    }
    return last ? &entries->back() : &entries->front();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DATA_FILE X Y\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int x = std::stoi(argv[2]);
    const int y = std::stoi(argv[3]);

    LoadOutcome outcome = load_data_file(path);
    if (outcome.status != LoadOutcome::Status::Loaded || outcome.data.appointments.empty()) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], qPrintable(outcome.reason));
        return 2;
    }
    AppointmentBook& book = outcome.data.appointments;
    const DayKey first_day = book.begin()->key;
    const DayKey last_day = std::prev(book.end())->key;
    Json* first = counter_entry(book, first_day, false);
    if (first == nullptr || !(*first)["desc"].is_string()) {
        std::fprintf(stderr, "no counter in %s\n", argv[1]);
        return 2;
    }
    long long counter =
        std::stoll((*first)["desc"].get<std::string>().substr(counter_prefix.size()));

    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
        ++counter;
        const std::string desc = counter_prefix + std::to_string(counter);
        (*counter_entry(book, first_day, false))["desc"] = desc;
        (*counter_entry(book, last_day, true))["desc"] = desc;
        const QString failure = save_data_file(path, book, x, y);
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "save %lld failed: %s\n", counter, qPrintable(failure));
            return 3;
        }
        std::printf("saved %lld\n", counter);
        std::fflush(stdout);
    }
}
