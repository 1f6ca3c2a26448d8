#!/usr/bin/env bash
# Takes the pictures of `make screenshots` with two builds and compares them
# pixel by pixel (ImageMagick's `compare -metric AE`, no fuzz).
#
#   tools/compare_screenshots.sh BEFORE AFTER
#
# BEFORE and AFTER are each a build folder or a git revision (built as
# bench/compare.sh builds one). Both are shot by this tree's
# tools/screenshots.sh and tools/screenshot_sync.sh, so that the same scenes
# are taken. The pictures go to build-compare/shots/before and .../after, and
# a picture of the differing pixels, where there are any, to .../diff. Exits 1
# when a picture differs or is missing on one side.
#
# The sync dialog shows the address of the local Radicale that answers it,
# whose port is free-chosen at each start: one port is chosen here for both
# sides (DAV_PORT), so that the two dialogs show the same digits.
set -uo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
[[ $# -eq 2 ]] || {
    echo "usage: tools/compare_screenshots.sh BEFORE AFTER   (build folders or git revisions)" >&2
    exit 2
}
work=$repo/build-compare
export TREES_DIR=$work
# shellcheck source=bench/trees.sh
source "$repo/bench/trees.sh"

before=$(build_of "$1") || exit 1
after=$(build_of "$2") || exit 1
if [[ -z ${DAV_PORT:-} ]]; then
    DAV_PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
fi
export DAV_PORT
shots=$work/shots
rm -rf -- "$shots"
mkdir -p "$shots/diff"

for side in before after; do
    if [[ $side == before ]]; then build=$before; else build=$after; fi
    mkdir -p "$shots/$side"
    for script in screenshots.sh screenshot_sync.sh; do
        SCREENSHOTS_DIR=$shots/$side bash "$repo/tools/$script" "$build/tarvelin" \
            >"$shots/$side.$script.log" 2>&1 || {
            echo "$side: tools/$script failed; see $shots/$side.$script.log" >&2
            exit 1
        }
    done
done

differ=0
for picture in "$shots/before"/*.png "$shots/after"/*.png; do
    name=$(basename "$picture")
    [[ -e $shots/diff/$name.done ]] && continue
    : >"$shots/diff/$name.done"
    if [[ ! -f $shots/before/$name || ! -f $shots/after/$name ]]; then
        printf '%-16s only in %s\n' "$name" "$([[ -f $shots/before/$name ]] && echo before || echo after)"
        differ=1
        continue
    fi
    size_before=$(identify -format '%wx%h' "$shots/before/$name")
    size_after=$(identify -format '%wx%h' "$shots/after/$name")
    if [[ $size_before != "$size_after" ]]; then
        printf '%-16s sizes differ: %s before, %s after\n' "$name" "$size_before" "$size_after"
        differ=1
        continue
    fi
    # compare prints the count of differing pixels on stderr; exit 1 = differ.
    pixels=$(compare -metric AE "$shots/before/$name" "$shots/after/$name" \
        "$shots/diff/$name" 2>&1 >/dev/null)
    if [[ $pixels == 0 ]]; then
        printf '%-16s equal (%s)\n' "$name" "$size_before"
        rm -f -- "$shots/diff/$name"
    else
        printf '%-16s %s pixels differ (%s); see %s\n' "$name" "$pixels" "$size_before" \
            "$shots/diff/$name"
        differ=1
    fi
done
rm -f -- "$shots/diff"/*.done
exit "$differ"
