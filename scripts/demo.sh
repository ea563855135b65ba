#!/usr/bin/env bash
# Installs what the demo needs, builds the demo alone, and starts its window in the folder
# holding its textures. Quiet when it works: the build's output is shown only when it fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/demo.sh [--build DIR] [--threads N]
Installs the packages the demo needs that are missing (scripts/setup.sh --for demo: a compiler,
CMake, Ninja, pkg-config, CLI11, SDL2, libjpeg, libpng), builds engine-demo alone (a new build
folder is configured without the tests; one configured before is kept as it is) and starts it
in assets/, where its textures are. Prints only errors and the demo's own lines; the build's
output only when the build fails.

  --build DIR     build folder (default: build/ in the repository)
  --threads N     the demo renders frames with N threads, 1 to 1024 (default: its own default)
  --help          this text
  --version       the script's name and version"
build=$root/build
threads=
args_parse "$usage" 'build:path threads:positive' "$@"
[ -z "$threads" ] || { [ ${#threads} -le 4 ] && [ "$threads" -le 1024 ]; } ||
    args_fail "option --threads takes a whole number from 1 to 1024, not '$threads'"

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
exec "$build/app/engine-demo" ${threads:+--threads "$threads"}
