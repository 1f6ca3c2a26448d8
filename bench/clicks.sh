#!/usr/bin/env bash
# The clicks of the calendar with the heavy book, each timed from the faked
# press (XTest) to what it shows, under one Xvfb and openbox:
#   open a day   press on a day to the day window mapped, the first and the
#                second opening after start-up
#   mark         press on a row's status button to the file written and the
#                row redrawn (two rows a run)
#   delete       press on a row's delete button to the file written and the
#                list redrawn
#   add          press on the add button to the file written and the day
#                window gone
#   month step   press on "<" or ">" to the new month drawn (DAMAGE over the
#                day grid): back into a full month, forward, back again
# Each counts against one frame (16.7 ms) at the 95th percentile. The floors
# of earlier rounds are taken in the same turns, for information:
# bench/bare_dialog (a bare Qt window that a button opens, first and second
# opening), bench/bare_label (a label whose text a button changes) and
# bench/save_alone (the save alone of the same book with one appointment
# added).
#
#   bench/clicks.sh BUILD_DIR OUT_JSON [BOOKS_DIR]
#
# The book is the heavy one (BOOKS_DIR/heavy.json, or written here) with
# today's month emptied but for three open appointments on today, so that
# today's button is the only marked one of the month and the day window shows
# three rows, and the month before filled where the book leaves it empty. Each program is started afresh for each run and left alone for
# a second before the first click, as a person would. RUNS (default 20, at
# least 10) sets the number of runs; one more goes first, unrecorded, which
# also finds the controls on the screen. BENCH_TOOLS names the build folder
# whose bench/click_watch and floors measure (default BUILD_DIR).
# No errexit: the cleanup of tests/x11/lib.sh expects commands that may fail.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd) || exit 1
build=${1:?usage: clicks.sh BUILD_DIR OUT_JSON [BOOKS_DIR]}
out=${2:?usage: clicks.sh BUILD_DIR OUT_JSON [BOOKS_DIR]}
books=${3:-}
runs=${RUNS:-20}
((runs >= 10)) || runs=10
build=$(cd "$build" && pwd) || exit 1
tools=$(cd "${BENCH_TOOLS:-$build}" && pwd) || exit 1
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out") || exit 1

for binary in "$build/tarvelin" "$build/bench/bench_tarvelin" "$tools/bench/bare_dialog" \
    "$tools/bench/bare_label" "$tools/bench/save_alone" "$tools/bench/click_watch"; do
    [[ -x $binary ]] || {
        echo "clicks.sh: missing $binary" >&2
        exit 1
    }
done

# shellcheck source=tests/x11/lib.sh
source "$here/../tests/x11/lib.sh"
x11_init "$build/tarvelin" 1920x1080

# shellcheck source=bench/books.sh
source "$here/books.sh"
books=$(bench_books "$build" "$books") || exit 1
[[ -f $books/heavy.json ]] || fail "missing $books/heavy.json"

book=$X11_TMP/clicks.json
/usr/bin/python3 - "$books/heavy.json" "$book" <<'PY' || fail "cannot write the book of the clicks"
import datetime, json, sys
data = json.load(open(sys.argv[1]), object_pairs_hook=dict)
today = datetime.date.today()
key = "%d-%d-%d" % (today.year, today.month, today.day)
prefix = "%d-%d-" % (today.year, today.month)
for day in [k for k in data["appointments"] if k.startswith(prefix)]:
    del data["appointments"][day]
# Already announced, so that no late reminder's box covers the calendar when
# the bench runs after 08:00.
data["appointments"][key] = [
    {"hora": h, "min": "00", "desc": d, "concluido": False, "avisado": True}
    for h, d in (("08", "Consulta no dentista"), ("12", "Almoço com o João"), ("18", "Academia"))]
