#!/bin/sh
# engine-render over two orbits of the camera keeps its resident memory flat: a leak of the
# per-frame pixel accessor (about 1 KiB a frame) would add about 4 MiB.
# Usage: memory_flat.sh ENGINE_RENDER ASSETS_DIR
set -eu
render=$1
assets=$2
report=$("$render" --textures "$assets" --no-write --frames 4000 --step 32 --threads 2 --memory 2>&1 >/dev/null)
echo "$report"
first=$(echo "$report" | sed -n 's/^resident memory: \([0-9]*\) KiB after the first frame, \([0-9]*\) KiB after the last$/\1/p')
last=$(echo "$report" | sed -n 's/^resident memory: \([0-9]*\) KiB after the first frame, \([0-9]*\) KiB after the last$/\2/p')
[ -n "$first" ] && [ -n "$last" ] || { echo "no memory report"; exit 1; }
growth=$((last - first))
echo "growth: $growth KiB"
[ "$growth" -lt 2048 ] || { echo "resident memory grew by $growth KiB over 4000 frames"; exit 1; }
