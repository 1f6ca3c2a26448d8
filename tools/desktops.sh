#!/usr/bin/env bash
# make desktops: the drag, position and closing checks of the real-window
# tests under every window manager installed here of openbox, xfwm4, kwin_x11
# and mutter, and a table of the results in docs/desktops.md.
# Usage: tools/desktops.sh PATH-TO-TARVELIN
set -u -o pipefail

binary=${1:?usage: $0 PATH-TO-TARVELIN}
here=$(cd "$(dirname "$0")/.." && pwd)
checks=$here/tests/x11/desktop_checks.sh
out=$here/docs/desktops.md
tmp=$(mktemp -d)
trap 'rm -rf -- "$tmp"' EXIT

managers=(openbox xfwm4 kwin_x11 mutter)
ran=()
for wm in "${managers[@]}"; do
    if ! command -v "$wm" >/dev/null; then
        echo "$wm: not installed, skipped"
        continue
    fi
    echo "== $wm"
    timeout 600 bash "$checks" "$binary" "$wm" >"$tmp/$wm.out" 2>&1
    echo "status $?" >>"$tmp/$wm.out"
    grep -E '^(ok|FAIL)' "$tmp/$wm.out"
    ran+=("$wm")
done
if [[ ${#ran[@]} -eq 0 ]]; then
    echo "none of ${managers[*]} is installed; nothing to check"
    exit 0
fi

# One row per check, in the order the checks ran under the first manager
# that got furthest; "—" where a manager stopped before it.
{
    echo "# Window behaviour under several window managers"
    echo
    echo "Written by \`make desktops\` ($(date -u +%Y-%m-%d), $(uname -m)): the checks of"
    echo "tests/x11/desktop_checks.sh on a 1920x1080 Xvfb screen. \"ok\" passed, \"FAIL\""
    echo "failed (the checks stop there), \"—\" not reached. Not installed here:"
    missing=()
    for wm in "${managers[@]}"; do command -v "$wm" >/dev/null || missing+=("$wm"); done
    echo "${missing[*]:-none}."
    echo
    header="| Check |"
    rule="|---|"
    for wm in "${ran[@]}"; do
        header+=" $wm |"
        rule+="---|"
    done
    echo "$header"
    echo "$rule"
    longest=${ran[0]}
    for wm in "${ran[@]}"; do
        (($(grep -c '^ok' "$tmp/$wm.out") > $(grep -c '^ok' "$tmp/$longest.out"))) && longest=$wm
    done
    grep '^ok - ' "$tmp/$longest.out" | sed 's/^ok - //; s/: [^:]*$//' | awk '!seen[$0]++' >"$tmp/rows"
    while IFS= read -r check; do
        row="| $check |"
        for wm in "${ran[@]}"; do
            if grep -qF "ok - $check" "$tmp/$wm.out"; then
                row+=" ok |"
            elif grep -qF "FAIL: $check" "$tmp/$wm.out"; then
                row+=" FAIL: $(grep -F "FAIL: $check" "$tmp/$wm.out" | head -n 1 | sed "s/^FAIL: //; s/|/\\\\|/g") |"
            else
                row+=" — |"
            fi
        done
        echo "$row"
    done <"$tmp/rows"
    echo
    for wm in "${ran[@]}"; do
        if grep -q '^FAIL' "$tmp/$wm.out"; then
            echo "- $wm stopped at: $(grep '^FAIL' "$tmp/$wm.out" | head -n 1 | sed 's/^FAIL: //')"
        else
            echo "- $wm: all checks passed ($(tail -n 1 "$tmp/$wm.out"))."
        fi
    done
} >"$out"
echo "wrote $out"
