#pragma once

#include <functional>

class QObject;

// Turns SIGTERM, SIGHUP and SIGINT (the system shutting down, a session or a
// terminal ending, Ctrl+C) into a call of `quit` on the event loop, so that
// the program can save before it ends. A second signal while `quit` is still
// running (waiting on a question to the user, say) ends the program at once,
// as the signal would without this. `context` bounds the connection's life.
void install_quit_signals(QObject* context, std::function<void()> quit);
