#!/usr/bin/env bash
# Runs all the benchmarks and prints them against their budgets.
#
#   bash bench/run.sh [BUILD_DIR]      (default: build)
#
# BENCH_TOOLS: the build folder whose measuring programs (map_watch,
#   click_watch, the bare windows, save_alone) are used; default BUILD_DIR. An
#   older tree is measured with the newer tree's tools this way.
# BENCH_RESULTS: where the raw results go; default BUILD_DIR/bench-results.
# BENCH_DOC: a Markdown file whose generated block gets the table
#   (`make bench` passes docs/performance.md).
# BENCH_SKIP: steps left out, of: python bench sync look startup clicks idle
#   idle_sync (for trying the tools; a full run leaves out none).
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
tools=$(cd "${BENCH_TOOLS:-$build}" && pwd)
export BENCH_TOOLS=$tools

# `make bench` builds everything first; on its own, build what is missing.
build_missing() {
    local dir=$1 target missing=()
    shift
    for target in "$@"; do
        [[ -x $dir/${target#*:} ]] || missing+=("${target%%:*}")
    done
    if ((${#missing[@]} > 0)); then
        cmake --build "$dir" --target "${missing[@]}"
    fi
}
build_missing "$build" tarvelin:tarvelin bench_tarvelin:bench/bench_tarvelin
build_missing "$tools" bare_window:bench/bare_window map_watch:bench/map_watch \
    bare_dialog:bench/bare_dialog bare_label:bench/bare_label save_alone:bench/save_alone \
    click_watch:bench/click_watch

results=${BENCH_RESULTS:-$build/bench-results}
rm -rf -- "$results"
mkdir -p "$results"
results=$(cd "$results" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tarvelin-bench.XXXXXX")
trap 'rm -rf -- "$tmp"' EXIT
mkdir -m 700 "$tmp/runtime"
export XDG_RUNTIME_DIR=$tmp/runtime
# The calendars measured keep their local state (versions, place) here.
export XDG_DATA_HOME=$tmp/data

step() {
    printf '\n== %s\n' "$*"
}

# wanted NAME: false when BENCH_SKIP names the step.
wanted() {
    [[ " ${BENCH_SKIP:-} " != *" $1 "* ]] || {
        printf '\n== %s: left out (BENCH_SKIP)\n' "$1"
        return 1
    }
}

# Which tree was measured, when, and how busy the machine was.
# A tree exported by bench/trees.sh names its revision in .revision; a
# checkout is asked, and only when the build's sources are its top.
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null)
commit=unknown
if [[ -f $source_dir/.revision ]]; then
    commit=$(cut -c1-7 "$source_dir/.revision")
elif [[ -n $source_dir && $(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null) == "$source_dir" ]]; then
    commit=$(git -C "$source_dir" rev-parse --short HEAD)
    if [[ -n $(git -C "$source_dir" status --porcelain --untracked-files=no) ]]; then
        commit+=" with changes not committed"
    fi
fi
stamp="Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) CPUs ($(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)), tree $commit; load average at the start $(cut -d' ' -f1-3 /proc/loadavg)."
echo "$stamp"

step "books"
mkdir -p "$tmp/books"
(cd "$tmp" && "$build/bench/bench_tarvelin" --write-books="$tmp/books")
ls -l "$tmp/books"

if wanted python; then
    step "Python's json module on the heavy book"
    python3 "$here/python_json.py" "$tmp/books/heavy.json" | tee "$results/python_json.json"
fi

if wanted bench; then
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
fi

if wanted sync; then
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
fi

if wanted look; then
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
json.dump({"saves": iterations, "read_opens": len(opens), "set_up_reads": 2,
           "lines": [l.strip() for l in opens]}, open(sys.argv[3], "w"), indent=2)
print("  %d saves of the heavy book under strace: %d open(s) of the data file for reading"
      " (2 by the set-up: the load, and the copy of a version new to the local history)"
      % (iterations, len(opens)))
PY
fi

if wanted startup; then
    step "start-up (beside gsimplecal)"
    bash "$here/startup.sh" "$build" "$results/startup.json" "$tmp/books"
fi

if wanted clicks; then
    step "clicks (heavy book)"
    bash "$here/clicks.sh" "$build" "$results/clicks.json" "$tmp/books"
fi

if wanted idle; then
    step "idle"
    bash "$here/idle.sh" "$build" "$results/idle.json" "$tmp/books"
fi

if wanted idle_sync; then
    step "idle with sync on (a local Radicale; 330 s, to see one fetch)"
    IDLE_SYNC=1 IDLE_SECONDS=330 bash "$here/idle.sh" "$build" "$results/idle_sync.json" "$tmp/books" ||
        echo "idle with sync on: not measured"
fi

step "results (raw data in $results)"
printf '%s\n' "$stamp" >"$results/stamp.txt"
BENCH_STAMP=$stamp python3 "$here/report.py" "$results" ${BENCH_DOC:+--doc "$BENCH_DOC"}
