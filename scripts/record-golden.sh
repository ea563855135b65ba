#!/usr/bin/env bash
# Re-records the golden frames of tests/golden from the current build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/record-golden.sh [--build DIR]
Builds, then writes tests/golden/tick-*.png and tests/golden/pixelcounts.txt anew, and the
frames of the test models, tests/golden/model-*.png with tests/golden/model-pixelcounts.txt.

  --build DIR     build folder (default: build/ in the repository)
  --help          this text
  --version       the script's name and version"
build=$root/build
args_parse "$usage" 'build:path' "$@"
"$root/scripts/setup.sh" --for tests
"$root/scripts/build.sh" --build "$build"
out="$root/tests/golden"
mkdir -p "$out"
: > "$out/pixelcounts.txt"
for tick in 0 5000 20000 40000 52000; do
  name=$(printf 'tick-%05d.png' "$tick")
  count=$("$build/tools/engine-render" --textures "$root/assets" --tick "$tick" --out "$out/$name")
  echo "$tick $count" >> "$out/pixelcounts.txt"
done
cat "$out/pixelcounts.txt"
: > "$out/model-pixelcounts.txt"
# Our own models, and a real one from Debian's assimp-testmodels (scripts/setup.sh --for tests).
for shot in tests/models/cube.obj:5000 tests/models/pyramids.glb:20000 \
    /usr/share/assimp/models/OBJ/spider.obj:5000; do
  model=${shot%%:*} tick=${shot#*:}
  file=$model
  [ "${model#/}" != "$model" ] || file=$root/$model
  base=$(basename "$model")
  name=$(printf 'model-%s-%05d.png' "${base%%.*}" "$tick")
  count=$("$build/tools/engine-render" --scene "$file" --tick "$tick" --out "$out/$name")
  echo "$model $tick $count" >> "$out/model-pixelcounts.txt"
done
cat "$out/model-pixelcounts.txt"
