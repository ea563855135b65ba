#!/usr/bin/env bash
# Installs what the demo needs, builds the demo alone, and starts its window in the folder
# holding its textures, with the demo scene or a model (--scene FILE). Quiet when it works: the
# build's output is shown only when it fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/demo.sh [--build DIR] [--threads N] [--scene FILE] [--shading MODE]
                      [--background C] [--view A,E,D]
Installs the packages the demo needs that are missing (scripts/setup.sh --for demo: a compiler,
CMake, Ninja, pkg-config, CLI11, SDL2, libjpeg, libpng), builds engine-demo alone (a new build
folder is configured without the tests; one configured before is kept as it is) and starts it
in assets/, where its textures are. Prints only errors and the demo's own lines; the build's
output only when the build fails.

  --build DIR       build folder (default: build/ in the repository)
  --threads N       the demo renders frames with N threads, 1 to 1024 (default: its own default)
  --scene FILE      show the model in FILE (.obj, .gltf or .glb; a relative path is taken from
                    the folder you call this from) in place of the demo scene
  --shading MODE    smooth, flat or none: how the scene is lit (default: smooth for a model,
                    none for the demo scene)
  --background C    the colour where no triangle is: #RRGGBB, or white, black, grey, slate
                    (default: slate for a model, white for the demo scene)
  --view A,E,D      the first frame's view: azimuth and elevation in degrees, distance in units
                    (default: a model's front, 0,20,10; the demo scene's own circle)
  --help            this text
  --version         the script's name and version
The last four are passed on to engine-demo (engine-demo --help says more). A --scene file that
does not exist and an unknown --shading are refused before the build; any other value that
engine-demo refuses, after it, with its message (status 2 either way)."
build=$root/build
threads= scene= shading= background= view=
args_parse "$usage" 'build:path threads:positive scene:path shading:value background:value view:value' "$@"
[ -z "$threads" ] || { [ ${#threads} -le 4 ] && [ "$threads" -le 1024 ]; } ||
    args_fail "option --threads takes a whole number from 1 to 1024, not '$threads'"
# What can be told without the program, before the slow steps.
[ -z "$scene" ] || [ -f "$scene" ] || args_fail "option --scene: no file '$scene'"
case $shading in '' | smooth | flat | none) ;; *) args_fail "option --shading takes none, flat or smooth, not '$shading'" ;; esac

"$root/scripts/setup.sh" --for demo
log=$(mktemp)
trap 'rm -f "$log"' EXIT
built() {
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENGINE_BUILD_TESTS=OFF || return
    fi
    cmake --build "$build" --target engine-demo
}
built >"$log" 2>&1 || { cat "$log" >&2; echo "demo.sh: the build failed" >&2; exit 1; }
rm -f "$log"
trap - EXIT
cd "$root/assets"
exec "$build/app/engine-demo" ${threads:+--threads "$threads"} ${scene:+--scene "$scene"} \
    ${shading:+--shading "$shading"} ${background:+--background "$background"} ${view:+--view "$view"}
