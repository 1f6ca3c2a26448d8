# shellcheck shell=bash
# shellcheck disable=SC2034  # globals and colours are for the scripts that source this
# Shared harness of the real-window tests, sourced by tests/x11/test_*.sh and
# by tools/screenshots.sh.
#
# Every script gets its own X server (Xvfb picks a free display through
# -displayfd, so scripts can run in parallel), its own window manager
# (openbox, or X11_WM) and its own
# temporary directory, which is the program's working directory. On every exit
# the trap stops exactly the processes started here, by PID, and removes the
# temporary directory.
#
#   source "$(dirname "$0")/lib.sh"
#   x11_init "$1" 1920x1080      # binary, screen size
#   app_start                    # or: app_start --at '2026-03-10 09:00:00'
#   app_wait_window              # sets APP_WIN
#   expect_geometry "$APP_WIN" 270x310+1500+0
#
# Every wait is bounded. A failed check prints what was expected and what was
# seen and ends the script with status 1.

set -u -o pipefail

# Title of the main window, used to find it among the clients of openbox.
readonly MAIN_TITLE="Tarvelin"
# Colours the checks look for.
readonly COLOUR_BACKGROUND="FFF9C4"
readonly COLOUR_STRIP="FBC02D"

# x11_atspi_session SCRIPT ARGS...: runs the calling script again inside a
# D-Bus session of its own, where the AT-SPI registry and the accessibility bus
# start on demand; returns at once inside it. The accessibility bus puts its
# socket in XDG_RUNTIME_DIR, or else in the home's cache under one fixed name
# that scripts running in parallel would take from each other: each session
# gets a runtime folder of its own, removed when it ends.
x11_atspi_session() {
    [[ -z ${TARVELIN_ATSPI_SESSION:-} ]] || return 0
    command -v dbus-run-session >/dev/null || {
        echo "FAIL: missing dbus-run-session" >&2
        exit 1
    }
    local runtime status
    runtime=$(mktemp -d "${TMPDIR:-/tmp}/tarvelin-atspi.XXXXXX") || exit 1
    env TARVELIN_ATSPI_SESSION=1 XDG_RUNTIME_DIR="$runtime" timeout 170 \
        dbus-run-session -- bash "$@"
    status=$?
    rm -rf -- "$runtime"
    exit "$status"
}

X11_TMP=""
X11_WORK=""
X11_DISPLAY=""
TARVELIN_BIN=""
DATA_FILE=""
APP_PID=""
APP_WIN=""
APP_LOG=""
APP_STATUS=""
# Extra arguments of env(1) for the program's start: "-u NAME" options first,
# then NAME=VALUE settings. Empty unless a script sets it. They come after the
# harness's own settings, so they can change or unset them (XDG_DATA_HOME).
APP_ENV=()
# The id that the program reads from the local state of the session, so that
# the version member of a saved file is known in advance.
readonly TEST_COMPUTER_ID=7e57c0117e57c011
_x11_pids=()
_x11_runs=0

fail() {
    printf 'FAIL: %s\n' "$*" >&2
    exit 1
}

note() {
    printf '# %s\n' "$*"
}

pass() {
    printf 'ok - %s\n' "$*"
}

_x11_forget_pid() {
    local keep=() pid
    for pid in "${_x11_pids[@]}"; do
        [[ $pid == "$1" ]] || keep+=("$pid")
    done
    _x11_pids=("${keep[@]}")
}

