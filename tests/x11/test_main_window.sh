#!/usr/bin/env bash
# The main window on a 1920x1080 screen, first start without a data file:
# placement, window-manager hints, dragging, minimizing and closing.
# Usage: test_main_window.sh PATH-TO-TARVELIN
# shellcheck source=tests/x11/lib.sh
source "$(dirname "$0")/lib.sh"

x11_init "${1:-}" 1920x1080
app_start
app_wait_window

# Default place: screen width - 420, top edge 0.
expect_geometry "$APP_WIN" 270x310+1500+0 "first start without data file"
expect_eq "title" "Tarvelin" "$(win_title "$APP_WIN")"
expect_eq "frame extents (undecorated)" "0, 0, 0, 0" "$(win_frame_extents "$APP_WIN")"
state=$(win_state "$APP_WIN")
[[ ", $state, " == *", _NET_WM_STATE_ABOVE, "* ]] ||
    fail "_NET_WM_STATE: expected _NET_WM_STATE_ABOVE among the states, saw \"$state\""
pass "_NET_WM_STATE holds _NET_WM_STATE_ABOVE"

# Drag by the month label, in the middle of the header (the header starts
# 2 px below the 22 px title strip).
press_at "$APP_WIN" 135 34
drag_by 40 0
expect_geometry "$APP_WIN" 270x310+1540+0 "after a 40 px drag to the right by the month label"
sleep 0.5
expect_no_file "$DATA_FILE" "a drag writes no data file"

# The minimize control acts when the button comes up, not on the press.
glyph=$(minimize_control_glyph "$APP_WIN")
[[ -n $glyph ]] || fail "no minimize control found in the title strip"
read -r first last top bottom <<<"$glyph"
((bottom - top <= 3 && last - first > bottom - top)) ||
    fail "minimize control: expected a dash (flat mark), saw a mark of columns $first-$last, rows $top-$bottom"
read -r mx my < <(glyph_centre "$glyph")
press_at "$APP_WIN" "$mx" "$my"
sleep 0.3
expect_geometry "$APP_WIN" 270x310+1540+0 "still full while the button is down"
release
expect_geometry "$APP_WIN" 270x22+1540+0 "minimized on the release"
read -r first last top bottom < <(minimize_control_glyph "$APP_WIN")
((bottom - top >= 4)) ||
    fail "minimize control while minimized: expected a plus (tall mark), saw rows $top-$bottom"
pass "the minimize control shows a plus while minimized"

read -r mx my < <(glyph_centre "$(minimize_control_glyph "$APP_WIN")")
click_at "$APP_WIN" "$mx" "$my"
expect_geometry "$APP_WIN" 270x310+1540+0 "restored on the second click"
read -r first last top bottom < <(minimize_control_glyph "$APP_WIN")
((bottom - top <= 3)) ||
    fail "minimize control after restoring: expected a dash again, saw rows $top-$bottom"
pass "the minimize control shows a dash again"
expect_no_file "$DATA_FILE" "minimizing and restoring write no data file"

# Closing acts on the click too, and saves the current position (a first
# close: the data file is made, and the position kept on this computer too).
glyph=$(close_control_glyph "$APP_WIN")
[[ -n $glyph ]] || fail "no close control found in the title strip"
read -r cx cy < <(glyph_centre "$glyph")
click_at "$APP_WIN" "$cx" "$cy"
app_wait_exit 10
expect_eq "exit status after the close control" 0 "$APP_STATUS"
expect_file_bytes "$DATA_FILE" '{
    "appointments": {},
    "config": {
        "x": 1540,
        "y": 0
    }
}' "closing writes the book and the dragged position"
expect_local_position 1540 0 "closing keeps the dragged position on this computer"
