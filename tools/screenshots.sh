#!/usr/bin/env bash
# Renders the pictures of the documentation from a fixed data file and a fixed
# date, under Xvfb and openbox:
#   docs/calendar.png  the calendar of March 2026 on the 10th, with appointments
#   docs/alert.png     the same window red behind the warning of 09:05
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

# Calendar at 08:00: nothing is due yet.
write_file "$DATA_FILE" "$data"
app_start --at "2026-03-10 08:00:00"
app_wait_window
read -r x y w h < <(win_geometry "$APP_WIN")
sleep 0.5
save_crop "$out/calendar.png" $((x - MARGIN)) $((y - MARGIN)) $((w + 2 * MARGIN)) $((h + 2 * MARGIN))
app_stop

# Alert at 09:00: the 09:05 appointment is due.
write_file "$DATA_FILE" "$data"
app_start --at "2026-03-10 09:00:00"
box=$(wait_window "$ALERT_TITLE" 15) || exit 1
main=$(app_windows_titled "$MAIN_TITLE")
[[ -n $main ]] || fail "main window not found behind the warning box"
expect_pixels "$main" FF0000 "main window red" 10,22 2,200
sleep 0.5
read -r x y w h < <(win_geometry "$main")
read -r bx by bw bh < <(win_geometry "$box")
IFS=', ' read -r fl fr ft fb <<<"$(win_frame_extents "$box")"
bx=$((bx - ${fl:-0}))
by=$((by - ${ft:-0}))
bw=$((bw + ${fl:-0} + ${fr:-0}))
bh=$((bh + ${ft:-0} + ${fb:-0}))
left=$((x < bx ? x : bx))
top=$((y < by ? y : by))
right=$((x + w > bx + bw ? x + w : bx + bw))
bottom=$((y + h > by + bh ? y + h : by + bh))
save_crop "$out/alert.png" $((left - MARGIN)) $((top - MARGIN)) \
    $((right - left + 2 * MARGIN)) $((bottom - top + 2 * MARGIN))
app_stop
