#!/usr/bin/env bash
# Configures and builds a release tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/build.sh [--build DIR] [--cmake-option OPTION]...
Configures (CMake, Ninja, release build, the tests on, even in a folder that scripts/demo.sh
configured without them) and builds the whole tree.

  --build DIR             build folder (default: build/ in the repository)
  --cmake-option OPTION   passed on to CMake's configure step, such as -DENGINE_SANITIZE=ON;
                          may be given more than once
  --help                  this text
  --version               the script's name and version"
build=$root/build
cmake_option=()
args_parse "$usage" 'build:path cmake-option:list' "$@"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENGINE_BUILD_TESTS=ON \
    ${cmake_option[@]+"${cmake_option[@]}"} >/dev/null
cmake --build "$build"
