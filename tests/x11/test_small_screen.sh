#!/usr/bin/env bash
# On a 1366x768 screen the first start places the main window 420 px left of
# the right edge; closing at once saves that position, in a new data file and
# on this computer.
# Usage: test_small_screen.sh PATH-TO-TARVELIN
# shellcheck source=tests/x11/lib.sh
source "$(dirname "$0")/lib.sh"

x11_init "${1:-}" 1366x768
app_start
app_wait_window
expect_geometry "$APP_WIN" 270x310+946+0 "first start without data file"

# Nothing changed, but there is no data file yet: closing makes it.
read -r cx cy < <(glyph_centre "$(close_control_glyph "$APP_WIN")")
click_at "$APP_WIN" "$cx" "$cy"
app_wait_exit 10
expect_eq "exit status after the close control" 0 "$APP_STATUS"
expect_file_bytes "$DATA_FILE" '{
    "appointments": {},
    "config": {
        "x": 946,
        "y": 0
    }
}' "closing at once writes the default position"
expect_local_position 946 0 "closing at once keeps the default position on this computer"
