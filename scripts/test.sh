#!/usr/bin/env bash
# Runs every test stage in turn: the release build's suite, the AVX-512 kernel's tests in an
# emulated processor where this one lacks AVX-512 (beside the stages after it), the Windows programs under Wine, the
# suite with the software extended type, the arm64 cross build under qemu-user with its frames
# compared to the release build's, the web page in a headless browser, the suite built with the
# address and undefined-behaviour sanitizers, and a short fuzzing run. Each stage installs what
# it needs (scripts/setup.sh --for STAGE). A failed stage does not stop the later ones; the run
# ends with one line per stage and the total, and fails when any stage failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
stages=(release avx512 windows soft arm64 web sanitizers fuzz)
usage="Usage: scripts/test.sh [--only STAGE]... [--skip STAGE]...
Runs the test stages in this order, each after installing what it needs (scripts/setup.sh
--for STAGE), and ends with one line per stage (its time, passed or FAILED) and the total. A
stage that fails does not stop the later ones; the exit status is 1 when any stage failed.

Stages:
  release     build/ (release): the whole suite with ctest
  avx512      build-avx512/: where this processor lacks AVX-512, the tests that draw with the
              avx512 kernel in three emulated Skylake-X machines (scripts/test-avx512.sh);
              where it has it, nothing (the release stage ran them); with other stages it
              runs beside those after it, its output shown once they are done
  windows     build-windows/: the Windows programs and package, tested under Wine against
              build/'s frames (scripts/test-windows.sh)
  soft        build-soft/: the suite with the software extended type (scripts/test-soft.sh)
  arm64       build-arm64/: the aarch64 build's suite under qemu-user, its frames against
              build/'s (scripts/test-arm64.sh)
  web         build-web/: the web page in headless Chromium (scripts/test-web.sh)
  sanitizers  build-asan/: the suite with the address and undefined-behaviour sanitizers
  fuzz        build-fuzz/: each fuzz target for 20 s (scripts/fuzz.sh)

  --only STAGE    run only this stage; may be given more than once (default: every stage)
  --skip STAGE    leave this stage out; may be given more than once
  --help          this text
  --version       the script's name and version"
only=()
skip=()
args_parse "$usage" 'only:list skip:list' "$@"
for s in ${only[@]+"${only[@]}"} ${skip[@]+"${skip[@]}"}; do
    [[ " ${stages[*]} " == *" $s "* ]] || args_fail "no stage '$s' (stages: ${stages[*]})"
done
run=()
for s in "${stages[@]}"; do
    [ ${#only[@]} -eq 0 ] || [[ " ${only[*]} " == *" $s "* ]] || continue
    [[ " ${skip[*]-} " == *" $s "* ]] && continue
    run+=("$s")
done
[ ${#run[@]} -gt 0 ] || args_fail "every stage is skipped"
jobs=$(nproc)

# The stages. Each is one command list joined by &&, as errexit does not apply inside a
# function whose status is tested.
stage_release() {
    echo "== release build"
    "$root/scripts/setup.sh" --for tests &&
        "$root/scripts/build.sh" --build "$root/build" &&
        ctest --test-dir "$root/build" --output-on-failure -j "$jobs"
}
stage_avx512() {
    echo "== AVX-512 kernel in an emulated processor"
    "$root/scripts/test-avx512.sh" --build "$root/build-avx512"
}
stage_windows() {
    echo "== Windows: MinGW-w64 build and package, tested under Wine"
    "$root/scripts/test-windows.sh" --build "$root/build-windows" --linux-build "$root/build"
}
stage_soft() {
    echo "== software extended type"
    "$root/scripts/test-soft.sh" --build "$root/build-soft"
}
stage_arm64() {
    echo "== arm64 build under qemu-user, its frames against the release build's"
    "$root/scripts/test-arm64.sh" --build "$root/build-arm64" --native "$root/build" --jobs "$jobs"
}
stage_web() {
    echo "== web page (WebAssembly in headless Chromium)"
    "$root/scripts/test-web.sh" --build "$root/build" --web-build "$root/build-web"
}
stage_sanitizers() {
    echo "== sanitizer build"
    "$root/scripts/setup.sh" --for sanitizers &&
        "$root/scripts/build.sh" --build "$root/build-asan" --cmake-option -DENGINE_SANITIZE=ON &&
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"
}
stage_fuzz() {
    echo "== fuzzing (20 s per target)"
    "$root/scripts/fuzz.sh" --seconds 20
}

# m:ss of a number of seconds.
span() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
summary=()
failed=()
# Notes stage $1's status $2 after $3 seconds.
note() {
    if [ "$2" -eq 0 ]; then
        summary+=("$(printf '%-11s %6s  passed' "$1" "$(span "$3")")")
    else
        summary+=("$(printf '%-11s %6s  FAILED (status %d)' "$1" "$(span "$3")" "$2")")
        failed+=("$1")
    fi
}
# The emulated AVX-512 machines use three cores for minutes and little else: the stage runs
# beside the later ones, its output kept in a file and shown once they are done.
aside=""
aside_log=""
start=$SECONDS
for s in "${run[@]}"; do
    if [ "$s" = avx512 ] && [ ${#run[@]} -gt 1 ]; then
        # Its packages first, so that no two installs run at once.
        status=0
        "$root/scripts/setup.sh" --for avx512 || status=$?
        if [ $status -ne 0 ]; then
            note avx512 $status 0
            continue
        fi
        aside_log=$(mktemp)
        ( status=0; begin=$SECONDS; stage_avx512 > "$aside_log" 2>&1 || status=$?
          echo "$status $((SECONDS - begin))" > "$aside_log.status" ) &
        aside=$!
        echo "== avx512: running beside the other stages; its output follows them"
        continue
    fi
    begin=$SECONDS
    status=0
    "stage_$s" || status=$?
    note "$s" "$status" $((SECONDS - begin))
done
if [ -n "$aside" ]; then
    wait "$aside" || true
    cat "$aside_log"
    status=1 took=0
    [ -f "$aside_log.status" ] && read -r status took < "$aside_log.status"
    rm -f "$aside_log" "$aside_log.status"
    note avx512 "$status" "$took"
fi

echo "== summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -eq 0 ]; then
    printf '%-11s %6s  passed (%d of %d stages run)\n' total "$(span $((SECONDS - start)))" ${#run[@]} ${#stages[@]}
else
    printf '%-11s %6s  FAILED: %s\n' total "$(span $((SECONDS - start)))" "${failed[*]}"
    exit 1
fi
