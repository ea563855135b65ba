#!/usr/bin/env bash
# Takes docs/screenshot.png: the demo window as it shows the textured scene, under a private X
# server so that no desktop is needed.
#
#   scripts/screenshot.sh [build-dir] [output.png]     (defaults: build/, docs/screenshot.png)
#
# Builds engine-demo and the window tests' probe (tests/window/xprobe) in the build folder,
# starts Xvfb, runs the demo from assets/, waits for the first frame-rate caption ("FPS="),
# takes the window's client area with the probe, closes the window and cleans up.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$root/docs/screenshot.png}
case $out in /*) ;; *) out=$PWD/$out ;; esac

[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target engine-demo xprobe
demo=$build/app/engine-demo
probe=$build/tests/window/xprobe
xvfb=$(command -v Xvfb) || { echo "screenshot.sh: Xvfb is needed (apt-get install xvfb)" >&2; exit 1; }

prefix='Engine v0.1 Software rendering 100 polygons.'
work=$(mktemp -d)
xvfb_pid='' demo_pid=''
stop() {
    [ -n "$1" ] || return 0
    kill -TERM "$1" 2>/dev/null || { wait "$1" 2>/dev/null || true; return 0; }
    for _ in $(seq 30); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
cleanup() {
    stop "$demo_pid"
    stop "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "screenshot.sh: $*" >&2
    for f in demo.err xvfb.log; do
        [ -s "$work/$f" ] && { echo "--- $f" >&2; cat "$work/$f" >&2; }
    done
    exit 1
}
# Tries "$@" every 0.1 s for at most $1 tenths of a second.
poll() {
    local limit=$1
    shift
    for _ in $(seq "$limit"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

"$xvfb" -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 </dev/null &
xvfb_pid=$!
poll 100 test -s "$work/display" || fail "Xvfb did not start"
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY

(cd "$root/assets" && exec env ENGINE_NO_MESSAGE_BOX=1 SDL_VIDEODRIVER=x11 ENGINE_START_TICK=52000 "$demo" \
    >/dev/null 2>"$work/demo.err" </dev/null) &
demo_pid=$!

find_window() { id=$("$probe" find "$prefix" 2>/dev/null); }
reporting() { case $("$probe" caption "$id" 2>/dev/null) in "$prefix FPS="*) true ;; *) false ;; esac; }
# A frame on screen: neither all white (the picture before the first frame) nor all black.
drawn() {
    set -- $("$probe" shot "$id" "$work/shot.png" 2>/dev/null) || return 1
    [ $# -ge 4 ] && [ "$3" -lt $(($1 * $2)) ] && [ "$4" -lt $(($1 * $2)) ]
}
poll 200 find_window || fail "no window captioned '$prefix' appeared"
poll 200 reporting || fail "no frame-rate caption appeared"
poll 50 drawn || fail "the window shows no drawn frame"
mkdir -p "$(dirname "$out")"
cp "$work/shot.png" "$out"
caption=$("$probe" caption "$id")

"$probe" close "$id" || fail "could not close the window"
poll 50 sh -c '! kill -0 "$1" 2>/dev/null || [ "$(cut -d " " -f 3 /proc/$1/stat 2>/dev/null)" = Z ]' sh "$demo_pid" ||
    fail "the demo did not exit after the close request"
status=0
wait "$demo_pid" || status=$?
demo_pid=''
[ $status -eq 0 ] || fail "the demo exited with status $status"
echo "$out: $(file -b "$out" 2>/dev/null || echo PNG) ($caption)"
