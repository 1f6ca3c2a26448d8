#!/usr/bin/env bash
# Editing a row of the day window and taking a delete back, under a real window
# manager: by mouse (a double click on the row, typing, Enter; the delete
# button, then "Desfazer"), then by keyboard (F2 and Escape, Enter on the edit
# button, a delete and Ctrl+Z). The data file is read back with Python's json
# after each step: the entry keeps its place, its uid, its done mark and the
# members this program does not know.
# Usage: test_edit_undo.sh PATH-TO-TARVELIN
# shellcheck source=tests/x11/lib.sh
source "$(dirname "$0")/lib.sh"

readonly DONE_ROW="E8F5E9"
readonly SEPARATOR="FBC02D"

x11_init "${1:-}" 1920x1080

# day_entries KEY: the day's list in the data file as Python reads it, one
# compact JSON text (members in their stored order), or "null".
day_entries() {
    python3 -c '
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    book = json.load(f)
print(json.dumps(book.get("appointments", {}).get(sys.argv[2]), ensure_ascii=False))
' "$DATA_FILE" "$1"
}

# expect_day KEY JSON WHAT: the day's list becomes JSON (as day_entries
# prints it) within 5 s.
expect_day() {
    local seen="" i
    for ((i = 0; i < 50; i++)); do
        seen=$(day_entries "$1" 2>/dev/null)
        [[ $seen == "$2" ]] && {
            pass "$3"
            return 0
        }
        sleep 0.1
    done
    fail "$3: expected the day $1 to hold $2, it holds $seen"
}

dentist='{"hora": "09", "min": "00", "desc": "Dentista", "concluido": true, "avisado": false, "uid": "dentista@example.org", "cor": "azul"}'
meeting='{"hora": "14", "min": "30", "desc": "Reunião", "concluido": false, "avisado": false, "sala": 3}'
write_file "$DATA_FILE" '{"appointments": {"2026-3-11": ['"$dentist"', '"$meeting"']},
"config": {"x": 100, "y": 50}}'
app_start --at "2026-03-10 08:00:00"
app_wait_window

# The 11th, the one marked day of the grid.
mapfile -t marked < <(colour_bands "$APP_WIN" "$COLOUR_STRIP" 0 24 270 286)
expect_eq "marked day buttons in the grid" 1 "${#marked[@]}"
read -r day_x day_y < <(box_centre "${marked[0]}")
click_at "$APP_WIN" "$day_x" "$day_y"
read -r day_win _ < <(wait_window_matching 'Agenda 11/3/2026' 10)
activate_window "$day_win"
sleep 0.5

# The rows: the done one (09:00) in green, the open one (14:30) in the list's
# yellow, both in the list above the separator.
read -r _ sep_top _ _ < <(colour_bands "$day_win" "$SEPARATOR" 0 0 380 480 | awk '$4 == 1' | head -n 1)
[[ -n ${sep_top:-} ]] || fail "no separator line (#$SEPARATOR) in the day window"
read -r dl dt dw dh < <(colour_bands "$day_win" "$DONE_ROW" 0 20 380 $((sep_top - 20)) | head -n 1)
read -r ml mt mw mh < <(colour_bands "$day_win" "$COLOUR_BACKGROUND" 0 20 380 $((sep_top - 20)) | head -n 1)
[[ -n ${dh:-} && -n ${mh:-} ]] || fail "expected a green and a yellow row in the list"
((dt < mt)) || fail "expected the 09:00 row above the 14:30 row, saw them at $dt and $mt"
((dh >= 24 && mh >= 24)) || fail "rows: expected them at least 24 px high, saw $dh and $mh"
pass "two rows, 09:00 above 14:30 (${dw}x$dh and ${mw}x$mh)"

# By mouse: a double click on the 09:00 row's text edits it; its description
# is selected, typing replaces it, Enter saves.
x11_run xdotool mousemove --window "$day_win" $((dl + 120)) $((dt + dh / 2)) click --repeat 2 --delay 80 1 ||
    fail "xdotool double click failed"
sleep 0.5
type_text "Dentista e raio X"
key Return
edited_dentist='{"hora": "09", "min": "00", "desc": "Dentista e raio X", "concluido": true, "avisado": false, "uid": "dentista@example.org", "cor": "azul"}'
expect_day 2026-3-11 "[$edited_dentist, $meeting]" \
    "double click, typing and Enter change the description alone, in its place"

# The delete button, the row's rightmost control, deletes the 14:30 entry.
sleep 0.3
read -r ml mt mw mh < <(colour_bands "$day_win" "$COLOUR_BACKGROUND" 0 20 380 $((sep_top - 20)) | head -n 1)
[[ -n ${mh:-} ]] || fail "the 14:30 row is gone from the screen after the edit"
click_at "$day_win" $((ml + mw - 12)) $((mt + mh / 2))
expect_day 2026-3-11 "[$edited_dentist]" "the delete button deletes the 14:30 entry"

# "Desfazer" shows under the list, at its right, just above the separator
# (the list gives the bar its room).
sleep 0.3
read -r _ sep_top _ _ < <(colour_bands "$day_win" "$SEPARATOR" 0 0 380 480 | awk '$4 == 1' | head -n 1)
click_at "$day_win" 335 $((sep_top - 18))
expect_day 2026-3-11 "[$edited_dentist, $meeting]" \
    "\"Desfazer\" brings the entry back whole, at its place"

# By keyboard. Escape closes the window and writes nothing; Enter on the
# focused 11th opens it again, the description focused.
before=$(cat "$DATA_FILE")
key Escape
wait_no_window_matching 'Agenda *' "Escape closes the day window"
key Return
read -r day_win _ < <(wait_window_matching 'Agenda 11/3/2026' 10)
activate_window "$day_win"
sleep 0.3
# Back over "Repete", the end's hour list, "Dia todo", the minute and hour
# lists and the 14:30 row's delete and edit buttons to its status button: F2
# edits the row; Escape drops the typing.
key shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab F2
type_text "nada disto"
key Escape
sleep 0.5
app_windows_matching 'Agenda 11/3/2026' | grep -q . ||
    fail "Escape in the row being edited closed the day window"
expect_eq "F2, typing and Escape write nothing" "$before" "$(cat "$DATA_FILE")"
pass "Escape cancels the edit and leaves the window open"

# The focus is on the row's edit button: Enter edits, Enter saves.
key Return
type_text "Reuniao de equipe"
key Return
edited_meeting='{"hora": "14", "min": "30", "desc": "Reuniao de equipe", "concluido": false, "avisado": false, "sala": 3}'
expect_day 2026-3-11 "[$edited_dentist, $edited_meeting]" \
    "Enter on the edit button, typing and Enter change the description"

# Tab to the delete button, Space deletes, Ctrl+Z takes it back.
key Tab space
expect_day 2026-3-11 "[$edited_dentist]" "Space on the delete button deletes the entry"
key ctrl+z
expect_day 2026-3-11 "[$edited_dentist, $edited_meeting]" "Ctrl+Z brings it back at its place"

# Nothing else of the file changed: only that day in it.
python3 -c '
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    book = json.load(f)
days = sorted(book["appointments"])
sys.exit(0 if days == ["2026-3-11"] and book["config"]["x"] == 100 else 1)
' "$DATA_FILE" || fail "the data file holds other days or lost its position: $(cat "$DATA_FILE")"
pass "the data file holds that day alone and the window's position"
key Escape
wait_no_window_matching 'Agenda *' "Escape closes the day window again"
