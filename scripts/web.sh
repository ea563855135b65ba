#!/usr/bin/env bash
# Builds the demo's web page with emscripten into dist/web/ (a static folder that any web
# server can host) and serves it on 127.0.0.1 with scripts/web-server.js, printing the address.
#
#   scripts/web.sh [--build DIR] [--out DIR] [--port N] [--no-serve] [--help]
#
#   --build DIR   the WebAssembly build tree (default: build-web/)
#   --out DIR     the page's folder (default: dist/web/)
#   --port N      port to serve on (default: 8000; 0 picks a free one)
#   --no-serve    build the page only
#
# The picture loader's libraries come from scripts/deps-wasm.sh (built once into the
# dependency cache). Ctrl-C ends the server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=web.sh
build=$root/build-web
out=$root/dist/web
port=8000
serve=1

usage() { sed -n '2,15s/^# \{0,1\}//p' "$0"; }
die() { echo "$name: $*" >&2; exit 2; }
absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
while [ $# -gt 0 ]; do
    case $1 in
        --build|--out|--port)
            [ $# -ge 2 ] || die "$1 needs a value"
            case $1 in --build) build=$(absolute "$2") ;; --out) out=$(absolute "$2") ;; --port) port=$2 ;; esac
            shift 2 ;;
        --build=*) build=$(absolute "${1#*=}"); shift ;;
        --out=*) out=$(absolute "${1#*=}"); shift ;;
        --port=*) port=${1#*=}; shift ;;
        --no-serve) serve=0; shift ;;
        -h|--help) usage; exit 0 ;;
        *) die "unknown option '$1' (see --help)" ;;
    esac
done
case $port in '' | *[!0-9]*) die "--port takes a whole number from 0 to 65535" ;; esac
[ "$port" -le 65535 ] || die "--port takes a whole number from 0 to 65535"

# Debian's emscripten runs its JavaScript tools with the node modules Debian packages; CMake's
# test programs run in node, whose own fetch would stand in the way of loading the module.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
prefix=$("$root/scripts/deps-wasm.sh")
# A build tree configured with other libraries is configured afresh.
if ! grep -qxF "CMAKE_FIND_ROOT_PATH:UNINITIALIZED=$prefix" "$build/CMakeCache.txt" 2>/dev/null; then
    rm -f "$build/CMakeCache.txt"
    emcmake cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_FIND_ROOT_PATH="$prefix" \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node);--no-experimental-fetch" >/dev/null
fi
cmake --build "$build" --target engine-web

# The page folder appears whole under its final name.
page=$build/web/page
files=(index.html page.js engine.js engine.wasm wall.jpg height.jpg)
mkdir -p "$(dirname "$out")"
tmp=$(mktemp -d "$(dirname "$out")/.web.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
for f in "${files[@]}"; do cp "$page/$f" "$tmp/$f"; done
chmod 755 "$tmp"
rm -rf "$out"
mv "$tmp" "$out"
echo "$name: $out ($(du -cb "${files[@]/#/$out/}" | tail -1 | cut -f1) bytes)"

[ $serve -eq 1 ] || exit 0
exec node "$root/scripts/web-server.js" --root "$out" --port "$port"
