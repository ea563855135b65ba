#!/usr/bin/env bash
# Compares the cost of a frame with the software extended type against the x87's long double:
# engine-bench from each build in turn, the fastest sweep of each and their ratio, and, where
# valgrind is installed, the instructions per frame of each (a figure the load does not move).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/bench-soft.sh [--rounds N] [--frames N] [--native DIR] [--soft DIR]
Builds the release tree twice, with the x87's long double and with the software extended type
(-DENGINE_SOFT_EXTENDED=ON), runs engine-bench from each in turn N rounds (616x540, one thread
and all, no llvmpipe) and prints the fastest frame time of each with the ratio; where valgrind
is installed, also the instructions per frame of 40 frames on one thread in each build. On a
loaded machine the times are noisy: the load average is printed with them.

  --rounds N      rounds of both builds (default 10)
  --frames N      frames of the orbit per sweep (default 500)
  --native DIR    build folder of the native build (default: build/ in the repository)
  --soft DIR      build folder of the software build (default: build-soft/ in the repository)
  --help          this text
  --version       the script's name and version"
rounds=10
frames=500
native=$root/build
soft=$root/build-soft
args_parse "$usage" 'rounds:positive frames:positive native:path soft:path' "$@"
"$root/scripts/setup.sh" --for tests
"$root/scripts/build.sh" --build "$native" >/dev/null
"$root/scripts/build.sh" --build "$soft" --cmake-option -DENGINE_SOFT_EXTENDED=ON >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/bench-soft.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
echo "bench-soft: $rounds rounds of $frames frames at 616x540; load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
for ((i = 1; i <= rounds; i++)); do
  for tree in native soft; do
    dir=${!tree}
    "$dir/bench/engine-bench" --sizes 616x540 --threads 1,all --no-llvmpipe --frames "$frames" --reps 1 \
      --textures "$root/assets" --csv "$scratch/$tree-$i.csv" >/dev/null 2>&1
  done
done
# Columns: contender, threads, width, height, fps, ms per frame, ...: the fastest ms per frame.
awk -F, '
  FNR == 1 { tree = FILENAME; sub(/.*\//, "", tree); sub(/-[0-9]+\.csv$/, "", tree); next }
  $1 == "ours" { key = tree "," $2; if (!(key in best) || $6 < best[key]) best[key] = $6; threads[$2] = 1 }
  END {
    printf "%-8s %14s %14s %8s\n", "threads", "native ms", "soft ms", "ratio"
    for (t in threads) printf "%-8s %14.4f %14.4f %7.3fx\n", t, best["native," t], best["soft," t], best["soft," t] / best["native," t]
  }' "$scratch"/*.csv
echo "bench-soft: load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"

if command -v valgrind >/dev/null; then
  for tree in native soft; do
    dir=${!tree}
    valgrind --tool=callgrind --toggle-collect='engine::RunFrame*' --callgrind-out-file="$scratch/$tree.callgrind" \
      "$dir/tools/engine-render" --textures "$root/assets" --tick 0 --frames 40 --step 1571 --no-write \
      --threads 1 >/dev/null 2>&1
  done
  awk '/^summary:/ { n[FILENAME] = $2 } END {
    for (f in n) if (f ~ /native/) a = n[f]; else b = n[f]
    printf "instructions per frame (40 frames, 1 thread): native %.0f, soft %.0f, ratio %.3fx\n", a / 40, b / 40, b / a
  }' "$scratch/native.callgrind" "$scratch/soft.callgrind"
fi