# Stops one process that this harness started, and reaps it.
_x11_stop_pid() {
    local pid=$1 i
    kill -TERM "$pid" 2>/dev/null || return 0
    for ((i = 0; i < 50; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        # A child that has ended stays a zombie until reaped; ps tells.
        [[ $(ps -o stat= -p "$pid" 2>/dev/null) == Z* ]] && break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

# Stops every process started here and removes the temporary directory.
_x11_teardown() {
    local i
    # Newest first: the program before openbox, openbox before Xvfb.
    for ((i = ${#_x11_pids[@]} - 1; i >= 0; i--)); do
        _x11_stop_pid "${_x11_pids[i]}"
    done
    _x11_pids=()
    if [[ -n $X11_TMP && -d $X11_TMP ]]; then
        rm -rf -- "$X11_TMP"
    fi
}

_x11_cleanup() {
    local rc=$?
    trap - EXIT
    _x11_teardown
    exit "$rc"
}

# x11_end: ends the session that x11_init started (program, openbox, Xvfb,
# temporary directory), so that x11_init can start another, for instance on a
# screen of another size.
x11_end() {
    _x11_teardown
    X11_TMP=""
    X11_WORK=""
    X11_DISPLAY=""
    DATA_FILE=""
    APP_PID=""
    APP_WIN=""
    unset DISPLAY
}

# Runs an X client with a time limit, so that no client can hang a script.
x11_run() {
    timeout 10 "$@"
}

# x11_init BINARY WIDTHxHEIGHT
# Checks the tools, makes the temporary directory, starts Xvfb and the window
# manager (X11_WM).
x11_init() {
    local binary=${1:-} screen=${2:-1920x1080} tool
    [[ -n $binary ]] || fail "usage: $0 PATH-TO-TARVELIN"
    [[ -x $binary ]] || fail "not an executable: $binary"
    TARVELIN_BIN=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
    for tool in Xvfb "$X11_WM" xdotool xprop xwininfo import convert timeout; do
        command -v "$tool" >/dev/null || fail "missing tool: $tool"
    done

    X11_TMP=$(mktemp -d "${TMPDIR:-/tmp}/tarvelin-x11.XXXXXX") || fail "mktemp failed"
    trap _x11_cleanup EXIT
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
    X11_WORK=$X11_TMP/work
    DATA_FILE=$X11_WORK/tarvelin.json
    mkdir -p "$X11_WORK" "$X11_TMP/runtime" "$X11_TMP/home"
    chmod 700 "$X11_TMP/runtime"

    : >"$X11_TMP/display"
    Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset \
        3>"$X11_TMP/display" >"$X11_TMP/xvfb.log" 2>&1 &
    local xvfb=$!
    _x11_pids+=("$xvfb")
    local i number=""
    for ((i = 0; i < 100; i++)); do
        if IFS= read -r number <"$X11_TMP/display" && [[ $number =~ ^[0-9]+$ ]]; then
            break
        fi
        number=""
        kill -0 "$xvfb" 2>/dev/null || fail "Xvfb ended at start-up: $(cat "$X11_TMP/xvfb.log")"
        sleep 0.1
    done
    [[ -n $number ]] || fail "Xvfb gave no display number within 10 s"
    X11_DISPLAY=:$number
    export DISPLAY=$X11_DISPLAY
    # xprop prints UTF-8 titles as they are only in a UTF-8 locale.
    export LC_ALL=C.UTF-8

    _x11_set_monitors
    _x11_start_wm
}

# Monitors of the screen, set before the window manager starts: each element
# is the argument list of one `xrandr --setmonitor`, e.g.
# "left 1920/508x1080/286+0+0 none" (Xvfb keeps them: it runs with -noreset).
# Empty: the screen is one monitor.
X11_MONITORS=()

_x11_set_monitors() {
    local monitor args
    ((${#X11_MONITORS[@]} > 0)) || return 0
    command -v xrandr >/dev/null || fail "missing tool: xrandr"
    for monitor in "${X11_MONITORS[@]}"; do
        # Split without globbing: a leading * marks the primary monitor.
        read -ra args <<<"$monitor"
        x11_run xrandr --setmonitor "${args[@]}" >/dev/null || fail "xrandr --setmonitor $monitor failed"
    done
}

# The window manager of the session: openbox unless the script sets X11_WM
# (openbox, xfwm4, kwin_x11 or mutter) before x11_init.
X11_WM=${X11_WM:-openbox}

# Is the window manager X11_WM installed? For scripts that skip without it.
x11_wm_available() {
    command -v "$X11_WM" >/dev/null
}

# Starts a D-Bus session bus of the test's own (some window managers want
# one), stopped with the rest; exports DBUS_SESSION_BUS_ADDRESS.
_x11_start_session_bus() {
    command -v dbus-daemon >/dev/null || fail "missing tool: dbus-daemon"
    : >"$X11_TMP/bus"
    dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$X11_TMP/bus" \
        >>"$X11_TMP/bus.log" 2>&1 &
    _x11_pids+=("$!")
    local i address=""
    for ((i = 0; i < 50; i++)); do
        IFS= read -r address <"$X11_TMP/bus" && [[ -n $address ]] && break
        sleep 0.1
    done
    [[ -n $address ]] || fail "dbus-daemon gave no address within 5 s"
    export DBUS_SESSION_BUS_ADDRESS=$address
}

# Starts X11_WM on the display and waits until it manages windows.
_x11_start_wm() {
    command -v "$X11_WM" >/dev/null || fail "missing window manager: $X11_WM"
    # The window manager's own files go to the temporary home, not the user's.
    local home=(HOME="$X11_TMP/home" XDG_CONFIG_HOME="$X11_TMP/home/.config"
        XDG_CACHE_HOME="$X11_TMP/home/.cache" XDG_DATA_HOME="$X11_TMP/home/.local/share"
        XDG_RUNTIME_DIR="$X11_TMP/runtime")
    local command=() ready=(x11_run xprop -root _NET_SUPPORTING_WM_CHECK)
    case $X11_WM in
    openbox) command=(openbox --sm-disable) ;;
    xfwm4) command=(xfwm4 --replace --compositor=off --sm-client-disable) ;;
    kwin_x11) command=(kwin_x11 --replace) ;;
    mutter) command=(mutter --x11 --replace --sm-disable) ;;
    *) fail "unknown window manager: $X11_WM" ;;
    esac
    case $X11_WM in
    xfwm4 | kwin_x11 | mutter) _x11_start_session_bus ;;
    esac
    env "${home[@]}" "${command[@]}" >"$X11_TMP/wm.log" 2>&1 &
    local wm=$!
    _x11_pids+=("$wm")
    local i
    for ((i = 0; i < 200; i++)); do
        if "${ready[@]}" 2>/dev/null | grep -q 'window id' && _x11_wm_settled; then
            note "Xvfb $X11_DISPLAY ($(screen_size | tr ' ' x)) with $X11_WM"
            return 0
        fi
        kill -0 "$wm" 2>/dev/null || fail "$X11_WM ended at start-up: $(cat "$X11_TMP/wm.log")"
        sleep 0.1
    done
    fail "$X11_WM not ready within 20 s: $(cat "$X11_TMP/wm.log")"
}

# Whether the window manager has finished starting, beyond announcing itself.
_x11_wm_settled() {
    case $X11_WM in
    # openbox loads its theme after the announcement.
    openbox) x11_run xprop -root _OB_THEME 2>/dev/null | grep -q '"' ;;
    # kwin_x11 (5.27) never sets the work area on Xvfb: its workspace is up
    # once it lists the clients' stacking order.
    kwin_x11) x11_run xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null | grep -q 'WINDOW' ;;
    # Work area set: struts and placement are in force.
    *) x11_run xprop -root _NET_WORKAREA 2>/dev/null | grep -q '= [0-9]' ;;
    esac
}

