#!/usr/bin/env bash
# Renders docs/notice.png: the reminder of 09:05 as a desktop notification
# (GNOME's notification-daemon on a session bus of this script's own), beside
# the calendar gone red behind its warning box.
# Usage: tools/screenshot_notice.sh [PATH-TO-TARVELIN]   (default: build/tarvelin)
# SCREENSHOTS_DIR overrides the output folder.
repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/x11/lib.sh
source "$repo/tests/x11/lib.sh"

binary=${1:-$repo/build/tarvelin}
out=${SCREENSHOTS_DIR:-$repo/docs}
mkdir -p "$out" || fail "cannot create $out"
out=$(cd "$out" && pwd)
daemon=/usr/lib/notification-daemon/notification-daemon
[[ -x $daemon ]] || fail "missing $daemon (package notification-daemon)"
command -v dbus-send >/dev/null || fail "missing tool: dbus-send"

readonly ALERT_TITLE="Tarvelin - Compromisso próximo"
readonly MARGIN=20

x11_init "$binary" 800x480
if command -v xsetroot >/dev/null; then
    x11_run xsetroot -solid '#5B6B7B'
fi
# The bus is stopped with the rest of the session, by its PID; the daemon too.
_x11_start_session_bus
env HOME="$X11_TMP/home" XDG_CONFIG_HOME="$X11_TMP/home/.config" \
    XDG_CACHE_HOME="$X11_TMP/home/.cache" XDG_RUNTIME_DIR="$X11_TMP/runtime" \
    GDK_BACKEND=x11 "$daemon" >"$X11_TMP/notifications.log" 2>&1 &
_x11_pids+=("$!")
for ((i = 0; i < 50; i++)); do
    x11_run dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null |
        grep -q 'boolean true' && break
    sleep 0.1
done
((i < 50)) || fail "notification-daemon did not take its name: $(cat "$X11_TMP/notifications.log")"

write_file "$DATA_FILE" '{
    "appointments": {
        "2026-3-10": [
            {
                "hora": "09",
                "min": "05",
                "desc": "Consulta médica",
                "concluido": false,
                "avisado": false
            }
        ]
    },
    "config": {
        "x": 40,
        "y": 40
    }
}'
app_start --at "2026-03-10 09:00:00"
box=$(wait_window "$ALERT_TITLE" 15) || exit 1
main=$(app_windows_titled "$MAIN_TITLE")
[[ -n $main ]] || fail "main window not found behind the warning box"
# The notification's own window, by its class and title.
notice=""
for ((i = 0; i < 50; i++)); do
    notice=$(x11_run xdotool search --onlyvisible --name '^Notification$' 2>/dev/null | head -n 1)
    [[ -n $notice ]] && break
    sleep 0.1
done
[[ -n $notice ]] || fail "no desktop notification shown: $(app_log)"
sleep 1
# The calendar, its box (with openbox's frame) and the notification, together.
read -r x y w h < <(win_geometry "$main")
read -r bx by bw bh < <(win_geometry "$box")
IFS=', ' read -r fl fr ft fb <<<"$(win_frame_extents "$box")"
bx=$((bx - ${fl:-0})) by=$((by - ${ft:-0}))
bw=$((bw + ${fl:-0} + ${fr:-0})) bh=$((bh + ${ft:-0} + ${fb:-0}))
read -r nx ny nw nh < <(win_geometry "$notice")
left=$(printf '%s\n' "$x" "$bx" "$nx" | sort -n | head -n 1)
top=$(printf '%s\n' "$y" "$by" "$ny" | sort -n | head -n 1)
right=$(printf '%s\n' $((x + w)) $((bx + bw)) $((nx + nw)) | sort -n | tail -n 1)
bottom=$(printf '%s\n' $((y + h)) $((by + bh)) $((ny + nh)) | sort -n | tail -n 1)
read -r sw sh < <(screen_size)
left=$((left - MARGIN < 0 ? 0 : left - MARGIN))
top=$((top - MARGIN < 0 ? 0 : top - MARGIN))
right=$((right + MARGIN > sw ? sw : right + MARGIN))
bottom=$((bottom + MARGIN > sh ? sh : bottom + MARGIN))
shot=$X11_TMP/screen.png
shoot "$shot"
x11_run convert "$shot" -crop "$((right - left))x$((bottom - top))+$left+$top" +repage -strip \
    -define png:exclude-chunks=date,time "$out/notice.png" || fail "cannot write $out/notice.png"
note "wrote $out/notice.png ($((right - left))x$((bottom - top)))"
app_stop
