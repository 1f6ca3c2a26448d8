#!/usr/bin/env bash
# Runs the whole bench on two trees, one after the other in one session, and
# prints their figures side by side against the budgets.
#
#   bench/compare.sh BEFORE AFTER
#
# BEFORE and AFTER are each a build folder (with CMakeCache.txt) or a git
# revision of this repository; a revision is exported with `git archive` into
# build-compare/REV/src and built in build-compare/REV/build (kept for the
# next time). The same tree may be given twice, to see the noise.
#
# Both are measured with one set of measuring programs (map_watch,
# click_watch, the bare windows, save_alone): those of BENCH_TOOLS, by default
# this tree's build folder `build`, built here when missing. The raw results go
# to build-compare/results/before and .../after; the table also replaces the
# generated comparison block of docs/performance.md (BENCH_DOC= to leave it
# alone). BENCH_SKIP leaves steps out, as for bench/run.sh. A full run takes
# about twice the time of `make bench`.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
[[ $# -eq 2 ]] || {
    echo "usage: bench/compare.sh BEFORE AFTER   (build folders or git revisions)" >&2
    exit 2
}
work=$repo/build-compare
export TREES_DIR=$work
tools=${BENCH_TOOLS:-$repo/build}
doc=${BENCH_DOC-$repo/docs/performance.md}

# shellcheck source=bench/trees.sh
source "$here/trees.sh"

before=$(build_of "$1")
after=$(build_of "$2")
[[ -f $tools/CMakeCache.txt ]] || cmake -S "$repo" -B "$tools" -G Ninja
cmake --build "$tools" -j6 --target bare_window map_watch bare_dialog bare_label save_alone \
    click_watch

mkdir -p "$work/results"
started=$(date +%s)
for side in before after; do
    if [[ $side == before ]]; then build=$before; else build=$after; fi
    printf '\n==== %s: %s (log: %s)\n' "$side" "$build" "$work/results/$side.log"
    BENCH_TOOLS=$tools BENCH_RESULTS=$work/results/$side BENCH_DOC="" \
        bash "$here/run.sh" "$build" >"$work/results/$side.log" 2>&1 || {
        echo "compare.sh: the bench of $build failed; see $work/results/$side.log" >&2
        exit 1
    }
    tail -n 5 "$work/results/$side.log"
done

printf '\n==== before (%s) and after (%s), %d min in all\n' "$1" "$2" $((($(date +%s) - started) / 60))
stamp="Before: $1 ($(cat "$work/results/before/stamp.txt"))
After: $2 ($(cat "$work/results/after/stamp.txt"))"
BENCH_STAMP=$stamp python3 "$here/report.py" --compare "$work/results/before" \
    "$work/results/after" --names "before" "after" ${doc:+--doc "$doc"}
