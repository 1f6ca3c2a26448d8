#!/usr/bin/env bash
# The calendar as a screen reader sees it: the real program on its own X
# server and its own D-Bus session with the AT-SPI registry, read and pressed
# through pyatspi (atspi_check.py) with the system's Python, where Debian puts it.
# Usage: test_atspi.sh PATH-TO-TARVELIN
# shellcheck source=tests/x11/lib.sh
source "$(dirname "$0")/lib.sh"
x11_atspi_session "$0" "$@"

/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || fail "missing python3-pyatspi"
x11_init "${1:-}" 1920x1080

write_file "$DATA_FILE" '{"appointments": {
"2026-3-9": [{"hora": "20", "min": "00", "desc": "Plantão", "fim": "2026-3-10 06:00"}],
"2026-3-10": [{"hora": "08", "min": "00", "desc": "Café"}],
"2026-3-11": [{"hora": "09", "min": "00", "desc": "Dentista", "concluido": false, "avisado": false},
              {"hora": "00", "min": "00", "desc": "Feriado", "dia_inteiro": true, "uid": "feriado@example.org"},
              {"hora": "14", "min": "30", "desc": "Reunião com a equipe sobre o orçamento do próximo trimestre", "concluido": true}]},
"config": {"x": 100, "y": 50}}'
APP_ENV=(QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
app_start --at "2026-03-10 08:00:00"
app_wait_window

timeout 120 /usr/bin/python3 "$(dirname "$0")/atspi_check.py" "$APP_PID" || fail "AT-SPI check (see above)"
# Pressing through AT-SPI wrote the mark, as a click would.
grep -qF '"concluido": true' "$DATA_FILE" || fail "the status button pressed over AT-SPI wrote nothing"
pass "the press over AT-SPI marked the appointment in the data file"
# Deleted and taken back over AT-SPI, the all-day entry is where it was, whole.
python3 -c '
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    day = json.load(f)["appointments"]["2026-3-11"]
want = {"hora": "00", "min": "00", "desc": "Feriado", "dia_inteiro": True, "uid": "feriado@example.org"}
sys.exit(0 if [e["desc"] for e in day] == ["Dentista", "Feriado", "Reunião com a equipe sobre o orçamento do próximo trimestre"] and day[1] == want else 1)
' "$DATA_FILE" || fail "after the delete and Desfazer over AT-SPI: $(cat "$DATA_FILE")"
pass "the delete and \"Desfazer\" pressed over AT-SPI left the entry whole at its place"
