// Times one click, from the faked press to what it shows, with XTest and the
// X server's own events (no screenshots, no polling of the program).
//
//   click_watch map X Y
//       a new top-level window mapped (its frame, under a reparenting window
//       manager); prints {"ms": .., "window": "0x.."} with the client window
//   click_watch damage WIN X Y RX RY RW RH
//       WIN redrawn over the rectangle RX,RY RWxRH (window coordinates): from
//       the press to the last damage of the burst that reaches it
//   click_watch save WIN X Y FILE
//       FILE replaced or written and WIN unmapped, whichever comes last
//   click_watch damage_save WIN X Y RX RY RW RH FILE
//       as damage, and FILE replaced or written: whichever comes last (a
//       change that is saved, then shown)
//
// X and Y are screen coordinates. The pointer is moved there first and left
// to settle (hover effects drawn) before the clock starts; then the press and
// the release go out together, as a quick click does.
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

int fail(const char* what) {
    std::fprintf(stderr, "click_watch: %s\n", what);
    return 1;
}

xcb_connection_t* x = nullptr;
xcb_window_t root = 0;

void fake(uint8_t type, uint8_t detail, int16_t px = 0, int16_t py = 0) {
    xcb_test_fake_input(x, type, detail, XCB_CURRENT_TIME, root, px, py, 0);
}

// Waits until nothing arrives from the server for `quiet_ms`, dropping it all.
void drain(double quiet_ms) {
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    double last = now_ms();
    const int fd = xcb_get_file_descriptor(x);
    while (now_ms() - last < quiet_ms) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(x)) {
            std::free(e);
            last = now_ms();
        }
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 5);
    }
}

// Next event, or null after `timeout_ms`; also returns (null) when `extra_fd`
// becomes readable.
xcb_generic_event_t* next_event(double timeout_ms, int extra_fd = -1, bool* extra_ready = nullptr) {
    const double until = now_ms() + timeout_ms;
    const int fd = xcb_get_file_descriptor(x);
    for (;;) {
        if (xcb_generic_event_t* e = xcb_poll_for_event(x)) {
            return e;
        }
        const double left = until - now_ms();
        if (left <= 0 || xcb_connection_has_error(x)) {
            return nullptr;
        }
        pollfd p[2] = {{fd, POLLIN, 0}, {extra_fd, POLLIN, 0}};
        poll(p, extra_fd >= 0 ? 2 : 1, int(left) + 1);
        if (extra_fd >= 0 && (p[1].revents & POLLIN) != 0) {
            *extra_ready = true;
            return nullptr;
        }
    }
}

void select_events(xcb_window_t window, uint32_t mask) {
    std::free(xcb_request_check(
        x, xcb_change_window_attributes_checked(x, window, XCB_CW_EVENT_MASK, &mask)));
}

// Moves the pointer, lets the program draw what the hover changes, then clicks.
double click(int px, int py) {
    fake(XCB_MOTION_NOTIFY, 0, int16_t(px), int16_t(py));
    xcb_flush(x);
    usleep(300000);
    drain(100);
    const double start = now_ms();
    fake(XCB_BUTTON_PRESS, 1);
    fake(XCB_BUTTON_RELEASE, 1);
    xcb_flush(x);
    return start;
}

int watch_map(int px, int py) {
    select_events(root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    const double start = click(px, py);
    std::set<xcb_window_t> created;
    std::set<xcb_window_t> frames;
    std::set<std::pair<xcb_window_t, xcb_window_t>> framed; // frame, client
    while (xcb_generic_event_t* e = next_event(10000)) {
        const double at = now_ms();
        const int type = e->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            auto* c = reinterpret_cast<xcb_create_notify_event_t*>(e);
            if (c->parent == root && !c->override_redirect) {
                created.insert(c->window);
            }
        } else if (type == XCB_REPARENT_NOTIFY) {
            auto* r = reinterpret_cast<xcb_reparent_notify_event_t*>(e);
            if (r->parent != root) {
                frames.insert(r->parent);
                framed.insert({r->parent, r->window});
            }
        } else if (type == XCB_MAP_NOTIFY) {
            auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
            if (m->event == root && !m->override_redirect &&
                (frames.count(m->window) != 0 || created.count(m->window) != 0)) {
                xcb_window_t client = m->window;
                for (const auto& [frame, inner] : framed) {
                    if (frame == m->window) {
                        client = inner;
                    }
                }
                std::printf("{\"ms\": %.3f, \"window\": \"0x%x\"}\n", at - start, unsigned(client));
                std::free(e);
                return 0;
            }
        }
        std::free(e);
    }
    return fail("no new window mapped within 10 s");
}

bool overlaps(const xcb_rectangle_t& a, int rx, int ry, int rw, int rh) {
    return a.x < rx + rw && rx < a.x + a.width && a.y < ry + rh && ry < a.y + a.height;
}

// Opens an inotify watch on FILE's folder; -1 on failure.
int watch_folder_of(const std::string& path, std::string* name) {
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
    const int notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify < 0 || inotify_add_watch(notify, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        return -1;
    }
    return notify;
}

// Reads what inotify has; true when it names `name`.
bool file_event(int notify, const std::string& name) {
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = read(notify, buffer, sizeof buffer);
    bool seen = false;
    for (ssize_t i = 0; i < n;) {
        auto* ev = reinterpret_cast<inotify_event*>(buffer + i);
        if (ev->len > 0 && name == ev->name) {
            seen = true;
        }
        i += ssize_t(sizeof(inotify_event) + ev->len);
    }
    return seen;
}

