#!/usr/bin/env bash
# Writes docs/orbit.png: one whole orbit of the camera (60 frames, 1047 ms of ticks apart, of
# the 62832 ms an orbit takes) at half the window's size, as an animated PNG that shows each
# frame for 80 ms.
#
#   scripts/animation.sh [build-dir] [output.png]     (defaults: build/, docs/orbit.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$root/docs/orbit.png}

[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target engine-render
mkdir -p "$(dirname "$out")"
"$build/tools/engine-render" --apng "$out" --size 308x270 --frames 60 --step 1047 --delay 80 \
    --textures "$root/assets" >/dev/null
echo "$out: $(wc -c <"$out") bytes"
