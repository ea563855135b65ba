#!/usr/bin/env bash
# Compares the cost of a frame with the software extended type (build-soft/, configured with
# ENGINE_SOFT_EXTENDED=ON) against the x87's long double (build/): runs engine-bench from each
# tree in turn, --rounds times (default 10), --frames frames of the orbit at 616x540 (default 500),
# on one thread and on all, and prints the fastest sweep of each with the ratio. On a loaded
# machine the times are noisy (the load average is printed with them); where valgrind is
# installed it also counts the instructions of 40 frames on one thread in each build, a figure
# the load does not move.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/bench-soft.sh [--rounds N] [--frames N]
Frame cost with the software extended type (build-soft/) against the x87's long double
(build/): engine-bench from each tree in turn, on one thread and on all; the fastest sweep of
each and their ratio, and with valgrind the instructions per frame.

  --rounds N      runs of each tree (default 10)
  --frames N      frames of the orbit at 616x540 per run (default 500)
  --help          this text"
rounds=10
frames=500
args_parse "$usage" 'rounds:count frames:count' "$@"
"$root/scripts/build.sh" --build "$root/build" >/dev/null
"$root/scripts/build.sh" --build "$root/build-soft" --cmake-option -DENGINE_SOFT_EXTENDED=ON >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/bench-soft.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
echo "bench-soft: $rounds rounds of $frames frames at 616x540; load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
for ((i = 1; i <= rounds; i++)); do
  for tree in build build-soft; do
    "$root/$tree/bench/engine-bench" --sizes 616x540 --threads 1,all --no-llvmpipe --frames "$frames" --reps 1 \
      --textures "$root/assets" --csv "$scratch/$tree-$i.csv" >/dev/null 2>&1
  done
done
# Columns: contender, threads, width, height, fps, ms per frame, ...: the fastest ms per frame.
awk -F, -v rounds="$rounds" '
  FNR == 1 { tree = FILENAME; sub(/.*\//, "", tree); sub(/-[0-9]+\.csv$/, "", tree); next }
  $1 == "ours" { key = tree "," $2; if (!(key in best) || $6 < best[key]) best[key] = $6; threads[$2] = 1 }
  END {
    printf "%-8s %14s %14s %8s\n", "threads", "native ms", "soft ms", "ratio"
    for (t in threads) printf "%-8s %14.4f %14.4f %7.3fx\n", t, best["build," t], best["build-soft," t], best["build-soft," t] / best["build," t]
  }' "$scratch"/*.csv
echo "bench-soft: load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"

if command -v valgrind >/dev/null; then
  for tree in build build-soft; do
    valgrind --tool=callgrind --toggle-collect='engine::RunFrame*' --callgrind-out-file="$scratch/$tree.callgrind" \
      "$root/$tree/tools/engine-render" --textures "$root/assets" --tick 0 --frames 40 --step 1571 --no-write \
      --threads 1 >/dev/null 2>&1
  done
  native=$(awk '/^summary:/ { print $2 }' "$scratch/build.callgrind")
  soft=$(awk '/^summary:/ { print $2 }' "$scratch/build-soft.callgrind")
  awk -v n="$native" -v s="$soft" 'BEGIN {
    printf "instructions per frame (40 frames, 1 thread): native %.0f, soft %.0f, ratio %.3fx\n", n / 40, s / 40, s / n }'
fi
