#!/usr/bin/env bash
# Builds the release tree with the software extended type forced (ENGINE_SOFT_EXTENDED=ON) in
# build-soft/ (or the folder given) and runs the whole test suite there, golden frames included:
# the frames must come out the same as with the x87's own long double.
#
# Usage: scripts/test-soft.sh [BUILD-DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-soft}
"$root/scripts/build.sh" "$dir" -DENGINE_SOFT_EXTENDED=ON
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
