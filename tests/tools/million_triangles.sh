#!/bin/sh
# A model of a million triangles loads and renders at 1920 x 1080: engine-render draws one frame
# of a generated surface (make-model), as glb and as OBJ (quads, text), with every triangle set
# up, and prints its pixel count. Prints the times it saw.
#
#   million_triangles.sh <make-model> <engine-render> <texture-dir>
set -u
MakeModel=$1 Render=$2 Textures=$3
. "$(dirname "$0")/../harness.sh"

for Kind in glb obj; do
    "$MakeModel" --triangles 1000000 --out "$Work/big.$Kind" --texture "$Textures/wall.jpg" >/dev/null ||
        { fault "make-model failed for .$Kind"; continue; }
    Start=$(date +%s%N)
    Count=$("$Render" --scene "$Work/big.$Kind" --size 1920x1080 --tick 20000 --no-write 2>"$Work/err")
    Status=$?
    echo "big.$Kind ($(($(wc -c <"$Work/big.$Kind") / 1048576)) MB): status $Status, pixel count $Count, $((($(date +%s%N) - Start) / 1000000)) ms"
    [ $Status -eq 0 ] || fault "big.$Kind: status $Status: $(cat "$Work/err")"
    [ "${Count:-0}" -gt 100000 ] || fault "big.$Kind: pixel count '$Count'"
    rm -f "$Work/big.$Kind"
done
exit $((Failures > 0))
