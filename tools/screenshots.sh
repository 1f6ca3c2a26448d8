#!/usr/bin/env bash
# Renders the pictures of the documentation from a fixed data file and a fixed
# date, under Xvfb and openbox:
#   docs/calendar.png  the calendar of March 2026 on the 10th, with appointments
#   docs/menu.png      its title strip's right-click menu (import, export)
#   docs/alert.png     the same window red behind the warning of 09:05
#   docs/day_window.png  the day window of the 12th, with a done entry, an
#                        open one and a long description showing its tooltip
#   docs/day_form.png  the form of the 16th filled in: 19:00 até 20:30, weekly
#   docs/day_edit.png  that day again, the weekly lesson's row being edited
#   docs/notice.png    the same warning as a desktop notification too
#   docs/day_preview.png the pointer resting on today: its appointments' tip
#   docs/coming_days.png the next 7 days' list, opened from the menu
#   docs/holiday.png     April 2026, Tiradentes in blue with its tip
# Usage: tools/screenshots.sh [PATH-TO-TARVELIN]   (default: build/tarvelin)
# SCREENSHOTS_DIR overrides the output folder.
repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/x11/lib.sh
source "$repo/tests/x11/lib.sh"

binary=${1:-$repo/build/tarvelin}
out=${SCREENSHOTS_DIR:-$repo/docs}
mkdir -p "$out" || fail "cannot create $out"
out=$(cd "$out" && pwd)

x11_init "$binary" 640x480
# A quiet desktop instead of Xvfb's black, when xsetroot is there.
if command -v xsetroot >/dev/null; then
    x11_run xsetroot -solid '#5B6B7B'
fi

readonly ALERT_TITLE="Tarvelin - Compromisso próximo"
readonly MARGIN=20

data='{
    "appointments": {
        "2026-3-3": [
            {
                "hora": "18",
                "min": "30",
                "desc": "Aula de violão",
                "concluido": true,
                "avisado": false
            }
        ],
        "2026-3-10": [
            {
                "hora": "09",
                "min": "05",
                "desc": "Consulta médica",
                "concluido": false,
                "avisado": false
            },
            {
                "hora": "14",
                "min": "30",
                "desc": "Reunião de equipe",
                "concluido": false,
                "avisado": false
            }
        ],
        "2026-3-17": [
            {
                "hora": "19",
                "min": "00",
                "desc": "Aniversário da Marta",
                "concluido": false,
                "avisado": false
            }
        ],
        "2026-3-24": [
            {
                "hora": "08",
                "min": "30",
                "desc": "Entregar o relatório",
                "concluido": false,
                "avisado": false
            }
        ]
    },
    "config": {
        "x": 60,
        "y": 40
    }
}'

# save_crop PNG X Y W H: that part of the screen, without the date chunks
# that would make every run's file differ.
save_crop() {
    local file=$1 x=$2 y=$3 w=$4 h=$5 shot=$X11_TMP/screen.png
    shoot "$shot"
    x11_run convert "$shot" -crop "${w}x${h}+${x}+${y}" +repage -strip \
        -define png:exclude-chunks=date,time "$file" || fail "cannot write $file"
    note "wrote $file (${w}x${h})"
}

# frame_geometry WIN: "X Y W H" of the window with the window manager's frame.
frame_geometry() {
    local x y w h fl fr ft fb
    read -r x y w h < <(win_geometry "$1")
    IFS=', ' read -r fl fr ft fb <<<"$(win_frame_extents "$1")"
    echo $((x - ${fl:-0})) $((y - ${ft:-0})) $((w + ${fl:-0} + ${fr:-0})) $((h + ${ft:-0} + ${fb:-0}))
}

# save_around PNG "X Y W H"...: the part of the screen holding all these
# boxes, MARGIN round them as far as the screen goes.
save_around() {
    local file=$1 left="" top="" right="" bottom="" box x y w h sw sh
    shift
    for box in "$@"; do
        read -r x y w h <<<"$box"
        [[ -z $left ]] || ((x < left)) && left=$x
        [[ -z $top ]] || ((y < top)) && top=$y
        [[ -z $right ]] || ((x + w > right)) && right=$((x + w))
        [[ -z $bottom ]] || ((y + h > bottom)) && bottom=$((y + h))
    done
    read -r sw sh < <(screen_size)
    left=$((left - MARGIN < 0 ? 0 : left - MARGIN))
    top=$((top - MARGIN < 0 ? 0 : top - MARGIN))
    right=$((right + MARGIN > sw ? sw : right + MARGIN))
    bottom=$((bottom + MARGIN > sh ? sh : bottom + MARGIN))
    save_crop "$file" "$left" "$top" $((right - left)) $((bottom - top))
}