# Path of libfaketime's preload library, empty when not installed.
_x11_faketime_lib() {
    local lib
    for lib in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1 \
        /usr/local/lib/faketime/libfaketime.so.1; do
        [[ -e $lib ]] && {
            printf '%s\n' "$lib"
            return 0
        }
    done
    return 0
}

# The program's local data folder by default (XDG_DATA_HOME of app_start).
local_data_home() {
    printf '%s\n' "$X11_TMP/home/.local/share"
}

# Gives the default local data folder the fixed computer id, unless it has one.
local_state_init() {
    local root
    root=$(local_data_home)/tarvelin
    [[ -e $root/computer-id ]] && return 0
    mkdir -p "$root" || fail "cannot make $root"
    printf '%s\n' "$TEST_COMPUTER_ID" >"$root/computer-id"
}

# version_member N: the text that a save adds after the config member when
# the file is at this computer's Nth save: the comma ending config's line,
# then the member, without a line break after it (the file's "}" follows on
# a line of its own).
version_member() {
    printf ',\n    "version": {\n        "%s": %d\n    }' "$TEST_COMPUTER_ID" "$1"
}

# local_state_folder [DATA_FILE [DATA_HOME]]: the folder where the program
# keeps this computer's state of that data file (DATA_FILE and the default
# local data folder unless told), named after the start of the SHA-256 of the
# file's absolute path.
local_state_folder() {
    local file=${1:-$DATA_FILE} data_home=${2:-$(local_data_home)} dir key
    dir=$(cd "$(dirname "$file")" && pwd -P) || fail "no folder for $file"
    key=$(printf '%s' "$dir/$(basename "$file")" | sha256sum | cut -c1-24)
    printf '%s\n' "$data_home/tarvelin/files/$key"
}

# local_position [DATA_FILE [DATA_HOME]]: the content of the position file
# kept on this computer for that data file; nothing when there is none.
local_position() {
    local folder
    folder=$(local_state_folder "$@") || exit 1
    [[ -f $folder/position.json ]] && cat "$folder/position.json"
    return 0
}

# local_position_forget [DATA_FILE [DATA_HOME]]: removes the position kept on
# this computer for that file, as on a computer where the calendar never ran
# with it; the next start goes by the file's config.
local_position_forget() {
    local folder
    folder=$(local_state_folder "$@") || exit 1
    rm -f -- "$folder/position.json"
}

# expect_local_position X Y WHAT [DATA_FILE [DATA_HOME]]: the position kept on
# this computer is (X, Y).
expect_local_position() {
    local want="{\"x\":$1,\"y\":$2}" what=$3 seen
    seen=$(local_position "${4:-}" "${5:-}") || exit 1
    [[ $seen == "$want" ]] || fail "$what: expected the local position $want, saw \"$seen\""
    pass "$what: $want"
}

