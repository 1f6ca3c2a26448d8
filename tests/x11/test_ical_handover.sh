#!/usr/bin/env bash
# "tarvelin FILE.ics" started in the folder of a running calendar, as a file
# manager's "open with" does: the later start hands the file to the running
# calendar through the one-calendar guard and ends with status 0; the running
# calendar imports it (the data file gets the entries, the result box gives
# the counts, read over AT-SPI) and stays the only calendar. A second hand-over
# of the same file adds nothing.
# Usage: test_ical_handover.sh PATH-TO-TARVELIN
# shellcheck source=tests/x11/lib.sh
source "$(dirname "$0")/lib.sh"
x11_atspi_session "$0" "$@"

readonly RESULT_TITLE="Tarvelin - Importação"

/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || fail "missing python3-pyatspi"
x11_init "${1:-}" 1920x1080
APP_ENV=(TZ=America/Sao_Paulo QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)

# In the calendar's own folder, named relative to it, as "open with" may pass it.
printf '%s\r\n' 'BEGIN:VCALENDAR' 'VERSION:2.0' 'PRODID:-//Test//Test//EN' \
    'BEGIN:VEVENT' 'UID:handover-1@example.com' 'DTSTART:20260312T130000Z' 'SUMMARY:Dentista' 'END:VEVENT' \
    'BEGIN:VEVENT' 'UID:handover-2@example.com' 'DTSTART;TZID=America/Sao_Paulo:20260315T093000' \
    'SUMMARY:Reunião' 'END:VEVENT' \
    'END:VCALENDAR' >"$X11_WORK/convite.ics"

# Entries in the data file, as "day hh:mm desc", one a line.
entries() {
    python3 -c '
import json, sys
for day, es in json.load(open(sys.argv[1]))["appointments"].items():
    for e in es:
        print(day, e["hora"] + ":" + e["min"], e["desc"])' "$DATA_FILE"
}

# The texts of the labels of the program's window titled $1, over AT-SPI.
box_texts() {
    timeout 30 /usr/bin/python3 - "$APP_PID" "$1" <<'PY'
import sys, time
import pyatspi

pid, title = int(sys.argv[1]), sys.argv[2]

def walk(node, depth=0):
    yield node
    if depth < 20:
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                yield from walk(child, depth + 1)

end = time.time() + 20
while time.time() < end:
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue
        for window in (app.getChildAtIndex(i) for i in range(app.childCount)):
            if window is not None and window.name == title:
                for a in walk(window):
                    if a.getRoleName() == "label" and a.name:
                        print(a.name)
                sys.exit(0)
    time.sleep(0.2)
sys.exit(1)
PY
}

# hand_over: "tarvelin convite.ics" in the calendar's folder; must end with
# status 0 within 5 s.
hand_over() {
    local log=$X11_TMP/handover.$1.log pid i status=""
    (
        cd "$X11_WORK" || exit 127
        exec env QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 TZ=America/Sao_Paulo \
            XDG_RUNTIME_DIR="$X11_TMP/runtime" "$TARVELIN_BIN" convite.ics
    ) </dev/null >"$log" 2>&1 &
    pid=$!
    _x11_pids+=("$pid")
    for ((i = 0; i < 50; i++)); do
        if ! kill -0 "$pid" 2>/dev/null || [[ $(ps -o stat= -p "$pid" 2>/dev/null) == Z* ]]; then
            wait "$pid" 2>/dev/null
            status=$?
            break
        fi
        sleep 0.1
    done
    _x11_forget_pid "$pid"
    [[ -n $status ]] || {
        _x11_stop_pid "$pid"
        fail "the later start (pid $pid) did not end within 5 s"
    }
    [[ $status -eq 0 ]] || fail "the later start ended with status $status: $(cat "$log")"
    pass "the later start hands the file over and ends with status 0"
}

# Exactly one window titled Tarvelin on the display, the running calendar's.
expect_one_calendar() {
    local w calendars=()
    for w in $(x11_clients); do
        [[ $(win_title "$w") == "$MAIN_TITLE" ]] && calendars+=("$w $(win_pid "$w")")
    done
    expect_eq "$1" "$APP_WIN $APP_PID" "${calendars[*]}"
}

# dismiss_box WIN: Return on the box, which must close.
dismiss_box() {
    activate_window "$1"
    x11_run xdotool key Return || fail "xdotool key failed"
    wait_no_window_matching "$RESULT_TITLE" "the result box closes"
}

write_file "$DATA_FILE" '{"appointments": {"2026-3-11": [{"hora": "08", "min": "00", "desc": "Café"}]}, "config": {"x": 100, "y": 50}}'
app_start --at "2026-03-10 08:00:00"
app_wait_window

hand_over 1
box=$(wait_window "$RESULT_TITLE" 15) || exit 1
pass "the running calendar shows the result box"
texts=$(box_texts "$RESULT_TITLE") || fail "the result box cannot be read over AT-SPI"
grep -qxF 'Importação de "convite.ics": 2 compromissos adicionados, 0 atualizados, 0 ignorados.' \
    <<<"$texts" || fail "the result box does not give the counts; its texts: $texts"
pass "the result box gives the counts: 2 added, 0 updated, 0 passed over"
expect_eq "entries in the data file after the hand-over" \
    "$(printf '2026-3-11 08:00 Café\n2026-3-12 10:00 Dentista\n2026-3-15 09:30 Reunião')" "$(entries)"
expect_one_calendar "one calendar after the hand-over"
dismiss_box "$box"
app_running || fail "the calendar ended after the import"

# The same file again: updated in place, nothing added twice.
hand_over 2
box=$(wait_window "$RESULT_TITLE" 15) || exit 1
texts=$(box_texts "$RESULT_TITLE") || fail "the result box cannot be read over AT-SPI"
grep -qxF 'Importação de "convite.ics": 0 compromissos adicionados, 0 atualizados, 0 ignorados, 2 sem alteração.' \
    <<<"$texts" || fail "the second result box does not give the counts; its texts: $texts"
pass "a second hand-over of the same file adds nothing: 2 unchanged"
expect_eq "entries in the data file after the second hand-over" \
    "$(printf '2026-3-11 08:00 Café\n2026-3-12 10:00 Dentista\n2026-3-15 09:30 Reunião')" "$(entries)"
dismiss_box "$box"
expect_one_calendar "one calendar after the second hand-over"
app_running || fail "the calendar ended after the second import"
pass "the calendar keeps running"
