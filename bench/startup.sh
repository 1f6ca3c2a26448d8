#!/usr/bin/env bash
# Start-up time to the mapped window and resident memory after 3 s, of
# tarvelin with the typical and the heavy book, of gsimplecal (a GTK month
# calendar, the peer the typical start-up is held against) and of the bare Qt
# window (the floor, for information), taken in turns under one Xvfb and
# openbox.
#
#   bench/startup.sh BUILD_DIR OUT_JSON [BOOKS_DIR]
#
# BENCH_TOOLS names the build folder whose bench/map_watch and
# bench/bare_window measure (default BUILD_DIR), so that an older tree's
# program is measured by the same tools as the newer one's.
# BOOKS_DIR holds typical.json and heavy.json (bench_tarvelin --write-books);
# without it they are written to a temporary directory. RUNS (at least 10)
# sets the number of runs of each; one more of each goes first, unrecorded,
# to warm the caches.
#
# A run during which the font cache of fontconfig was rewritten (by anyone:
# other X clients on this machine can leave it stale, and then every Qt
# program rescans all fonts at start) is marked; the medians leave such runs
# out as long as three runs of each kind are clean.
#
# libical's share of a start: when the program is linked against libical,
# the loader maps it at every start, whether or not anything is imported. The
# bare window is then timed a second time with exactly the libical libraries
# the program loads preloaded into it ("bare_libical"); the difference between
# the two is what loading libical costs a start. (The program now loads
# libical only with its iCalendar and sync module, at their first use: then
# there is nothing to preload and no such run.)
# No errexit: the cleanup of tests/x11/lib.sh expects commands that may fail.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd) || exit 1
build=${1:?usage: startup.sh BUILD_DIR OUT_JSON [BOOKS_DIR]}
out=${2:?usage: startup.sh BUILD_DIR OUT_JSON [BOOKS_DIR]}
books=${3:-}
runs=${RUNS:-10}
((runs >= 10)) || runs=10
build=$(cd "$build" && pwd) || exit 1
tools=$(cd "${BENCH_TOOLS:-$build}" && pwd) || exit 1
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out") || exit 1

for binary in "$build/tarvelin" "$tools/bench/bare_window" "$tools/bench/map_watch" \
    "$build/bench/bench_tarvelin"; do
    [[ -x $binary ]] || {
        echo "startup.sh: missing $binary" >&2
        exit 1
    }
done
gsimplecal=$(command -v gsimplecal) || {
    echo "startup.sh: gsimplecal not installed (apt-get install gsimplecal)" >&2
    exit 1
}

# shellcheck source=tests/x11/lib.sh
source "$here/../tests/x11/lib.sh"
x11_init "$build/tarvelin" 1920x1080

# shellcheck source=bench/books.sh
source "$here/books.sh"
books=$(bench_books "$build" "$books") || exit 1
for book in typical heavy; do
    [[ -f $books/$book.json ]] || fail "missing $books/$book.json"
done

# The libical libraries the loader maps into the program, resolved paths.
mapfile -t libical < <(ldd "$build/tarvelin" | awk '$1 ~ /^libical/ && $3 ~ /^\// { print $3 }')
note "libical libraries loaded at start: ${libical[*]:-none}"
preload_libical=$(
    IFS=:
    printf '%s' "${libical[*]}"
)

# What the program loads beyond the bare Qt window.
ldd "$build/tarvelin" | awk '$3 ~ /^\// { print $1 }' | sort >"$X11_TMP/libs.tarvelin"
ldd "$tools/bench/bare_window" | awk '$3 ~ /^\// { print $1 }' | sort >"$X11_TMP/libs.bare"
extra_libs=$(comm -23 "$X11_TMP/libs.tarvelin" "$X11_TMP/libs.bare" | tr '\n' ' ')
note "libraries beyond the bare window's: $extra_libs"

results=$X11_TMP/startup.jsonl
: >"$results"

# The programs measured keep fontconfig's user cache of their own, which the
# warm-up runs fill, so that other programs on a shared machine cannot leave
# it stale; the system's cache (fc-cache) can still be rewritten meanwhile.
font_cache_home=$X11_TMP/cache
mkdir -p "$font_cache_home"