# wait_tip: "LEFT TOP WIDTH HEIGHT" on the screen of the open tip, once it
# has opened (after the usual delay) and settled. The colour's box is the
# tip's inside; its 1 px border goes round it.
wait_tip() {
    local root tip="" i
    root=$(x11_run xwininfo -root | awk '/Window id:/ { print $4 }')
    for ((i = 0; i < 50; i++)); do
        tip=$(colour_box "$root" FFFFE1)
        [[ -n $tip ]] && break
        sleep 0.1
    done
    [[ -n $tip ]] || fail "no tip opened"
    sleep 0.5
    read -r tx ty tw th <<<"$(colour_box "$root" FFFFE1)"
    printf '%d %d %d %d\n' $((tx - 1)) $((ty - 1)) $((tw + 2)) $((th + 2))
}

# open_marked_day N: the calendar started on 10 March 2026 at 08:00, and the
# window of its one marked day, the Nth of March, opened by a click; sets
# day_win, and dx and dy (the day's place in the calendar).
open_marked_day() {
    local day
    app_start --at "2026-03-10 08:00:00"
    app_wait_window
    day=$(colour_bands "$APP_WIN" "$COLOUR_STRIP" 0 24 270 286)
    [[ -n $day && $(wc -l <<<"$day") -eq 1 ]] ||
        fail "expected the ${1}th as the one marked day, saw: ${day:-none}"
    read -r dx dy < <(box_centre "$day")
    click_at "$APP_WIN" "$dx" "$dy"
    read -r day_win _ < <(wait_window_matching "Agenda $1/3/2026")
    [[ -n $day_win ]] || exit 1
}

# Calendar at 08:00: nothing is due yet.
write_file "$DATA_FILE" "$data"
app_start --at "2026-03-10 08:00:00"
app_wait_window
read -r x y w h < <(win_geometry "$APP_WIN")
sleep 0.5
save_crop "$out/calendar.png" $((x - MARGIN)) $((y - MARGIN)) $((w + 2 * MARGIN)) $((h + 2 * MARGIN))
# The title strip's menu (right button): import and export.
pointer_to $((x + 60)) $((y + 8))
sleep 0.2
x11_run xdotool click 3 || fail "xdotool click 3 failed"
sleep 0.7
save_crop "$out/menu.png" $((x - MARGIN)) $((y - MARGIN)) $((w + 2 * MARGIN + 40)) $((100 + 2 * MARGIN))
x11_run xdotool key Escape
app_stop

# Alert at 09:00: the 09:05 appointment is due.
write_file "$DATA_FILE" "$data"
app_start --at "2026-03-10 09:00:00"
box=$(wait_window "$ALERT_TITLE" 15) || exit 1
main=$(app_windows_titled "$MAIN_TITLE")
[[ -n $main ]] || fail "main window not found behind the warning box"
expect_pixels "$main" FF0000 "main window red" 10,22 2,200
sleep 0.5
save_around "$out/alert.png" "$(win_geometry "$main")" "$(frame_geometry "$box")"
app_stop

# Day window on a screen where it fits whole, the calendar kept out of the way.
x11_end
x11_init "$binary" 1024x768
if command -v xsetroot >/dev/null; then
    x11_run xsetroot -solid '#5B6B7B'
fi
write_file "$DATA_FILE" '{
    "appointments": {
        "2026-3-12": [
            {
                "hora": "08",
                "min": "00",
                "desc": "Levar as crianças à escola",
                "concluido": true,
                "avisado": false
            },
            {
                "hora": "12",
                "min": "30",
                "desc": "Almoço com a Júlia",
                "concluido": false,
                "avisado": false
            },
            {
                "hora": "15",
                "min": "00",
                "desc": "Buscar o passaporte na Polícia Federal e renovar o seguro do carro",
                "concluido": false,
                "avisado": false
            }
        ]
    },
    "config": {
        "x": 20,
        "y": 20
    }
}'
open_marked_day 12

