#!/usr/bin/env bash
# What tarvelin costs while it waits: CPU time and wake-ups of all its threads
# over 65 s, after 3 s to settle, with the typical book, under Xvfb and
# openbox. When there are more wake-ups than the 30 s reminder check
# explains, strace shows which thread wakes and on what.
#
#   bench/idle.sh BUILD_DIR OUT_JSON [BOOKS_DIR]
#
# IDLE_SECONDS (65) and STRACE_SECONDS (35, long enough to see one check)
# change the spans. IDLE_SYNC=1 sets up sync with a local Radicale first
# (password typed into the calendar's prompt, as no secret store answers
# here): the wake-ups are then the checks plus the fetch every 5 minutes, so
# give it IDLE_SECONDS=330 to see one fetch. The per-second samples and the strace output are kept
# next to OUT_JSON.
# No errexit: the cleanup of tests/x11/lib.sh expects commands that may fail.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd) || exit 1
build=${1:?usage: idle.sh BUILD_DIR OUT_JSON [BOOKS_DIR]}
out=${2:?usage: idle.sh BUILD_DIR OUT_JSON [BOOKS_DIR]}
books=${3:-}
span=${IDLE_SECONDS:-65}
strace_span=${STRACE_SECONDS:-35}
build=$(cd "$build" && pwd) || exit 1
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out") || exit 1
samples_out=${out%.json}.samples.txt
strace_out=${out%.json}.strace.txt

# shellcheck source=tests/x11/lib.sh
source "$here/../tests/x11/lib.sh"
x11_init "$build/tarvelin" 1920x1080

# shellcheck source=bench/books.sh
source "$here/books.sh"
books=$(bench_books "$build" "$books") || exit 1
[[ -f $books/typical.json ]] || fail "missing $books/typical.json"
cp "$books/typical.json" "$DATA_FILE" || fail "cannot copy the typical book"

sync=${IDLE_SYNC:-0}
if ((sync)); then
    # shellcheck source=tests/x11/radicale.sh
    source "$here/../tests/x11/radicale.sh"
    radicale_start
    APP_ENV=(XDG_CONFIG_HOME="$X11_TMP/home/config" XDG_DATA_HOME="$X11_TMP/home/data"
        DBUS_SESSION_BUS_ADDRESS=disabled:)
    (cd "$X11_WORK" && env "${APP_ENV[@]}" "$build/tarvelin" --sync-setup "${DAV_BASE}ana/casa/" \
        --user ana <<<segredo) || fail "tarvelin --sync-setup failed"
fi

app_start
app_wait_window
if ((sync)); then
    read -r prompt _ < <(wait_window_matching 'Tarvelin - Sincroniza*' 20)
    activate_window "$prompt"
    type_text segredo
    x11_run xdotool key Return || fail "xdotool key Return failed"
    # The first sync of the typical book (1,825 appointments) goes out now.
    for ((i = 0; i < 600; i++)); do
        n=$(find "$X11_TMP/radicale/collections" -name '*.ics' -path '*/casa/*' -not -path '*/.Radicale*' 2>/dev/null | wc -l)
        ((n >= 1825)) && break
        sleep 1
    done
    note "first sync: $n events on the server"
    sleep 5
fi
sleep 3

# The watch on the data file and its folder is on while the program idles:
# its inotify watches, from the kernel's view of its descriptors.
watches=$(cat /proc/"$APP_PID"/fdinfo/* 2>/dev/null | grep -c '^inotify wd:')
note "inotify watches held by tarvelin: $watches"
((watches >= 2)) || fail "expected the watch on the data file and its folder, saw $watches inotify watches"

# sample SECONDS: one line per thread: "SECONDS TID NAME UTIME STIME RUN_NS
# VOLUNTARY NONVOLUNTARY", and one line "SECONDS process UTIME STIME" for the
# whole process (which keeps the times of threads that have ended). Times in
# clock ticks, RUN_NS from schedstat in nanoseconds.
sample() {
    local at=$1 task tid name stat rest vol invol run
    for task in /proc/"$APP_PID"/task/*; do
        tid=${task##*/}
        name=$(tr ' ' '_' <"$task/comm" 2>/dev/null) || continue
        stat=$(cat "$task/stat" 2>/dev/null) || continue
        rest=${stat##*) }
        read -r run _ <"$task/schedstat" 2>/dev/null || run=0
        vol=$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$task/status" 2>/dev/null)
        invol=$(awk '/^nonvoluntary_ctxt_switches/ { print $2 }' "$task/status" 2>/dev/null)
        # After the name: state is field 3, utime 14 and stime 15 of the line.
        awk -v at="$at" -v tid="$tid" -v name="$name" -v run="$run" -v vol="$vol" -v invol="$invol" \
            '{ print at, tid, name, $12, $13, run, vol, invol }' <<<"$rest"
    done
    stat=$(cat /proc/"$APP_PID"/stat)
    awk -v at="$at" '{ print at, "process", $12, $13 }' <<<"${stat##*) }"
}

