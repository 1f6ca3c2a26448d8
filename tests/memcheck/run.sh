#!/usr/bin/env bash
# One scripted session of the real calendar under valgrind's memcheck: start,
# open a day, add an appointment, mark it done, delete it, close. Fails on any
# invalid read or write, and on memory definitely lost from a stack that passes
# through our own code (our frames carry .cpp source lines; Debian's libraries
# have no debug information, and their own start-up leaks are not ours to fix).
#
#   bash tests/memcheck/run.sh build/tarvelin
set -uo pipefail
source "$(dirname "$0")/../x11/lib.sh"

command -v valgrind >/dev/null || fail "missing tool: valgrind"
x11_init "${1:-}" 1280x800

VG_LOG=$X11_TMP/memcheck.log
real_bin=$TARVELIN_BIN
TARVELIN_BIN=$X11_TMP/tarvelin-under-memcheck
cat >"$TARVELIN_BIN" <<SCRIPT
#!/bin/sh
exec valgrind --leak-check=full --num-callers=40 --log-file="$VG_LOG" "$real_bin"
SCRIPT
chmod +x "$TARVELIN_BIN"

write_file "$DATA_FILE" '{"appointments": {"2026-3-11": [{"hora": "10", "min": "30", "desc": "Dentista", "concluido": false, "avisado": false}]}, "config": {"x": 100, "y": 50}}'
app_start
APP_WIN=$(wait_window "Tarvelin" 180) || exit 1
note "main window up under memcheck"

# Step to March 2026, whatever today is, is not needed: the saved day is found
# by colour only when shown, so open any day of the displayed month instead.
sleep 5
read -r wx wy _ < <(win_geometry "$APP_WIN")
# A day button near the middle of the grid (third week row, fourth column).
click_at "$APP_WIN" 130 170
read -r day_win _ < <(wait_window_matching 'Agenda *' 120)
note "day window open"
sleep 3
type_text "Teste de memória"
read -r dx dy dw dh < <(win_geometry "$day_win")
# The add button spans the bottom of the window, 10 px above its lower edge.
click_at "$day_win" 150 $((dh - 22))
wait_no_window_matching 'Agenda *' 120
for ((i = 0; i < 600; i++)); do
    grep -q 'Teste de mem' "$DATA_FILE" 2>/dev/null && break
    sleep 0.1
done
grep -q 'Teste de mem' "$DATA_FILE" || fail "the new appointment was not saved"
note "appointment added"

click_at "$APP_WIN" 130 170
read -r day_win _ < <(wait_window_matching 'Agenda *' 120)
sleep 3
# First row: status button at its left, delete button at its right.
click_at "$day_win" 8 35
for ((i = 0; i < 600; i++)); do
    grep -q '"concluido": true' "$DATA_FILE" && break
    sleep 0.1
done
grep -q '"concluido": true' "$DATA_FILE" || fail "marking the appointment done was not saved"
note "appointment marked done"
sleep 2
click_at "$day_win" 350 35
for ((i = 0; i < 600; i++)); do
    grep -q 'Teste de mem' "$DATA_FILE" || break
    sleep 0.1
done
grep -q 'Teste de mem' "$DATA_FILE" && fail "deleting the appointment was not saved"
note "appointment deleted"
wm_close "$day_win"
wait_no_window_matching 'Agenda *' 120

read -r cx cy < <(glyph_centre "$(close_control_glyph "$APP_WIN")")
click_at "$APP_WIN" "$cx" "$cy"
app_wait_exit 180
note "closed; exit status $APP_STATUS"
[[ $APP_STATUS == 0 ]] || fail "tarvelin under memcheck ended with status $APP_STATUS"

grep -q "ERROR SUMMARY" "$VG_LOG" || fail "memcheck wrote no summary"
invalid=$(grep -cE "Invalid (read|write|free)|Mismatched free" "$VG_LOG")
[[ $invalid == 0 ]] || {
    grep -A25 -E "Invalid (read|write|free)|Mismatched free" "$VG_LOG" | head -80 >&2
    fail "memcheck found $invalid invalid accesses"
}
# Each loss record runs from its "definitely lost" line to the next blank record
# line. It is ours when the allocation was asked for by our code: the first
# caller of the allocator is one of our sources. Singletons that a library
# makes for itself on our behalf (Qt's D-Bus thread, reached through the
# screen-reader bridge) have our code only further down.
ours=$(awk '/definitely lost in loss record/ {rec = 1; buf = $0; first = ""; next}
            rec && /==[0-9]+== *$/ {if (first ~ /\.cpp:[0-9]+\)/) print buf "\n"; rec = 0; next}
            rec && first == "" && /==[0-9]+== +by / {first = $0}
            rec {buf = buf "\n" $0}' "$VG_LOG")
[[ -z $ours ]] || {
    printf '%s\n' "$ours" | head -80 >&2
    fail "memory definitely lost from our code"
}
grep -E "definitely lost:|ERROR SUMMARY" "$VG_LOG" | sed 's/^==[0-9]*== */  memcheck: /'
# What the other reports were, for the record (library internals so far).
grep -E "^==[0-9]+== (Conditional|Use of|Syscall param|Source and destination)" "$VG_LOG" |
    sed 's/^==[0-9]*== */  memcheck report: /' | sort | uniq -c
pass "no invalid access and no leak from our code under memcheck"
