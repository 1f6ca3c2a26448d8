#!/usr/bin/env bash
# A saved position on the screen is used as it is; dragging in the minimized
# state; closing while minimized keeps the position on this computer and
# leaves the unchanged book alone; the next start; SIGTERM does the same.
# (Positions off the screen: desktop_checks.sh.)
# Usage: test_saved_position.sh PATH-TO-TARVELIN
# shellcheck source=tests/x11/lib.sh
source "$(dirname "$0")/lib.sh"

x11_init "${1:-}" 1920x1080
# Written by hand in another layout than the program's, so that any save
# would show in the bytes.
saved='{"appointments": {}, "config": {"x": 10, "y": 5}}
'
write_file "$DATA_FILE" "$saved"

app_start
app_wait_window
expect_geometry "$APP_WIN" 270x310+10+5 "start at the saved position (10, 5)"

# Drag by the month label (middle of the header, on the screen).
press_at "$APP_WIN" 135 34
drag_by 40 0
expect_geometry "$APP_WIN" 270x310+50+5 "after a 40 px drag to the right"
sleep 0.5
expect_file_bytes "$DATA_FILE" "$saved" "a drag leaves the data file untouched"

# Minimize, then drag by the title label in the minimized state.
read -r mx my < <(glyph_centre "$(minimize_control_glyph "$APP_WIN")")
press_at "$APP_WIN" "$mx" "$my"
release
expect_geometry "$APP_WIN" 270x22+50+5 "minimized in place"
title=$(strip_glyphs "$APP_WIN" | tail -n 1)
read -r tx ty < <(glyph_centre "$title")
press_at "$APP_WIN" "$tx" "$ty"
drag_by 20 32
expect_geometry "$APP_WIN" 270x22+70+37 "minimized window dragged by its title"
sleep 0.5
expect_file_bytes "$DATA_FILE" "$saved" "minimizing and dragging leave the data file untouched"

# Closing while minimized stores the current position on this computer; the
# book did not change, so the data file stays as it was...
read -r cx cy < <(glyph_centre "$(close_control_glyph "$APP_WIN")")
click_at "$APP_WIN" "$cx" "$cy"
app_wait_exit 10
expect_eq "exit status after the close control" 0 "$APP_STATUS"
expect_file_bytes "$DATA_FILE" "$saved" "closing while minimized leaves the unchanged book alone"
expect_local_position 70 37 "closing while minimized keeps the position on this computer"

# ...and the next start is full size there, though the file still says (10, 5).
app_start
app_wait_window
expect_geometry "$APP_WIN" 270x310+70+37 "next start: full size at the stored position"

# SIGTERM (a shutdown, a logout) saves as the close control does.
press_at "$APP_WIN" 135 34
drag_by 40 0
expect_geometry "$APP_WIN" 270x310+110+37 "moved again"
sleep 0.3
kill -TERM "$APP_PID"
app_wait_exit 10
expect_eq "exit status after SIGTERM" 0 "$APP_STATUS"
expect_file_bytes "$DATA_FILE" "$saved" "ended by SIGTERM: the unchanged book is left alone"
expect_local_position 110 37 "ended by SIGTERM: the new position is kept on this computer"
app_start
app_wait_window
expect_geometry "$APP_WIN" 270x310+110+37 "next start at the position SIGTERM kept"
