#!/usr/bin/env bash
# The arm64 stage of the tests: cross-builds the engine for aarch64 Linux, runs its test suite
# under qemu-user, and compares its engine-render frames byte for byte with the native build's.
# Run with --help for the options.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/test-arm64.sh [--build DIR] [--native DIR] [--jobs N]
Cross-builds the release tree for aarch64 Linux (cmake/toolchains/aarch64-linux-gnu.cmake:
Debian's cross compiler and arm64 libraries), runs its ctest under qemu-user and, beside it,
renders the demo's frames with both builds' engine-render and compares them byte for byte
(scripts/compare-frames.sh: the golden ticks, three far ticks and 100 ticks across the orbit at
three sizes). scripts/setup.sh installs what this needs.

  --build DIR     the arm64 build folder (default: build-arm64/ in the repository)
  --native DIR    the native release build whose engine-render is the reference (default:
                  build/ in the repository); configured and built here when it is not yet
  --jobs N        tests and programs running at once (default: the number of cores)
  --help          this text
  --version       the script's name and version"
build=$root/build-arm64 native=$root/build
jobs=$(nproc)
args_parse "$usage" 'build:path native:path jobs:positive' "$@"
me=${0##*/}
"$root/scripts/setup.sh" --for arm64

for tool in aarch64-linux-gnu-g++ qemu-aarch64; do
    command -v "$tool" >/dev/null || { echo "$me: $tool not found; scripts/setup.sh installs it" >&2; exit 1; }
done

start=$(date +%s)
echo "== arm64 cross build ($build)"
"$root/scripts/build.sh" --build "$build" \
    --cmake-option -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/aarch64-linux-gnu.cmake"

# The native engine-render first: the frame comparison runs beside the arm64 tests, whose wall
# time is that of their slowest few.
if [ -f "$native/CMakeCache.txt" ]; then
    cmake --build "$native" --target engine-render >/dev/null
else
    "$root/scripts/build.sh" --build "$native"
fi
compare_log=$build/compare-frames.log
# run/engine-render starts the arm64 program through the build's emulator (qemu-aarch64 -L /).
# At a lower priority, so that the slowest tests, which bound the stage, keep their cores.
nice -n 10 "$root/scripts/compare-frames.sh" --native "$native/tools/engine-render" --other "$build/run/engine-render" \
    --jobs "$jobs" >"$compare_log" 2>&1 &
compare_pid=$!

echo "== arm64 tests under qemu-user"
echo "(left out: the window tests, as the arm64 build has no SDL2; the fuzz targets, built only"
echo " by scripts/fuzz.sh with clang; tools.memory_flat, which would measure the emulator)"
tests_status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" || tests_status=$?

echo "== arm64 frames against the native build's"
compare_status=0
wait "$compare_pid" || compare_status=$?
cat "$compare_log"
echo "arm64 stage: $(($(date +%s) - start)) s"
[ "$tests_status" -eq 0 ] && [ "$compare_status" -eq 0 ]
