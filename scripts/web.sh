#!/usr/bin/env bash
# Builds the demo's web page with emscripten into dist/web/ (a static folder that any web
# server can host) and serves it on 127.0.0.1 with scripts/web-server.js, printing the address.
# The page holds two modules: engine.js on one thread, and engine-threads.js with WebAssembly
# threads, which the page takes when the server makes it cross-origin isolated.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/web.sh [--build DIR] [--out DIR] [--port N] [--no-serve]
Builds the demo's web page (WebAssembly with emscripten; the picture loader's libraries from
scripts/deps-wasm.sh, built once into the dependency cache) into a static folder that any web
server can host, then serves it on 127.0.0.1 with scripts/web-server.js and prints the
address. Ctrl-C ends the server. The page has two modules: engine.js draws on one thread, and
engine-threads.js (with engine-threads.worker.js) on WebAssembly threads, which a browser
allows only when the server sends Cross-Origin-Opener-Policy: same-origin and
Cross-Origin-Embedder-Policy: require-corp, as web-server.js does; served without them, the
page draws on one thread.

  --build DIR     the WebAssembly build folder (default: build-web/ in the repository); the
                  module with threads is built beside it, in DIR-threads/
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
# Configures the build tree Dir on the libraries in Prefix with the extra CMake arguments that
# follow, unless it already is (a tree configured otherwise is configured afresh), and builds the
# page's module there.
build_module() {
    local dir=$1 prefix=$2
    shift 2
    local how="$prefix $*"
    if [ ! -f "$dir/CMakeCache.txt" ] || [ "$(cat "$dir/web-configured" 2>/dev/null)" != "$how" ]; then
        rm -f "$dir/CMakeCache.txt" "$dir/web-configured"
        emcmake cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_FIND_ROOT_PATH="$prefix" \
            -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node);--no-experimental-fetch" "$@" >/dev/null
        echo "$how" > "$dir/web-configured"
    fi
    cmake --build "$dir" --target engine-web
}
# One thread; and threads, with -pthread on every object, the libraries' too.
build_module "$build" "$("$root/scripts/deps-wasm.sh")"
build_module "$build-threads" "$("$root/scripts/deps-wasm.sh" --threads)" \
    -DENGINE_WEB_THREADS=ON -DCMAKE_C_FLAGS=-pthread -DCMAKE_CXX_FLAGS=-pthread

# The page folder appears whole under its final name.
page=$build/web/page
files=(index.html page.js engine.js engine.wasm wall.jpg height.jpg)
threaded=(engine-threads.js engine-threads.wasm engine-threads.worker.js)
mkdir -p "$(dirname "$out")"
tmp=$(mktemp -d "$(dirname "$out")/.web.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
for f in "${files[@]}"; do cp "$page/$f" "$tmp/$f"; done
for f in "${threaded[@]}"; do cp "$build-threads/web/page/$f" "$tmp/$f"; done
files+=("${threaded[@]}")
chmod 755 "$tmp"
rm -rf "$out"
mv "$tmp" "$out"
echo "$name: $out ($(du -cb "${files[@]/#/$out/}" | tail -1 | cut -f1) bytes)"

[ -z "$no_serve" ] || exit 0
exec node "$root/scripts/web-server.js" --root "$out" --port "$port"
