#!/usr/bin/env bash
# The calendar's window behaviour under one window manager, as people use it:
# brisk drags and jumps stay under the hand; a drag from a day number, a month
# arrow or the minimize control moves the calendar and activates nothing,
# while a click still does; Alt+F4 and SIGTERM keep the position on this
# computer and leave an unchanged book alone; the position kept on this
# computer goes before the file's; saved positions off the screen fall back to
# the default place, which keeps clear of a top panel.
# Usage: desktop_checks.sh PATH-TO-TARVELIN WINDOW-MANAGER
X11_WM=${2:-openbox}
# shellcheck source=tests/x11/lib.sh
source "$(dirname "$0")/lib.sh"

# A day with an appointment shows in the strip colour, so that its button
# can be found on the screen.
book_at() {
    printf '{"appointments": {"2026-3-11": [{"hora": "10", "min": "30", "desc": "Dentista", "concluido": false, "avisado": false}]}, "config": {"x": %d, "y": %d}}\n' "$1" "$2"
}

# header_print: a fingerprint of the month header's pixels (the month's name).
header_print() {
    local x y w h shot=$X11_TMP/header.png
    read -r x y w h < <(win_geometry "$APP_WIN")
    shoot "$shot"
    x11_run convert "$shot" -crop "200x18+$((x + 35))+$((y + 25))" +repage -depth 8 rgb:- | md5sum | cut -c1-32
}

# pointer_at: "X Y" of the pointer on the screen.
pointer_at() {
    x11_run xdotool getmouselocation | sed -n 's/^x:\([0-9]*\) y:\([0-9]*\) .*/\1 \2/p'
}

# drag_steps DX DY STEPS DELAY: with the button held, STEPS moves of DX, DY
# each, DELAY seconds apart, from one xdotool (no process start between
# steps), then the release.
drag_steps() {
    local dx=$1 dy=$2 steps=$3 delay=$4 px py i moves=()
    read -r px py < <(pointer_at)
    for ((i = 1; i <= steps; i++)); do
        moves+=(mousemove $((px + dx * i)) $((py + dy * i)) sleep "$delay")
    done
    x11_run xdotool "${moves[@]}" || fail "xdotool: the drag failed"
    sleep 0.3
    release
}

# expect_no_day_window WHAT: no day window comes up within a second.
expect_no_day_window() {
    sleep 1
    local found
    found=$(app_windows_matching 'Agenda *')
    [[ -z $found ]] || fail "$1: expected no day window, saw $found"
    pass "$1"
}

x11_init "${1:-}" 1920x1080

# --- The default place on a screen without panels.
app_start
app_wait_window
expect_geometry "$APP_WIN" 270x310+1500+0 "first start without a data file"
app_stop

# --- A file from elsewhere, with another position: this computer's own
# position (the default place, kept at the close) goes first, and a close
# with the book unchanged leaves the file alone.
book=$(book_at 665 266)
write_file "$DATA_FILE" "$book"
app_start --at "2026-03-10 08:00:00"
app_wait_window
expect_geometry "$APP_WIN" 270x310+1500+0 "at the position kept on this computer, not the file's"
mapfile -t marked < <(colour_bands "$APP_WIN" "$COLOUR_STRIP" 0 24 270 286)
expect_eq "marked day buttons of the file from elsewhere" 1 "${#marked[@]}"
app_stop
expect_file_bytes "$DATA_FILE" "$book" "a close with the book unchanged writes no data file"

# --- A brisk drag: ten steps of 20 px, 16 ms apart, upwards from 800,300.
# The month label's point (135, 34) is under the pointer at 800,300. Without
# a position of this computer's own, the file's goes.
local_position_forget
app_start --at "2026-03-10 08:00:00"
app_wait_window
expect_geometry "$APP_WIN" 270x310+665+266 "at the saved position"
press_at "$APP_WIN" 135 34
expect_eq "pointer before the brisk drag" "800 300" "$(pointer_at)"
drag_steps 0 -20 10 0.016
expect_geometry "$APP_WIN" 270x310+665+66 "after a brisk drag (10 steps of 20 px, 16 ms)"

# --- A flick: the same steps with no pause between them, down and up again.
# Moves then come faster than the window system carries them out.
press_at "$APP_WIN" 135 34
drag_steps 0 20 10 0
expect_geometry "$APP_WIN" 270x310+665+266 "after a flick down (10 steps of 20 px, no pause)"
press_at "$APP_WIN" 135 34
drag_steps 0 -20 10 0
expect_geometry "$APP_WIN" 270x310+665+66 "after a flick up"

# --- A jump of 100 px in one motion.
press_at "$APP_WIN" 135 34
drag_steps 100 0 1 0
expect_geometry "$APP_WIN" 270x310+765+66 "after a single jump of 100 px"

# --- A drag from a day number moves the calendar and opens nothing.
mapfile -t marked < <(colour_bands "$APP_WIN" "$COLOUR_STRIP" 0 24 270 286)
expect_eq "marked day buttons in the grid" 1 "${#marked[@]}"
read -r day_x day_y < <(box_centre "${marked[0]}")
press_at "$APP_WIN" "$day_x" "$day_y"
drag_steps 12 10 5 0.016
expect_geometry "$APP_WIN" 270x310+825+116 "dragged by a day number"
expect_no_day_window "a drag from a day number opens no day window"
# A click on it still opens it.
click_at "$APP_WIN" "$day_x" "$day_y"
read -r day_win day_title < <(wait_window_matching 'Agenda *' 10)
expect_eq "a click on the day number opens its day" "Agenda 11/3/2026" "$day_title"
wm_close "$day_win"
wait_no_window_matching 'Agenda *' "the day window closes"

