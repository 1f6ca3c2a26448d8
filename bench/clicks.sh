#!/usr/bin/env bash
# Three clicks of the calendar against their floors, taken in turns under one
# Xvfb and openbox, each from the faked press (XTest) to what it shows:
#   day window open  press on a day to the day window mapped, first and second
#                    opening after start-up; floor: bench/bare_dialog, a bare
#                    Qt window that a button opens, with the same kinds of
#                    controls, first and second opening
#   month step       press on ">" to the new month drawn (DAMAGE over the
#                    day grid); floor: bench/bare_label, a label whose text a
#                    button changes
#   add              press on the add button to the file written and the day
#                    window gone; floor: bench/save_alone, the save alone of
#                    the same book with the same appointment added
#
#   bench/clicks.sh BUILD_DIR OUT_JSON [BOOKS_DIR]
#
# The book is the typical one (BOOKS_DIR/typical.json, or written here) with
# three done appointments (a colour emoji each) on today, so that the day
# window shows three rows as the floor does and today's button is the only
# marked one of the month. Each program is started afresh for each run and
# left alone for a second before the first click, as a person would. RUNS (at
# least 10) sets the number of runs; one more goes first, unrecorded, which
# also finds the controls on the screen.
# No errexit: the cleanup of tests/x11/lib.sh expects commands that may fail.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd) || exit 1
build=${1:?usage: clicks.sh BUILD_DIR OUT_JSON [BOOKS_DIR]}
out=${2:?usage: clicks.sh BUILD_DIR OUT_JSON [BOOKS_DIR]}
books=${3:-}
runs=${RUNS:-10}
((runs >= 10)) || runs=10
build=$(cd "$build" && pwd) || exit 1
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out") || exit 1

for binary in tarvelin bench/bare_dialog bench/bare_label bench/save_alone bench/click_watch \
    bench/bench_tarvelin; do
    [[ -x $build/$binary ]] || {
        echo "clicks.sh: missing $build/$binary" >&2
        exit 1
    }
done

# shellcheck source=tests/x11/lib.sh
source "$here/../tests/x11/lib.sh"
x11_init "$build/tarvelin" 1920x1080

# shellcheck source=bench/books.sh
source "$here/books.sh"
books=$(bench_books "$build" "$books") || exit 1
[[ -f $books/typical.json ]] || fail "missing $books/typical.json"

book=$X11_TMP/clicks.json
/usr/bin/python3 - "$books/typical.json" "$book" <<'PY' || fail "cannot write the book of the clicks"
import datetime, json, sys
data = json.load(open(sys.argv[1]), object_pairs_hook=dict)
today = datetime.date.today()
key = "%d-%d-%d" % (today.year, today.month, today.day)
prefix = "%d-%d-" % (today.year, today.month)
for day in [k for k in data["appointments"] if k.startswith(prefix)]:
    del data["appointments"][day]
data["appointments"][key] = [
    {"hora": h, "min": "00", "desc": d, "concluido": True, "avisado": False}
    for h, d in (("08", "Consulta no dentista"), ("12", "Almoço com o João"), ("18", "Academia"))]
data["config"] = {"x": 100, "y": 50}
json.dump(data, open(sys.argv[2], "w"), ensure_ascii=False, indent=4)
PY

results=$X11_TMP/clicks.jsonl
: >"$results"

run_env=(env -u QT_SCALE_FACTOR -u QT_SCREEN_SCALE_FACTORS -u QT_AUTO_SCREEN_SCALE_FACTOR
    -u QT_FONT_DPI -u QT_STYLE_OVERRIDE QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
    XDG_RUNTIME_DIR="$X11_TMP/runtime")

# watch ARGS...: one click_watch; prints its JSON line.
watch() {
    x11_run "$build/bench/click_watch" "$@" 2>"$X11_TMP/watch.log" ||
        fail "click_watch $*: $(cat "$X11_TMP/watch.log")"
}

ms_of() {
    sed -n 's/^{"ms": \([0-9.]*\).*/\1/p' <<<"$1"
}

window_of() {
    sed -n 's/.*"window": "\(0x[0-9a-f]*\)".*/\1/p' <<<"$1"
}

# gone WIN: waits up to 5 s for the window to be unmapped or destroyed.
gone() {
    local i
    for ((i = 0; i < 50; i++)); do
        [[ $(win_map_state "$1") == IsViewable ]] || return 0
        sleep 0.1
    done
    fail "window $1 still shown after 5 s"
}

# start_floor BINARY TITLE: starts a floor program; sets FLOOR_PID, FLOOR_WIN.
FLOOR_PID=""
FLOOR_WIN=""
start_floor() {
    local i
    (cd "$X11_WORK" && exec "${run_env[@]}" "$1") </dev/null >>"$X11_TMP/floor.log" 2>&1 &
    FLOOR_PID=$!
    _x11_pids+=("$FLOOR_PID")
    FLOOR_WIN=""
    for ((i = 0; i < 100; i++)); do
        FLOOR_WIN=$(x11_run xdotool search --onlyvisible --name "^$2\$" 2>/dev/null | head -n 1)
        [[ -n $FLOOR_WIN ]] && return 0
        sleep 0.1
    done
    fail "$2 did not show within 10 s: $(cat "$X11_TMP/floor.log")"
}