note "measuring for $span s"
: >"$samples_out"
start=$(date +%s.%N)
sample 0 >>"$samples_out"
for ((s = 1; s <= span; s++)); do
    # Sleep to the next whole second of the span, so the reading stays on time.
    sleep "$(awk -v s="$s" -v start="$start" -v now="$(date +%s.%N)" \
        'BEGIN { d = start + s - now; print (d > 0 ? d : 0) }')"
    app_running || fail "tarvelin ended during the measurement"
    sample "$s" >>"$samples_out"
done

# Wake-ups beyond the reminder checks: find the thread with strace.
read -r wakeups < <(awk -v last="$span" '
    $2 != "process" && $1 == 0 { first[$2] = $7 + $8 }
    $2 != "process" && $1 == last { total += $7 + $8 - first[$2] }
    END { print total + 0 }' "$samples_out")
# One check every 30 s: two or three in the span, depending on the phase.
checks=$(((span + 29) / 30))
: >"$strace_out"
if ((wakeups > checks)); then
    note "$wakeups wake-ups for $checks checks; strace for $strace_span s"
    timeout -s INT "$strace_span" strace -f -tt -T -p "$APP_PID" -o "$strace_out" 2>/dev/null || true
fi

python3 - "$samples_out" "$strace_out" "$out" "$span" "$(getconf CLK_TCK)" "$watches" "$sync" <<'PY' || fail "cannot sum up"
import collections, json, re, sys

samples, strace_path, out, span, tick = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
threads = collections.defaultdict(dict)
process = {}
for line in open(samples):
    f = line.split()
    at = int(f[0])
    if f[1] == "process":
        process[at] = int(f[2]) + int(f[3])
    else:
        threads[f[1]][at] = dict(name=f[2], ticks=int(f[3]) + int(f[4]), run_ns=int(f[5]),
                                 switches=int(f[6]) + int(f[7]), voluntary=int(f[6]))

per_thread = []
for tid, seen in sorted(threads.items(), key=lambda t: int(t[0])):
    times = sorted(seen)
    a, b = seen[times[0]], seen[times[-1]]
    # The seconds of the span in which the thread switched, with how often.
    when = []
    for p, q in zip(times, times[1:]):
        d = seen[q]["switches"] - seen[p]["switches"]
        if d:
            when.append([q, d])
    per_thread.append(dict(tid=int(tid), name=a["name"], from_s=times[0], to_s=times[-1],
                           wakeups=b["switches"] - a["switches"],
                           voluntary=b["voluntary"] - a["voluntary"],
                           cpu_us=(b["run_ns"] - a["run_ns"]) / 1000.0, seconds_with_wakeups=when))

cpu_ms = (process[span] - process[0]) * 1000.0 / tick
# CPU used in the seconds in which no thread woke, nor in the seconds either
# side (a wake-up read in the middle of its work is counted in the next one).
woke = set()
for seen in threads.values():
    for at in range(1, span + 1):
        if at in seen and at - 1 in seen and seen[at]["switches"] != seen[at - 1]["switches"]:
            woke.add(at)
quiet_ns = 0
for at in range(1, span + 1):
    if not woke & {at - 1, at, at + 1}:
        quiet_ns += sum(seen[at]["run_ns"] - seen[at - 1]["run_ns"]
                        for seen in threads.values() if at in seen and at - 1 in seen)

result = {
    "seconds": span,
    "cpu_ms": cpu_ms,
    "cpu_ms_resolution": 1000.0 / tick,
    "cpu_us_schedstat": sum(t["cpu_us"] for t in per_thread),
    "cpu_us_between_wakeups": quiet_ns / 1000.0,
    "wakeups": sum(t["wakeups"] for t in per_thread),
    "checks_at_most": -(-span // 30),
    "inotify_watches": int(sys.argv[6]),
    "sync": sys.argv[7] == "1",
    "fetches_at_most": -(-span // 300) if sys.argv[7] == "1" else 0,
    "threads": per_thread,
}

# strace: which threads made which calls.
calls = collections.Counter()
lines = [l for l in open(strace_path)] if strace_path else []
for l in lines:
    m = re.match(r"(\d+)\s+\S+\s+(?:<\.\.\. )?(\w+)", l)
    if m:
        calls[(int(m.group(1)), m.group(2))] += 1
if lines:
    result["strace"] = {"lines": len(lines),
                        "calls": [dict(tid=t, call=c, count=n) for (t, c), n in calls.most_common(20)]}
with open(out, "w") as f:
    json.dump(result, f, indent=2)

print("idle over %d s: CPU %.0f ms (ticks of %.0f ms), %.2f ms by schedstat, %.3f ms of it between"
      " wake-ups; %d wake-ups for at most %d checks"
      % (span, cpu_ms, 1000.0 / tick, result["cpu_us_schedstat"] / 1000,
         result["cpu_us_between_wakeups"] / 1000, result["wakeups"], result["checks_at_most"]))
for t in per_thread:
    print("  thread %d %-16s %4d wake-ups, %8.1f us CPU, at s %s"
          % (t["tid"], t["name"], t["wakeups"], t["cpu_us"],
             " ".join("%d(x%d)" % (s, n) for s, n in t["seconds_with_wakeups"]) or "-"))
PY
