// Starts a program and times it from exec to its first top-level window
// being mapped on the screen, then reads its resident memory.
//
//   map_watch SECONDS PROGRAM [ARGS...]
//
// Listens for the root window's substructure events before the fork, so no
// event can be missed. With a reparenting window manager the client window is
// created on the root, reparented into a frame and shown when the frame is
// mapped; without one, the client itself is mapped on the root. SECONDS after
// the exec it reads VmRSS of the program, ends it (SIGTERM, then SIGKILL) and
// prints one JSON line: {"map_ms": .., "rss_kb": .., "window": "..",
// "later_maps": ..}, the last counting windows it showed after the first.
#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

long rss_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

bool child_ended(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

void end_child(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (child_ended(pid)) {
            return;
        }
        usleep(100000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

int fail(const char* what) {
    std::fprintf(stderr, "map_watch: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        return fail("usage: map_watch SECONDS PROGRAM [ARGS...]");
    }
    const double settle_ms = std::strtod(argv[1], nullptr) * 1e3;

    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        return fail("cannot connect to the X server");
    }
    const int xfd = xcb_get_file_descriptor(x);
    fcntl(xfd, F_SETFD, FD_CLOEXEC);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Checked request: the selection is in force once its reply is back.
    if (xcb_generic_error_t* error = xcb_request_check(
            x, xcb_change_window_attributes_checked(x, root, XCB_CW_EVENT_MASK, &mask))) {
        std::free(error);
        return fail("cannot listen to the root window");
    }

    const double start = now_ms();
    const pid_t child = fork();
    if (child < 0) {
        return fail("fork failed");
    }
    if (child == 0) {
        // Never outlive the watcher.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        execvp(argv[2], argv + 2);
        std::fprintf(stderr, "map_watch: cannot run %s: %s\n", argv[2], std::strerror(errno));
        _exit(127);
    }

    std::set<xcb_window_t> created; // top-level windows made since the start
    std::set<xcb_window_t> frames;  // frames that hold one of them
    xcb_window_t shown = XCB_WINDOW_NONE;
    double mapped_at = 0;
    int later_maps = 0; // windows shown after the first one (an alert, say)
    const double settled = start + settle_ms;
    const double limit = settled + 10000;
    for (;;) {
        xcb_generic_event_t* event = xcb_poll_for_event(x);
        if (event == nullptr) {
            if (xcb_connection_has_error(x)) {
                end_child(child);
                return fail("lost the X connection");
            }
            if (child_ended(child)) {
                return fail(shown ? "the program ended before its memory was read"
                                  : "the program ended before mapping a window");
            }
            const double now = now_ms();
            if (shown != XCB_WINDOW_NONE && now >= settled) {
                break;
            }
            if (now > limit) {
                end_child(child);
                return fail("no window mapped in time");
            }
            const double left = shown ? settled - now : 100;
            pollfd p{xfd, POLLIN, 0};
            poll(&p, 1, int(left > 100 ? 100 : left < 1 ? 1 : left));
            continue;
        }
        const double at = now_ms();
        switch (event->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            auto* e = reinterpret_cast<xcb_create_notify_event_t*>(event);
            if (e->parent == root && !e->override_redirect) {
                created.insert(e->window);
            }
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            auto* e = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
            if (created.count(e->window) != 0 && e->parent != root) {
                frames.insert(e->parent);
            }
            break;
        }
        case XCB_MAP_NOTIFY: {
            auto* e = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (e->event == root && (frames.count(e->window) || created.count(e->window))) {
                if (shown == XCB_WINDOW_NONE) {
                    shown = e->window;
                    mapped_at = at;
                } else if (e->window != shown) {
                    ++later_maps;
                }
            }
            break;
        }
        default:
            break;
        }
        std::free(event);
    }

    const long rss = rss_kb(child);
    end_child(child);
    xcb_disconnect(x);
    std::printf("{\"map_ms\": %.3f, \"rss_kb\": %ld, \"window\": \"0x%x\", \"later_maps\": %d}\n",
                mapped_at - start, rss, unsigned(shown), later_maps);
    return 0;
}
