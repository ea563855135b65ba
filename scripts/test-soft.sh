#!/usr/bin/env bash
# Builds the release tree with the software extended type forced (ENGINE_SOFT_EXTENDED=ON) and
# runs the whole test suite there, golden frames included: the frames must come out the same as
# with the x87's own long double.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/test-soft.sh [--build DIR]
Builds the release tree with the software extended type forced (-DENGINE_SOFT_EXTENDED=ON)
and runs the whole suite there with ctest, golden frames included.

  --build DIR     build folder (default: build-soft/ in the repository)
  --help          this text"
build=$root/build-soft
args_parse "$usage" 'build:path' "$@"
"$root/scripts/setup.sh" --for soft
"$root/scripts/build.sh" --build "$build" --cmake-option -DENGINE_SOFT_EXTENDED=ON
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