stop_floor() {
    _x11_stop_pid "$FLOOR_PID"
    _x11_forget_pid "$FLOOR_PID"
}

record() {
    ((run == 0)) && return 0
    printf '{"what": "%s", "run": %d, "ms": %s}\n' "$1" "$run" "$2" >>"$results"
    note "$1 run $run: $2 ms"
}

day_x="" day_y="" next_x="" next_y="" add_x="" add_y=""

measure_tarvelin() {
    local line day_win x y
    cp "$book" "$DATA_FILE" || fail "cannot copy the book"
    app_start
    app_wait_window
    read -r x y _ _ < <(win_geometry "$APP_WIN")
    if [[ -z $day_x ]]; then
        local marked glyph
        mapfile -t marked < <(colour_bands "$APP_WIN" "$COLOUR_STRIP" 0 24 270 286)
        ((${#marked[@]} == 1)) || fail "expected one marked day (today), saw ${#marked[@]}"
        read -r day_x day_y < <(box_centre "${marked[0]}")
        glyph=$(band_glyphs "$APP_WIN" 24 20 "month header" | sed -n 1p)
        [[ -n $glyph ]] || fail "no \">\" found in the month header"
        read -r next_x next_y < <(glyph_centre "$glyph")
    fi
    sleep 1
    line=$(watch map $((x + day_x)) $((y + day_y)))
    record "day window, first" "$(ms_of "$line")"
    day_win=$(window_of "$line")
    sleep 0.3
    x11_run xdotool key Escape
    gone "$day_win"
    sleep 0.3
    line=$(watch map $((x + day_x)) $((y + day_y)))
    record "day window, second" "$(ms_of "$line")"
    day_win=$(window_of "$line")
    sleep 0.3
    if [[ -z $add_x ]]; then
        local add_l add_t add_w add_h
        read -r add_l add_t add_w add_h < <(colour_box "$day_win" "4CAF50")
        [[ -n ${add_h:-} ]] || fail "no add button in the day window"
        add_x=$((add_l + add_w / 2))
        add_y=$((add_t + add_h / 2))
    fi
    type_text "x"
    sleep 0.3
    local dx dy
    read -r dx dy _ _ < <(win_geometry "$day_win")
    line=$(watch save "$day_win" $((dx + add_x)) $((dy + add_y)) "$DATA_FILE")
    record "add" "$(ms_of "$line")"
    note "add: $line"
    sleep 0.3
    # The new month is drawn over the whole grid below the header.
    line=$(watch damage "$APP_WIN" $((x + next_x)) $((y + next_y)) 0 60 270 240)
    record "month step" "$(ms_of "$line")"
    app_stop
}

measure_floors() {
    local line x y dialog
    start_floor "$build/bench/bare_dialog" bare_dialog_opener
    read -r x y _ _ < <(win_geometry "$FLOOR_WIN")
    sleep 1
    line=$(watch map $((x + 130)) $((y + 120)))
    record "bare dialog, first" "$(ms_of "$line")"
    dialog=$(window_of "$line")
    sleep 0.3
    x11_run xdotool key Escape
    gone "$dialog"
    sleep 0.3
    line=$(watch map $((x + 130)) $((y + 120)))
    record "bare dialog, second" "$(ms_of "$line")"
    stop_floor

    start_floor "$build/bench/bare_label" bare_label
    read -r x y _ _ < <(win_geometry "$FLOOR_WIN")
    sleep 1
    line=$(watch damage "$FLOOR_WIN" $((x + 245)) $((y + 45)) 40 30 180 30)
    record "bare label" "$(ms_of "$line")"
    stop_floor

    line=$("$build/bench/save_alone" "$book") || fail "save_alone failed"
    record "save alone" "$(sed -n 's/^{"save_ms": \([0-9.]*\)}$/\1/p' <<<"$line")"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((run = 0; run <= runs; run++)); do
    measure_tarvelin
    measure_floors
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

/usr/bin/python3 - "$results" "$out" "$runs" "$load_before" "$load_after" <<'PY' || fail "cannot sum up the clicks"
import json, statistics, sys

rows = [json.loads(line) for line in open(sys.argv[1])]
result = {"runs": int(sys.argv[3]), "load_average_before": sys.argv[4],
          "load_average_after": sys.argv[5]}
for what in sorted({r["what"] for r in rows}):
    times = [r["ms"] for r in rows if r["what"] == what]
    result[what] = {"ms": statistics.median(times), "ms_all": times}
with open(sys.argv[2], "w") as f:
    json.dump(result, f, indent=2)
print("click medians (load average %s before, %s after):" % (sys.argv[4], sys.argv[5]))
for what in sorted({r["what"] for r in rows}):
    print("  %-22s %8.1f ms" % (what, result[what]["ms"]))
PY
