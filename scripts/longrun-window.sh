#!/usr/bin/env bash
# Runs the demo window under a private X server for a while (default 60 s), closes it through
# the window manager's close request and prints its exit status and leak report.
#
#   scripts/longrun-window.sh [SECONDS] [lsan|valgrind]
#
# lsan (the default) uses the sanitizer build in build-asan/ with LeakSanitizer; valgrind uses
# the release build in build/ under valgrind's leak check (much slower frames). Either build is
# brought up to date first; LONGRUN_BUILD_DIR names another build folder to use. The exit status is 0 when the demo exited with 0 and no leak or
# error was reported.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
tool=${2:-lsan}
case $seconds in '' | *[!0-9]*) echo "usage: $0 [SECONDS] [lsan|valgrind]" >&2; exit 2 ;; esac

xvfb=$(command -v Xvfb) || { echo "$0: Xvfb is needed" >&2; exit 1; }
case $tool in
lsan)
  build=${LONGRUN_BUILD_DIR:-$root/build-asan}
  "$root/scripts/build.sh" "$build" -DENGINE_SANITIZE=ON
  export ASAN_OPTIONS=detect_leaks=1
  export LSAN_OPTIONS=suppressions=$root/tests/window/lsan.supp:print_suppressions=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  unset ENGINE_WINDOW_WRAPPER
  ;;
valgrind)
  command -v valgrind >/dev/null || { echo "$0: valgrind is needed" >&2; exit 1; }
  build=${LONGRUN_BUILD_DIR:-$root/build}
  "$root/scripts/build.sh" "$build"
  export ENGINE_WINDOW_WRAPPER="valgrind --leak-check=full --error-exitcode=1 \
--child-silent-after-fork=yes --suppressions=$root/tests/window/valgrind.supp"
  ;;
*)
  echo "usage: $0 [SECONDS] [lsan|valgrind]" >&2
  exit 2
  ;;
esac

echo "== demo window for $seconds s ($tool, $build)"
status=0
ENGINE_WINDOW_LONGRUN_SECONDS=$seconds sh "$root/tests/window/window_test.sh" longrun \
  "$build/app/engine-demo" "$build/tests/window/xprobe" "$root/assets" "$xvfb" || status=$?
echo "== long run: $([ $status -eq 0 ] && echo passed || echo "FAILED ($status)")"
exit $status
