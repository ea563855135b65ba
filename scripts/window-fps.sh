#!/usr/bin/env bash
# Measures the demo window's frame rate under a private Xvfb at 616 x 540 (the median of the
# caption's reports) and the headless one-thread frame rate of the same renderer
# (engine-bench), in one run, and prints both with their ratio; the window should keep at
# least half the headless rate, so that the copy to the window does not dominate the frame.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/window-fps.sh [--build DIR] [--seconds N]
Measures the demo window's frame rate under a private Xvfb (the median of its captions over
N seconds) and the headless one-thread frame rate (engine-bench), and prints both.

  --build DIR     build folder (default: build/ in the repository)
  --seconds N     how long the captions are read (default 10)
  --help          this text"
build=$root/build
seconds=10
args_parse "$usage" 'build:path seconds:count' "$@"

[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target engine-demo xprobe engine-bench
name=window-fps.sh
. "$root/scripts/xvfb-session.sh"

(cd "$root/assets" && exec env ENGINE_NO_MESSAGE_BOX=1 "$demo" \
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
    printf "%s  window / headless = %.2f (target >= 0.8)\n", (w >= 0.8 * h ? "PASS" : "MISS"), w / h
}'
