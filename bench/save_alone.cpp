// The floor for adding an appointment: the save alone, as the calendar makes
// it after the add button (through the shared data file, with its look at the
// file before the write), of the same book with one appointment more.
//
//   save_alone BOOK.json
//
// Copies the book next to itself, loads it, appends one appointment to
// today's day and times one save; prints {"save_ms": ..}.
#include "appointment.h"
#include "data_file.h"
#include "day_key.h"
#include "shared_data_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: save_alone BOOK.json\n");
        return 1;
    }
    const QString book_path = QString::fromLocal8Bit(argv[1]);
    const QString path = QFileInfo(book_path).dir().filePath(QStringLiteral("save_alone.json"));
    QFile::remove(path);
    if (!QFile::copy(book_path, path)) {
        std::fprintf(stderr, "save_alone: cannot copy %s\n", argv[1]);
        return 1;
    }
    LoadOutcome loaded = load_data_file(path);
    if (loaded.status != LoadOutcome::Status::Loaded) {
        std::fprintf(stderr, "save_alone: cannot load the book\n");
        return 1;
    }
    AppointmentBook book = loaded.data.appointments;
    SharedDataFile file(path, book, loaded.stamp);
    const std::chrono::year_month_day today(
        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
    book.append(DayKey(today), new_appointment(9, 0, QStringLiteral("x")));
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = file.save(book, 100, 50);
    const auto end = std::chrono::steady_clock::now();
    if (!outcome.save_failure.isEmpty()) {
        std::fprintf(stderr, "save_alone: %s\n", qPrintable(outcome.save_failure));
        return 1;
    }
    QFile::remove(path);
    std::printf("{\"save_ms\": %.3f}\n",
                std::chrono::duration<double, std::milli>(end - start).count());
    return 0;
}
