#!/usr/bin/env bash
# The real wheel and right-click over a day: the wheel steps the month under
# the pointer (Qt passes the turn from the day on to the calendar), and the
# right-click menu opens there too, its "Hoje" bringing today's month back.
# Usage: test_wheel_and_menu.sh PATH-TO-TARVELIN
# shellcheck source=tests/x11/lib.sh
source "$(dirname "$0")/lib.sh"

x11_init "${1:-}" 1920x1080
write_file "$DATA_FILE" '{"appointments": {}, "config": {"x": 100, "y": 50}}'
app_start --at "2026-03-10 08:00:00"
app_wait_window

read -r x y w h < <(win_geometry "$APP_WIN")
# A day of the third row, which every month has.
day_x=$((x + 95))
day_y=$((y + 150))

open_day_here() {
    local month=$1 what=$2 found
    pointer_to "$day_x" "$day_y"
    sleep 0.2
    x11_run xdotool click 1 || fail "xdotool click 1 failed"
    found=$(wait_window_matching "Agenda */$month/2026" 10) || exit 1
    pass "$what"
    activate_window "${found%% *}"
    x11_run xdotool key Escape
    wait_no_window_matching "Agenda *" "the day window closes"
}

pointer_to "$day_x" "$day_y"
sleep 0.2
# Two notches down: May.
x11_run xdotool click 5 || fail "xdotool click 5 failed"
sleep 0.2
x11_run xdotool click 5 || fail "xdotool click 5 failed"
sleep 0.3
open_day_here 5 "two notches of the wheel down over a day show May"

pointer_to "$day_x" "$day_y"
sleep 0.2
x11_run xdotool click 4 || fail "xdotool click 4 failed"
sleep 0.3
open_day_here 4 "a notch up shows April"

# The right-click on the day opens the menu; its first item is "Hoje".
activate_window "$APP_WIN"
pointer_to "$day_x" "$day_y"
sleep 0.2
x11_run xdotool click 3 || fail "xdotool click 3 failed"
sleep 0.5
x11_run xdotool key Down Return || fail "xdotool key failed"
sleep 0.3
open_day_here 3 "\"Hoje\" from the menu of a right-click on a day shows March again"

app_stop
x11_end
