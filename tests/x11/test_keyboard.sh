#!/usr/bin/env bash
# The calendar with the keyboard alone, under a real window manager: open a
# day, add an appointment, mark it, delete it, close the day window, shrink and
# restore the calendar and close it, without the mouse. The focus ring shows
# once a key is pressed.
# Usage: test_keyboard.sh PATH-TO-TARVELIN
# shellcheck source=tests/x11/lib.sh
source "$(dirname "$0")/lib.sh"

readonly RING_RED="FF0000"

x11_init "${1:-}" 1920x1080

# wait_file_has TEXT WHAT: the data file holds TEXT within 5 s.
wait_file_has() {
    local i
    for ((i = 0; i < 50; i++)); do
        grep -qF -- "$1" "$DATA_FILE" 2>/dev/null && {
            pass "$2"
            return 0
        }
        sleep 0.1
    done
    fail "$2: expected the data file to hold $1; it holds: $(cat "$DATA_FILE" 2>/dev/null)"
}

write_file "$DATA_FILE" '{"config": {"x": 100, "y": 50}}'
app_start --at "2026-03-10 08:00:00"
app_wait_window
activate_window "$APP_WIN"
[[ -z $(colour_box "$APP_WIN" "$RING_RED") ]] ||
    fail "focus ring: expected no red ring before any key is pressed"
pass "no focus ring while the keyboard has not been used"

# Today is focused at start; Right goes to the 11th, with a red ring around it.
key Right
ring=$(colour_box "$APP_WIN" "$RING_RED")
[[ -n $ring ]] || fail "focus ring: expected red pixels around the focused day"
read -r rl rt rw rh <<<"$ring"
((rw >= 20 && rw <= 60 && rh >= 20 && rh <= 45)) ||
    fail "focus ring: expected a day button's size, saw ${rw}x$rh at $rl,$rt"
pass "a red focus ring around the focused day: ${rw}x$rh at $rl,$rt"

# Enter opens the day; the description has the focus; Enter adds.
key Return
read -r day_win _ < <(wait_window_matching 'Agenda 11/3/2026')
activate_window "$day_win"
type_text "Dentista"
key Return
wait_no_window_matching 'Agenda *' "Enter in the description adds and closes the day window"
wait_file_has '"desc": "Dentista"' "the appointment is written"
wait_file_has '"2026-3-11"' "on the 11th"

# The calendar has the focus back on the 11th, without a click or the window
# manager's help: Enter opens it again.
key Return
read -r day_win _ < <(wait_window_matching 'Agenda 11/3/2026')
activate_window "$day_win"
# From the description back over "Repete" (its end date waits for a rule),
# the end's hour list (its minute waits for an hour), "Dia todo", the minute
# and hour lists, the row's delete and edit buttons, to its status button;
# Space marks the appointment done.
key shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab space
wait_file_has '"concluido": true' "Space on the status button marks the appointment done"
# Tab over the edit button to the delete button; Space deletes; the focus
# goes to the description.
key Tab Tab space
for ((i = 0; i < 50; i++)); do
    grep -qF '2026-3-11' "$DATA_FILE" || break
    sleep 0.1
done
grep -qF '2026-3-11' "$DATA_FILE" && fail "delete: the day is still in the data file"
pass "Space on the delete button deletes the appointment"
before=$(cat "$DATA_FILE")
key Escape
wait_no_window_matching 'Agenda *' "Escape closes the day window"
expect_eq "Escape wrote nothing" "$before" "$(cat "$DATA_FILE")"

# Back in the calendar, again by itself: from the 1st, Shift+Tab over the
# arrows and the close control to the minimize control.
key Home shift+Tab shift+Tab shift+Tab shift+Tab
# On the minimize control: Enter shrinks the calendar to its strip.
key Return
expect_geometry "$APP_WIN" 270x22+100+50 "Enter on the minimize control shrinks the calendar"
key Tab Right Down Page_Down Escape
expect_geometry "$APP_WIN" 270x22+100+50 "shrunk, no other key does anything"
key space
expect_geometry "$APP_WIN" 270x310+100+50 "Space restores it"
# Tab to the close control; Enter saves and ends the program.
key Tab Return
app_wait_exit 10
expect_eq "exit status after Enter on the close control" 0 "$APP_STATUS"
