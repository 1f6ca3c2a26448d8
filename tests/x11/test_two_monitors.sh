#!/usr/bin/env bash
# Saved positions on a desktop of two monitors side by side (one 3840x1080
# screen split by RandR into two monitors of 1920x1080, as a graphics card
# with two outputs shows it): a place on the second monitor is used as it is
# and kept on this computer from there; a place off every monitor, or with the
# title strip partly off, falls back to the default place on the nearest monitor
# (its right edge less 420 px, at the top); a strip across the boundary of the
# two monitors is whole, so stays. Then the second monitor is unplugged: the
# place kept or saved on it falls back to the first.
# Usage: test_two_monitors.sh PATH-TO-TARVELIN
# shellcheck source=tests/x11/lib.sh
source "$(dirname "$0")/lib.sh"

# The first monitor takes the screen's one output and is the primary one.
X11_MONITORS=("*esquerdo 1920/508x1080/286+0+0 screen" "direito 1920/508x1080/286+1920+0 none")
x11_init "${1:-}" 3840x1080

monitors=$(x11_run xrandr --listmonitors | sed -n 's/^ *[0-9]*: [+*]*\([a-z]*\) \([0-9]*\)\/[0-9]*x\([0-9]*\)\/[0-9]*+\([0-9]*\)+\([0-9]*\).*/\1 \2x\3+\4+\5/p' | tr '\n' ';')
expect_eq "two monitors on the screen" "esquerdo 1920x1080+0+0;direito 1920x1080+1920+0;" "$monitors"

# position_case SAVED WANT WHAT: the file's position, with none of this
# computer's own.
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

# saved position | expected window | case
while IFS='|' read -r saved want what; do
    [[ -n $saved ]] || continue
    position_case "$saved" "$want" "$what"
done <<'EOF'
none|270x310+1500+0|no saved place: the default place on the first monitor
2500 300|270x310+2500+300|on the second monitor
3570 770|270x310+3570+770|whole window in the second monitor's bottom right corner
1800 100|270x310+1800+100|title strip across the two monitors, whole
5000 300|270x310+3420+0|off every monitor, beyond the second
2500 3000|270x310+3420+0|off every monitor, below the second
-5000 300|270x310+1500+0|off every monitor, left of the first
3700 5|270x310+3420+0|half off the second monitor's right edge
2500 -10|270x310+3420+0|title strip above the second monitor's top edge
300 1070|270x310+1500+0|title strip below the first monitor's bottom edge
EOF

# Moved and closed on the second monitor: kept there on this computer (the
# book is unchanged, so the file is not written), used there next time.
file='{"config": {"x": 2500, "y": 300}}'
write_file "$DATA_FILE" "$file"
local_position_forget
app_start
app_wait_window
press_at "$APP_WIN" 135 34
drag_by 40 20
expect_geometry "$APP_WIN" 270x310+2540+320 "dragged on the second monitor"
sleep 0.3
kill -TERM "$APP_PID"
app_wait_exit 10
expect_eq "exit status after SIGTERM" 0 "$APP_STATUS"
expect_local_position 2540 320 "position kept on the second monitor"
expect_file_bytes "$DATA_FILE" "$file" "the unchanged book is left alone"
app_start
app_wait_window
expect_geometry "$APP_WIN" 270x310+2540+320 "next start on the second monitor"
app_stop

# The second monitor unplugged: its place is off every monitor now.
x11_run xrandr --delmonitor direito || fail "xrandr --delmonitor failed"
expect_eq "one monitor left" "esquerdo 1920x1080+0+0;" \
    "$(x11_run xrandr --listmonitors | sed -n 's/^ *[0-9]*: [+*]*\([a-z]*\) \([0-9]*\)\/[0-9]*x\([0-9]*\)\/[0-9]*+\([0-9]*\)+\([0-9]*\).*/\1 \2x\3+\4+\5/p' | tr '\n' ';')"
expect_local_position 2540 320 "the place on the second monitor still kept"
app_start
app_wait_window
expect_geometry "$APP_WIN" 270x310+1500+0 "second monitor unplugged: the kept place falls back to the first"
app_stop
position_case "2540 320" 270x310+1500+0 "second monitor unplugged: back on the first"