// FILE may be null: then only the drawing counts.
int watch_damage(xcb_window_t window, int px, int py, int rx, int ry, int rw, int rh,
                 const char* file) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(x, &xcb_damage_id);
    if (ext == nullptr || !ext->present) {
        return fail("no DAMAGE extension");
    }
    std::free(xcb_damage_query_version_reply(
        x, xcb_damage_query_version(x, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    std::string name;
    const int notify = file != nullptr ? watch_folder_of(file, &name) : -1;
    if (file != nullptr && notify < 0) {
        return fail("cannot watch the folder");
    }
    const xcb_damage_damage_t damage = xcb_generate_id(x);
    xcb_damage_create(x, damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    const double start = click(px, py);
    double hit = 0;
    double last = 0;
    double written = file != nullptr ? 0 : start;
    // After the first rectangle that reaches the area, the rest of the same
    // drawing follows at once: a pause of 20 ms ends the burst. The burst is
    // over only once the file is written too, when there is one to wait for.
    bool burst_over = false;
    for (;;) {
        bool ready = false;
        const bool in_burst = hit > 0 && !burst_over;
        xcb_generic_event_t* e = next_event(in_burst ? 20 : 10000, notify, &ready);
        if (ready) {
            if (file_event(notify, name) && written == 0) {
                written = now_ms();
                if (burst_over) {
                    break;
                }
            }
            continue;
        }
        if (e == nullptr) {
            if (in_burst) {
                burst_over = true;
                if (written > 0) {
                    break;
                }
                continue; // drawn, not yet saved: wait for the file alone
            }
            break;
        }
        if (!burst_over && (e->response_type & 0x7f) == ext->first_event + XCB_DAMAGE_NOTIFY) {
            auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
            const double at = now_ms();
            if (hit == 0 && overlaps(d->area, rx, ry, rw, rh)) {
                hit = at;
            }
            if (hit > 0) {
                last = at;
            }
        }
        std::free(e);
    }
    if (hit == 0) {
        return fail("the area was not redrawn within 10 s");
    }
    if (written == 0) {
        return fail("the file was not written within 10 s");
    }
    if (file == nullptr) {
        std::printf("{\"ms\": %.3f, \"first_ms\": %.3f}\n", last - start, hit - start);
    } else {
        std::printf(
            "{\"ms\": %.3f, \"drawn_ms\": %.3f, \"written_ms\": %.3f, \"first_ms\": %.3f}\n",
            (written > last ? written : last) - start, last - start, written - start, hit - start);
    }
    return 0;
}

int watch_save(xcb_window_t window, int px, int py, const char* file) {
    std::string name;
    const int notify = watch_folder_of(file, &name);
    if (notify < 0) {
        return fail("cannot watch the folder");
    }
    select_events(window, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    const double start = click(px, py);
    double written = 0;
    double gone = 0;
    while (written == 0 || gone == 0) {
        bool ready = false;
        xcb_generic_event_t* e = next_event(10000, notify, &ready);
        if (ready) {
            if (file_event(notify, name) && written == 0) {
                written = now_ms();
            }
            continue;
        }
        if (e == nullptr) {
            return fail(written == 0 ? "the file was not written within 10 s"
                                     : "the window stayed within 10 s");
        }
        const int type = e->response_type & 0x7f;
        if ((type == XCB_UNMAP_NOTIFY || type == XCB_DESTROY_NOTIFY) && gone == 0) {
            gone = now_ms();
        }
        std::free(e);
    }
    std::printf("{\"ms\": %.3f, \"written_ms\": %.3f, \"gone_ms\": %.3f}\n",
                (written > gone ? written : gone) - start, written - start, gone - start);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 4) {
        return fail("usage: click_watch map X Y | damage WIN X Y RX RY RW RH | save WIN X Y FILE"
                    " | damage_save WIN X Y RX RY RW RH FILE");
    }
    x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        return fail("cannot connect to the X server");
    }
    fcntl(xcb_get_file_descriptor(x), F_SETFD, FD_CLOEXEC);
    root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const xcb_query_extension_reply_t* test = xcb_get_extension_data(x, &xcb_test_id);
    if (test == nullptr || !test->present) {
        return fail("no XTEST extension");
    }
    const std::string mode = argv[1];
    const auto arg = [argv](int i) {
        return int(std::strtol(argv[i], nullptr, 0));
    };
    int status = 1;
    if (mode == "map" && argc == 4) {
        status = watch_map(arg(2), arg(3));
    } else if (mode == "damage" && argc == 9) {
        status = watch_damage(xcb_window_t(arg(2)), arg(3), arg(4), arg(5), arg(6), arg(7), arg(8),
                              nullptr);
    } else if (mode == "damage_save" && argc == 10) {
        status = watch_damage(xcb_window_t(arg(2)), arg(3), arg(4), arg(5), arg(6), arg(7), arg(8),
                              argv[9]);
    } else if (mode == "save" && argc == 6) {
        status = watch_save(xcb_window_t(arg(2)), arg(3), arg(4), argv[5]);
    } else {
        status = fail("bad arguments");
    }
    xcb_disconnect(x);
    return status;
}
