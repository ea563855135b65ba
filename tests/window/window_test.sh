#!/bin/sh
# Drives engine-demo in a real window under a private X server.
#
#   window_test.sh <case> <program> <xprobe> <texture-dir> <Xvfb> [<xdotool>]
#
# Cases, with engine-demo as the program:
#   frames            textures present: the frame-rate caption appears in its format, the client
#                     area is 616 x 540 and shows a drawn frame, closing ends the program with 0
#   missing_textures  run from an empty directory: the load error goes to stderr, the window
#                     still opens, stays white, and closing ends the program with 0
#   no_display        no X server to talk to: status non-zero, one line on stderr
# and with window-check:
#   copy              a copied 32-bit bitmap shows on the window pixel for pixel; after the window
#                     is unmapped and mapped again it shows the image's white picture; the timer
#                     raised one event, after the window was shown
#   picture           a 24-bit picture of the image shows on the window pixel for pixel
set -u

Case=$1 Program=$2 Probe=$3 TextureDir=$4 Xvfb=$5 Xdotool=${6:-}

Prefix='Engine v0.1 Software rendering 100 polygons.'
CaptionPattern='^Engine v0\.1 Software rendering 100 polygons\. FPS=[0-9]+ xcount=[0-9]+$'
Width=616 Height=540

Work=$(mktemp -d) || exit 1
XvfbPid= DemoPid=

# Stops a process of ours: TERM, then KILL if it is still there after 3 s.
stop() {
    [ -n "$1" ] || return 0
    kill -TERM "$1" 2>/dev/null || { wait "$1" 2>/dev/null; return 0; }
    i=0
    while kill -0 "$1" 2>/dev/null && [ $i -lt 30 ]; do sleep 0.1; i=$((i + 1)); done
    kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    return 0
}
cleanup() {
    stop "$DemoPid"
    stop "$XvfbPid"
    rm -rf "$Work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

fail() {
    echo "FAIL: $*" >&2
    if [ -n "$XvfbPid" ]; then
        kill -0 "$XvfbPid" 2>/dev/null && Running=yes || Running=no
        echo "X server ${DISPLAY:-?} running: $Running" >&2
    fi
    for f in demo.err demo.out xvfb.log; do
        if [ -s "$Work/$f" ]; then echo "--- $f" >&2; cat "$Work/$f" >&2; fi
    done
    exit 1
}

# Polls "$@" every 0.1 s for at most $Limit tenths of a second; true once it succeeds.
Limit=200
poll() {
    i=0
    while [ $i -lt $Limit ]; do
        "$@" && return 0
        sleep 0.1
        i=$((i + 1))
    done
    return 1
}

start_xvfb() {
    "$Xvfb" -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$Work/display" \
        >"$Work/xvfb.log" 2>&1 </dev/null &
    XvfbPid=$!
    poll test -s "$Work/display" || fail "Xvfb did not start"
    DISPLAY=:$(head -n 1 "$Work/display")
    export DISPLAY
}

# Starts the program in directory $1 with the remaining arguments, its output in demo.out and
# demo.err.
start_program() {
    Dir=$1
    shift
    (cd "$Dir" && exec env ENGINE_NO_MESSAGE_BOX=1 SDL_VIDEODRIVER=x11 "$Program" "$@" \
        >"$Work/demo.out" 2>"$Work/demo.err" </dev/null) &
    DemoPid=$!
}

find_window() {
    ! exited || fail "the program ended before its window appeared"
    Id=$("$Probe" find "$Prefix" 2>/dev/null)
}
caption_is() { [ "$("$Probe" caption "$Id" 2>/dev/null)" = "$1" ]; }
fps_caption() {
    Caption=$("$Probe" caption "$Id" 2>/dev/null) &&
        case $Caption in "$Prefix FPS="*) true ;; *) false ;; esac
}
# Takes a screenshot; sets ShotW, ShotH, Black, White.
shot() {
    set -- $("$Probe" shot "$Id" "$Work/shot.rgb") || return 1
    ShotW=$1 ShotH=$2 Black=$3 White=$4
}
drawn_shot() { shot && [ "$White" -lt $((ShotW * ShotH)) ] && [ "$Black" -lt $((ShotW * ShotH)) ]; }
white_shot() { shot && [ "$White" -eq $((ShotW * ShotH)) ]; }
# Gone, or a zombie the shell has not reaped yet.
exited() {
    ! kill -0 "$DemoPid" 2>/dev/null ||
        [ "$(cut -d ' ' -f 3 "/proc/$DemoPid/stat" 2>/dev/null)" = Z ]
}

