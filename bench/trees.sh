# shellcheck shell=bash
# Sourced by the scripts that compare two trees (bench/compare.sh,
# tools/compare_screenshots.sh): a build folder for a build folder or a git
# revision of this repository.

# build_of WHAT: prints the build folder of WHAT. A folder with CMakeCache.txt
# is taken as it is; a revision is exported with `git archive` into
# TREES_DIR/REV/src (default build-compare) and built, as `make build` does,
# in TREES_DIR/REV/build, which is kept for the next time.
build_of() {
    local what=$1 repo rev dir
    if [[ -f $what/CMakeCache.txt ]]; then
        (cd "$what" && pwd)
        return 0
    fi
    repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    rev=$(git -C "$repo" rev-parse --verify --short "$what^{commit}" 2>/dev/null) || {
        echo "$what is neither a build folder nor a revision" >&2
        return 1
    }
    dir=${TREES_DIR:-$repo/build-compare}/$rev
    if [[ ! -d $dir/src ]]; then
        mkdir -p "$dir/src"
        git -C "$repo" archive "$rev" | tar -x -C "$dir/src"
        git -C "$repo" rev-parse "$rev" >"$dir/src/.revision"
    fi
    echo "building $what in $dir/build (log: $dir/build.log)" >&2
    {
        cmake -S "$dir/src" -B "$dir/build" -G Ninja &&
            cmake --build "$dir/build" -j"${BUILD_JOBS:-6}"
    } >"$dir/build.log" 2>&1 || {
        echo "building $what failed; see $dir/build.log" >&2
        return 1
    }
    printf '%s\n' "$dir/build"
}
