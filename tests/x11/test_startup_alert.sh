#!/usr/bin/env bash
# Start-up with an appointment of today due in 5 minutes: the warning box of
# the first reminder check, the red main window behind it, the flag written
# before the box shows; then the one whose time passed before the start, in a
# box of its own as late; and no alert for the other entries or at the next start.
# Usage: test_startup_alert.sh PATH-TO-TARVELIN
# shellcheck source=tests/x11/lib.sh
source "$(dirname "$0")/lib.sh"

readonly ALERT_TITLE="Tarvelin - Compromisso próximo"
readonly LATE_TITLE="Tarvelin - Compromisso atrasado"
# The program's clock starts here (and runs on).
readonly NOW="2026-03-10 09:00:00"

x11_init "${1:-}" 1920x1080

# Today, 10 March 2026: one entry in the past, one done, one already alerted,
# the one due at 09:05, and one at 09:20, beyond the ten minutes. Tomorrow's
# 09:05 is not today's.
write_file "$DATA_FILE" '{
    "appointments": {
        "2026-3-10": [
            {
                "hora": "08",
                "min": "55",
                "desc": "Café com o Paulo",
                "concluido": false,
                "avisado": false
            },
            {
                "hora": "09",
                "min": "03",
                "desc": "Ligar para a Ana",
                "concluido": true,
                "avisado": false
            },
            {
                "hora": "09",
                "min": "04",
                "desc": "Tomar o remédio",
                "concluido": false,
                "avisado": true
            },
            {
                "hora": "09",
                "min": "05",
                "desc": "Consulta médica",
                "concluido": false,
                "avisado": false
            },
            {
                "hora": "09",
                "min": "20",
                "desc": "Reunião de equipe",
                "concluido": false,
                "avisado": false
            }
        ],
        "2026-3-11": [
            {
                "hora": "09",
                "min": "05",
                "desc": "Dentista",
                "concluido": false,
                "avisado": false
            }
        ]
    },
    "config": {
        "x": 600,
        "y": 200
    }
}'

# The same document with the 09:05 entry alerted, as this computer's first
# save of it.
alerted='{
    "appointments": {
        "2026-3-10": [
            {
                "hora": "08",
                "min": "55",
                "desc": "Café com o Paulo",
                "concluido": false,
                "avisado": false
            },
            {
                "hora": "09",
                "min": "03",
                "desc": "Ligar para a Ana",
                "concluido": true,
                "avisado": false
            },
            {
                "hora": "09",
                "min": "04",
                "desc": "Tomar o remédio",
                "concluido": false,
                "avisado": true
            },
            {
                "hora": "09",
                "min": "05",
                "desc": "Consulta médica",
                "concluido": false,
                "avisado": true
            },
            {
                "hora": "09",
                "min": "20",
                "desc": "Reunião de equipe",
                "concluido": false,
                "avisado": false
            }
        ],
        "2026-3-11": [
            {
                "hora": "09",
                "min": "05",
                "desc": "Dentista",
                "concluido": false,
                "avisado": false
            }
        ]
    },
    "config": {
        "x": 600,
        "y": 200
    }'"$(version_member 1)"'
}'

