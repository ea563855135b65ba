#!/usr/bin/env bash
# Runs the demo window under a private X server for a while, closes it through the window
# manager's close request and prints its exit status and leak report.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/longrun-window.sh [--seconds N] [--checker lsan|valgrind] [--build DIR]
Runs the demo window under a private Xvfb for N seconds, closes it through the window
manager's close request and prints its exit status and leak report. The exit status is 0
when the demo exited with 0 and no leak or error was reported.

  --seconds N     how long the window runs (default 60)
  --checker NAME  lsan: the sanitizer build with LeakSanitizer (the default);
                  valgrind: the release build under valgrind's leak check (slower frames)
  --build DIR     build folder, brought up to date first (default: build-asan/ for lsan,
                  build/ for valgrind, in the repository)
  --help          this text
  --version       the script's name and version"
seconds=60
checker=lsan
build=
args_parse "$usage" 'seconds:positive checker:value build:path' "$@"
tool=$checker
case $tool in lsan | valgrind) ;; *) args_fail "--checker takes lsan or valgrind, not '$tool'" ;; esac
"$root/scripts/setup.sh" --for tests

xvfb=$(command -v Xvfb) || { echo "$0: Xvfb is needed" >&2; exit 1; }
case $tool in
lsan)
  build=${build:-$root/build-asan}
  "$root/scripts/build.sh" --build "$build" --cmake-option -DENGINE_SANITIZE=ON
  export ASAN_OPTIONS=detect_leaks=1
  export LSAN_OPTIONS=suppressions=$root/tests/window/lsan.supp:print_suppressions=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  unset ENGINE_WINDOW_WRAPPER
  ;;
valgrind)
  command -v valgrind >/dev/null || { echo "$0: valgrind is needed" >&2; exit 1; }
  build=${build:-$root/build}
  "$root/scripts/build.sh" --build "$build"
  export ENGINE_WINDOW_WRAPPER="valgrind --leak-check=full --error-exitcode=1 \
--child-silent-after-fork=yes --suppressions=$root/tests/window/valgrind.supp"
  ;;
esac

echo "== demo window for $seconds s ($tool, $build)"
status=0
ENGINE_WINDOW_LONGRUN_SECONDS=$seconds sh "$root/tests/window/window_test.sh" longrun \
  "$build/app/engine-demo" "$build/tests/window/xprobe" "$root/assets" "$xvfb" || status=$?
echo "== long run: $([ $status -eq 0 ] && echo passed || echo "FAILED ($status)")"
exit $status
