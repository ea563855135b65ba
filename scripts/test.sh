#!/usr/bin/env bash
# Sets the machine up, builds, and runs every test: the release build, the same suite with the
# software extended type forced, then built with the address and undefined-behaviour sanitizers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/setup.sh"

echo "== release build"
"$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

echo "== Windows: MinGW-w64 build and package, tested under Wine"
"$root/scripts/test-windows.sh" --build "$root/build-windows" --linux-build "$root/build"

echo "== software extended type"
"$root/scripts/test-soft.sh" "$root/build-soft"

echo "== sanitizer build"
"$root/scripts/build.sh" "$root/build-asan" -DENGINE_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"

echo "== fuzzing (20 s per target)"
"$root/scripts/fuzz.sh" 20
