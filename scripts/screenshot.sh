#!/usr/bin/env bash
# Takes docs/screenshot.png: the demo window as it shows the textured scene at a frozen tick,
# under a private X server so that no desktop is needed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/screenshot.sh [--build DIR] [--out FILE]
Builds engine-demo and the window tests' probe (tests/window/xprobe), starts a private Xvfb,
runs the demo from assets/ with its tick counter frozen at 52000 ms (so that the same build
always gives the same picture), waits for a drawn frame, takes the window's client area,
closes the window and cleans up.

  --build DIR     build folder (default: build/ in the repository)
  --out FILE      the screenshot (default: docs/screenshot.png in the repository)
  --help          this text
  --version       the script's name and version"
build=$root/build
out=$root/docs/screenshot.png
args_parse "$usage" 'build:path out:path' "$@"
"$root/scripts/setup.sh" --for tests

# The probe is one of the tests' programs: a folder that demo.sh configured without them gains them.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENGINE_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target engine-demo xprobe
name=screenshot.sh
. "$root/scripts/xvfb-session.sh"

(cd "$root/assets" && exec env ENGINE_NO_MESSAGE_BOX=1 "$demo" --tick 52000 --freeze \
    >/dev/null 2>"$work/demo.err" </dev/null) &
demo_pid=$!

find_window() { id=$("$probe" find "$prefix" 2>/dev/null); }
# A frame on screen: neither all white (the picture before the first frame) nor all black.
drawn() {
    set -- $("$probe" shot "$id" "$work/shot.png" 2>/dev/null) || return 1
    [ $# -ge 4 ] && [ "$3" -lt $(($1 * $2)) ] && [ "$4" -lt $(($1 * $2)) ]
}
poll 200 find_window || fail "no window captioned '$prefix' appeared"
# With the counter frozen the caption shows no frame rate: a drawn frame is the sign.
poll 200 drawn || fail "the window shows no drawn frame"
mkdir -p "$(dirname "$out")"
# Whole or not at all under its name: copied beside it, then renamed.
part=$(dirname "$out")/.$(basename "$out").part-$$
cp "$work/shot.png" "$part" && mv -f "$part" "$out" || { rm -f "$part"; fail "could not write $out"; }

"$probe" close "$id" || fail "could not close the window"
poll 50 sh -c '! kill -0 "$1" 2>/dev/null || [ "$(cut -d " " -f 3 /proc/$1/stat 2>/dev/null)" = Z ]' sh "$demo_pid" ||
    fail "the demo did not exit after the close request"
status=0
wait "$demo_pid" || status=$?
demo_pid=''
[ $status -eq 0 ] || fail "the demo exited with status $status"
echo "$out: $(file -b "$out" 2>/dev/null || echo PNG)"
