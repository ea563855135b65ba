#!/usr/bin/env bash
# Builds the libraries the Windows programs need with MinGW-w64: libjpeg-turbo (without SIMD)
# and libpng from Debian's source packages, and GoogleTest for the unit tests from Debian's
# /usr/src/googletest; zlib is Debian's own libz-mingw-w64-dev. All static. Prints the install
# prefixes on standard output, one a line, for the toolchain's ENGINE_MINGW_ROOTS.
#
#   scripts/deps-mingw.sh [--jobs N]
#
# Each library lands in the dependency cache, outside the repository:
# ${ENGINE_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/engine-deps}/mingw64/<package>_<version>/,
# and is built once and again only when its version changes. The three build side by side.
# Progress and the compilers' output go to standard error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=deps-mingw.sh
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/deps-mingw.sh [--jobs N]
Builds libjpeg-turbo and libpng (from Debian's source packages) and GoogleTest (from
/usr/src/googletest) with MinGW-w64 into the dependency cache, each once per version, and
prints their install prefixes, one a line.

  --jobs N        compile jobs per library (default: all cores)
  --help          this text
  --version       the script's name and version"
jobs=$(nproc)
args_parse "$usage" 'jobs:positive' "$@"

command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
    { echo "$name: x86_64-w64-mingw32-g++-posix not found (scripts/setup.sh installs mingw-w64)" >&2; exit 1; }
[ -f /usr/x86_64-w64-mingw32/lib/libz.a ] ||
    { echo "$name: MinGW's zlib is missing (scripts/setup.sh installs libz-mingw-w64-dev)" >&2; exit 1; }
[ -f /usr/src/googletest/CMakeLists.txt ] ||
    { echo "$name: /usr/src/googletest is missing (scripts/setup.sh installs googletest)" >&2; exit 1; }

cache=${ENGINE_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/engine-deps}
toolchain=$root/cmake/mingw-w64.cmake
jpeg_src=$("$root/scripts/debian-source.sh" --package libjpeg-turbo)
png_src=$("$root/scripts/debian-source.sh" --package libpng1.6)
gtest_version=$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || echo unknown)
mkdir -p "$cache/mingw64"

# The prefix of one library: the source package's folder name, which carries its version.
jpeg_prefix=$cache/mingw64/$(basename "$(dirname "$jpeg_src")")
png_prefix=$cache/mingw64/$(basename "$(dirname "$png_src")")
gtest_prefix=$cache/mingw64/googletest_${gtest_version//:/-}

# Configures, builds and installs the CMake project $2 into prefix $1 with the extra options,
# unless that prefix is complete; installs into a temporary folder first, so that the prefix
# appears only when whole.
build() {
    local prefix=$1 source=$2
    shift 2
    [ -f "$prefix/.complete" ] && return 0
    local work
    work=$(mktemp -d "$cache/mingw64/.build.XXXXXX")
    echo "$name: building $(basename "$prefix") into $prefix" >&2
    if cmake -S "$source" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$work/prefix" "$@" >"$work/log" 2>&1 &&
        cmake --build "$work/build" -j "$jobs" >>"$work/log" 2>&1 &&
        cmake --install "$work/build" >>"$work/log" 2>&1; then
        touch "$work/prefix/.complete"
        rm -rf "$prefix"
        mv "$work/prefix" "$prefix"
        rm -rf "$work"
    else
        cat "$work/log" >&2
        echo "$name: building $(basename "$prefix") failed" >&2
        rm -rf "$work"
        return 1
    fi
}

# libjpeg-turbo: the static libjpeg; its SIMD code would need an assembler, and only start-up
# decodes pictures.
build "$jpeg_prefix" "$jpeg_src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
    -DWITH_TURBOJPEG=OFF &
jpeg_job=$!
# libpng: the static library on MinGW's static zlib (the toolchain names it).
build "$png_prefix" "$png_src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF &
png_job=$!
build "$gtest_prefix" /usr/src/googletest -DBUILD_GMOCK=OFF &
gtest_job=$!
failed=0
for job in $jpeg_job $png_job $gtest_job; do wait "$job" || failed=1; done
[ $failed = 0 ] || exit 1

printf '%s\n' "$jpeg_prefix" "$png_prefix" "$gtest_prefix"
