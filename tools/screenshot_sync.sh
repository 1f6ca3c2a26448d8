#!/usr/bin/env bash
# Renders docs/sync_dialog.png: the calendar with its sync dialog open, the
# fields filled in and "Testar" answered by a local Radicale, under Xvfb and
# openbox. Only the processes started here are stopped.
# Usage: tools/screenshot_sync.sh [PATH-TO-TARVELIN]   (default: build/tarvelin)
# SCREENSHOTS_DIR overrides the output folder.
repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/x11/lib.sh
source "$repo/tests/x11/lib.sh"

binary=${1:-$repo/build/tarvelin}
out=${SCREENSHOTS_DIR:-$repo/docs}
mkdir -p "$out" || fail "cannot create $out"
out=$(cd "$out" && pwd)
readonly MARGIN=20

x11_init "$binary" 800x600
if command -v xsetroot >/dev/null; then
    x11_run xsetroot -solid '#5B6B7B'
fi

# A CalDAV server of its own, with one calendar.
# shellcheck source=tests/x11/radicale.sh
source "$repo/tests/x11/radicale.sh"
radicale_start
base=$DAV_BASE

# Settings and password stay in the test's folders; no secret store here.
APP_ENV=(XDG_CONFIG_HOME="$X11_TMP/home/config" XDG_DATA_HOME="$X11_TMP/home/data"
    DBUS_SESSION_BUS_ADDRESS=disabled:)
write_file "$DATA_FILE" '{"appointments": {}, "config": {"x": 40, "y": 40}}'
app_start --at "2026-03-10 08:00:00"
app_wait_window
read -r x y w h < <(win_geometry "$APP_WIN")
# The title strip's menu; its last item is "Sincronização…".
pointer_to $((x + 60)) $((y + 8))
sleep 0.2
x11_run xdotool click 3 || fail "xdotool click 3 failed"
sleep 0.7
x11_run xdotool key Up Return
dialog=$(wait_window "Tarvelin - Sincronização" 10) || exit 1
sleep 0.5
type_text "$base"
x11_run xdotool key Tab
type_text "ana"
x11_run xdotool key Tab
type_text "segredo"
# Tab to "Testar" (the calendar list is hidden until discovery finds several).
x11_run xdotool key Tab space
sleep 3
pointer_to 790 590
sleep 0.3

read -r dx dy < <(win_frame_origin "$dialog")
read -r _ _ dw dh < <(win_geometry "$dialog")
IFS=', ' read -r fl fr ft fb <<<"$(win_frame_extents "$dialog")"
dw=$((dw + fl + fr))
dh=$((dh + ft + fb))
left=$((x < dx ? x : dx))
top=$((y < dy ? y : dy))
right=$((x + w > dx + dw ? x + w : dx + dw))
bottom=$((y + h > dy + dh ? y + h : dy + dh))
shot=$X11_TMP/screen.png
shoot "$shot"
x11_run convert "$shot" -crop "$((right - left + 2 * MARGIN))x$((bottom - top + 2 * MARGIN))+$((left - MARGIN))+$((top - MARGIN))" \
    +repage -strip -define png:exclude-chunks=date,time "$out/sync_dialog.png" ||
    fail "cannot write $out/sync_dialog.png"
note "wrote $out/sync_dialog.png"

# "Salvar": sync turns on and the mark shows on the title strip.
activate_window "$dialog"
x11_run xdotool key Tab space
sleep 4
x11_run xdotool key Escape
sleep 0.5
save_strip=$X11_TMP/strip.png
shoot "$save_strip"
x11_run convert "$save_strip" -crop "$((w + 2 * MARGIN))x$((40 + 2 * MARGIN))+$((x - MARGIN))+$((y - MARGIN))" \
    +repage -strip -define png:exclude-chunks=date,time "$out/sync_mark.png" ||
    fail "cannot write $out/sync_mark.png"
note "wrote $out/sync_mark.png"
app_stop
