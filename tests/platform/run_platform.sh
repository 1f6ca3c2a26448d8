#!/usr/bin/env bash
# The real program on one of Qt's platforms without a window system, from its
# start to a clean end by SIGTERM, which saves as the close control does.
# Usage: run_platform.sh PATH-TO-TARVELIN PLATFORM
# PLATFORM "none" stands for a platform without any screen (linuxfb with no
# framebuffer): the program must say so and end with status 1, writing nothing.
set -u -o pipefail

binary=${1:?usage: $0 PATH-TO-TARVELIN PLATFORM}
platform=${2:?usage: $0 PATH-TO-TARVELIN PLATFORM}
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")

fail() {
    printf 'FAIL: %s\n' "$*" >&2
    [[ -s ${log:-} ]] && sed 's/^/#   /' "$log" >&2
    exit 1
}
pass() { printf 'ok - %s\n' "$*"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvelin-platform.XXXXXX") || fail "mktemp failed"
pid=""
cleanup() {
    [[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null
    rm -rf -- "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/runtime"
log=$work/tarvelin.log
data=$work/tarvelin.json
# Written by hand in another layout than the program's, so that a save shows.
printf '%s\n' '{"appointments": {"2026-3-11": [{"hora": "10", "min": "30", "desc": "Dentista", "concluido": false, "avisado": false}]}, "config": {"x": 0, "y": 50}}' >"$data"
cp "$data" "$work/before.json"

qpa=$platform
[[ $platform == none ]] && qpa=linuxfb:fb=$work/no-framebuffer
(
    cd "$work" || exit 127
    exec env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM="$qpa" LC_ALL=C.UTF-8 \
        XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/data" timeout -s KILL 60 "$binary"
) </dev/null >"$log" 2>&1 &
pid=$!

if [[ $platform == none ]]; then
    wait "$pid"
    status=$?
    pid=""
    [[ $status -eq 1 ]] || fail "no screen: expected exit status 1, saw $status"
    grep -q 'nenhuma tela' "$log" || fail "no screen: expected a message saying so"
    cmp -s "$data" "$work/before.json" || fail "no screen: the data file was changed"
    pass "no screen: a message, status 1, the data file untouched"
    exit 0
fi

# Ready once SIGTERM is caught (bit 15 of SigCgt): the program is then about
# to run its event loop. timeout(1) stands between; find the program itself.
program=""
for ((i = 0; i < 200; i++)); do
    program=$(pgrep -P "$pid" -x tarvelin | head -n 1)
    if [[ -n $program ]]; then
        caught=$(sed -n 's/^SigCgt:\t*//p' "/proc/$program/status" 2>/dev/null)
        [[ -n $caught ]] && (((0x$caught >> 14) & 1)) && break
    fi
    kill -0 "$pid" 2>/dev/null || fail "$platform: the program ended at start-up"
    sleep 0.1
done
[[ -n $program ]] && (((0x$caught >> 14) & 1)) || fail "$platform: not ready within 20 s"
sleep 0.5
kill -0 "$program" 2>/dev/null || fail "$platform: the program ended at start-up"
pass "$platform: started and running"

kill -TERM "$program"
wait "$pid"
status=$?
pid=""
[[ $status -eq 0 ]] || fail "$platform: expected exit status 0 after SIGTERM, saw $status"
pass "$platform: SIGTERM ends it with status 0"
# Nothing changed but the place: the file stays as it was (on a synced folder a
# write would count as a change), and the place is kept on this computer.
cmp -s "$data" "$work/before.json" || fail "$platform: after SIGTERM the data file holds $(cat "$data")"
position=$(cat "$work"/data/tarvelin/files/*/position.json 2>/dev/null)
[[ $position == '{"x":0,"y":50}' ]] || fail "$platform: after SIGTERM the kept place is '$position'"
pass "$platform: SIGTERM closed it as the close control does, the place kept here"
