#!/usr/bin/env bash
# Tests the demo's web page in Debian's Chromium, headless, driven by puppeteer-core
# (tests/web/page_test.js) through our own server on 127.0.0.1; then prints the browser's frame
# rates beside the native one-thread rate of the same run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/test-web.sh [--build DIR] [--web-build DIR] [--screenshot FILE]
Builds the web page with scripts/web.sh into the WebAssembly build folder's page/, installs
puppeteer-core as tests/web/package-lock.json pins it (npm ci, again only when the lock file
changes), tests our server (tests/web/server_test.js), renders the reference frames with
engine-render and runs tests/web/page_test.js in headless Chromium (which runs engine-render
too, for the viewer's views and options), the page served as web-server.js serves it
(cross-origin isolated: WebAssembly threads) and, for the frames' pixels, also without the
isolation headers (one thread); then prints the browser's two frame rates beside
engine-bench's native one-thread rate, and the page's rate on a 100,000-triangle model on its
threads and on one. The frozen-tick comparison runs
at the golden frames' ticks; a frame that differs leaves the canvas and a diff image (wrong
pixels red) in the folder's test/out/.

  --build DIR        the native release build folder, for engine-render and engine-bench
                     (default: build/ in the repository)
  --web-build DIR    the WebAssembly build folder (default: build-web/ in the repository)
  --screenshot FILE  also save the page as the test sees it after its first frame-rate report
  --help             this text
  --version          the script's name and version"
build=$root/build
web_build=$root/build-web
screenshot=
name=test-web.sh
args_parse "$usage" 'build:path web-build:path screenshot:path' "$@"
"$root/scripts/setup.sh" --for web
start=$SECONDS
ticks=(0 5000 20000 40000 52000)

# The native tools and the page.
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target engine-render engine-bench make-model >/dev/null
"$root/scripts/web.sh" --build "$web_build" --out "$web_build/page" --no-serve
echo "$name: page built ($((SECONDS - start)) s)"

# puppeteer-core as the lock file pins it; installed again only when the lock file changes.
tests=$root/tests/web
lock_sum=$(sha256sum "$tests/package-lock.json" | cut -d' ' -f1)
if [ "$(cat "$tests/node_modules/.lock-sum" 2>/dev/null)" != "$lock_sum" ]; then
    (cd "$tests" && npm ci --no-audit --no-fund --loglevel=error >&2)
    echo "$lock_sum" > "$tests/node_modules/.lock-sum"
fi

# engine-render's frames of the ticks, the reference for the canvas.
test_dir=$web_build/test
rm -rf "$test_dir"
mkdir -p "$test_dir/reference"
for t in "${ticks[@]}"; do
    (cd "$root/assets" && "$build/tools/engine-render" --tick "$t" --size 616x540 --out "$test_dir/reference/tick-$t.png" >/dev/null)
done
# And of our two models, at one tick.
model_tick=20000
for model in surface.obj surface.glb; do
    "$build/tools/engine-render" --scene "$root/tests/models/$model" --tick $model_tick --size 616x540 \
        --out "$test_dir/reference/scene-$model.png" >/dev/null
done
# A large model, whose set-up the page's threads share.
"$build/tools/make-model" --triangles 100000 --out "$test_dir/large.glb" >/dev/null
"$build/tools/engine-render" --scene "$test_dir/large.glb" --tick $model_tick --size 616x540 \
    --out "$test_dir/reference/scene-large.glb.png" >/dev/null

args=(--page "$web_build/page" --reference "$test_dir/reference" --out "$test_dir/out"
      --ticks "$(IFS=,; echo "${ticks[*]}")" --models "$root/tests/models" --model-tick $model_tick
      --engine-render "$build/tools/engine-render" --large "$test_dir/large.glb")
[ -z "$screenshot" ] || args+=(--screenshot "$screenshot")
status=0
node "$tests/server_test.js" || status=$?
node "$tests/page_test.js" "${args[@]}" | tee "$test_dir/log" || status=$?

# The native one-thread rate of the same renderer, right after the browser's.
native=$("$build/bench/engine-bench" --sizes 616x540 --threads 1 --no-llvmpipe --frames 500 --reps 3 2>/dev/null |
    awk '$1 == "ours" && $2 == "1" { print $3; exit }')
browser=$(sed -n 's/.*rendering: \([0-9]*\) frames\/s (caption); shown by the browser: \([0-9]*\) frames\/s; threads: \([0-9]*\)/\1 \2 \3/p' "$test_dir/log")
if [ -n "$browser" ]; then
    set -- $browser
    echo "frame rates, 616x540: browser on $3 threads renders $1 frames/s and shows $2 frames/s; native (engine-bench, one thread) $native frames/s"
fi
large=$(sed -n 's/.*large model: \([0-9]*\) frames\/s on \([0-9]*\) threads/\1 frames\/s on \2/p' "$test_dir/log" | paste -sd, - | sed 's/,/, /g')
[ -z "$large" ] || echo "frame rates, 616x540, make-model --triangles 100000, the page isolated and not: $large thread(s)"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$name: $([ $status -eq 0 ] && echo passed || echo FAILED) in $((SECONDS - start)) s"
exit $status
