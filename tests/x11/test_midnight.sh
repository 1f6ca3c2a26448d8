#!/usr/bin/env bash
# A real midnight, the last one of the year: started at 23:59:40 on 31
# December, the calendar marks the 31st of December; the first reminder check
# of the new day shows January 2027 with the 1st marked and raises the alert of
# 00:05. Nothing else is written.
# Usage: test_midnight.sh PATH-TO-TARVELIN
# shellcheck source=tests/x11/lib.sh
source "$(dirname "$0")/lib.sh"

readonly ALERT_TITLE="Tarvelin - Compromisso próximo"
readonly NOW="2026-12-31 23:59:40"
here=$(cd "$(dirname "$0")" && pwd)

x11_init "${1:-}" 800x600
command -v python3 >/dev/null || fail "missing tool: python3"

write_file "$DATA_FILE" '{
    "appointments": {
        "2026-12-31": [
            {
                "hora": "23",
                "min": "50",
                "desc": "Ceia",
                "concluido": false,
                "avisado": true
            }
        ],
        "2027-1-1": [
            {
                "hora": "00",
                "min": "05",
                "desc": "Fogos",
                "concluido": false,
                "avisado": false
            }
        ]
    },
    "config": {
        "x": 100,
        "y": 50
    }
}'
before=$(cat "$DATA_FILE")
alerted=${before/'"Fogos",
                "concluido": false,
                "avisado": false'/'"Fogos",
                "concluido": false,
                "avisado": true'}
[[ $alerted != "$before" ]] || fail "test set-up: the alerted document equals the first"
# Written by this computer for the first time: its version follows config.
alerted="${alerted%$'\n}'}$(version_member 1)"$'\n}'

# expect_mark DATE WHAT: the main window marks that day, in a grid of that
# day's month (tries for up to 8 s; Python starts slowly on a busy machine).
expect_mark() {
    local want seen="" x y w h shot=$X11_TMP/mark.ppm until=$((SECONDS + 8))
    want=$(python3 "$here/day_mark.py" cell "$1") || fail "day_mark.py cell $1 failed"
    while ((SECONDS < until)); do
        read -r x y w h < <(win_geometry "$APP_WIN")
        x11_run import -window root -depth 8 "$shot" || fail "import failed"
        seen=$(python3 "$here/day_mark.py" seen "$shot" "$x" "$y" "$w" "$h") || fail "day_mark.py: $seen"
        [[ $seen == "$want" ]] && {
            pass "$2: rows, row, column $want"
            return 0
        }
        sleep 0.2
    done
    fail "$2: expected rows, row, column \"$want\", saw \"$seen\""
}

# With file times faked, fontconfig would rescan every font and start-up
# could last past midnight on a busy machine.
APP_ENV=(NO_FAKE_STAT=1)
app_start --at "$NOW"
app_wait_window
expect_mark 2026-12-31 "before midnight, the 31st of December is marked"
expect_file_bytes "$DATA_FILE" "$before" "nothing written at start-up"

# The check after midnight comes 30 s after the one of start-up.
box=$(wait_window "$ALERT_TITLE" 50) || exit 1
pass "the alert of 00:05 comes after midnight"
expect_file_bytes "$DATA_FILE" "$alerted" "only the alerted flag is written"
activate_window "$box"
x11_run xdotool key Return || fail "xdotool key Return failed"
wait_no_window_matching "$ALERT_TITLE" "the box goes on Enter"
expect_mark 2027-01-01 "after midnight, January 2027 shows with the 1st marked"

# The next check, on the same day, changes nothing.
sleep 31
expect_mark 2027-01-01 "a check later, the mark stays"
expect_file_bytes "$DATA_FILE" "$alerted" "nothing more written"
expect_eq "warning boxes" "" "$(app_windows_titled "$ALERT_TITLE")"