# --- A drag from "<" (the leftmost mark of the header) steps no month.
prev_glyph=$(band_glyphs "$APP_WIN" 24 20 "month header" | tail -n 1)
[[ -n $prev_glyph ]] || fail "no \"<\" found in the month header"
read -r prev_x prev_y < <(glyph_centre "$prev_glyph")
((prev_x < 30)) || fail "\"<\": expected it at the left end of the header, found it at x $prev_x"
before=$(header_print)
press_at "$APP_WIN" "$prev_x" "$prev_y"
drag_steps -10 5 6 0.016
expect_geometry "$APP_WIN" 270x310+765+146 "dragged by the \"<\" arrow"
sleep 0.5
expect_eq "the month header after a drag from \"<\"" "$before" "$(header_print)"
click_at "$APP_WIN" "$prev_x" "$prev_y"
for ((i = 0; i < 30; i++)); do
    [[ $(header_print) != "$before" ]] && break
    sleep 0.1
done
[[ $(header_print) != "$before" ]] || fail "a click on \"<\": expected another month in the header"
pass "a click on \"<\" steps the month"

# --- A drag from the minimize control moves the calendar and keeps it full.
read -r mx my < <(glyph_centre "$(minimize_control_glyph "$APP_WIN")")
press_at "$APP_WIN" "$mx" "$my"
drag_steps 10 0 4 0.016
expect_geometry "$APP_WIN" 270x310+805+146 "dragged by the minimize control, still full"
read -r mx my < <(glyph_centre "$(minimize_control_glyph "$APP_WIN")")
click_at "$APP_WIN" "$mx" "$my"
expect_geometry "$APP_WIN" 270x22+805+146 "a click on the minimize control minimizes"
read -r mx my < <(glyph_centre "$(minimize_control_glyph "$APP_WIN")")
click_at "$APP_WIN" "$mx" "$my"
expect_geometry "$APP_WIN" 270x310+805+146 "a second click restores"

# --- A drag from the close control closes nothing.
read -r cx cy < <(glyph_centre "$(close_control_glyph "$APP_WIN")")
press_at "$APP_WIN" "$cx" "$cy"
drag_steps -5 10 4 0.016
expect_geometry "$APP_WIN" 270x310+785+186 "dragged by the close control"
sleep 0.5
app_running || fail "a drag from the close control ended the program"
pass "a drag from the close control leaves the program running"

# --- Alt+F4 closes as the close control does: the position is kept on this
# computer, and the book, unchanged, is not written.
wm_close "$APP_WIN"
app_wait_exit 10
expect_eq "exit status after Alt+F4" 0 "$APP_STATUS"
expect_local_position 785 186 "position kept by Alt+F4"
expect_file_bytes "$DATA_FILE" "$book" "Alt+F4 leaves the unchanged book alone"

# --- SIGTERM as well.
app_start --at "2026-03-10 08:00:00"
app_wait_window
expect_geometry "$APP_WIN" 270x310+785+186 "next start at the position Alt+F4 saved"
press_at "$APP_WIN" 135 34
drag_steps -20 -20 3 0.016
expect_geometry "$APP_WIN" 270x310+725+126 "moved before SIGTERM"
sleep 0.3
kill -TERM "$APP_PID"
app_wait_exit 10
expect_eq "exit status after SIGTERM" 0 "$APP_STATUS"
expect_local_position 725 126 "position kept by SIGTERM"
expect_file_bytes "$DATA_FILE" "$book" "SIGTERM leaves the unchanged book alone"

# --- Positions saved in the file (none of this computer's own), without and
# with a top panel of 30 px.
position_case() {
    local saved=$1 want=$2 what=$3
    local_position_forget
    if [[ $saved == none ]]; then
        rm -f "$DATA_FILE"
    else
        write_file "$DATA_FILE" "{\"config\": {\"x\": ${saved% *}, \"y\": ${saved#* }}}"
    fi
    app_start
    app_wait_window
    expect_geometry "$APP_WIN" "$want" "$what (saved: $saved)"
    app_stop
}
position_case "30 37" 270x310+30+37 "on the screen"
position_case "1650 770" 270x310+1650+770 "whole window in the bottom right corner"
position_case "-30 5" 270x310+1500+0 "half off the left edge"
position_case "1700 5" 270x310+1500+0 "half off the right edge"
position_case "100 1070" 270x310+1500+0 "title strip below the bottom edge"
position_case "5000 3000" 270x310+1500+0 "off the screen"

panel=$(dirname "$TARVELIN_BIN")/tarvelin_test_panel
[[ -x $panel ]] || fail "missing helper: $panel"
x11_start_client "$panel" 1920 30
workarea=""
for ((i = 0; i < 50; i++)); do
    workarea=$(x11_run xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/^_NET_WORKAREA(CARDINAL) = //p' | cut -d, -f1-4 | tr -d ' ')
    [[ $workarea == 0,30,1920,1050 ]] && break
    sleep 0.1
done
expect_eq "work area with a top panel of 30 px" "0,30,1920,1050" "$workarea"
IFS=, read -r wx wy ww _ <<<"$workarea"
default="270x310+$((wx + ww - 420))+$wy"
position_case none "$default" "default place within the work area"
position_case "200 10" "$default" "title strip under the panel"
position_case "200 30" 270x310+200+30 "just below the panel"
