#!/usr/bin/env bash
# Runs all the benchmarks and prints them against their budgets.
#
#   bash bench/run.sh [BUILD_DIR]      (default: build)
#
# Writes the three books to a temporary directory, times Python's json module
# on the heavy one, runs bench_tarvelin (5 repetitions, medians), the start-up
# the clicks and the idle measurements under Xvfb, and prints one table
# (bench/report.py). The raw results stay in BUILD_DIR/bench-results.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
[[ -d $build ]] || {
    echo "run.sh: no build directory $build" >&2
    exit 1
}
build=$(cd "$build" && pwd)

# `make bench` builds everything first; on its own, build what is missing.
missing=()
for target in tarvelin:tarvelin bench_tarvelin:bench/bench_tarvelin \
    bare_window:bench/bare_window map_watch:bench/map_watch bare_dialog:bench/bare_dialog \
    bare_label:bench/bare_label save_alone:bench/save_alone click_watch:bench/click_watch; do
    [[ -x $build/${target#*:} ]] || missing+=("${target%%:*}")
done
if ((${#missing[@]} > 0)); then
    cmake --build "$build" --target "${missing[@]}"
fi

results=$build/bench-results
rm -rf -- "$results"
mkdir -p "$results"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tarvelin-bench.XXXXXX")
trap 'rm -rf -- "$tmp"' EXIT
mkdir -m 700 "$tmp/runtime"
export XDG_RUNTIME_DIR=$tmp/runtime
# The calendars measured keep their local state (versions, place) here.
export XDG_DATA_HOME=$tmp/data

step() {
    printf '\n== %s\n' "$*"
}

step "books"
mkdir -p "$tmp/books"
(cd "$tmp" && "$build/bench/bench_tarvelin" --write-books="$tmp/books")
ls -l "$tmp/books"

step "Python's json module on the heavy book"
python3 "$here/python_json.py" "$tmp/books/heavy.json" | tee "$results/python_json.json"

step "bench_tarvelin"
(cd "$tmp" && "$build/bench/bench_tarvelin" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_format=json \
    --benchmark_out="$results/bench.json" --benchmark_out_format=json \
    >"$results/bench.stdout.json")
python3 - "$results/bench.json" <<'PY'
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        print("  %-28s %12.3f %s real" % (b["run_name"], b["real_time"], b["time_unit"]))
PY

step "bench_sync (a local Radicale)"
if [[ -x $build/bench/bench_sync ]]; then
    # The heavy book against Radicale takes far too long for a bench run (see
    # bench_sync.cpp); it runs alone with --benchmark_filter.
    (cd "$tmp" && "$build/bench/bench_sync" --benchmark_filter='-FirstSyncRadicale/1825' \
        --benchmark_format=json \
        --benchmark_out="$results/sync.json" --benchmark_out_format=json \
        >"$results/sync.stdout.json") || echo "bench_sync failed: see $results/sync.stdout.json"
else
    echo "bench_sync not built (no Radicale test support): sync not measured"
fi

step "reads of the data file by the look before a save (strace)"
# The look before a save must be a stat alone when nothing else wrote the
# file: count the opens of the file for reading from outside the program.
# Set-up reads it once; the saves themselves must add none.
strace -f -qq -e trace=open,openat -o "$results/look.strace" \
    "$build/bench/bench_tarvelin" --benchmark_filter='BM_LookBeforeSave/1/' \
    --benchmark_format=json >"$results/look.stdout.json" 2>/dev/null
python3 - "$results/look.strace" "$results/look.stdout.json" "$results/look_strace.json" <<'PY'
import json, re, sys
opens = [l for l in open(sys.argv[1]) if re.search(r'/tarvelin\.json", O_RDONLY', l)]
runs = [b for b in json.load(open(sys.argv[2]))["benchmarks"]
        if b["run_name"].startswith("BM_LookBeforeSave/1/")]
iterations = sum(b["iterations"] for b in runs)
json.dump({"saves": iterations, "read_opens": len(opens), "set_up_reads": 1,
           "lines": [l.strip() for l in opens]}, open(sys.argv[3], "w"), indent=2)
print("  %d saves of the heavy book under strace: %d open(s) of the data file for reading"
      " (1 by the set-up)" % (iterations, len(opens)))
PY

step "start-up"
bash "$here/startup.sh" "$build" "$results/startup.json" "$tmp/books"

step "clicks"
bash "$here/clicks.sh" "$build" "$results/clicks.json" "$tmp/books"

step "idle"
bash "$here/idle.sh" "$build" "$results/idle.json" "$tmp/books"

step "idle with sync on (a local Radicale; 330 s, to see one fetch)"
IDLE_SYNC=1 IDLE_SECONDS=330 bash "$here/idle.sh" "$build" "$results/idle_sync.json" "$tmp/books" ||
    echo "idle with sync on: not measured"

step "results (raw data in $results)"
python3 "$here/report.py" "$results"
