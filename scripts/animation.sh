#!/usr/bin/env bash
# Writes docs/orbit.png for the README: one whole orbit of the camera (40 frames, 1571 ms of
# ticks apart, of the 62832 ms an orbit takes) at 240 x 210, as an animated PNG that shows each
# frame for 100 ms. It starts at tick 52000, the screenshot's view, as viewers without animated
# PNG show only the first frame. The same build writes the same bytes on every run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/animation.sh [--build DIR] [--out FILE]
Renders one whole orbit of the camera headless (40 frames at 240 x 210, 1571 ms of ticks
apart, from tick 52000, the screenshot's view, which viewers without animated PNG show) into an
animated PNG that shows each frame for 100 ms. The same build writes the same bytes every time.

  --build DIR     build folder (default: build/ in the repository)
  --out FILE      the animation (default: docs/orbit.png in the repository)
  --help          this text
  --version       the script's name and version"
build=$root/build
out=$root/docs/orbit.png
args_parse "$usage" 'build:path out:path' "$@"
"$root/scripts/setup.sh" --for demo

# A new build folder without the tests, as scripts/demo.sh makes it; one configured before is kept.
[ -f "$build/CMakeCache.txt" ] ||
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENGINE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target engine-render
mkdir -p "$(dirname "$out")"
"$build/tools/engine-render" --apng "$out" --size 240x210 --tick 52000 --frames 40 --step 1571 --delay 100 \
    --textures "$root/assets" >/dev/null
echo "$out: $(wc -c <"$out") bytes"
