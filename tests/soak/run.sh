#!/usr/bin/env bash
# A month of the real calendar in a few minutes: the program runs under Xvfb
# and openbox with libfaketime speeding up every clock it reads (wall clock
# and the monotonic clock of its timers, and the waits of its event loop) by
# SOAK_RATE, from 19 December 2026 08:00 through the 30 days from 20 December
# to 18 January, so that the month and the year change. The book (soak_book.py) has, on every day, two
# due entries (00:10, reached only by the first check of the day, and 12:30),
# one done and one already alerted. The script dismisses every warning box and
# checks, box by box, that the file holds exactly the due entries so far as
# alerted, and after every box that the mark stands on the day of that entry.
# At the end: the file's bytes, and from the 12:30 alert of day 2 to that of
# day 30 resident memory (< 1 MiB growth), open descriptors, threads,
# X windows of the process and wake-ups per second (a timer left running
# would add its own).
#
#   bash tests/soak/run.sh build/tarvelin
#
#   SOAK_RATE   simulated seconds per real second (default 7200: a day in 12 s,
#               30 days in about 6 minutes; a 10-minute reminder window lasts
#               83 ms, 20 checks)
# No errexit: the cleanup of tests/x11/lib.sh expects commands that may fail.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd) || exit 1
# shellcheck source=tests/x11/lib.sh
source "$here/../x11/lib.sh"

readonly ALERT_NAME="^Tarvelin - Compromisso"
rate=${SOAK_RATE:-7200}
book=$here/soak_book.py

x11_init "${1:-}" 800x600
command -v python3 >/dev/null || fail "missing tool: python3"
lib=$(_x11_faketime_lib)
[[ -n $lib ]] || fail "libfaketime.so.1 not found (package faketime)"

python3 "$book" book >"$DATA_FILE" || fail "soak_book.py book failed"
expected=$(python3 "$book" expected "$TEST_COMPUTER_ID") || fail "soak_book.py expected failed"
total=$(python3 "$book" due | wc -l)
start=$(python3 "$book" start) || fail "soak_book.py start failed"
day2=$(python3 "$book" index-of 2026-12-21 12:30) || exit 1
day30=$(python3 "$book" index-of 2027-01-18 12:30) || exit 1
((total == day30)) || fail "test set-up: the last due entry should be day 30's 12:30"

# sample: "RSS_KIB FDS THREADS WINDOWS WAKEUPS_PER_S" of the program, idle.
sample() {
    local rss fds threads windows v0 v1 t0 t1
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$APP_PID/status")
    threads=$(awk '/^Threads:/ { print $2 }' "/proc/$APP_PID/status")
    fds=$(find "/proc/$APP_PID/fd" -mindepth 1 -maxdepth 1 | wc -l)
    # Every X window with the program's _NET_WM_PID, mapped or not.
    windows=$(x11_run xdotool search --pid "$APP_PID" 2>/dev/null | wc -l)
    v0=$(awk '/^voluntary_ctxt_switches:/ { print $2 }' "/proc/$APP_PID/task/$APP_PID/status")
    t0=$(date +%s%N)
    sleep 1
    v1=$(awk '/^voluntary_ctxt_switches:/ { print $2 }' "/proc/$APP_PID/task/$APP_PID/status")
    t1=$(date +%s%N)
    [[ -z $(box_id) ]] || fail "an alert box opened while sampling: the machine is too slow for x$rate"
    printf '%s %s %s %s %s\n' "$rss" "$fds" "$threads" "$windows" \
        "$(((v1 - v0) * 1000000000 / (t1 - t0)))"
}

# One Python process answers the checks of the whole run (soak_book.py serve).
coproc CHECKER { exec python3 "$book" serve; }
_x11_pids+=("$CHECKER_PID")

# ask REQUEST: the checker's answer, without its "ok "; fails on "fail ...".
ask() {
    local answer
    printf '%s\n' "$1" >&"${CHECKER[1]}"
    IFS= read -r -t 30 answer <&"${CHECKER[0]}" || fail "soak_book.py serve gave no answer to: $1"
    [[ $answer == "ok "* ]] || {
        printf '%s\n' "$answer"
        return 1
    }
    printf '%s\n' "${answer#ok }"
}

# mark_on DATE: the main window marks that day, in a grid of its month.
mark_on() {
    local answer="" i shot=$X11_TMP/mark.ppm
    for ((i = 0; i < 10; i++)); do
        x11_run import -window root -depth 8 "$shot" || fail "import failed"
        answer=$(ask "mark $shot $win_x $win_y $win_w $win_h $1") && return 0
        sleep 0.1
    done
    [[ -n ${SOAK_KEEP:-} ]] && cp "$shot" "$SOAK_KEEP"
    fail "mark after the alert of $1: $answer"
}

# Alerted entries in the file: the flag is written just before the box shows.
flagged() {
    grep -c '"avisado": true' "$DATA_FILE" 2>/dev/null
}

