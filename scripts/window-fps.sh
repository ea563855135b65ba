#!/usr/bin/env bash
# Measures the demo window's frame rate under a private Xvfb at 616 x 540 (the median of the
# caption's reports) and the headless one-thread frame rate of the same renderer
# (engine-bench), in one run, and prints both with their ratio; with --targets, also whether
# the window keeps at least 0.8 of the headless rate, so that the copy to the window does not
# dominate the frame.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/window-fps.sh [--build DIR] [--seconds N] [--targets]
Measures the demo window's frame rate under a private Xvfb (the median of its captions over
N seconds) and the headless one-thread frame rate (engine-bench), and prints both and their
ratio. The figures depend on the machine and its load; nothing here passes or fails.

  --build DIR     build folder (default: build/ in the repository)
  --seconds N     how long the captions are read, from 1 (default 10)
  --targets       also compare the ratio with the developers' target, a window that keeps at
                  least 0.8 of the headless rate (the copy to the window should not dominate a
                  frame): a line 'target met' or 'target missed'
  --help          this text
  --version       the script's name and version"
build=$root/build
seconds=10
targets=
args_parse "$usage" 'build:path seconds:positive targets:flag' "$@"
"$root/scripts/setup.sh" --for tests

# The probe is one of the tests' programs: a folder that demo.sh configured without them gains them.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENGINE_BUILD_TESTS=ON >/dev/null
# The build's output only when it fails.
log=$(cmake --build "$build" --target engine-demo xprobe engine-bench 2>&1) || { printf '%s\n' "$log" >&2; exit 1; }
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

headless=$("$build/bench/engine-bench" --sizes 616x540 --threads 1 --no-llvmpipe --frames 2000 --reps 3 2>"$work/bench.err" |
    awk '$1 == "ours" && $2 == "1" { print $3; exit }')
[ -n "$headless" ] || { cat "$work/bench.err" >&2; fail "engine-bench measured no frame rate"; }
[ -n "$window" ] || fail "no frame rate measured"
awk -v w="$window" -v h="$headless" -v targets="$targets" 'BEGIN {
    printf "window (Xvfb, 616x540, median of the captions): %d frames/s\n", w
    printf "headless, one thread (engine-bench, 616x540):   %.1f frames/s\n", h
    printf "window / headless:                              %.2f\n", w / h
    if (targets != "")
        printf "target: window / headless at least 0.80: %s\n", (w >= 0.8 * h ? "met" : "missed")
}'