# The month before today's is a full one of the book, whatever the date: the
# step back draws ten appointments a day (copied from the book's first day)
# on each day that has none.
first = next(iter(data["appointments"].values()))
month_before = today.replace(day=1) - datetime.timedelta(days=1)
for d in range(1, month_before.day + 1):
    data["appointments"].setdefault("%d-%d-%d" % (month_before.year, month_before.month, d),
                                    json.loads(json.dumps(first)))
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
    x11_run "$tools/bench/click_watch" "$@" 2>"$X11_TMP/watch.log" ||
        fail "click_watch $*: $(cat "$X11_TMP/watch.log")"
}

ms_of() {
    sed -n 's/^{"ms": \([0-9.]*\).*/\1/p' <<<"$1"
}

# What the person sees of a click that also saves: the row or list first drawn
# anew (the whole new list is painted then, before the save; a second,
# identical paint may follow it), or the window gone. The whole, to the last
# paint and the file written, is recorded beside it.
seen_of() {
    sed -n 's/.*"\(first\|gone\)_ms": \([0-9.]*\).*/\2/p' <<<"$1"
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
    [[ -n $2 ]] || fail "$1 run $run: no time measured"
    ((run == 0)) && return 0
    printf '{"what": "%s", "run": %d, "ms": %s}\n' "$1" "$run" "$2" >>"$results"
    note "$1 run $run: $2 ms"
}

# Found on the first run, in window coordinates: today's button, "<" and ">"
# of the month header, and in the day window the rows, their status and
# delete buttons, and the add button.
day_x="" day_y="" back_x="" back_y="" next_x="" next_y="" add_x="" add_y="" entry_x="" entry_y=""
rows=() status_xy=() delete_xy=() list_area=""

