#!/usr/bin/env bash
# Sets the machine up, builds, and runs every test: the release build, the Windows programs under
# Wine, the same suite with the software extended type forced, the arm64 cross build under
# qemu-user with its frames compared to the release build's, the web page in a headless browser,
# then the suite built with the address and undefined-behaviour sanitizers, then a short fuzzing
# run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/test.sh
Installs what is missing (scripts/setup.sh), builds build/ (release), build-soft/ (release with
the software extended type, scripts/test-soft.sh), build-arm64/ (aarch64, run under qemu-user,
its frames compared with build/'s, scripts/test-arm64.sh) and build-asan/ (sanitizers), runs the
whole suite in each with ctest, builds the Windows programs and tests them under Wine
(scripts/test-windows.sh), tests the web page in headless Chromium (scripts/test-web.sh), then
fuzzes each target for 20 s.

  --help          this text"
args_parse "$usage" '' "$@"
jobs=$(nproc)
"$root/scripts/setup.sh"

echo "== release build"
"$root/scripts/build.sh" --build "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

echo "== Windows: MinGW-w64 build and package, tested under Wine"
"$root/scripts/test-windows.sh" --build "$root/build-windows" --linux-build "$root/build"

echo "== software extended type"
"$root/scripts/test-soft.sh" --build "$root/build-soft"

echo "== arm64 build under qemu-user, its frames against the release build's"
"$root/scripts/test-arm64.sh" --build "$root/build-arm64" --native "$root/build" --jobs "$jobs"

echo "== web page (WebAssembly in headless Chromium)"
"$root/scripts/test-web.sh" --build "$root/build" --web-build "$root/build-web"

echo "== sanitizer build"
"$root/scripts/build.sh" --build "$root/build-asan" --cmake-option -DENGINE_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"

echo "== fuzzing (20 s per target)"
"$root/scripts/fuzz.sh" --seconds 20
