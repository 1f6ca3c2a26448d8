#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

// What the program was asked to do on its command line.
struct CommandLine {
    enum class Action {
        Calendar,  // no argument: the calendar, as always
        OpenFile,  // a bare .ics file: the calendar, which then imports it
        Import,    // --import FILE: no window
        Export,    // --export FILE: no window
        SyncSetup, // --sync-setup URL --user NAME: no window
        SyncNow,   // --sync-now: no window
        SyncOff,   // --sync-off: no window
        Help,
        Version,
        Refused, // anything else: `message` says why
    };
    Action action = Action::Calendar;
    QString file; // "-" for standard input or output
    QString url;  // --sync-setup
    QString user; // --sync-setup
    QString message;
};

// Reads the arguments, the program's name first. Needs no application object.
[[nodiscard]] CommandLine parse_command_line(const QStringList& arguments);

// True when the action runs without a window (on QCoreApplication).
[[nodiscard]] bool is_headless(const CommandLine& command);

// Runs a headless action on the data file of the current folder and returns
// the exit status. A QCoreApplication must exist.
[[nodiscard]] int run_headless(const CommandLine& command);

// The text of --help.
[[nodiscard]] QString help_text();

// The text of --version.
[[nodiscard]] QString version_text();
