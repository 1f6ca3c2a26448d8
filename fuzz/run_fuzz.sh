#!/usr/bin/env bash
# Usage: run_fuzz.sh FUZZER SOURCE_DIR WORK_DIR
#
# 1. Replays every file of SOURCE_DIR/regressions/ once; each must pass.
# 2. Fuzzes a fresh copy of SOURCE_DIR/corpus/ for FUZZ_SECONDS (default 60) with the
#    dictionary. A crash, leak, timeout or out-of-memory input found is copied into
#    SOURCE_DIR/regressions/ (named by its content hash), so that every later run
#    replays it, and fails the test.
set -uo pipefail
shopt -s nullglob

fuzzer=$1
source_dir=$2
work=$3
seconds=${FUZZ_SECONDS:-60}
max_len=${FUZZ_MAX_LEN:-4096}

rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts" "$source_dir/regressions"
cp "$source_dir"/corpus/* "$work/corpus/"

status=0

fixtures=("$source_dir"/regressions/*)
echo "== replaying ${#fixtures[@]} regression fixture(s)"
for fixture in "${fixtures[@]}"; do
    if ! "$fuzzer" "$fixture" >"$work/replay.log" 2>&1; then
        echo "FAIL: regression fixture $(basename "$fixture")"
        tail -n 40 "$work/replay.log"
        status=1
    fi
done

echo "== fuzzing for ${seconds} s (max_len ${max_len})"
"$fuzzer" -dict="$source_dir/tarvelin.dict" -max_total_time="$seconds" -max_len="$max_len" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/fuzz.log" 2>&1
fuzz_status=$?
grep -E '^(#[0-9]+ +DONE|Done [0-9]+ runs|stat::number_of_executed_units|stat::peak_rss_mb|stat::new_units_added)' \
    "$work/fuzz.log" || true
echo "corpus after the run: $(ls "$work/corpus" | wc -l) inputs"

found=("$work"/artifacts/*)
if ((fuzz_status != 0 || ${#found[@]} > 0)); then
    echo "FAIL: the fuzzer stopped with status $fuzz_status"
    tail -n 60 "$work/fuzz.log"
    for artifact in "${found[@]}"; do
        cp -n "$artifact" "$source_dir/regressions/"
        echo "new regression fixture: $source_dir/regressions/$(basename "$artifact")"
    done
    status=1
fi
exit $status