# app_start [--at 'YYYY-MM-DD hh:mm:ss']
# Starts the program in X11_WORK. With --at its clock starts at that local
# instant and runs on from there (libfaketime, preloaded into the program
# itself so that APP_PID is the program's own PID; the monotonic clock that
# Qt's timers use stays real).
# shellcheck disable=SC2120  # the clock option is optional
app_start() {
    local at=""
    if [[ ${1:-} == --at ]]; then
        at=${2:?app_start --at needs a date and time}
    fi
    _x11_runs=$((_x11_runs + 1))
    APP_LOG=$X11_TMP/tarvelin.$_x11_runs.log
    APP_WIN=""
    APP_STATUS=""
    local preload=()
    if [[ -n $at ]]; then
        local lib
        lib=$(_x11_faketime_lib)
        [[ -n $lib ]] || fail "libfaketime.so.1 not found (package faketime)"
        preload=(LD_PRELOAD="$lib" FAKETIME="@$at" FAKETIME_DONT_FAKE_MONOTONIC=1)
    fi
    # Local state (computer id, per-computer position, history) in the
    # session's home, never the user's. env(1) takes its -u options before any
    # setting, so those of APP_ENV go first, and a script that unsets
    # XDG_DATA_HOME gets no default in its place.
    local unset=() settings=() local_data=(XDG_DATA_HOME="$(local_data_home)") i
    for ((i = 0; i < ${#APP_ENV[@]}; i++)); do
        if [[ ${APP_ENV[i]} == -u ]]; then
            unset+=(-u "${APP_ENV[i + 1]}")
            [[ ${APP_ENV[i + 1]} == XDG_DATA_HOME ]] && local_data=()
            i=$((i + 1))
        else
            settings+=("${APP_ENV[i]}")
        fi
    done
    local_state_init
    (
        cd "$X11_WORK" || exit 127
        exec env -u QT_SCALE_FACTOR -u QT_SCREEN_SCALE_FACTORS -u QT_AUTO_SCREEN_SCALE_FACTOR \
            -u QT_FONT_DPI -u QT_STYLE_OVERRIDE "${unset[@]}" "${local_data[@]}" "${settings[@]}" \
            QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 XDG_RUNTIME_DIR="$X11_TMP/runtime" \
            "${preload[@]}" "$TARVELIN_BIN"
    ) </dev/null >"$APP_LOG" 2>&1 &
    APP_PID=$!
    _x11_pids+=("$APP_PID")
    note "started tarvelin (pid $APP_PID)${at:+ with its clock at $at}"
}

app_running() {
    kill -0 "$APP_PID" 2>/dev/null && [[ $(ps -o stat= -p "$APP_PID" 2>/dev/null) != Z* ]]
}

app_log() {
    [[ -s $APP_LOG ]] && sed 's/^/#   /' "$APP_LOG"
}

# Top-level windows that openbox manages, one id a line.
x11_clients() {
    x11_run xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -o '0x[0-9a-fA-F]*'
}

# The window's title (_NET_WM_NAME), as UTF-8.
win_title() {
    x11_run xprop -id "$1" -notype _NET_WM_NAME 2>/dev/null |
        sed -n 's/^_NET_WM_NAME = "\(.*\)"$/\1/p'
}

win_pid() {
    x11_run xprop -id "$1" -notype _NET_WM_PID 2>/dev/null | sed -n 's/^_NET_WM_PID = //p'
}

# Prints the ids of the program's windows titled exactly TITLE.
app_windows_titled() {
    local title=$1 w
    for w in $(x11_clients); do
        [[ $(win_pid "$w") == "$APP_PID" && $(win_title "$w") == "$title" ]] && printf '%s\n' "$w"
    done
    return 0
}

_win_viewable() {
    x11_run xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'
}

# wait_window TITLE [SECONDS]: prints the id of the program's viewable window
# titled TITLE once there is exactly one.
wait_window() {
    local title=$1 limit=${2:-10} i ids
    for ((i = 0; i < limit * 10; i++)); do
        ids=$(app_windows_titled "$title")
        if [[ -n $ids && $(wc -l <<<"$ids") -eq 1 ]] && _win_viewable "$ids"; then
            printf '%s\n' "$ids"
            return 0
        fi
        app_running || {
            app_log >&2
            fail "tarvelin ended while waiting for window \"$title\""
        }
        sleep 0.1
    done
    app_log >&2
    fail "expected one viewable window titled \"$title\" within ${limit} s; saw: ${ids:-none}"
}

# app_wait_window: waits for the main window, mapped and painted; sets APP_WIN.
app_wait_window() {
    APP_WIN=$(wait_window "$MAIN_TITLE") || exit 1
    # Painted: the title strip shows its colour. Sampled where the window is
    # on the screen, since a saved position may put part of it off screen.
    local x y w h sx i seen=""
    read -r x y w h < <(win_geometry "$APP_WIN")
    sx=$((w / 2))
    for ((i = 0; i < 100; i++)); do
        seen=$(screen_pixel $((x + sx)) $((y + 2)))
        [[ $seen == "$COLOUR_STRIP" ]] && return 0
        sleep 0.1
    done
    fail "main window not painted within 10 s: expected #$COLOUR_STRIP at ($sx, 2), saw #$seen"
}

# app_wait_exit [SECONDS]: waits for the program to end; sets APP_STATUS.
app_wait_exit() {
    local limit=${1:-10} i
    for ((i = 0; i < limit * 10; i++)); do
        if ! app_running; then
            wait "$APP_PID" 2>/dev/null
            APP_STATUS=$?
            _x11_forget_pid "$APP_PID"
            return 0
        fi
        sleep 0.1
    done
    fail "expected tarvelin (pid $APP_PID) to end within ${limit} s; it is still running"
}

# app_stop: ends the program without using its controls (nothing is saved).
app_stop() {
    _x11_stop_pid "$APP_PID"
    _x11_forget_pid "$APP_PID"
}

# win_geometry WIN: prints "X Y WIDTH HEIGHT", the position as X reports it
# (absolute, negative beyond the screen's left or top edge).
win_geometry() {
    x11_run xwininfo -id "$1" 2>/dev/null | awk '
        /Absolute upper-left X:/ { x = $NF }
        /Absolute upper-left Y:/ { y = $NF }
        /^ *Width:/ { w = $NF }
        /^ *Height:/ { h = $NF }
        END { if (w != "") print x, y, w, h }'
}

# "WIDTHxHEIGHT+X+Y", with explicit signs: 270x310-30+5.
win_geometry_text() {
    local x y w h
    read -r x y w h < <(win_geometry "$1") || {
        printf 'no geometry\n'
        return 0
    }
    printf '%dx%d%+d%+d\n' "$w" "$h" "$x" "$y"
}

# expect_geometry WIN WIDTHxHEIGHT+X+Y [WHAT]: waits up to 5 s for it.
expect_geometry() {
    local win=$1 want=$2 what=${3:-geometry} i seen=""
    for ((i = 0; i < 50; i++)); do
        seen=$(win_geometry_text "$win")
        [[ $seen == "$want" ]] && {
            pass "$what: $want"
            return 0
        }
        sleep 0.1
    done
    fail "$what: expected $want, saw $seen"
}

win_state() {
    x11_run xprop -id "$1" -notype _NET_WM_STATE 2>/dev/null | sed -n 's/^_NET_WM_STATE = //p'
}

win_frame_extents() {
    x11_run xprop -id "$1" -notype _NET_FRAME_EXTENTS 2>/dev/null |
        sed -n 's/^_NET_FRAME_EXTENTS = //p'
}

# The window this one is transient for, in the form "0x400006".
win_transient_for() {
    x11_run xprop -id "$1" -notype WM_TRANSIENT_FOR 2>/dev/null |
        sed -n 's/^WM_TRANSIENT_FOR: window id # //p'
}

# Same id whatever the spelling: 0x0400006 and 0x400006.
same_window() {
    [[ -n $1 && -n $2 ]] && (($1 == $2))
}

focused_window() {
    printf '0x%x\n' "$(x11_run xdotool getwindowfocus 2>/dev/null || echo 0)"
}

# Pointer, in screen coordinates (XTEST: the program sees real input).
pointer_to() {
    x11_run xdotool mousemove "$1" "$2" || fail "xdotool mousemove $1 $2 failed"
}

# press_at WIN RX RY: moves the pointer to (RX, RY) of the window and holds
# the primary button down there.
press_at() {
    local win=$1 rx=${2:-} ry=${3:-} x y w h sw sh
    [[ $rx =~ ^-?[0-9]+$ && $ry =~ ^-?[0-9]+$ ]] ||
        fail "press_at: expected a point of the window, got \"$rx\" \"$ry\" (control not found?)"
    read -r x y w h < <(win_geometry "$win")
    read -r sw sh < <(screen_size)
    local ax=$((x + rx)) ay=$((y + ry))
    ((ax >= 0 && ay >= 0 && ax < sw && ay < sh)) ||
        fail "press point ($rx, $ry) of the window lies off the screen at ($ax, $ay)"
    pointer_to "$ax" "$ay"
    sleep 0.1
    x11_run xdotool mousedown 1 || fail "xdotool mousedown failed"
}

release() {
    x11_run xdotool mouseup 1 || fail "xdotool mouseup failed"
}

# drag_by DX DY: with the button held, moves the pointer in steps of at most
# 4 px from where it is, then releases the button.
drag_by() {
    local dx=$1 dy=$2 px py steps i
    read -r px py < <(x11_run xdotool getmouselocation | sed -n 's/^x:\([0-9]*\) y:\([0-9]*\) .*/\1 \2/p')
    [[ -n ${py:-} ]] || fail "cannot read the pointer's position"
    steps=$(((${dx#-} > ${dy#-} ? ${dx#-} : ${dy#-}) / 4))
    ((steps > 0)) || steps=1
    for ((i = 1; i <= steps; i++)); do
        pointer_to $((px + dx * i / steps)) $((py + dy * i / steps))
        sleep 0.03
    done
    sleep 0.2
    release
}

screen_size() {
    x11_run xwininfo -root 2>/dev/null | awk '/^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { print w, h }'
}

# shoot FILE: the whole screen as an 8-bit PNG.
shoot() {
    x11_run import -window root -depth 8 "$1" || fail "import -window root failed"
}

# screen_pixel X Y: colour at a screen point, "RRGGBB".
screen_pixel() {
    local shot=$X11_TMP/pixel.png
    shoot "$shot"
    x11_run convert "$shot" -depth 8 -format "%[hex:p{$1,$2}]" info: 2>/dev/null | cut -c1-6
}

# window_pixels WIN "RX,RY" ...: colours at points of the window, from one
# picture of the screen, one "RRGGBB" a line.
window_pixels() {
    local win=$1 x y w h format="" point
    shift
    read -r x y w h < <(win_geometry "$win")
    for point in "$@"; do
        format+="%[hex:p{$((x + ${point%,*})),$((y + ${point#*,}))}]\n"
    done
    local shot=$X11_TMP/pixels.png
    shoot "$shot"
    x11_run convert "$shot" -depth 8 -format "$format" info: 2>/dev/null | cut -c1-6
}

# expect_pixels WIN RRGGBB WHAT "RX,RY" ...: waits up to 5 s for all of the
# points to show the colour.
expect_pixels() {
    local win=$1 want=$2 what=$3 i seen colour all
    shift 3
    for ((i = 0; i < 25; i++)); do
        seen=$(window_pixels "$win" "$@" | tr '\n' ' ')
        all=$(wc -w <<<"$seen")
        for colour in $seen; do
            [[ $colour == "$want" ]] && all=$((all - 1))
        done
        if [[ $all -eq 0 && $(wc -w <<<"$seen") -eq $# ]]; then
            pass "$what: #$want at $*"
            return 0
        fi
        sleep 0.2
    done
    fail "$what: expected #$want at $*, saw ${seen:-nothing}"
}

# strip_glyphs WIN: the dark marks (text) in the title strip (the top 22 rows
# of the window), as runs of columns, rightmost first: "FIRST LAST TOP BOTTOM"
# in window coordinates. Used to find the close and minimize controls
# wherever the font puts them; only the part of the window on the screen is
# looked at.
strip_glyphs() {
    band_glyphs "$1" 0 22 "title strip"
}

# band_glyphs WIN TOP HEIGHT [WHAT]: the same for the rows TOP to
# TOP + HEIGHT - 1 of the window (the month header, for instance).
band_glyphs() {
    local win=$1 band_top=$2 band_height=$3 what=${4:-rows $2+$3 of the window} x y w h sw sh left right
    read -r x y w h < <(win_geometry "$win")
    read -r sw sh < <(screen_size)
    left=$((x < 0 ? 0 : x))
    right=$((x + w > sw ? sw : x + w))
    ((right > left && y + band_top >= 0)) || fail "$what not on the screen"
    local shot=$X11_TMP/strip.png
    shoot "$shot"
    x11_run convert "$shot" -crop "$((right - left))x$band_height+$left+$((y + band_top))" +repage -depth 8 txt:- |
        awk -v off=$((left - x)) -v rowoff="$band_top" '
            # "x,y: (r,g,b)  #RRGGBB  ..."
            NR > 1 {
                split($1, p, /[,:]/)
                v = $2
                gsub(/[()]/, "", v)
                split(v, c, ",")
                if ((c[1] * 299 + c[2] * 587 + c[3] * 114) / 1000 < 128) {
                    col = p[1] + off
                    row = p[2] + rowoff
                    dark[col] = 1
                    if (!(col in top) || row < top[col]) top[col] = row
                    if (!(col in bottom) || row > bottom[col]) bottom[col] = row
                    if (col > maxc) maxc = col
                }
            }
            END {
                # Runs of dark columns; a gap of 3 columns or more splits them.
                n = 0
                for (col = maxc; col >= 0; col--) {
                    if (!(col in dark)) continue
                    if (n > 0 && first[n] - col <= 3) {
                        first[n] = col
                        if (top[col] < t[n]) t[n] = top[col]
                        if (bottom[col] > b[n]) b[n] = bottom[col]
                    } else {
                        n++
                        first[n] = col; last[n] = col; t[n] = top[col]; b[n] = bottom[col]
                    }
                }
                for (i = 1; i <= n; i++) print first[i], last[i], t[i], b[i]
            }'
}

# glyph_centre "FIRST LAST TOP BOTTOM": prints "RX RY", the middle of its box.
glyph_centre() {
    local first last top bottom
    read -r first last top bottom <<<"$1"
    printf '%d %d\n' $(((first + last) / 2)) $(((top + bottom) / 2))
}

# The title strip's controls: close is the rightmost mark, minimize the next.
close_control_glyph() {
    strip_glyphs "$1" | sed -n 1p
}

minimize_control_glyph() {
    strip_glyphs "$1" | sed -n 2p
}

# write_file PATH TEXT: exactly TEXT, without a final line break.
write_file() {
    printf '%s' "$2" >"$1"
}

# expect_file_bytes PATH EXPECTED_TEXT WHAT: the file holds exactly the text
# (no final line break unless the text has one).
expect_file_bytes() {
    local path=$1 want=$2 what=$3
    [[ -f $path ]] || fail "$what: expected the file $(basename "$path"), but it does not exist"
    local want_file=$X11_TMP/expected.bytes
    write_file "$want_file" "$want"
    if ! cmp -s "$want_file" "$path"; then
        {
            printf 'FAIL: %s: the file differs from the expected bytes ($ = line end)\n' "$what"
            printf -- '--- expected\n'
            cat -A "$want_file"
            printf '\n--- seen\n'
            cat -A "$path"
            printf '\n'
        } >&2
        exit 1
    fi
    pass "$what"
}

expect_no_file() {
    [[ ! -e $1 ]] || fail "$2: expected no file $(basename "$1"), but it exists: $(cat "$1")"
    pass "$2"
}

expect_eq() {
    local what=$1 want=$2 seen=$3
    [[ $seen == "$want" ]] || fail "$what: expected \"$want\", saw \"$seen\""
    pass "$what: $want"
}

# click_at WIN RX RY: press and release the primary button at (RX, RY) of the
# window.
click_at() {
    press_at "$@"
    sleep 0.05
    release
}

# Prints "ID TITLE" for each of the program's windows whose title matches the
# shell pattern, e.g. 'Agenda *'.
app_windows_matching() {
    local pattern=$1 w t
    for w in $(x11_clients); do
        [[ $(win_pid "$w") == "$APP_PID" ]] || continue
        t=$(win_title "$w")
        # shellcheck disable=SC2053  # the pattern is meant to match
        [[ $t == $pattern ]] && printf '%s %s\n' "$w" "$t"
    done
    return 0
}

# wait_window_matching PATTERN [SECONDS]: like wait_window, for a title pattern;
# prints "ID TITLE".
wait_window_matching() {
    local pattern=$1 limit=${2:-10} i found=""
    for ((i = 0; i < limit * 10; i++)); do
        found=$(app_windows_matching "$pattern")
        if [[ -n $found && $(wc -l <<<"$found") -eq 1 ]] && _win_viewable "${found%% *}"; then
            printf '%s\n' "$found"
            return 0
        fi
        app_running || {
            app_log >&2
            fail "tarvelin ended while waiting for a window titled \"$pattern\""
        }
        sleep 0.1
    done
    app_log >&2
    fail "expected one viewable window titled \"$pattern\" within ${limit} s; saw: ${found:-none}"
}

# wait_no_window_matching PATTERN WHAT [SECONDS]
wait_no_window_matching() {
    local pattern=$1 what=$2 limit=${3:-10} i found=""
    for ((i = 0; i < limit * 10; i++)); do
        found=$(app_windows_matching "$pattern")
        [[ -z $found ]] && {
            pass "$what"
            return 0
        }
        sleep 0.1
    done
    fail "$what: expected no window titled \"$pattern\" within ${limit} s, saw: $found"
}

# win_frame_origin WIN: "X Y", the top-left corner of the window-manager frame
# (the client's position less the left and top frame extents).
win_frame_origin() {
    local x y w h fl fr ft fb
    read -r x y w h < <(win_geometry "$1")
    IFS=', ' read -r fl fr ft fb <<<"$(win_frame_extents "$1")"
    [[ -n ${ft:-} ]] || fail "no _NET_FRAME_EXTENTS on window $1"
    printf '%d %d\n' $((x - fl)) $((y - ft))
}

# win_size_limits WIN: "MINWxMINH MAXWxMAXH" from WM_NORMAL_HINTS, "none" for
# a limit that is not set.
win_size_limits() {
    x11_run xprop -id "$1" WM_NORMAL_HINTS 2>/dev/null | awk '
        /minimum size:/ { min = $(NF - 2) "x" $NF }
        /maximum size:/ { max = $(NF - 2) "x" $NF }
        END { print (min == "" ? "none" : min), (max == "" ? "none" : max) }'
}

# activate_window WIN: asks openbox to activate the window and waits up to 5 s
# for it to hold the keyboard focus.
activate_window() {
    local win=$1 i
    for ((i = 0; i < 50; i++)); do
        same_window "$(focused_window)" "$win" && return 0
        ((i % 10 == 0)) && x11_run xdotool windowactivate "$win" 2>/dev/null
        sleep 0.1
    done
    fail "keyboard focus: expected window $win, saw $(focused_window)"
}

# wm_close WIN: closes the window the way a user does through the window
# manager: activate it, then openbox's Alt+F4 (a close request, not a kill).
wm_close() {
    activate_window "$1"
    x11_run xdotool key alt+F4 || fail "xdotool key alt+F4 failed"
}

# key KEY...: presses each key (an xdotool key name) in turn, with time for
# the program to answer each.
key() {
    local k
    for k in "$@"; do
        x11_run xdotool key "$k" || fail "xdotool key $k failed"
        sleep 0.25
    done
}

# type_text TEXT: types into the window holding the keyboard focus.
type_text() {
    x11_run xdotool type --delay 30 -- "$1" || fail "xdotool type failed"
}

# _x11_region WIN [RX RY W H]: the screen rectangle of that part of the window
# (the whole window by default), cut to the screen: "SX SY W H OFFX OFFY",
# OFFX and OFFY being the window coordinates of its top-left corner.
_x11_region() {
    local win=$1 x y w h sw sh
    read -r x y w h < <(win_geometry "$win")
    [[ -n ${h:-} ]] || fail "no geometry for window $win"
    local rx=${2:-0} ry=${3:-0} rw=${4:-$w} rh=${5:-$h}
    local left=$((x + rx)) top=$((y + ry)) right=$((x + rx + rw)) bottom=$((y + ry + rh))
    read -r sw sh < <(screen_size)
    ((left < 0)) && left=0
    ((top < 0)) && top=0
    ((right > sw)) && right=$sw
    ((bottom > sh)) && bottom=$sh
    ((right > left && bottom > top)) || fail "part $rx,$ry ${rw}x$rh of window $win not on the screen"
    printf '%d %d %d %d %d %d\n' "$left" "$top" $((right - left)) $((bottom - top)) \
        $((left - x)) $((top - y))
}

# _x11_mask PNG WIN RRGGBB [RX RY W H]: writes PNG, that part of the screen
# white where it shows exactly the colour and black elsewhere; prints the
# window coordinates of the picture's top-left corner.
_x11_mask() {
    local png=$1 win=$2 colour=$3 sx sy w h ox oy
    shift 3
    read -r sx sy w h ox oy < <(_x11_region "$win" "$@")
    [[ -n ${oy:-} ]] || exit 1
    local shot=$X11_TMP/mask-shot.png
    shoot "$shot"
    x11_run convert "$shot" -crop "${w}x$h+$sx+$sy" +repage \
        -fill black +opaque "#$colour" -fill white -opaque "#$colour" "$png" ||
        fail "convert: cannot make the colour mask"
    printf '%d %d\n' "$ox" "$oy"
}

# colour_box WIN RRGGBB [RX RY W H]: "LEFT TOP WIDTH HEIGHT", in window
# coordinates, of the smallest box holding every pixel of exactly that colour
# in that part of the window; nothing when there is none.
colour_box() {
    local mask=$X11_TMP/mask.png ox oy box
    read -r ox oy < <(_x11_mask "$mask" "$@")
    [[ -n ${oy:-} ]] || exit 1
    [[ -n $(colour_rows_of_mask "$mask") ]] || return 0
    # A black border first, so that the trim never starts from a white corner.
    box=$(x11_run convert "$mask" -bordercolor black -border 1 -format '%@' info: 2>/dev/null)
    [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "colour_box: unexpected box \"$box\""
    printf '%d %d %d %d\n' $((ox + BASH_REMATCH[3] - 1)) $((oy + BASH_REMATCH[4] - 1)) \
        "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
}

# Rows (from 0) of a mask picture that hold a white pixel, one a line.
colour_rows_of_mask() {
    local h
    h=$(x11_run convert "$1" -format '%h' info:)
    x11_run convert "$1" -scale "1x$h!" -depth 16 txt:- |
        awk -F'[,:]' 'NR > 1 && $0 !~ /#000000000000/ { print $2 }'
}

# colour_bands WIN RRGGBB [RX RY W H]: the bands of rows in which that part of
# the window shows exactly the colour, top to bottom, each as "LEFT TOP WIDTH
# HEIGHT" in window coordinates (the box of the colour within the band). Rows
# without the colour separate two bands.
colour_bands() {
    local mask=$X11_TMP/bands.png ox oy row start="" prev="" box
    read -r ox oy < <(_x11_mask "$mask" "$@")
    [[ -n ${oy:-} ]] || exit 1
    local bands=()
    while read -r row; do
        if [[ -n $prev && $row -eq $((prev + 1)) ]]; then
            prev=$row
            continue
        fi
        [[ -n $start ]] && bands+=("$start $prev")
        start=$row
        prev=$row
    done < <(colour_rows_of_mask "$mask")
    [[ -n $start ]] && bands+=("$start $prev")
    local band first last
    for band in "${bands[@]}"; do
        read -r first last <<<"$band"
        box=$(x11_run convert "$mask" -crop "x$((last - first + 1))+0+$first" +repage \
            -bordercolor black -border 1 -format '%@' info: 2>/dev/null)
        [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "colour_bands: unexpected box \"$box\""
        printf '%d %d %d %d\n' $((ox + BASH_REMATCH[3] - 1)) $((oy + first + BASH_REMATCH[4] - 1)) \
            "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
    done
    return 0
}

# box_centre "LEFT TOP WIDTH HEIGHT": "X Y", its middle.
box_centre() {
    local left top width height
    read -r left top width height <<<"$1"
    printf '%d %d\n' $((left + width / 2)) $((top + height / 2))
}

# dark_pixels WIN RX RY W H: how many pixels of that part of the window are
# dark (text).
dark_pixels() {
    local sx sy w h ox oy shot=$X11_TMP/dark.png
    read -r sx sy w h ox oy < <(_x11_region "$@")
    [[ -n ${oy:-} ]] || exit 1
    shoot "$shot"
    x11_run convert "$shot" -crop "${w}x$h+$sx+$sy" +repage -colorspace Gray -depth 8 txt:- |
        awk 'NR > 1 { v = $2; gsub(/[()]/, "", v); split(v, c, ","); if (c[1] < 128) n++ }
             END { print n + 0 }'
}

# x11_start_client COMMAND...: starts another X client on the display (a
# control window, say), stopped with the rest on exit; sets X11_CLIENT_PID.
X11_CLIENT_PID=""
x11_start_client() {
    "$@" </dev/null >>"$X11_TMP/clients.log" 2>&1 &
    X11_CLIENT_PID=$!
    _x11_pids+=("$X11_CLIENT_PID")
}

# Prints the ids of the windows that openbox manages whose WM_NAME is NAME
# (for clients that set no _NET_WM_NAME and no _NET_WM_PID, like xmessage).
clients_named() {
    local w
    for w in $(x11_clients); do
        [[ $(x11_run xprop -id "$w" -notype WM_NAME 2>/dev/null) == "WM_NAME = \"$1\"" ]] &&
            printf '%s\n' "$w"
    done
    return 0
}

# win_map_state WIN: IsViewable, IsUnMapped or IsUnviewable.
win_map_state() {
    x11_run xwininfo -id "$1" 2>/dev/null | sed -n 's/^ *Map State: //p'
}

win_desktop() {
    x11_run xprop -id "$1" -notype _NET_WM_DESKTOP 2>/dev/null | sed -n 's/^_NET_WM_DESKTOP = //p'
}

# x11_add_keysyms KEYSYM...: binds each keysym (agrave, atilde...) to an unused
# keycode. xdotool types a character that the keymap lacks by remapping a
# keycode for a moment, and a client that reads the keymap late sees the key
# without its character; with the keysyms in the keymap it never remaps.
x11_add_keysyms() {
    local free keysym i=0
    command -v xmodmap >/dev/null || fail "missing tool: xmodmap"
    mapfile -t free < <(x11_run xmodmap -pke | awk 'NF == 3 && $2 > 8 { print $2 }' | sort -rn)
    # The highest free keycode stays free, for xdotool's own use.
    for keysym in "$@"; do
        i=$((i + 1))
        ((i < ${#free[@]})) || fail "no free keycode left for $keysym"
        x11_run xmodmap -e "keycode ${free[i]} = $keysym" || fail "xmodmap: cannot bind $keysym"
        x11_run xmodmap -pke | grep -Eq "^keycode +${free[i]} = $keysym( |\$)" ||
            fail "xmodmap: $keysym not bound to keycode ${free[i]}"
    done
}