# Hover over the label of the third row, the second one not done.
mapfile -t open_rows < <(colour_bands "$day_win" "$COLOUR_BACKGROUND")
((${#open_rows[@]} == 2)) || fail "expected two rows not done, saw ${#open_rows[@]}"
read -r rl rt rw rh <<<"${open_rows[1]}"
read -r x y w h < <(win_geometry "$day_win")
pointer_to $((x + rl + 80)) $((y + rt + rh / 2))
tip=$(wait_tip) || exit 1
read -r tx ty tw th <<<"$tip"

read -r fx fy < <(win_frame_origin "$day_win")
IFS=', ' read -r fl fr ft fb <<<"$(win_frame_extents "$day_win")"
fw=$((w + fl + fr))
fh=$((h + ft + fb))
left=$((fx < tx ? fx : tx))
top=$((fy < ty ? fy : ty))
right=$((fx + fw > tx + tw ? fx + fw : tx + tw))
bottom=$((fy + fh > ty + th ? fy + fh : ty + th))

# The description entry has the focus and its cursor blinks: of a few
# pictures, keep one without the cursor (the fewest dark pixels there).
read -r _ at aw ah < <(colour_box "$day_win" 4CAF50)
[[ -n ${ah:-} ]] || fail "add button not found in the day window"
entry="$((aw + 20))x24+$x+$((y + at - 36))"
best="" best_dark=""
for ((i = 0; i < 8; i++)); do
    shot=$X11_TMP/day.$i.png
    shoot "$shot"
    dark=$(x11_run convert "$shot" -crop "$entry" +repage -colorspace Gray -threshold 50% \
        -negate -format '%[fx:mean*w*h]' info:)
    if [[ -z $best ]] || (($(printf '%.0f' "$dark") < best_dark)); then
        best=$shot
        best_dark=$(printf '%.0f' "$dark")
    fi
    sleep 0.15
done
x11_run convert "$best" -crop "$((right - left + 2 * MARGIN))x$((bottom - top + 2 * MARGIN))+$((left - MARGIN))+$((top - MARGIN))" \
    +repage -strip -define png:exclude-chunks=date,time "$out/day_window.png" ||
    fail "cannot write $out/day_window.png"
note "wrote $out/day_window.png ($((right - left + 2 * MARGIN))x$((bottom - top + 2 * MARGIN)))"
app_stop

# The form of the 16th filled in by keyboard for a weekly lesson with its end,
# then the same day's row of it being edited.
write_file "$DATA_FILE" '{
    "appointments": {
        "2026-3-16": [
            {
                "hora": "08",
                "min": "30",
                "desc": "Dentista",
                "concluido": false,
                "avisado": false
            }
        ]
    },
    "config": {
        "x": 20,
        "y": 20
    }
}'
open_marked_day 16
activate_window "$day_win"
# The description first, then back to the hour (over "Repete", the end's
# hour, "Dia todo" and the minute) and forward through the form: 19:00, até
# 20:30, toda semana, where the focus stays (no cursor blinking in the
# picture).
type_text "Aula de violão"
x11_run xdotool key shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab || fail "xdotool key failed"
x11_run xdotool key --delay 20 $(printf 'Down %.0s' {1..10}) Tab Tab Tab || fail "xdotool key failed"
x11_run xdotool key --delay 20 $(printf 'Down %.0s' {1..21}) Tab ctrl+a || fail "xdotool key failed"
type_text "30"
x11_run xdotool key --delay 20 Tab Down Down Down || fail "xdotool key failed"
sleep 0.7
save_around "$out/day_form.png" "$(frame_geometry "$day_win")"
read -r ax ay aw ah < <(colour_box "$day_win" 4CAF50)
[[ -n ${ah:-} ]] || fail "add button not found in the day window"
click_at "$day_win" $((ax + aw / 2)) $((ay + ah / 2))
wait_no_window_matching 'Agenda *' "the weekly lesson is added and the window closes"
click_at "$APP_WIN" "$dx" "$dy"
read -r day_win _ < <(wait_window_matching 'Agenda 16/3/2026')
[[ -n $day_win ]] || exit 1
activate_window "$day_win"
# The lesson's row is the second: a double click on its text edits it.
mapfile -t open_rows < <(colour_bands "$day_win" "$COLOUR_BACKGROUND")
((${#open_rows[@]} == 2)) || fail "expected two rows on the 16th, saw ${#open_rows[@]}"
read -r rl rt rw rh <<<"${open_rows[1]}"
read -r x y w h < <(win_geometry "$day_win")
pointer_to $((x + rl + 80)) $((y + rt + rh / 2))
x11_run xdotool click --repeat 2 --delay 80 1 || fail "xdotool click failed"
sleep 0.2
# Out of the way, and the description's cursor stilled at its end.
pointer_to $((x + w - 10)) $((y + 10))
x11_run xdotool key End || fail "xdotool key failed"
sleep 0.7
save_around "$out/day_edit.png" "$(frame_geometry "$day_win")"
app_stop

# A week with something on most days: the preview of today and the list of
# the coming days.
write_file "$DATA_FILE" '{
    "appointments": {
        "2026-3-10": [
            {
                "hora": "07",
                "min": "30",
                "desc": "Caminhada no parque",
                "concluido": true,
                "avisado": false
            },
            {
                "hora": "09",
                "min": "05",
                "desc": "Consulta médica",
                "concluido": false,
                "avisado": false
            },
            {
                "hora": "14",
                "min": "30",
                "desc": "Reunião de equipe",
                "concluido": false,
                "avisado": false
            }
        ],
        "2026-3-11": [
            {
                "hora": "12",
                "min": "00",
                "desc": "Almoço com a Júlia",
                "concluido": false,
                "avisado": false
            }
        ],
        "2026-3-13": [
            {
                "hora": "20",
                "min": "00",
                "desc": "Cinema com os amigos",
                "concluido": false,
                "avisado": false
            }
        ],
        "2026-3-16": [
            {
                "hora": "08",
                "min": "30",
                "desc": "Entregar o relatório",
                "concluido": false,
                "avisado": false
            }
        ]
    },
    "config": {
        "x": 20,
        "y": 20
    }
}'
app_start --at "2026-03-10 08:00:00"
app_wait_window
read -r x y w h < <(win_geometry "$APP_WIN")
# Today's red number: rest the pointer on it.
today=$(colour_box "$APP_WIN" D32F2F 0 24 "$w" $((h - 24)))
[[ -n $today ]] || fail "today's number not found on the calendar"
read -r px py < <(box_centre "$today")
pointer_to $((x + px)) $((y + py))
tip=$(wait_tip) || exit 1
save_around "$out/day_preview.png" "$x $y $w $h" "$tip"

# The coming days, from the menu: "Hoje" is its first item, "Próximos dias…"
# the second.
pointer_to $((x + 60)) $((y + 8))
sleep 0.3
x11_run xdotool click 3 || fail "xdotool click 3 failed"
sleep 0.7
x11_run xdotool key Down Down Return || fail "xdotool key failed"
read -r list_win _ < <(wait_window_matching 'Próximos dias')
[[ -n $list_win ]] || exit 1
# Beside the calendar rather than in the middle of the screen.
x11_run xdotool windowmove "$list_win" $((x + w + 30)) "$y" || fail "xdotool windowmove failed"
sleep 0.7
read -r lx ly < <(win_frame_origin "$list_win")
read -r _ _ lw lh < <(win_geometry "$list_win")
IFS=', ' read -r fl fr ft fb <<<"$(win_frame_extents "$list_win")"
save_around "$out/coming_days.png" "$x $y $w $h" \
    "$lx $ly $((lw + fl + fr)) $((lh + ft + fb))"
app_stop

# A month with a national holiday: April 2026, the 21st (Tiradentes) in blue,
# its tip open.
write_file "$DATA_FILE" '{
    "appointments": {},
    "config": {
        "x": 20,
        "y": 20
    }
}'
app_start --at "2026-04-20 08:00:00"
app_wait_window
read -r x y w h < <(win_geometry "$APP_WIN")
mapfile -t holidays < <(colour_bands "$APP_WIN" 1565C0 0 24 "$w" $((h - 24)))
# Sexta-feira Santa (the 3rd) on the first row, Tiradentes, the lowest,
# on the fourth; a thin "3" may fall into several bands.
((${#holidays[@]} >= 2)) || fail "expected two holidays in April 2026, saw ${#holidays[@]}"
read -r px py < <(box_centre "${holidays[-1]}")
pointer_to $((x + px)) $((y + py))
tip=$(wait_tip) || exit 1
save_around "$out/holiday.png" "$x $y $w $h" "$tip"
app_stop

# The warning as a desktop notification, from GNOME's notification-daemon on
# the session's own bus (both stopped with the session, by their PIDs).
x11_end
daemon=/usr/lib/notification-daemon/notification-daemon
[[ -x $daemon ]] || fail "missing $daemon (package notification-daemon)"
command -v dbus-send >/dev/null || fail "missing tool: dbus-send"
x11_init "$binary" 800x480
if command -v xsetroot >/dev/null; then
    x11_run xsetroot -solid '#5B6B7B'
fi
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
write_file "$DATA_FILE" "$data"
app_start --at "2026-03-10 09:00:00"
box=$(wait_window "$ALERT_TITLE" 15) || exit 1
main=$(app_windows_titled "$MAIN_TITLE")
[[ -n $main ]] || fail "main window not found behind the warning box"
notice=""
for ((i = 0; i < 50; i++)); do
    notice=$(x11_run xdotool search --onlyvisible --name '^Notification$' 2>/dev/null | head -n 1)
    [[ -n $notice ]] && break
    sleep 0.1
done
[[ -n $notice ]] || fail "no desktop notification shown: $(app_log)"
sleep 1
save_around "$out/notice.png" "$(win_geometry "$main")" "$(frame_geometry "$box")" \
    "$(win_geometry "$notice")"
app_stop
