#!/usr/bin/env bash
# Builds the demo's web page with emscripten into dist/web/ (a static folder that any web
# server can host) and serves it on 127.0.0.1 with scripts/web-server.js, printing the address.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/web.sh [--build DIR] [--out DIR] [--port N] [--no-serve]
Builds the demo's web page (WebAssembly with emscripten; the picture loader's libraries from
scripts/deps-wasm.sh, built once into the dependency cache) into a static folder that any web
server can host, then serves it on 127.0.0.1 with scripts/web-server.js and prints the
address. Ctrl-C ends the server.

  --build DIR     the WebAssembly build folder (default: build-web/ in the repository)
  --out DIR       the page's folder (default: dist/web/ in the repository)
  --port N        port to serve on (default: 8000; 0 picks a free one)
  --no-serve      build the page only
  --help          this text
  --version       the script's name and version"
build=$root/build-web
out=$root/dist/web
port=8000
no_serve=
name=web.sh
args_parse "$usage" 'build:path out:path port:port no-serve:flag' "$@"
# A port in use is refused before anything is built or replaced (the server reports any other
# reason it cannot listen).
if [ -z "$no_serve" ] && [ "$port" != 0 ] &&
    timeout 2 bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$1"' _ "$port" 2>/dev/null; then
    args_fail "port $port on 127.0.0.1 is in use (--port 0 picks a free one)"
fi

"$root/scripts/setup.sh" --for web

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

[ -z "$no_serve" ] || exit 0
exec node "$root/scripts/web-server.js" --root "$out" --port "$port"
