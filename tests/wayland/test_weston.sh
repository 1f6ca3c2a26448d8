#!/usr/bin/env bash
# The program in a pure Wayland session (weston, headless, no X server, no
# DISPLAY): it starts through Qt's Wayland platform, its main window has no
# decorations, a day window opens (pressed through the accessibility bus, as
# weston's headless backend has no input devices), and closing keeps the
# position that was loaded, since a Wayland client never learns its place.
# Usage: test_weston.sh PATH-TO-TARVELIN
set -u -o pipefail

binary=${1:?usage: $0 PATH-TO-TARVELIN}
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
fail() {
    printf 'FAIL: %s\n' "$*" >&2
    for f in "$tmp"/*.log; do
        [[ -s $f ]] && { printf '# %s\n' "$(basename "$f")"; tail -n 40 "$f" | sed 's/^/#   /'; } >&2
    done
    exit 1
}
pass() { printf 'ok - %s\n' "$*"; }
note() { printf '# %s\n' "$*"; }
for tool in weston dbus-daemon /usr/libexec/at-spi-bus-launcher /usr/bin/python3 timeout; do
    command -v "$tool" >/dev/null || { printf 'FAIL: missing tool: %s\n' "$tool" >&2; exit 1; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tarvelin-wayland.XXXXXX") || exit 1
pids=()
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill -TERM "${pids[i]}" 2>/dev/null
        for _ in {1..30}; do kill -0 "${pids[i]}" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "${pids[i]}" 2>/dev/null
        wait "${pids[i]}" 2>/dev/null
    done
    rm -rf -- "$tmp"
}
trap cleanup EXIT
mkdir -p "$tmp/work" "$tmp/home"
mkdir -m 700 "$tmp/runtime"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_RUNTIME_DIR=$tmp/runtime HOME=$tmp/home LC_ALL=C.UTF-8

socket=tarvelin-test
weston --backend=headless-backend.so --socket="$socket" --idle-time=0 --width=1920 --height=1080 \
    >"$tmp/weston.log" 2>&1 &
pids+=("$!")
for ((i = 0; i < 100; i++)); do
    [[ -S $XDG_RUNTIME_DIR/$socket ]] && break
    kill -0 "${pids[-1]}" 2>/dev/null || fail "weston ended at start-up"
    sleep 0.1
done
[[ -S $XDG_RUNTIME_DIR/$socket ]] || fail "weston made no socket within 10 s"
note "weston (headless) on $socket"

# The accessibility bus, as a desktop session has it.
: >"$tmp/bus"
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$tmp/bus" >"$tmp/dbus.log" 2>&1 &
pids+=("$!")
for ((i = 0; i < 50; i++)); do
    IFS= read -r address <"$tmp/bus" && [[ -n $address ]] && break
    sleep 0.1
done
[[ -n ${address:-} ]] || fail "dbus-daemon gave no address"
export DBUS_SESSION_BUS_ADDRESS=$address
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$tmp/atspi.log" 2>&1 &
pids+=("$!")

data=$tmp/work/tarvelin.json
printf '%s\n' '{"appointments": {"2026-3-11": [{"hora": "10", "min": "30", "desc": "Dentista", "concluido": false, "avisado": false}]}, "config": {"x": 600, "y": 100}}' >"$data"

# A Wayland session says so; Qt picks its platform from that.
(
    cd "$tmp/work" || exit 127
    exec env XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY="$socket" WAYLAND_DEBUG=client \
        QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 timeout -s KILL 60 "$binary"
) </dev/null >"$tmp/tarvelin.log" 2>&1 &
runner=$!
pids+=("$runner")
program=""
for ((i = 0; i < 200; i++)); do
    program=$(pgrep -P "$runner" -x tarvelin | head -n 1)
    [[ -n $program ]] && grep -q 'xdg_toplevel@[0-9]*\.set_title("Tarvelin")' "$tmp/tarvelin.log" &&
        grep -q 'wl_surface@[0-9]*\.commit()' "$tmp/tarvelin.log" && break
    kill -0 "$runner" 2>/dev/null || fail "tarvelin ended at start-up"
    sleep 0.1
done
grep -q 'xdg_toplevel@[0-9]*\.set_title("Tarvelin")' "$tmp/tarvelin.log" ||
    fail "no Wayland toplevel titled Tarvelin within 20 s"
pass "started on Qt's Wayland platform: a toplevel titled \"Tarvelin\""
grep -q 'Could not' "$tmp/tarvelin.log" && fail "Qt complained at start-up"

# Undecorated: the first buffer of the main window is the window itself,
# 270x310, with no room for decorations drawn by the client. The surface's
# first commit can come before its first buffer: wait for one.
for ((i = 0; i < 100; i++)); do
    grep -q 'create_buffer(' "$tmp/tarvelin.log" && break
    sleep 0.1
done
grep -Eq 'create_buffer\(new id wl_buffer@[0-9]+, [0-9]+, 270, 310,' "$tmp/tarvelin.log" ||
    fail "expected a 270x310 buffer (no decorations); saw: $(grep -o 'create_buffer([^)]*)' "$tmp/tarvelin.log" | head -n 3 | tr '\n' ' ')"
pass "the main window's buffer is 270x310: no decorations"

title=$(timeout 30 /usr/bin/python3 "$(dirname "$0")/press_day.py" "$program" 11 2>"$tmp/press.log") ||
    fail "pressing day 11: $(cat "$tmp/press.log")"
[[ $title == "Agenda 11/"* ]] || fail "day window: expected a title \"Agenda 11/...\", saw \"$title\""
grep -q "set_title(\"$title\")" "$tmp/tarvelin.log" || fail "no Wayland toplevel titled $title"
grep -q 'xdg_toplevel@[0-9]*\.set_parent(xdg_toplevel@' "$tmp/tarvelin.log" ||
    fail "the day window is not set as a child of the main window"
pass "the day window opens as a child of the main window: $title"

kill -TERM "$program"
wait "$runner"
status=$?
[[ $status -eq 0 ]] || fail "expected exit status 0 after SIGTERM, saw $status"
tr -d ' \n' <"$data" | grep -q '"config":{"x":600,"y":100}' ||
    fail "closing: expected the loaded position 600,100 kept, the file holds $(cat "$data")"
grep -q '"Dentista"' "$data" || fail "closing lost the book"
pass "closing keeps the loaded position 600,100 (not 0,0)"
