#!/usr/bin/env bash
# Builds the picture loader's libraries for WebAssembly with emscripten from Debian's source
# packages, into one prefix folder in the dependency cache, and prints that folder's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/deps-wasm.sh [--jobs N] [--threads]
Builds zlib, libpng and libjpeg-turbo (without SIMD) for WebAssembly with emscripten, each
from Debian's source package (scripts/debian-source.sh), as static libraries with their
headers in one prefix folder, and prints that folder's path on standard output. The prefix
lives in the dependency cache outside the repository,
\${ENGINE_DEPS_CACHE:-\${XDG_CACHE_HOME:-~/.cache}/engine-deps}/wasm/, in a folder named after
the three source versions, the compiler's version and the recipe's version (and _threads for
--threads): it is built once, and again only when one of them changes. Progress and the
compilers' output go to standard error.

  --jobs N        compile jobs at a time (default: the number of processors)
  --threads       compiled with -pthread, for the module with WebAssembly threads (a module
                  with shared memory links only objects built for it)
  --help          this text
  --version       the script's name and version"
name=deps-wasm.sh
jobs=$(nproc)
threads=
args_parse "$usage" 'jobs:positive threads:flag' "$@"

command -v emcc >/dev/null || { echo "$name: emcc not found (scripts/setup.sh installs emscripten)" >&2; exit 1; }
# Debian's emscripten runs its JavaScript tools with the node modules Debian packages.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

cache=${ENGINE_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/engine-deps}
# The source trees; apt's own messages are shown only when a fetch fails.
source_of() {
    local log tree
    log=$(mktemp)
    if ! tree=$("$root/scripts/debian-source.sh" --package "$1" 2>"$log"); then
        cat "$log" >&2
        rm -f "$log"
        echo "$name: cannot fetch Debian's source of $1" >&2
        exit 1
    fi
    rm -f "$log"
    echo "$tree"
}
zlib_src=$(source_of zlib)
png_src=$(source_of libpng1.6)
jpeg_src=$(source_of libjpeg-turbo)

emcc_version=$(emcc -dumpversion)
# The build recipe's own version: raise it when the flags or the steps below change.
recipe=1
# Each source tree lies in a folder named after its package and version.
version_of() { basename "$(dirname "$1")"; }
key="$(version_of "$zlib_src")_$(version_of "$png_src")_$(version_of "$jpeg_src")_emcc-${emcc_version}_recipe-$recipe${threads:+_threads}"
prefix=$cache/wasm/${key//:/-}
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

mkdir -p "$cache/wasm"
work=$(mktemp -d "$cache/wasm/.build.XXXXXX")
trap 'rm -rf "$work"' EXIT
out=$work/prefix
mkdir -p "$out/include" "$out/lib"
flags="-O2 -DNDEBUG${threads:+ -pthread}"
echo "$name: building zlib, libpng and libjpeg-turbo for WebAssembly${threads:+ with threads} into $prefix" >&2

# zlib: its library sources, compiled directly (its CMake build would rename a header in the
# source tree, which is shared).
build_zlib() {
    mkdir -p "$work/zlib"
    local sources=(adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast
                   inflate inftrees trees uncompr zutil)
    printf '%s\n' "${sources[@]}" |
        xargs -P "$jobs" -I{} emcc $flags -I"$zlib_src" -c "$zlib_src/{}.c" -o "$work/zlib/{}.o"
    emar rcs "$out/lib/libz.a" "$work"/zlib/*.o
    cp "$zlib_src/zlib.h" "$zlib_src/zconf.h" "$out/include/"
}

# libpng on that zlib: the static library alone.
build_png() {
    emcmake cmake -S "$png_src" -B "$work/png" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS_RELEASE="$flags" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF \
        -DPNG_TESTS=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF -Dld-version-script=OFF \
        -DZLIB_INCLUDE_DIR="$out/include" -DZLIB_LIBRARY="$out/lib/libz.a" >&2
    cmake --build "$work/png" --target png_static -j "$jobs" >&2
    cp "$work/png/libpng16.a" "$out/lib/libpng16.a"
    ln -s libpng16.a "$out/lib/libpng.a"
    cp "$png_src/png.h" "$png_src/pngconf.h" "$work/png/pnglibconf.h" "$out/include/"
}

# libjpeg-turbo without SIMD: the static libjpeg alone. Its configuration runs test programs,
# through node.
build_jpeg() {
    emcmake cmake -S "$jpeg_src" -B "$work/jpeg" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS_RELEASE="$flags" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
        -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node);--no-experimental-fetch" >&2
    cmake --build "$work/jpeg" --target jpeg-static -j "$jobs" >&2
    cp "$work/jpeg/libjpeg.a" "$out/lib/libjpeg.a"
    cp "$jpeg_src/jpeglib.h" "$jpeg_src/jerror.h" "$jpeg_src/jmorecfg.h" "$work/jpeg/jconfig.h" "$out/include/"
}

start=$SECONDS
build_jpeg > "$work/jpeg.log" 2>&1 &
jpeg_pid=$!
(build_zlib && build_png) > "$work/zlib-png.log" 2>&1 || { cat "$work/zlib-png.log" >&2; echo "$name: zlib or libpng failed" >&2; exit 1; }
wait "$jpeg_pid" || { cat "$work/jpeg.log" >&2; echo "$name: libjpeg-turbo failed" >&2; exit 1; }
{
    echo "zlib $zlib_src"
    echo "libpng $png_src"
    echo "libjpeg-turbo $jpeg_src"
    echo "emcc $emcc_version"
    echo "flags $flags"
} > "$out/SOURCES"
touch "$out/.complete"
rm -rf "$prefix"
mv "$out" "$prefix"
echo "$name: built in $((SECONDS - start)) s" >&2
echo "$prefix"