# Then the 08:55 entry too, announced late at the end of the same check.
alerted_late=${alerted/'"desc": "Café com o Paulo",
                "concluido": false,
                "avisado": false'/'"desc": "Café com o Paulo",
                "concluido": false,
                "avisado": true'}
alerted_late=${alerted_late/"$(version_member 1)"/"$(version_member 2)"}

# Where the main window's own background shows: the 2 px band above the month
# header (rows 22 and 23) and the 5 px margins beside the day grid.
# shellcheck disable=SC2054  # "x,y" points, not a list
background_points=(10,22 135,23 260,23 2,200 267,200)

app_start --at "$NOW"
box=$(wait_window "$ALERT_TITLE" 15) || exit 1
pass "warning box \"$ALERT_TITLE\" shown at start-up"
main=$(app_windows_titled "$MAIN_TITLE")
[[ -n $main ]] || fail "main window: expected it behind the box, found none"
expect_geometry "$main" 270x310+600+200 "main window at its saved position"
same_window "$(win_transient_for "$box")" "$main" ||
    fail "warning box: expected it transient for the main window $main, saw \"$(win_transient_for "$box")\""
pass "the warning box belongs to the main window"
[[ $(win_state "$box") == *_NET_WM_STATE_MODAL* ]] ||
    fail "warning box: expected _NET_WM_STATE_MODAL, saw \"$(win_state "$box")\""
pass "the warning box is modal"

# The flag is in the file while the box is still open.
expect_file_bytes "$DATA_FILE" "$alerted" "the 09:05 entry is written as alerted before the box goes"

# The sample points must be outside the box, frame included.
read -r bx by bw bh < <(win_geometry "$box")
IFS=', ' read -r fl fr ft fb <<<"$(win_frame_extents "$box")"
for point in "${background_points[@]}"; do
    px=$((600 + ${point%,*}))
    py=$((200 + ${point#*,}))
    if ((px >= bx - ${fl:-0} && px < bx + bw + ${fr:-0} && py >= by - ${ft:-0} && py < by + bh + ${fb:-0})); then
        fail "sample point $point of the main window is covered by the box at ${bw}x${bh}+${bx}+${by}"
    fi
done
expect_pixels "$main" FF0000 "main window red behind the box" "${background_points[@]}"

# Dismisses box $1, titled $2, with Enter, which goes to the box once it has
# the focus.
dismiss_with_enter() {
    local box=$1 title=$2 i
    for ((i = 0; i < 50; i++)); do
        same_window "$(focused_window)" "$box" && break
        ((i % 10 == 0)) && x11_run xdotool windowactivate "$box" 2>/dev/null
        sleep 0.1
    done
    same_window "$(focused_window)" "$box" ||
        fail "keyboard focus: expected the box $box, saw $(focused_window)"
    x11_run xdotool key Return || fail "xdotool key Return failed"
    for ((i = 0; i < 50; i++)); do
        [[ -z $(app_windows_titled "$title") ]] && break
        sleep 0.1
    done
    [[ -z $(app_windows_titled "$title") ]] ||
        fail "after Enter: expected the box \"$title\" to go, it is still there"
}
dismiss_with_enter "$box" "$ALERT_TITLE"
pass "Enter dismisses the box"

late=$(wait_window "$LATE_TITLE" 15) || exit 1
pass "late box \"$LATE_TITLE\" shown after it"
expect_file_bytes "$DATA_FILE" "$alerted_late" "the 08:55 entry is written as alerted before its box goes"
dismiss_with_enter "$late" "$LATE_TITLE"
pass "Enter dismisses the late box"
expect_pixels "$main" "$COLOUR_BACKGROUND" "background back after the box" "${background_points[@]}"

# The check went on through the rest of today's list and start-up finished:
# the main window takes presses (no modal box left), and no other entry
# raised a box.
read -r mx my < <(glyph_centre "$(minimize_control_glyph "$main")")
press_at "$main" "$mx" "$my"
release
expect_geometry "$main" 270x22+600+200 "main window takes input after the alert"
expect_eq "warning boxes left after the first" "" "$(app_windows_titled "$ALERT_TITLE")"

read -r cx cy < <(glyph_centre "$(close_control_glyph "$main")")
click_at "$main" "$cx" "$cy"
app_wait_exit 10
expect_file_bytes "$DATA_FILE" "$alerted_late" "closing keeps the alerted flags and writes nothing more"
expect_local_position 600 200 "closing keeps the position on this computer"

# Next start at the same moment: the entry is not alerted again.
app_start --at "$NOW"
app_wait_window
read -r mx my < <(glyph_centre "$(minimize_control_glyph "$APP_WIN")")
press_at "$APP_WIN" "$mx" "$my"
release
expect_geometry "$APP_WIN" 270x22+600+200 "second start reaches the event loop with no box open"
expect_eq "warning boxes at the second start" "" "$(app_windows_titled "$ALERT_TITLE")"
expect_eq "late boxes at the second start" "" "$(app_windows_titled "$LATE_TITLE")"