# A fingerprint of fontconfig's caches: names, sizes and times of change.
font_caches() {
    ls -l --time-style=+%s.%N /var/cache/fontconfig "$font_cache_home/fontconfig" 2>/dev/null | md5sum
}

# measure KIND RUN: one start-up in a fresh working directory; appends a line
# to the results (RUN 0 is the warm-up and is not kept).
measure() {
    local kind=$1 run=$2 dir=$X11_TMP/run program line fonts rescanned=false
    rm -rf -- "$dir"
    mkdir -p "$dir" || fail "cannot make $dir"
    case $kind in
    typical | heavy)
        cp "$books/$kind.json" "$dir/tarvelin.json" || fail "cannot copy the $kind book"
        program=$build/tarvelin
        ;;
    bare | bare_libical) program=$tools/bench/bare_window ;;
    gsimplecal) program=$gsimplecal ;;
    esac
    local preload=()
    if [[ $kind == bare_libical ]]; then
        [[ -n $preload_libical ]] || return 0
        preload=(LD_PRELOAD="$preload_libical")
    fi
    fonts=$(font_caches)
    line=$(
        cd "$dir" &&
            env -u QT_SCALE_FACTOR -u QT_SCREEN_SCALE_FACTORS -u QT_AUTO_SCREEN_SCALE_FACTOR \
                -u QT_FONT_DPI -u QT_STYLE_OVERRIDE \
                QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 XDG_RUNTIME_DIR="$X11_TMP/runtime" \
                XDG_CACHE_HOME="$font_cache_home" "${preload[@]}" "$tools/bench/map_watch" 3 "$program" </dev/null 2>"$X11_TMP/run.log"
    ) || fail "$kind run $run: $(cat "$X11_TMP/run.log")"
    [[ $(font_caches) == "$fonts" ]] || rescanned=true
    ((run == 0)) && return 0
    printf '{"kind": "%s", "run": %d, "font_cache_rewritten": %s, %s\n' \
        "$kind" "$run" "$rescanned" "${line#\{}" >>"$results"
    if [[ $rescanned == true ]]; then
        line+=" (font cache rewritten meanwhile)"
    fi
    note "$kind run $run: $line"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((run = 0; run <= runs; run++)); do
    for kind in typical gsimplecal heavy bare bare_libical; do
        measure "$kind" "$run"
    done
done

load_after=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$results" "$out" "$runs" "$load_before" "$load_after" "${libical[*]}" "$extra_libs" <<'PY' || fail "cannot sum up the start-ups"
import json, statistics, sys

rows = [json.loads(line) for line in open(sys.argv[1])]
result = {"runs": int(sys.argv[3]), "load_average_before": sys.argv[4],
          "load_average_after": sys.argv[5], "libical_libraries": sys.argv[6].split(),
          "libraries_beyond_bare": sys.argv[7].split()}
for kind in ("typical", "gsimplecal", "heavy", "bare", "bare_libical"):
    mine = [r for r in rows if r["kind"] == kind]
    if not mine:
        continue
    clean = [r for r in mine if not r["font_cache_rewritten"]]
    used = clean if len(clean) >= 3 else mine
    result[kind] = {
        "map_ms": statistics.median(r["map_ms"] for r in used),
        "rss_kb": statistics.median(r["rss_kb"] for r in used),
        "runs_used": len(used),
        "runs_with_font_cache_rewritten": len(mine) - len(clean),
        "map_ms_all": [r["map_ms"] for r in mine],
        "rss_kb_all": [r["rss_kb"] for r in mine],
        # Runs in which the program showed a second window (an alert).
        "runs_with_later_windows": sum(1 for r in mine if r["later_maps"] > 0),
    }
with open(sys.argv[2], "w") as f:
    json.dump(result, f, indent=2)
print("start-up medians (load average %s before, %s after):" % (sys.argv[4], sys.argv[5]))
for kind in ("typical", "gsimplecal", "heavy", "bare", "bare_libical"):
    if kind not in result:
        continue
    r = result[kind]
    print("  %-10s mapped after %8.1f ms, VmRSS after 3 s %7.1f MiB (%d runs; %d left out: font cache rewritten)"
          % (kind, r["map_ms"], r["rss_kb"] / 1024, r["runs_used"],
             len(r["map_ms_all"]) - r["runs_used"]))
PY
