#!/usr/bin/env bash
# Measures the demo window's frame rate under a private Xvfb at 616 x 540 (the median of the
# caption's reports over SECONDS) and the headless one-thread frame rate of the same renderer
# (engine-bench), in one run, and prints both with their ratio; the window should keep at
# least half the headless rate, so that the copy to the window does not dominate the frame.
#
#   scripts/window-fps.sh [build-dir] [SECONDS]     (defaults: build/, 10)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-10}

[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target engine-demo xprobe engine-bench
demo=$build/app/engine-demo
probe=$build/tests/window/xprobe
xvfb=$(command -v Xvfb) || { echo "window-fps.sh: Xvfb is needed (apt-get install xvfb)" >&2; exit 1; }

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
    echo "window-fps.sh: $*" >&2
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

(cd "$root/assets" && exec env ENGINE_NO_MESSAGE_BOX=1 SDL_VIDEODRIVER=x11 "$demo" \
    >/dev/null 2>"$work/demo.err" </dev/null) &
demo_pid=$!

find_window() { id=$("$probe" find "$prefix" 2>/dev/null); }
reporting() { case $("$probe" caption "$id" 2>/dev/null) in "$prefix FPS="*) true ;; *) false ;; esac; }
poll 200 find_window || fail "no window captioned '$prefix' appeared"
poll 200 reporting || fail "no frame-rate caption appeared"
sleep 1
: >"$work/rates"
for _ in $(seq "$((seconds * 4))"); do
    "$probe" caption "$id" | sed -n 's/.* FPS=\([0-9]*\) .*/\1/p' >>"$work/rates"
    sleep 0.25
done
"$probe" close "$id" || fail "could not close the window"
wait "$demo_pid" || fail "the demo exited with status $?"
demo_pid=''
window=$(sort -n "$work/rates" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')

headless=$("$build/bench/engine-bench" --sizes 616x540 --threads 1 --no-llvmpipe --frames 2000 --reps 3 |
    awk '$1 == "ours" && $2 == "1" { print $3; exit }')
[ -n "$window" ] && [ -n "$headless" ] || fail "no frame rate measured"
awk -v w="$window" -v h="$headless" 'BEGIN {
    printf "window (Xvfb, 616x540, median of the captions): %d frames/s\n", w
    printf "headless, one thread (engine-bench, 616x540):   %.1f frames/s\n", h
    printf "%s  window / headless = %.2f (target >= 0.5)\n", (w >= 0.5 * h ? "PASS" : "MISS"), w / h
}'