# find_day_controls WIN: the three open rows of the day window; the status
# button is the dark glyph at a row's left, the delete button its red cross.
find_day_controls() {
    local win=$1 band l t w h box bl bt bw bh
    mapfile -t rows < <(colour_bands "$win" "$COLOUR_BACKGROUND")
    ((${#rows[@]} == 3)) || fail "expected three open rows in the day window, saw ${#rows[@]}"
    for band in "${rows[@]}"; do
        read -r l t w h <<<"$band"
        box=$(band_glyphs "$win" "$t" "$h" "row at $t" | awk -v l="$l" '$1 >= l && $1 < l + 30' | tail -n 1)
        [[ -n $box ]] || fail "no status button in the row at $t"
        status_xy+=("$(glyph_centre "$box")")
        read -r bl bt bw bh < <(colour_box "$win" FF0000 "$l" "$t" "$w" "$h")
        [[ -n ${bh:-} ]] || fail "no delete button in the row at $t"
        delete_xy+=("$((bl + bw / 2)) $((bt + bh / 2))")
    done
    read -r l t _ _ <<<"${rows[0]}"
    read -r _ bt bw bh <<<"${rows[2]}"
    list_area="$l $t $w $((bt + bh - t))"
    note "rows: ${rows[*]}; status at ${status_xy[*]}; delete at ${delete_xy[*]}"
}

measure_tarvelin() {
    local line day_win x y dx dy rx ry rl rt rw rh i
    cp "$book" "$DATA_FILE" || fail "cannot copy the book"
    app_start
    app_wait_window
    read -r x y _ _ < <(win_geometry "$APP_WIN")
    if [[ -z $day_x ]]; then
        local marked glyphs
        mapfile -t marked < <(colour_bands "$APP_WIN" "$COLOUR_STRIP" 0 24 270 286)
        ((${#marked[@]} == 1)) || fail "expected one marked day (today), saw ${#marked[@]}"
        read -r day_x day_y < <(box_centre "${marked[0]}")
        glyphs=$(band_glyphs "$APP_WIN" 24 20 "month header")
        [[ $(wc -l <<<"$glyphs") -ge 2 ]] || fail "no \"<\" and \">\" found in the month header"
        read -r next_x next_y < <(glyph_centre "$(sed -n 1p <<<"$glyphs")")
        read -r back_x back_y < <(glyph_centre "$(sed -n '$p' <<<"$glyphs")")
    fi
    sleep 1
    line=$(watch map $((x + day_x)) $((y + day_y)))
    record "open a day, first" "$(ms_of "$line")"
    day_win=$(window_of "$line")
    sleep 0.3
    x11_run xdotool key Escape
    gone "$day_win"
    sleep 0.3
    line=$(watch map $((x + day_x)) $((y + day_y)))
    record "open a day, second" "$(ms_of "$line")"
    day_win=$(window_of "$line")
    sleep 0.3
    if [[ -z $add_x ]]; then
        local add_l add_t add_w add_h
        read -r add_l add_t add_w add_h < <(colour_box "$day_win" "4CAF50")
        [[ -n ${add_h:-} ]] || fail "no add button in the day window"
        add_x=$((add_l + add_w / 2))
        add_y=$((add_t + add_h / 2))
        # The description entry spans the form above the add button.
        entry_x=$(((add_w + 20) / 2))
        entry_y=$((add_t - 24))
        find_day_controls "$day_win"
    fi
    read -r dx dy _ _ < <(win_geometry "$day_win")
    # Mark the first two rows done; each is saved, then its row drawn anew.
    for i in 0 1; do
        read -r rx ry <<<"${status_xy[i]}"
        read -r rl rt rw rh <<<"${rows[i]}"
        line=$(watch damage_save "$day_win" $((dx + rx)) $((dy + ry)) "$rl" "$rt" "$rw" "$rh" "$DATA_FILE")
        record "mark" "$(seen_of "$line")"
        record "mark, saved" "$(ms_of "$line")"
        sleep 0.3
    done
    # Delete the last row: saved, then the list drawn without it.
    read -r rx ry <<<"${delete_xy[2]}"
    read -r rl rt rw rh <<<"$list_area"
    line=$(watch damage_save "$day_win" $((dx + rx)) $((dy + ry)) "$rl" "$rt" "$rw" "$rh" "$DATA_FILE")
    record "delete" "$(seen_of "$line")"
    record "delete, saved" "$(ms_of "$line")"
    sleep 0.3
    # The buttons pressed kept the focus: back into the description first.
    click_at "$day_win" "$entry_x" "$entry_y"
    sleep 0.3
    type_text "x"
    sleep 0.3
    line=$(watch save "$day_win" $((dx + add_x)) $((dy + add_y)) "$DATA_FILE")
    record "add" "$(seen_of "$line")"
    record "add, saved" "$(ms_of "$line")"
    sleep 0.3
    # The new month is drawn over the whole grid below the header: back into
    # the book, forward to today's month, back again.
    for step in back next back; do
        if [[ $step == back ]]; then
            rx=$back_x ry=$back_y
        else
            rx=$next_x ry=$next_y
        fi
        line=$(watch damage "$APP_WIN" $((x + rx)) $((y + ry)) 0 60 270 240)
        record "month step" "$(ms_of "$line")"
        sleep 0.3
    done
    app_stop
}

measure_floors() {
    local line x y dialog
    start_floor "$tools/bench/bare_dialog" bare_dialog_opener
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

    start_floor "$tools/bench/bare_label" bare_label
    read -r x y _ _ < <(win_geometry "$FLOOR_WIN")
    sleep 1
    line=$(watch damage "$FLOOR_WIN" $((x + 245)) $((y + 45)) 40 30 180 30)
    record "bare label" "$(ms_of "$line")"
    stop_floor

    line=$("$tools/bench/save_alone" "$book") || fail "save_alone failed"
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
    result[what] = {"ms": statistics.median(times),
                    "p95_ms": statistics.quantiles(times, n=20, method="inclusive")[18],
                    "ms_all": times}
with open(sys.argv[2], "w") as f:
    json.dump(result, f, indent=2)
print("clicks, median and 95th percentile (load average %s before, %s after):"
      % (sys.argv[4], sys.argv[5]))
for what in sorted({r["what"] for r in rows}):
    print("  %-22s %8.1f ms %8.1f ms" % (what, result[what]["ms"], result[what]["p95_ms"]))
PY
