#!/usr/bin/env bash
# One calendar per data file: a second start in the same folder brings the
# running calendar into view and ends at once, reading and writing nothing;
# a calendar killed with SIGKILL leaves nothing that stops the next start; a
# change another program makes to the file shows in the month view and in an
# open day window.
# Usage: test_one_calendar.sh PATH-TO-TARVELIN
# shellcheck source=tests/x11/lib.sh
source "$(dirname "$0")/lib.sh"

readonly DONE_GREEN="E8F5E9"

x11_init "${1:-}" 1920x1080

# March 2026, started on the 10th; day 11 has one appointment. Written by
# hand in another layout than the program's, so that any save would show.
book='{"appointments": {"2026-3-11": [{"hora": "10", "min": "30", "desc": "Dentista", "concluido": false, "avisado": false}]},
"config": {"x": 100, "y": 50}}'
write_file "$DATA_FILE" "$book"

app_start --at "2026-03-10 08:00:00"
app_wait_window
first_pid=$APP_PID
first_win=$APP_WIN

# Minimized by the window manager, then a second start from the menu.
x11_run xdotool windowminimize "$first_win" || fail "xdotool windowminimize failed"
for ((i = 0; i < 50; i++)); do
    _win_viewable "$first_win" || break
    sleep 0.1
done
! _win_viewable "$first_win" || fail "the calendar did not minimize"

started=$(date +%s%N)
app_start --at "2026-03-10 08:00:05"
app_wait_exit 2
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
expect_eq "second start's exit status" 0 "$APP_STATUS"
note "second start ended after $elapsed_ms ms"
[[ ! -s $APP_LOG ]] || {
    app_log
    fail "second start printed something"
}
APP_PID=$first_pid
app_running || fail "the first calendar ended"
expect_file_bytes "$DATA_FILE" "$book" "data file after the second start"
expect_eq "windows titled $MAIN_TITLE on the screen" 1 "$(clients_named "$MAIN_TITLE" | wc -l)"
expect_eq "the calendar's window" "$first_win" "$(app_windows_titled "$MAIN_TITLE")"
for ((i = 0; i < 50; i++)); do
    _win_viewable "$first_win" && break
    sleep 0.1
done
_win_viewable "$first_win" || fail "the running calendar was not shown again"
pass "the running calendar is shown again, restored from minimized"
for ((i = 0; i < 50; i++)); do
    same_window "$(focused_window)" "$first_win" && break
    sleep 0.1
done
same_window "$(focused_window)" "$first_win" ||
    fail "keyboard focus: expected the calendar $first_win, saw $(focused_window)"
pass "the running calendar is activated"
[[ -z $(ls -A "$X11_WORK" | grep -v '^tarvelin.json$') ]] ||
    fail "the data folder holds more than the data file: $(ls -A "$X11_WORK")"
pass "nothing but the data file in the data folder"

# Killed with SIGKILL, then started again at once.
kill -KILL "$first_pid"
wait "$first_pid" 2>/dev/null
_x11_forget_pid "$first_pid"
app_start --at "2026-03-10 08:00:10"
app_wait_window
pass "a start right after a SIGKILL opens the calendar"
expect_file_bytes "$DATA_FILE" "$book" "data file after the restart"

# Day 11 open in its window; then another program renames a new version over
# the file: day 11 gets a second, done appointment, and day 19 appears.
mapfile -t marked < <(colour_bands "$APP_WIN" "$COLOUR_STRIP" 0 24 270 286)
expect_eq "marked day buttons before the outside change" 1 "${#marked[@]}"
read -r day11_x day11_y < <(box_centre "${marked[0]}")
click_at "$APP_WIN" "$day11_x" "$day11_y"
read -r day_win _ < <(wait_window_matching 'Agenda *' 10)
expect_eq "done rows before the outside change" 0 \
    "$(colour_bands "$day_win" "$DONE_GREEN" | wc -l)"

outside='{"config": {"x": 900, "y": 900}, "appointments": {
"2026-3-11": [{"hora": "10", "min": "30", "desc": "Dentista", "concluido": false, "avisado": false},
              {"hora": "16", "min": "00", "desc": "Farmácia", "concluido": true, "avisado": false}],
"2026-3-19": [{"hora": "18", "min": "00", "desc": "Aula", "concluido": false, "avisado": false}]}}'
write_file "$X11_WORK/.tarvelin.json.sync-tmp" "$outside"
mv -f "$X11_WORK/.tarvelin.json.sync-tmp" "$DATA_FILE"

for ((i = 0; i < 50; i++)); do
    [[ $(colour_bands "$day_win" "$DONE_GREEN" | wc -l) -eq 1 ]] && break
    sleep 0.1
done
expect_eq "done rows in the open day window after the outside change" 1 \
    "$(colour_bands "$day_win" "$DONE_GREEN" | wc -l)"
for ((i = 0; i < 50; i++)); do
    mapfile -t marked < <(colour_bands "$APP_WIN" "$COLOUR_STRIP" 0 24 270 286)
    ((${#marked[@]} == 2)) && break
    sleep 0.1
done
expect_eq "marked day buttons after the outside change" 2 "${#marked[@]}"
# Taking it in wrote nothing, and the window stayed where it was.
sleep 0.5
expect_file_bytes "$DATA_FILE" "$outside" "data file after taking the change in"
expect_geometry "$APP_WIN" 270x310+100+50 "the calendar ignores the outside position"
