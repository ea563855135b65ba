# Shared by the scripts that run the demo under a private X server: sets $demo, $probe and
# $prefix from $build, starts Xvfb and exports DISPLAY, and stops everything started on exit.
# Expects $build, and $name holding the calling script's name for messages. Sourced, not run.
demo=$build/app/engine-demo
probe=$build/tests/window/xprobe
xvfb=$(command -v Xvfb) || { echo "$name: Xvfb is needed (apt-get install xvfb)" >&2; exit 1; }

prefix='Engine v0.1 Software rendering 100 polygons.'
work=$(mktemp -d)
xvfb_pid='' demo_pid=''
stop() {
    [ -n "$1" ] || return 0
    kill -TERM "$1" 2>/dev/null || { wait "$1" 2>/dev/null || true; return 0; }
    for _ in $(seq 30); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
cleanup() {
    stop "$demo_pid"
    stop "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "$name: $*" >&2
    for f in demo.err xvfb.log; do
        [ -s "$work/$f" ] && { echo "--- $f" >&2; cat "$work/$f" >&2; }
    done
    exit 1
}
# Tries "$@" every 0.1 s for at most $1 tenths of a second.
poll() {
    local limit=$1
    shift
    for _ in $(seq "$limit"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

"$xvfb" -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 </dev/null &
xvfb_pid=$!
poll 100 test -s "$work/display" || fail "Xvfb did not start"
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY
