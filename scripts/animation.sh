#!/usr/bin/env bash
# Writes docs/orbit.png: one whole orbit of the camera (60 frames, 1047 ms of ticks apart, of
# the 62832 ms an orbit takes) at half the window's size, as an animated PNG that shows each
# frame for 80 ms.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/animation.sh [--build DIR] [--out FILE]
Renders one whole orbit of the camera headless (60 frames at 308 x 270, 1047 ms of ticks
apart) into an animated PNG that shows each frame for 80 ms.

  --build DIR     build folder (default: build/ in the repository)
  --out FILE      the animation (default: docs/orbit.png in the repository)
  --help          this text"
build=$root/build
out=$root/docs/orbit.png
args_parse "$usage" 'build:path out:path' "$@"

[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target engine-render
mkdir -p "$(dirname "$out")"
"$build/tools/engine-render" --apng "$out" --size 308x270 --frames 60 --step 1047 --delay 80 \
    --textures "$root/assets" >/dev/null
echo "$out: $(wc -c <"$out") bytes"