# The visible warning box, if any (one xdotool call, cheap enough to poll).
box_id() {
    x11_run xdotool search --onlyvisible --name "$ALERT_NAME" 2>/dev/null | head -n 1
}

# NO_FAKE_STAT: with file times faked, fontconfig takes its caches for stale
# and rescans every font, which makes start-up take many seconds.
APP_ENV=(LD_PRELOAD="$lib" FAKETIME="@$start x$rate" FAKETIME_DONT_FAKE_MONOTONIC=0 NO_FAKE_STAT=1)
began=$SECONDS
app_start
base=$(flagged)
note "clock at $start, x$rate; $total due entries over 30 days, $base flagged at start"

for ((n = 1; n <= total; n++)); do
    for ((i = 0; i < 1200; i++)); do
        (($(flagged) >= base + n)) && break
        app_running || fail "tarvelin ended before alert $n"
        sleep 0.05
    done
    (($(flagged) == base + n)) || fail "alert $n: expected $((base + n)) flagged entries within 60 s, saw $(flagged)"
    date=$(ask "check $DATA_FILE $n") ||
        fail "alert $n: $date (a check more than 570 simulated s late misses an entry: is the machine too busy for x$rate?)"
    box=""
    for ((i = 0; i < 100 && ${#box} == 0; i++)); do
        box=$(box_id)
        [[ -n $box ]] || sleep 0.05
    done
    [[ -n $box ]] || fail "alert $n: no warning box within 5 s of the flag"
    if [[ -z $APP_WIN ]]; then
        APP_WIN=$(app_windows_titled "$MAIN_TITLE")
        # The window does not move: its place is read once.
        read -r win_x win_y win_w win_h < <(win_geometry "$APP_WIN")
    fi
    for ((i = 0; i < 50; i++)); do
        ((i % 10 == 0)) && x11_run xdotool windowactivate --sync "$box" key Return 2>/dev/null
        [[ -z $(box_id) ]] && break
        sleep 0.1
    done
    [[ -z $(box_id) ]] || fail "alert $n: the box is still open after Enter"
    (($(flagged) == base + n)) || fail "alert $n: a second entry was flagged while the first box was open"
    # Sampled first: the next alert is almost twelve simulated hours away.
    if ((n == day2)); then
        read -r rss2 fds2 threads2 windows2 wake2 < <(sample)
        note "day 2: RSS $rss2 KiB, $fds2 fds, $threads2 threads, $windows2 X windows, $wake2 wake-ups/s"
    fi
    mark_on "$date"
    [[ -n ${SOAK_VERBOSE:-} ]] && note "alert $n ($date) done at $((SECONDS - began)) s"
    ((n % 10 == 0)) && note "$n of $total alerts, the last on $date ($((SECONDS - began)) s)"
done
# The last alert is behind; sampled like day 2, but after the mark.
read -r rss30 fds30 threads30 windows30 wake30 < <(sample)
note "day 30: RSS $rss30 KiB, $fds30 fds, $threads30 threads, $windows30 X windows, $wake30 wake-ups/s"
pass "$total alerts, each with exactly its own entry flagged, the mark on its day every time"

expect_file_bytes "$DATA_FILE" "$expected" "every due entry alerted once, nothing else changed"
growth=$((rss30 - rss2))
((growth < 1024)) || fail "resident memory grew by $growth KiB from day 2 to day 30 (limit 1024)"
pass "resident memory: $rss2 -> $rss30 KiB (growth $growth KiB)"
((fds30 <= fds2)) || fail "open descriptors grew: $fds2 -> $fds30"
pass "open descriptors: $fds2 -> $fds30"
((threads30 <= threads2)) || fail "threads grew: $threads2 -> $threads30"
pass "threads: $threads2 -> $threads30"
((windows30 <= windows2)) || fail "X windows of the program grew: $windows2 -> $windows30"
pass "X windows of the program: $windows2 -> $windows30"
# One check per 30 simulated s is rate/30 a second, fewer when the machine is
# busy; allow for scheduling noise, not for a second timer, which would double it.
ceiling=$((wake2 > rate / 30 ? wake2 : rate / 30))
((wake30 * 4 <= ceiling * 5 + 80)) || fail "wake-ups per second grew: $wake2 -> $wake30"
pass "wake-ups per second: $wake2 -> $wake30 (one check per 30 simulated s is $((rate / 30)))"

read -r cx cy < <(glyph_centre "$(close_control_glyph "$APP_WIN")")
click_at "$APP_WIN" "$cx" "$cy"
app_wait_exit 10
expect_file_bytes "$DATA_FILE" "$expected" "closing writes the same bytes"
note "SOAK x$rate: 30 days, $total alerts, $((SECONDS - began)) s; RSS day 2 $rss2 KiB, day 30 $rss30 KiB (+$growth); fds $fds2 -> $fds30; threads $threads2 -> $threads30; X windows $windows2 -> $windows30; wake-ups/s $wake2 -> $wake30"
