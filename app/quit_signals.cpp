#include "quit_signals.h"

#include <QObject>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <memory>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::array handled_signals{SIGTERM, SIGHUP, SIGINT};

// The writing end is all a signal handler may touch.
int signal_pipe[2] = {-1, -1};

extern "C" void on_quit_signal(int signal) {
    const int saved_errno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // Nothing to do if the pipe is full: a signal is already on its way.
    [[maybe_unused]] const ssize_t written = ::write(signal_pipe[0], &byte, 1);
    errno = saved_errno;
}

} // namespace

void install_quit_signals(QObject* context, std::function<void()> quit) {
    if (signal_pipe[0] != -1 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signal_pipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signal_pipe[1], QSocketNotifier::Read, context);
    auto running = std::make_shared<bool>(false);
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     [quit = std::move(quit), running] {
                         unsigned char byte = 0;
                         while (::read(signal_pipe[1], &byte, 1) == 1) {
                             if (*running) {
                                 // Asked again while still at it: end now.
                                 std::signal(byte, SIG_DFL);
                                 std::raise(byte);
                             }
                         }
                         if (*running) {
                             return;
                         }
                         *running = true;
                         quit();
                         *running = false;
                     });
    struct sigaction action = {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : handled_signals) {
        // A signal ignored by whoever started us (nohup, a background job)
        // stays ignored.
        struct sigaction before = {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(signal, &action, nullptr);
    }
}
