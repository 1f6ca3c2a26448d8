// One computer of a synced folder, without a window: the data file handled
// exactly as the calendar handles it (load, the shared file's start, its watch,
// a save after every change, nothing written at a close that changed nothing),
// driven line by line on standard input so that a test can play a person on
// each of two computers while a real sync tool carries the folder.
//
// Commands (the working folder is the computer's synced folder; XDG_DATA_HOME
// its local state):
//   add DAY HH MM TEXT    a new entry, as the day window adds it
//   mark DAY TEXT         flips the done mark of the entry with that text
//   delete DAY TEXT       removes the entry with that text
//   alert DAY TEXT        sets the alerted flag, as the reminder check does
//   dump                  the book as one line of JSON
//   close                 as the calendar closes, then quits
// Each answers one line: "ok", "missing" or "fail REASON"; notices meant for
// the person come before it as "notice TEXT" lines.

#include "appointment_book.h"
#include "data_file.h"
#include "shared_data_file.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

struct Peer {
    AppointmentBook book;
    SharedDataFile* file = nullptr;
    WindowPosition position{100, 100};

    void tell(const SharedDataFile::Outcome& outcome) {
        for (const QString& notice : outcome.notices) {
            std::cout << "notice " << notice.simplified().toStdString() << '\n';
        }
    }

    std::string save() {
        const auto outcome = file->save(book, position);
        tell(outcome);
        return outcome.save_failure.isEmpty() ? "ok" : "fail " + outcome.save_failure.toStdString();
    }

    Json* find(const DayKey& day, const std::string& text, std::size_t* index) {
        Json* list = book.find(day);
        if (list == nullptr || !list->is_array()) {
            return nullptr;
        }
        for (std::size_t i = 0; i < list->size(); ++i) {
            if ((*list)[i].value("desc", std::string()) == text) {
                *index = i;
                return &(*list)[i];
            }
        }
        return nullptr;
    }

    std::string run(const std::string& line) {
        std::istringstream in(line);
        std::string command, day_name;
        in >> command;
        if (command == "dump") {
            Json days = Json::object();
            for (const auto& day : book) {
                days[day.key.name()] = day.entries();
            }
            return days.dump();
        }
        if (command == "close") {
            if (file->unsaved(book)) {
                const std::string saved = save();
                if (saved != "ok") {
                    return saved;
                }
            }
            file->local().set_position(position);
            QCoreApplication::exit(0);
            return "ok";
        }
        in >> day_name;
        const DayKey day = DayKey::from_name(day_name);
        if (command == "add") {
            std::string hh, mm, text;
            in >> hh >> mm;
            std::getline(in >> std::ws, text);
            Appointment entry = {{"hora", hh},
                                 {"min", mm},
                                 {"desc", text},
                                 {"concluido", false},
                                 {"avisado", false}};
            if (book.append(day, std::move(entry)) == nullptr) {
                return "fail not a list";
            }
            return save();
        }
        std::string text;
        std::getline(in >> std::ws, text);
        std::size_t index = 0;
        Json* entry = find(day, text, &index);
        if (entry == nullptr) {
            return "missing";
        }
        if (command == "mark") {
            AppointmentRef fields(*entry);
            fields.set_done(!fields.done());
        } else if (command == "alert") {
            (*entry)["avisado"] = true;
        } else if (command == "delete") {
            book.remove_entry(day, index);
        } else {
            return "fail unknown command";
        }
        return save();
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Peer peer;
    const QString name = QStringLiteral("tarvelin.json");
    LoadOutcome loaded = load_data_file(name);
    if (loaded.status != LoadOutcome::Status::Loaded &&
        loaded.status != LoadOutcome::Status::Missing) {
        std::cout << "fail " << loaded.reason.toStdString() << std::endl;
        return 1;
    }
    peer.book = std::move(loaded.data.appointments);
    SharedDataFile file(name, peer.book, loaded.stamp, nullptr, loaded.data.version);
    peer.file = &file;
    file.watch();
    peer.tell(file.start(peer.book, peer.position));
    QObject::connect(&file, &SharedDataFile::changed_on_disk, &app, [&peer, &file] {
        peer.tell(file.take_in(peer.book, peer.position));
        std::cout.flush();
    });
    std::cout << "ready" << std::endl;

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        pending.append(buffer, std::size_t(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            std::cout << peer.run(line) << std::endl;
        }
    });
    return app.exec();
}