# Closes the window and checks that the demo ends with status 0 within 5 s.
close_and_expect_exit_0() {
    "$Probe" close "$Id" || fail "could not send the close request"
    Limit=50
    poll exited || fail "the demo did not exit within 5 s of the close request"
    wait "$DemoPid"
    Status=$?
    DemoPid=
    [ $Status -eq 0 ] || fail "the demo exited with status $Status"
}

case $Case in
frames)
    for f in wall.jpg height.jpg; do
        [ -f "$TextureDir/$f" ] || fail "texture $TextureDir/$f is missing"
    done
    start_xvfb
    start_program "$TextureDir"
    poll find_window || fail "no window captioned '$Prefix' appeared"
    poll fps_caption || fail "no frame-rate caption within 20 s (caption: '$("$Probe" caption "$Id")')"
    printf '%s\n' "$Caption" | grep -Eq "$CaptionPattern" || fail "caption '$Caption' is malformed"
    # A frame may be painted over by the image's white picture on the first expose; the next
    # group of frames covers it again.
    Limit=50
    poll drawn_shot || fail "the client area shows no drawn frame ($Black black, $White white)"
    [ "$ShotW $ShotH" = "$Width $Height" ] || fail "client area is ${ShotW}x$ShotH, not ${Width}x$Height"
    # The loop goes on: later reports keep the format.
    Before=$Caption
    Limit=50
    poll sh -c '[ "$("$1" caption "$2")" != "$3" ]' sh "$Probe" "$Id" "$Before" ||
        fail "the caption stopped changing at '$Before'"
    Caption=$("$Probe" caption "$Id")
    printf '%s\n' "$Caption" | grep -Eq "$CaptionPattern" || fail "caption '$Caption' is malformed"
    close_and_expect_exit_0
    ;;
missing_textures)
    mkdir "$Work/empty" && Dir=$(cd "$Work/empty" && pwd -P) || fail "no empty directory"
    start_xvfb
    start_program "$Dir"
    poll find_window || fail "no window opened after the failed start-up"
    Expected="Cannot open file \"$Dir/wall.jpg\". No such file or directory"
    Limit=50
    poll grep -Fq "$Expected" "$Work/demo.err" || fail "stderr lacks: $Expected"
    poll white_shot || fail "the client area is not all white ($White of $((ShotW * ShotH)))"
    [ "$ShotW $ShotH" = "$Width $Height" ] || fail "client area is ${ShotW}x$ShotH, not ${Width}x$Height"
    sleep 0.3
    Caption=$("$Probe" caption "$Id")
    [ "$Caption" = "$Prefix" ] || fail "caption changed to '$Caption' though nothing is drawn"
    close_and_expect_exit_0
    ;;
no_display)
    # Only X11 is asked for, so that a console video driver cannot stand in for the display.
    env -u DISPLAY -u WAYLAND_DISPLAY ENGINE_NO_MESSAGE_BOX=1 SDL_VIDEODRIVER=x11 "$Program" \
        >"$Work/demo.out" 2>"$Work/demo.err" </dev/null
    Status=$?
    [ $Status -ne 0 ] || fail "the demo exited with status 0 without a display"
    Lines=$(wc -l <"$Work/demo.err")
    [ "$Lines" -eq 1 ] || fail "expected one line on stderr, got $Lines"
    grep -Eq '^engine-demo: cannot open a window: .+' "$Work/demo.err" ||
        fail "stderr does not say that no window could be opened"
    ;;
copy | picture)
    Prefix=window-check
    start_xvfb
    start_program "$Work" "$Case" "$Work/expected.rgb"
    poll find_window || fail "no window captioned '$Prefix' appeared"
    poll caption_is "window-check ready" || fail "the window did not get ready"
    shot || fail "no screenshot"
    [ "$ShotW $ShotH" = "$Width $Height" ] || fail "client area is ${ShotW}x$ShotH, not ${Width}x$Height"
    cmp -s "$Work/shot.rgb" "$Work/expected.rgb" ||
        fail "the window does not show the $Case pattern: $(cmp "$Work/shot.rgb" "$Work/expected.rgb")"
    if [ "$Case" = copy ] && [ -n "$Xdotool" ]; then
        # Mapping again exposes the window: it repaints from the image's picture.
        "$Xdotool" windowunmap --sync "$Id" && "$Xdotool" windowmap --sync "$Id" ||
            fail "could not unmap and map the window"
        Limit=50
        poll white_shot || fail "after an expose the window is not white ($White of $((ShotW * ShotH)))"
    fi
    close_and_expect_exit_0
    Report=$(cat "$Work/demo.out")
    [ "$Report" = "timer-events=1 shown-at-first=1" ] || fail "timer: '$Report'"
    ;;
*)
    echo "unknown case: $Case" >&2
    exit 2
    ;;
esac
echo "PASS: $Case"
