#!/usr/bin/env bash
# Builds everything for 64-bit Windows with MinGW-w64 and makes the package: a zip in dist/
# holding engine-demo.exe, engine-render.exe, make-textures.exe, make-model.exe, the two
# textures and a short readme. Prints the zip's path on standard output.
#
#   scripts/windows.sh [--build DIR] [--dist DIR]
#
#   --build DIR   the Windows build folder (default: build-windows/ in the repository); the unit
#                 tests and the tests' probe are built there too
#   --dist DIR    where the zip goes (default: dist/ in the repository)
#
# The libraries come from scripts/deps-mingw.sh (built once into the dependency cache).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/windows.sh [--build DIR] [--dist DIR]
Builds everything for 64-bit Windows with MinGW-w64 (the libraries through
scripts/deps-mingw.sh) and writes the package, a zip with the four programs, the textures and
a readme; prints the zip's path.

  --build DIR     the Windows build folder (default: build-windows/ in the repository)
  --dist DIR      where the zip goes (default: dist/ in the repository)
  --help          this text
  --version       the script's name and version"
build=$root/build-windows
dist=$root/dist
args_parse "$usage" 'build:path dist:path' "$@"
"$root/scripts/setup.sh" --for windows

roots=$("$root/scripts/deps-mingw.sh" | paste -sd ';')
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DENGINE_MINGW_ROOTS="$roots" >/dev/null
cmake --build "$build" >&2

version=$(args_version)
package=engine-$version-windows-x64
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/$package" "$dist"
for exe in app/engine-demo.exe tools/engine-render.exe tools/make-textures.exe tools/make-model.exe; do
    x86_64-w64-mingw32-strip -o "$work/$package/${exe##*/}" "$build/$exe"
done
cp "$root/assets/wall.jpg" "$root/assets/height.jpg" "$work/$package/"
# Windows' own line ends.
sed 's/$/\r/' "$root/docs/windows-package.txt" >"$work/$package/README.txt"
# Written beside, then renamed: the zip appears only when whole.
(cd "$work" && cmake -E tar cf "$dist/.$package.zip.part" --format=zip "$package")
mv "$dist/.$package.zip.part" "$dist/$package.zip"
echo "$dist/$package.zip"
