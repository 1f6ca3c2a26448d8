#!/usr/bin/env bash
# iCalendar import in a real window: the title strip's right-click menu, the
# file dialog, the result box and the data file; then "tarvelin FILE.ics" with
# no calendar running, which opens the calendar and imports the file.
# A real drag and drop needs an XDND source, which Xvfb has none of: drops are
# tested offscreen (tst_calendar_transfer).
# Usage: test_ical_import.sh PATH-TO-TARVELIN
# shellcheck source=tests/x11/lib.sh
source "$(dirname "$0")/lib.sh"

readonly RESULT_TITLE="Tarvelin - Importação"

x11_init "${1:-}" 1920x1080
APP_ENV=(TZ=America/Sao_Paulo)

ics=$X11_TMP/convite.ics
printf '%s\r\n' 'BEGIN:VCALENDAR' 'VERSION:2.0' 'PRODID:-//Test//Test//EN' \
    'BEGIN:VEVENT' 'UID:x11-1@example.com' 'DTSTART:20260312T130000Z' 'SUMMARY:Dentista' 'END:VEVENT' \
    'BEGIN:VEVENT' 'UID:x11-2@example.com' 'DTSTART;VALUE=DATE:20260420' 'SUMMARY:Feriado' 'END:VEVENT' \
    'END:VCALENDAR' >"$ics"

# Entries in the data file, as "day hh:mm desc", one a line.
entries() {
    python3 -c '
import json, sys
for day, es in json.load(open(sys.argv[1]))["appointments"].items():
    for e in es:
        print(day, e["hora"] + ":" + e["min"], e["desc"])' "$DATA_FILE"
}

write_file "$DATA_FILE" '{"appointments": {}, "config": {"x": 100, "y": 50}}'
app_start --at "2026-03-10 08:00:00"
app_wait_window

# A right-click on the title strip opens the menu; its import item (after
# "Hoje", "Próximos dias" and the month's two options) opens the file dialog.
read -r x y w h < <(win_geometry "$APP_WIN")
pointer_to $((x + 60)) $((y + 8))
sleep 0.2
x11_run xdotool click 3 || fail "xdotool click 3 failed"
sleep 0.5
x11_run xdotool key Down Down Down Down Down Return || fail "xdotool key failed"
dialog=$(wait_window "Importar arquivo .ics") || exit 1
pass "the menu's import item opens the file dialog"
activate_window "$dialog"
type_text "$ics"
x11_run xdotool key Return
box=$(wait_window "$RESULT_TITLE" 15) || exit 1
pass "the result box is shown after the import"
expect_eq "entries in the data file after the menu import" \
    "$(printf '2026-3-12 10:00 Dentista\n2026-4-20 00:00 Feriado')" "$(entries)"
activate_window "$box"
x11_run xdotool key Return
wait_no_window_matching "$RESULT_TITLE" "the result box closes"
app_stop

# "tarvelin FILE.ics" with no calendar running: a new calendar imports it.
x11_end
x11_init "${1:-}" 1920x1080
printf '%s\r\n' 'BEGIN:VCALENDAR' 'VERSION:2.0' 'PRODID:-//Test//Test//EN' \
    'BEGIN:VEVENT' 'UID:x11-3@example.com' 'DTSTART;TZID=America/Sao_Paulo:20260515T141500' \
    'SUMMARY:Aberto com o Tarvelin' 'END:VEVENT' 'END:VCALENDAR' >"$X11_TMP/aberto.ics"
(
    cd "$X11_WORK" || exit 127
    exec env QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 TZ=America/Sao_Paulo \
        XDG_RUNTIME_DIR="$X11_TMP/runtime" "$TARVELIN_BIN" "$X11_TMP/aberto.ics"
) </dev/null >"$X11_TMP/open.log" 2>&1 &
APP_PID=$!
_x11_pids+=("$APP_PID")
APP_LOG=$X11_TMP/open.log
app_wait_window
box=$(wait_window "$RESULT_TITLE" 15) || exit 1
pass "tarvelin FILE.ics opens the calendar and imports the file"
expect_eq "entries in the new data file" "2026-5-15 14:15 Aberto com o Tarvelin" "$(entries)"
activate_window "$box"
x11_run xdotool key Return
wait_no_window_matching "$RESULT_TITLE" "the result box closes"
app_running || fail "the calendar ended after the import"
pass "the calendar keeps running"
