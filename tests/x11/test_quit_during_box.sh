#!/usr/bin/env bash
# A quit signal (logout, `kill`) while a reminder's warning box is open: the
# box goes, the program ends cleanly with status 0 (it used to free the box
# from inside the box's own event loop and abort), and the alerted flag
# written before the box showed stays in the file.
# Usage: test_quit_during_box.sh PATH-TO-TARVELIN
# shellcheck source=tests/x11/lib.sh
source "$(dirname "$0")/lib.sh"

readonly ALERT_TITLE="Tarvelin - Compromisso próximo"

x11_init "${1:-}" 800x600
write_file "$DATA_FILE" '{"appointments": {"2026-3-10": [{"hora": "09", "min": "10", "desc": "Consulta", "concluido": false, "avisado": false}]}, "config": {"x": 100, "y": 50}}'

# Not due at start-up; the check half a minute later opens the box.
app_start --at "2026-03-10 08:59:40"
app_wait_window
box=$(wait_window "$ALERT_TITLE" 50) || fail "no warning box within 50 s"
note "warning box $box"
kill -TERM "$APP_PID"
app_wait_exit 10
expect_eq "exit status after SIGTERM with the box open" 0 "$APP_STATUS"
alerted=$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(d["appointments"]["2026-3-10"][0]["avisado"])' "$DATA_FILE")
expect_eq "the entry is alerted in the file" True "$alerted"
pass "SIGTERM with a warning box open ends the program cleanly"
