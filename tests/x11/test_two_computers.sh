#!/usr/bin/env bash
# Two computers sharing the calendar through a file-sync tool, simulated: two
# folders, a calendar in each, and a loop that carries a changed file to the
# other folder (a temporary name renamed over the file, as sync tools do),
# while both calendars add appointments. At the end both files hold every
# appointment.
# Usage: test_two_computers.sh PATH-TO-TARVELIN
# shellcheck source=tests/x11/lib.sh
source "$(dirname "$0")/lib.sh"

readonly ADD_GREEN="4CAF50"

x11_init "${1:-}" 1920x1080

# March 2026. Days 3, 10, 17, 24 and 31 (one in each week row, so that each
# row shows one marked button) hold an appointment already.
days='"2026-3-3": [{"hora": "20", "min": "00", "desc": "início 3", "concluido": false, "avisado": false}],
"2026-3-10": [{"hora": "20", "min": "00", "desc": "início 10", "concluido": false, "avisado": false}],
"2026-3-17": [{"hora": "20", "min": "00", "desc": "início 17", "concluido": false, "avisado": false}],
"2026-3-24": [{"hora": "20", "min": "00", "desc": "início 24", "concluido": false, "avisado": false}],
"2026-3-31": [{"hora": "20", "min": "00", "desc": "início 31", "concluido": false, "avisado": false}]'
folder_a=$X11_WORK
folder_b=$X11_TMP/work-b
mkdir -p "$folder_b"
write_file "$folder_a/tarvelin.json" "{\"appointments\": {$days}, \"config\": {\"x\": 100, \"y\": 50}}"
write_file "$folder_b/tarvelin.json" "{\"appointments\": {$days}, \"config\": {\"x\": 600, \"y\": 50}}"

# The sync loop: a file that changed since the last sync goes to the other
# folder. When both changed, the newer wins, as with most sync tools.
cat >"$X11_TMP/sync.sh" <<'EOF'
a=$1/tarvelin.json b=$2/tarvelin.json last=$3
cp "$a" "$last"
while true; do
    if ! cmp -s "$a" "$last" && ! cmp -s "$a" "$b"; then
        cp "$a" "$2/.sync.tmp" && mv -f "$2/.sync.tmp" "$b" && cp "$a" "$last"
    elif ! cmp -s "$b" "$last" && ! cmp -s "$a" "$b"; then
        cp "$b" "$1/.sync.tmp" && mv -f "$1/.sync.tmp" "$a" && cp "$b" "$last"
    fi
    sleep 0.1
done
EOF

app_start --at "2026-03-10 08:00:00"
app_wait_window
pid_a=$APP_PID
win_a=$APP_WIN
X11_WORK=$folder_b app_start --at "2026-03-10 08:00:00"
app_wait_window
pid_b=$APP_PID
win_b=$APP_WIN
same_window "$win_a" "$win_b" && fail "the two folders share one calendar"
# The loop starts once both calendars stand where their own files put them:
# started earlier, it would carry one folder's file (and its position) to the
# other before that calendar had read its own, and stack the two windows.
bash "$X11_TMP/sync.sh" "$folder_a" "$folder_b" "$X11_TMP/last-synced" &
sync_pid=$!
_x11_pids+=("$sync_pid")
pass "one calendar in each folder"

# add PID WIN ROW TEXT: adds an appointment with that description to the day
# of that week row (from 0), through the day window.
add() {
    local pid=$1 win=$2 row=$3 text=$4 marked bx by day_win add_l add_t add_w add_h ax ay i
    APP_PID=$pid
    # First the loop carries the other calendar's last change and this one
    # takes it in (300 ms of settling, then its month view is rebuilt): a
    # click on a view rebuilt between the press and the release is lost, as
    # it would be for a person (seen once on a loaded machine).
    for ((i = 0; i < 50; i++)); do
        cmp -s "$folder_a/tarvelin.json" "$folder_b/tarvelin.json" && break
        sleep 0.1
    done
    sleep 1
    mapfile -t marked < <(colour_bands "$win" "$COLOUR_STRIP" 0 24 270 286)
    ((${#marked[@]} == 5)) || fail "expected 5 marked rows in $win, saw ${#marked[@]}"
    read -r bx by < <(box_centre "${marked[row]}")
    click_at "$win" "$bx" "$by"
    read -r day_win _ < <(wait_window_matching 'Agenda *' 10)
    activate_window "$day_win"
    type_text "$text"
    sleep 0.3
    read -r add_l add_t add_w add_h < <(colour_box "$day_win" "$ADD_GREEN")
    [[ -n ${add_h:-} ]] || fail "no add button in the day window"
    read -r ax ay < <(box_centre "$add_l $add_t $add_w $add_h")
    click_at "$day_win" "$ax" "$ay"
    wait_no_window_matching 'Agenda *' "added \"$text\""
}

# Both calendars add, in turns, on different days, while the loop syncs.
add "$pid_a" "$win_a" 0 "A um"
add "$pid_b" "$win_b" 1 "B um"
add "$pid_a" "$win_a" 2 "A dois"
add "$pid_b" "$win_b" 3 "B dois"
add "$pid_a" "$win_a" 4 "A tres"
add "$pid_b" "$win_b" 0 "B tres"

# Every appointment in both files once the loop has carried the last change.
want="A dois,A tres,A um,B dois,B tres,B um,início 10,início 17,início 24,início 3,início 31"
descriptions() {
    python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))["appointments"]
print(",".join(sorted(e["desc"] for v in d.values() for e in v)))' "$1"
}
for ((i = 0; i < 50; i++)); do
    [[ $(descriptions "$folder_a/tarvelin.json") == "$want" &&
        $(descriptions "$folder_b/tarvelin.json") == "$want" ]] && break
    sleep 0.1
done
expect_eq "appointments in folder A" "$want" "$(descriptions "$folder_a/tarvelin.json")"
expect_eq "appointments in folder B" "$want" "$(descriptions "$folder_b/tarvelin.json")"
APP_PID=$pid_a
app_running || fail "calendar A ended"
APP_PID=$pid_b
app_running || fail "calendar B ended"
note "files in A: $(ls -A "$folder_a" | tr '\n' ' ')"
note "files in B: $(ls -A "$folder_b" | tr '\n' ' ')"
