#!/usr/bin/env bash
# Writes docs/models-sheet.png for the README: six models that no one here wrote, from Debian's
# assimp-testmodels (textured, untextured, mechanical; OBJ and glTF), each drawn by
# engine-render with smooth shading from a view that shows it well, laid out by make-sheet in
# a grid of three by two. The frames are exact, so the same build writes the same bytes on
# every run and with any number of threads.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/model-sheet.sh [--build DIR] [--out FILE] [--threads N]
Draws six of the sample models of Debian's assimp-testmodels (installed through
scripts/setup.sh --for tests) with engine-render, each 320x280 with smooth shading from a
chosen view, and lays them out with make-sheet in a grid of three by two, as one PNG picture.
The same build writes the same bytes every time.

  --build DIR     build folder (default: build/ in the repository)
  --out FILE      the sheet (default: docs/models-sheet.png in the repository)
  --threads N     engine-render's threads per frame, 1 to 1024 (default: its own); every
                  number gives the same picture
  --help          this text
  --version       the script's name and version"
build=$root/build
out=$root/docs/models-sheet.png
threads=
args_parse "$usage" 'build:path out:path threads:positive' "$@"
[ -z "$threads" ] || { [ ${#threads} -le 4 ] && [ "$threads" -le 1024 ]; } ||
    args_fail "option --threads takes a whole number from 1 to 1024, not '$threads'"
case $out in *.png | *.PNG) ;; *) args_fail "option --out takes a name ending in .png, not '$out'" ;; esac

# The cells, row by row: the model (under the package's folder) and its view, azimuth,
# elevation and distance, as engine-render --view takes it.
models=/usr/share/assimp/models
cells=(
    "OBJ/spider.obj -40,20,8.5"                                           # textured
    "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb 150,30,8.5"    # mechanical, binary glTF
    "OBJ/WusonOBJ.obj 120,10,8.5"                                         # untextured
    "glTF2/BoxTextured-glTF/BoxTextured.gltf 35,30,10"                    # glTF, .bin and picture beside
    "OBJ/regr01.obj -35,25,8.5"                                           # materials' plain colours
    "glTF2/textureTransform/TextureTransformTest.gltf 0,10,8.5"           # texture coordinates transformed
)

"$root/scripts/setup.sh" --for tests
# A new build folder without the tests, as scripts/demo.sh makes it; one configured before is kept.
[ -f "$build/CMakeCache.txt" ] ||
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENGINE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target engine-render make-sheet

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/cells"
n=0
for cell in "${cells[@]}"; do
    read -r model view <<<"$cell"
    [ -f "$models/$model" ] || { echo "model-sheet.sh: $models/$model is missing" >&2; exit 1; }
    n=$((n + 1))
    # make-sheet takes the cells in the order of their names.
    "$build/tools/engine-render" --scene "$models/$model" --view "$view" --tick 0 --shading smooth \
        --size 320x280 ${threads:+--threads "$threads"} --out "$work/cells/$n.png" >/dev/null
done
mkdir -p "$(dirname "$out")"
"$build/tools/make-sheet" --cells "$work/cells" --columns 3 --out "$out" >/dev/null
echo "$out: $(wc -c <"$out") bytes"
