#!/usr/bin/env bash
# Builds the release tree with the software extended type forced (ENGINE_SOFT_EXTENDED=ON) and
# runs the whole test suite there, golden frames included: the frames must come out the same as
# with the x87's own long double. Then compares its engine-render frames, the demo's and our
# models', byte for byte with the native build's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/test-soft.sh [--build DIR] [--native DIR]
Builds the release tree with the software extended type forced (-DENGINE_SOFT_EXTENDED=ON)
and runs the whole suite there with ctest, golden frames included; then renders frames with
both builds' engine-render and compares them byte for byte (scripts/compare-frames.sh: the
demo's golden and far ticks, a sweep across the orbit at three sizes, and the models in
tests/models/).

  --build DIR     build folder (default: build-soft/ in the repository)
  --native DIR    the native release build whose engine-render is the reference (default:
                  build/ in the repository); configured and built here when it is not yet
  --help          this text
  --version       the script's name and version"
build=$root/build-soft native=$root/build
args_parse "$usage" 'build:path native:path' "$@"
"$root/scripts/setup.sh" --for soft
"$root/scripts/build.sh" --build "$build" --cmake-option -DENGINE_SOFT_EXTENDED=ON
if [ -f "$native/CMakeCache.txt" ]; then
    cmake --build "$native" --target engine-render >/dev/null
else
    "$root/scripts/build.sh" --build "$native"
fi
status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" || status=$?
echo "== software extended type's frames against the native build's"
"$root/scripts/compare-frames.sh" --native "$native/tools/engine-render" --other "$build/tools/engine-render" || status=1
exit $status
