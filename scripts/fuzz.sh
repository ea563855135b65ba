#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while over a scratch copy of its
# seed corpus; fails on any crash, timeout, leak or sanitizer report.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
all_targets=(fuzz-picture-jpeg fuzz-picture-png fuzz-quickpixels fuzz-raster fuzz-model fuzz-projection)
usage="Usage: scripts/fuzz.sh [--seconds N] [--target NAME]... [--build DIR]
Builds the libFuzzer targets with clang and runs each for N seconds over a scratch copy of
its seed corpus (saved regressions first); fails on any crash, timeout, leak or sanitizer
report.

  --seconds N     run time per target, from 1 (default 20)
  --target NAME   run only this target; may be given more than once (default: every one:
                  ${all_targets[*]})
  --build DIR     build folder of the clang build (default: build-fuzz/ in the repository)
  --help          this text
  --version       the script's name and version"
seconds=20
target=()
build=$root/build-fuzz
args_parse "$usage" 'seconds:positive target:list build:path' "$@"
if [ ${#target[@]} -gt 0 ]; then targets=("${target[@]}"); else targets=("${all_targets[@]}"); fi
for t in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $t "* ]] || args_fail "option --target takes one of: ${all_targets[*]}; not '$t'"
done
"$root/scripts/setup.sh" --for fuzz

for tool in clang clang++; do
  command -v "$tool" >/dev/null || { echo "fuzz: $tool not found (run scripts/setup.sh --for fuzz)" >&2; exit 1; }
done
if ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q 'install ok installed'; then
  echo "fuzz: libclang-rt-14-dev is not installed (run scripts/setup.sh --for fuzz)" >&2
  exit 1
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DENGINE_FUZZ=ON -DENGINE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
summary=()
for target in "${targets[@]}"; do
  corpus=$scratch/$target/corpus
  artifacts=$scratch/$target/artifacts
  mkdir -p "$corpus" "$artifacts"
  if [ -d "$root/fuzz/corpus/$target" ]; then cp -r "$root/fuzz/corpus/$target/." "$corpus/"; fi
  regressions=()
  if [ -d "$root/fuzz/regressions/$target" ]; then regressions=("$root/fuzz/regressions/$target"); fi
  log=$scratch/$target/log
  echo "== $target: ${seconds} s"
  start=$(date +%s.%N)
  rc=0
  # The scratch corpus comes first, so only it receives new inputs; regressions are read only.
  # Temporary files of the target stay in the scratch folder.
  (cd "$scratch/$target" && TMPDIR="$scratch/$target" "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
     -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
     "$corpus" "${regressions[@]}") >"$log" 2>&1 || rc=$?
  end=$(date +%s.%N)
  elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
  # The final statistics are missing when the run stopped at a finding: take the last status line.
  execs=$(awk '/^#[0-9]+/ { n = substr($1, 2) } /stat::number_of_executed_units:/ { s = $2 }
               END { print (s != "" ? s : n + 0) }' "$log")
  if [ "$rc" -ne 0 ] || ls "$artifacts"/* >/dev/null 2>&1; then
    status=1
    echo "fuzz: $target FAILED (exit $rc); last lines of its log:" >&2
    tail -n 60 "$log" >&2
    for f in "$artifacts"/*; do
      [ -e "$f" ] || continue
      kept=$build/findings/$target
      mkdir -p "$kept"
      cp "$f" "$kept/"
      echo "fuzz: input kept as $kept/$(basename "$f")" >&2
    done
    summary+=("$target: FAILED after $execs executions in $elapsed s")
  else
    summary+=("$target: $execs executions in $elapsed s")
  fi
done

echo "== fuzz summary"
printf '%s\n' "${summary[@]}"
exit $status
