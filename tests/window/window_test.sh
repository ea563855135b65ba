#!/bin/sh
# Drives engine-demo in a real window under a private X server.
#
#   window_test.sh <case> <program> <xprobe> <texture-dir> <Xvfb> [<engine-render> [<xdotool>]]
#
# Cases, with engine-demo as the program:
#   frames            textures present: the frame-rate caption appears in its format, the client
#                     area is 616 x 540 and shows a drawn frame, closing ends the program with 0
#   missing_textures  run from an empty directory: the load error, naming the places looked
#                     in, goes to stderr, the window still opens, stays white, and closing ends
#                     the program with 0; a copy of the program beside the textures, and one
#                     in an installation's layout (PREFIX/bin, the textures in
#                     PREFIX/share/engine), each run from the empty directory, draw frames
#   no_display        no display variable at all: ends by itself with status 1, one line on
#                     stderr
#   destroyed         another client destroys the window, in the frame loop and idle: status 1
#                     within 5 s, with a message
#   frozen            --tick 52000 --freeze: two runs show the same picture, engine-render's
#                     frame of tick 52000
#   orbit             a model, frozen: the window opens on engine-render's frame of tick 0 and
#                     V prints its view; a left-button drag turns it, V prints the new view,
#                     and engine-render --view of that view draws the window's pixels; the same
#                     after a wheel notch; R goes back to the first frame
#   orbit_pause       a model, running: space holds the frame still, V prints its view and
#                     engine-render --view draws it; space again lets it turn on; Esc ends the
#                     program with 0
# and with window-check:
#   copy              a copied 32-bit bitmap shows on the window pixel for pixel; after the window
#                     is unmapped and mapped again it shows the image's white picture; the timer
#                     raised one event, after the window was shown
#   picture           a 24-bit picture of the image shows on the window pixel for pixel
# Disturbances, with engine-demo (after each one the caption keeps changing while the window is
# visible, and closing ends the program with 0 within 5 s):
#   close_random      several runs in a row, each closed at a random moment: right after the
#                     window appears, during the frame loop, twice in a row, while minimised,
#                     while covered
#   iconify           minimised and restored, slowly and in quick succession; the window shows a
#                     drawn frame of 616 x 540 afterwards
#   cover             covered by a window of our own, wholly, partly and in quick succession;
#                     the window shows a drawn frame afterwards
#   idle_repaint      start-up stopped (no textures): after being covered, wholly and partly,
#                     and after being minimised and restored the window is all white again
#   server_lost       the X server ends under the running demo: it exits within 5 s with an
#                     error status (not hanging, not by a signal), also when idle
#   two_instances     a second demo at the same time: both report, each closes with 0 and the
#                     other goes on
#   longrun           runs for ENGINE_WINDOW_LONGRUN_SECONDS (default 60) with the caption
#                     changing all along, then closes with 0 and, in a sanitizer build or under
#                     the ENGINE_WINDOW_WRAPPER command (e.g. valgrind), without a leak report;
#                     prints the exit status and the leak summary
#
# Environment: ENGINE_WINDOW_CLOSE_RUNS (runs of close_random, default 8),
# ENGINE_WINDOW_WRAPPER (a command the demo runs under, e.g. "valgrind --leak-check=full
# --error-exitcode=1"; start-up and exit may then take up to 60 s each).
set -u

Case=$1 Program=$2 Probe=$3 TextureDir=$4 Xvfb=$5 Renderer=${6:-} Xdotool=${7:-}

Prefix='Engine v0.1 Software rendering 100 polygons.'
CaptionPattern='^Engine v0\.1 Software rendering 100 polygons\. FPS=[0-9]+ xcount=[0-9]+$'
Width=616 Height=540

Wrapper=${ENGINE_WINDOW_WRAPPER:-}
# Tenths of a second allowed for the start-up until the first report and for the exit.
if [ -n "$Wrapper" ]; then StartLimit=600 ExitLimit=600; else StartLimit=200 ExitLimit=50; fi

Work=$(mktemp -d) || exit 1
XvfbPid= DemoPid= OtherPid= CoverPid=
ShotW=0 ShotH=0 Black=0 White=0 Red=0 Other=0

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
    stop "$CoverPid"
    stop "$OtherPid"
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
    for f in "$Work"/*.err "$Work"/*.out "$Work/xvfb.log"; do
        if [ -s "$f" ]; then echo "--- ${f##*/}" >&2; tail -n 60 "$f" >&2; fi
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
    rm -f "$Work/display"
    "$Xvfb" -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$Work/display" \
        >"$Work/xvfb.log" 2>&1 </dev/null &
    XvfbPid=$!
    poll test -s "$Work/display" || fail "Xvfb did not start"
    DISPLAY=:$(head -n 1 "$Work/display")
    export DISPLAY
}

# Starts the program in directory $1 with the remaining arguments, its output in $Out.out and
# $Out.err (Out defaults to demo); the wrapper applies to engine-demo only.
start_program() {
    Dir=$1
    shift
    Launcher=
    [ -n "$Wrapper" ] && [ "${Program##*/}" = engine-demo ] && Launcher=$Wrapper
    # $Launcher is split into words on purpose.
    (cd "$Dir" && exec env ${StartTick:+ENGINE_START_TICK=$StartTick} ENGINE_NO_MESSAGE_BOX=1 $Launcher "$Program" "$@" \
        >"$Work/${Out:-demo}.out" 2>"$Work/${Out:-demo}.err" </dev/null) &
    DemoPid=$!
}

find_window() {
    ! exited || fail "the program ended before its window appeared"
    Id=$("$Probe" find "$Prefix" "$DemoPid" 2>/dev/null)
}
caption_is() { [ "$("$Probe" caption "$Id" 2>/dev/null)" = "$1" ]; }
fps_caption() {
    Caption=$("$Probe" caption "$Id" 2>/dev/null) &&
        case $Caption in "$Prefix FPS="*) true ;; *) false ;; esac
}
# Takes a screenshot; sets ShotW, ShotH and the counts Black, White, Red (pure red) and Other
# (every other colour: texels).
# A probe that cannot read the window yet (still being mapped) fails the shot, so that polls retry.
shot() {
    local Counts
    Counts=$("$Probe" shot "$Id" "$Work/shot.rgb" 2>/dev/null) || return 1
    set -- $Counts
    [ $# -eq 6 ] || return 1
    ShotW=$1 ShotH=$2 Black=$3 White=$4 Red=$5 Other=$6
}
# The scene as drawn: texture colours and red edge points both on screen.
scene_shot() { shot && [ "$Red" -gt 0 ] && [ "$Other" -gt 10000 ]; }
drawn_shot() { shot && [ "$White" -lt $((ShotW * ShotH)) ] && [ "$Black" -lt $((ShotW * ShotH)) ]; }
white_shot() { shot && [ "$White" -eq $((ShotW * ShotH)) ]; }
# Process $1 (default: the demo) is gone, or a zombie the shell has not reaped yet.
exited() {
    P=${1:-$DemoPid}
    ! kill -0 "$P" 2>/dev/null || [ "$(cut -d ' ' -f 3 "/proc/$P/stat" 2>/dev/null)" = Z ]
}

# Closes the window and checks that the demo ends with status 0 within 5 s (60 s under a
# wrapper); sets Status.
close_and_expect_exit_0() {
    "$Probe" close "$Id" || fail "could not send the close request"
    Limit=$ExitLimit
    poll exited || fail "the demo did not exit within $((ExitLimit / 10)) s of the close request"
    wait "$DemoPid"
    Status=$?
    DemoPid=
    [ $Status -eq 0 ] || fail "the demo exited with status $Status"
}

# The caption of window $1 is a frame-rate report other than $2.
caption_differs() {
    C=$("$Probe" caption "$1" 2>/dev/null) && [ "$C" != "$2" ] &&
        printf '%s\n' "$C" | grep -Eq "$CaptionPattern"
}
# Reads the caption of window $1 (default: $Id), then waits at most 5 s for another report;
# $2 says when, for the failure message.
caption_moves() {
    W=${1:-$Id}
    ! exited || fail "$2: the demo has ended"
    Before=$("$Probe" caption "$W" 2>/dev/null) || fail "$2: cannot read the caption"
    printf '%s\n' "$Before" | grep -Eq "$CaptionPattern" || fail "$2: caption is '$Before'"
    Limit=50
    poll caption_differs "$W" "$Before" || fail "$2: the caption stayed at '$Before' for 5 s"
}

# Starts the demo in the texture folder and waits for its window and first report.
start_demo() {
    start_program "$TextureDir"
    Limit=$StartLimit
    poll find_window || fail "no window captioned '$Prefix' appeared"
    Limit=$StartLimit
    poll fps_caption || fail "no frame-rate caption (caption: '$("$Probe" caption "$Id")')"
}

# A drawn frame of the designed size is on the window within 5 s; $1 says when.
shows_frame() {
    Limit=50
    poll drawn_shot || fail "$1: the client area shows no drawn frame ($Black black, $White white)"
    [ "$ShotW $ShotH" = "$Width $Height" ] || fail "$1: client area is ${ShotW}x$ShotH"
}

# The demo's resident set in kB.
resident() { awk '/^VmRSS/ { print $2 }' "/proc/$DemoPid/status" 2>/dev/null; }

# A random number in [0, $1).
random_below() { echo $(($(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % $1)); }

# Puts our own window over the demo's (all of it, or the rectangle $2..$5) for $1 seconds and
# waits until it is there.
cover() {
    Seconds=$1
    shift
    rm -f "$Work/cover.out"
    "$Probe" cover "$Id" "$Seconds" "$@" >"$Work/cover.out" 2>&1 &
    CoverPid=$!
    Limit=50
    poll grep -q covered "$Work/cover.out" || fail "the cover did not appear"
}
# Waits at most 5 s longer than the cover's time for it to be removed.
uncovered() {
    Limit=$((${1%.*} * 10 + 50))
    poll exited "$CoverPid" || fail "the cover stayed"
    wait "$CoverPid" || fail "the cover failed: $(cat "$Work/cover.out")"
    CoverPid=
}

# The lines "--view A,E,D" the demo has printed.
view_lines() { grep -c '^--view ' "$Work/demo.out" 2>/dev/null; }
# Presses V over the window and waits for the view line it prints; sets View to its A,E,D.
# $1 says when, for the failure message.
print_view() {
    Before=$(view_lines)
    "$Xdotool" key v || fail "$1: xdotool could not press V"
    Limit=50
    poll sh -c '[ "$(grep -c "^--view " "$1")" -gt "$2" ]' sh "$Work/demo.out" "${Before:-0}" ||
        fail "$1: V printed no view"
    View=$(grep '^--view ' "$Work/demo.out" | tail -n 1)
    View=${View#--view }
}
# The window holds one frame: two shots 0.3 s apart alike (left in $Work/steady.rgb).
steady_shot() { shot && cp "$Work/shot.rgb" "$Work/steady.rgb" && sleep 0.3 && shot && cmp -s "$Work/shot.rgb" "$Work/steady.rgb"; }
# engine-render's frame, with the options given, of the model $Model in $Models, as raw RGB in
# $Work/$1.rgb.
render() {
    Name=$1
    shift
    (cd "$Models" && "$Renderer" --scene "$Model" "$@" --out "$Work/$Name.png" >/dev/null 2>"$Work/render.err") ||
        fail "engine-render $*: $(cat "$Work/render.err")"
    "$Probe" unpack "$Work/$Name.png" "$Work/$Name.rgb" || fail "cannot read engine-render's $Name.png"
}
# The window shows the frame in $Work/$1.rgb.
shows_rgb() { shot && cmp -s "$Work/shot.rgb" "$Work/$1.rgb"; }
# Starts the demo on $Model with the remaining options and waits for its drawn window, with the
# pointer on it (keys go to the window under the pointer).
start_model() {
    Models=$(cd "$TextureDir/../tests/models" && pwd -P) || fail "no test models beside $TextureDir"
    [ -n "$Xdotool" ] || fail "xdotool is needed (scripts/setup.sh installs it)"
    Prefix='Engine v0.1 Software rendering'
    start_program "$Models" --scene "$Model" "$@"
    Limit=$StartLimit
    poll find_window || fail "no window appeared for $Model (stderr: $(cat "$Work/demo.err"))"
    Limit=50
    poll drawn_shot || fail "$Model is not on screen ($White white of $((ShotW * ShotH)))"
    "$Xdotool" mousemove --window "$Id" 300 270 || fail "xdotool could not move the pointer"
}

case $Case in
frames)
    for f in wall.jpg height.jpg; do
        [ -f "$TextureDir/$f" ] || fail "texture $TextureDir/$f is missing"
    done
    start_xvfb
    # From tick 52000 the camera sees textured squares and rows left unfilled (red edge points).
    StartTick=52000
    start_program "$TextureDir"
    StartTick=
    poll find_window || fail "no window captioned '$Prefix' appeared"
    poll fps_caption || fail "no frame-rate caption within 20 s (caption: '$("$Probe" caption "$Id")')"
    printf '%s\n' "$Caption" | grep -Eq "$CaptionPattern" || fail "caption '$Caption' is malformed"
    [ "${Caption##* xcount=}" -gt 0 ] || fail "the pixel count is not above 0: '$Caption'"
    # A frame may be painted over by the image's white picture on the first expose; the next
    # group of frames covers it again.
    Limit=50
    poll scene_shot || fail "no textured scene with red edge points on screen ($Other texels, $Red red, $White white)"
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
scene)
    # A model in place of the demo scene: its triangles counted in the caption, drawn; a model
    # that does not load: its one line in the error box (on stderr here), nothing drawn.
    Models=$(cd "$TextureDir/../tests/models" && pwd -P) || fail "no test models beside $TextureDir"
    start_xvfb
    Prefix='Engine v0.1 Software rendering 14 polygons.'
    start_program "$Models" --scene cube.obj
    poll find_window || fail "no window captioned '$Prefix' appeared (stderr: $(cat "$Work/demo.err"))"
    Limit=$StartLimit
    poll fps_caption || fail "no frame-rate caption (caption: '$("$Probe" caption "$Id")')"
    Limit=50
    poll drawn_shot || fail "the model is not on screen ($White white of $((ShotW * ShotH)))"
    close_and_expect_exit_0
    printf 'v 0 0 0\nf 1 2 3\n' >"$Work/broken.obj"
    Prefix='Engine v0.1 Software rendering'
    start_program "$Work" --scene broken.obj
    poll find_window || fail "no window opened after the failed start-up"
    Limit=50
    poll grep -Fq "broken.obj: face 0 names vertex 2, beyond the 1 the file has" "$Work/demo.err" ||
        fail "stderr lacks the model's error: $(cat "$Work/demo.err")"
    poll white_shot || fail "the client area is not all white ($White of $((ShotW * ShotH)))"
    Caption=$("$Probe" caption "$Id")
    [ "$Caption" = "$Prefix 0 polygons." ] || fail "caption '$Caption' after the failed model, not '$Prefix 0 polygons.'"
    close_and_expect_exit_0
    ;;
missing_textures)
    mkdir "$Work/empty" && Dir=$(cd "$Work/empty" && pwd -P) || fail "no empty directory"
    start_xvfb
    start_program "$Dir"
    poll find_window || fail "no window opened after the failed start-up"
    Beside=$(cd "$(dirname "$Program")" && pwd -P)
    Expected="Cannot open file \"$Dir/wall.jpg\". No such file or directory (the textures were looked for in the current folder, $Dir; beside the program, $Beside)"
    Limit=50
    poll grep -Fq "$Expected" "$Work/demo.err" || fail "stderr lacks: $Expected"
    poll white_shot || fail "the client area is not all white ($White of $((ShotW * ShotH)))"
    [ "$ShotW $ShotH" = "$Width $Height" ] || fail "client area is ${ShotW}x$ShotH, not ${Width}x$Height"
    sleep 0.3
    Caption=$("$Probe" caption "$Id")
    [ "$Caption" = "$Prefix" ] || fail "caption changed to '$Caption' though nothing is drawn"
    close_and_expect_exit_0
    mkdir -p "$Work/beside" "$Work/prefix/bin" "$Work/prefix/share/engine" &&
        cp "$Program" "$TextureDir/wall.jpg" "$TextureDir/height.jpg" "$Work/beside/" &&
        cp "$Program" "$Work/prefix/bin/" && cp "$TextureDir/wall.jpg" "$TextureDir/height.jpg" "$Work/prefix/share/engine/" ||
        fail "cannot copy the program and the textures"
    Name=${Program##*/}
    for Program in "$Work/beside/$Name" "$Work/prefix/bin/$Name"; do
        start_program "$Dir"
        Limit=$StartLimit
        poll find_window || fail "$Program: no window appeared"
        Limit=$StartLimit
        poll fps_caption || fail "$Program: no frame-rate caption (stderr: $(cat "$Work/demo.err"))"
        close_and_expect_exit_0
    done
    ;;
no_display)
    # As a user starts it with no display (an SSH session, a container): no window-system
    # variable at all. It must end by itself with status 1 and one line, not fall back to a
    # driver that draws into memory and run on.
    (exec env -u DISPLAY -u WAYLAND_DISPLAY ENGINE_NO_MESSAGE_BOX=1 "$Program" \
        >"$Work/demo.out" 2>"$Work/demo.err" </dev/null) &
    DemoPid=$!
    Limit=100
    poll exited || fail "the demo did not end within 10 s without a display"
    wait "$DemoPid"
    Status=$?
    DemoPid=
    [ $Status -eq 1 ] || fail "the demo exited with status $Status without a display, not 1"
    Lines=$(wc -l <"$Work/demo.err")
    [ "$Lines" -eq 1 ] || fail "expected one line on stderr, got $Lines"
    grep -Eq '^engine-demo: cannot open a window: .+' "$Work/demo.err" ||
        fail "stderr does not say that no window could be opened"
    ;;
destroyed)
    # Another client destroys the window (xdotool windowclose), during the frame loop and
    # while idle after a failed start-up: the demo ends within 5 s with status 1 and says why,
    # without Xlib's report of a failed request.
    [ -n "$Xdotool" ] || fail "xdotool is needed (scripts/setup.sh installs it)"
    mkdir "$Work/empty" && Empty=$(cd "$Work/empty" && pwd -P) || fail "no empty directory"
    start_xvfb
    for Dir in "$TextureDir" "$Empty"; do
        start_program "$Dir"
        Limit=$StartLimit
        poll find_window || fail "no window appeared (in $Dir)"
        if [ "$Dir" = "$TextureDir" ]; then
            Limit=$StartLimit
            poll fps_caption || fail "no frame-rate caption"
        else
            sleep 0.5
        fi
        "$Xdotool" windowclose "$Id" || fail "xdotool could not destroy the window"
        Limit=$ExitLimit
        poll exited || fail "the demo hung after its window was destroyed (in $Dir)"
        wait "$DemoPid"
        Status=$?
        DemoPid=
        [ $Status -eq 1 ] || fail "the demo ended with status $Status after its window was destroyed (in $Dir)"
        grep -q '^engine-demo: the window was destroyed by another program$' "$Work/demo.err" ||
            fail "no message after the window was destroyed (in $Dir)"
        ! grep -q 'X Error' "$Work/demo.err" || fail "Xlib reported a failed request (in $Dir)"
    done
    ;;
frozen)
    # --tick 52000 --freeze: two runs show the same picture to the pixel, and the caption shows
    # no frame rate (the counter does not move).
    start_xvfb
    for Run in 1 2; do
        start_program "$TextureDir" --tick 52000 --freeze
        poll find_window || fail "run $Run: no window captioned '$Prefix' appeared"
        Limit=50
        poll scene_shot || fail "run $Run: no textured scene on screen ($Other texels, $Red red)"
        sleep 0.5
        shot || fail "run $Run: no screenshot"
        cp "$Work/shot.rgb" "$Work/frozen-$Run.rgb"
        Caption=$("$Probe" caption "$Id")
        [ "$Caption" = "$Prefix" ] || fail "run $Run: the caption shows '$Caption' with the counter frozen"
        close_and_expect_exit_0
    done
    cmp -s "$Work/frozen-1.rgb" "$Work/frozen-2.rgb" || fail "two frozen runs show different pictures"
    # Untouched, the window draws the demo's own frames: engine-render's, to the pixel.
    "$Renderer" --textures "$TextureDir" --tick 52000 --out "$Work/tick.png" >/dev/null 2>"$Work/render.err" ||
        fail "engine-render: $(cat "$Work/render.err")"
    "$Probe" unpack "$Work/tick.png" "$Work/tick.rgb" || fail "cannot read engine-render's frame"
    cmp -s "$Work/frozen-1.rgb" "$Work/tick.rgb" ||
        fail "the frozen window is not engine-render's frame of tick 52000: $(cmp "$Work/frozen-1.rgb" "$Work/tick.rgb")"
    ;;
orbit)
    # Frozen, each frame holds still until the user turns it: a model opens at tick 0 of its
    # orbit whatever the system's counter reads.
    Model=pyramids.glb
    start_xvfb
    start_model --freeze
    render front
    Limit=50
    poll shows_rgb front || fail "the window does not open on engine-render's frame of tick 0"
    print_view "at the start"
    [ "$View" = 0,20,10 ] || fail "V printed '$View' at the start, not 0,20,10"
    "$Xdotool" mousedown 1 mousemove --window "$Id" 360 300 mouseup 1 || fail "xdotool could not drag"
    Limit=50
    poll sh -c '"$1" shot "$2" "$3/shot.rgb" >/dev/null 2>&1 && ! cmp -s "$3/shot.rgb" "$3/front.rgb"' sh "$Probe" "$Id" "$Work" ||
        fail "the drag did not change the frame"
    poll steady_shot || fail "the frame does not hold still after the drag"
    print_view "after the drag"
    [ "$View" != 0,20,10 ] || fail "V printed the start view after the drag"
    echo "drag: --view $View"
    render dragged --view "$View"
    cmp -s "$Work/shot.rgb" "$Work/dragged.rgb" ||
        fail "engine-render --view $View does not draw the window's frame: $(cmp "$Work/shot.rgb" "$Work/dragged.rgb")"
    Dragged=$View
    "$Xdotool" click 4 || fail "xdotool could not turn the wheel"
    poll sh -c '"$1" shot "$2" "$3/shot.rgb" >/dev/null 2>&1 && ! cmp -s "$3/shot.rgb" "$3/dragged.rgb"' sh "$Probe" "$Id" "$Work" ||
        fail "the wheel did not change the frame"
    poll steady_shot || fail "the frame does not hold still after the wheel"
    print_view "after the wheel"
    [ "$View" = "${Dragged%,*},9" ] || fail "a wheel notch nearer gave '$View' after '$Dragged'"
    render zoomed --view "$View"
    cmp -s "$Work/shot.rgb" "$Work/zoomed.rgb" || fail "engine-render --view $View does not draw the window's frame"
    "$Xdotool" key r || fail "xdotool could not press R"
    poll shows_rgb front || fail "R did not bring back the first frame"
    print_view "after R"
    [ "$View" = 0,20,10 ] || fail "V printed '$View' after R, not 0,20,10"
    close_and_expect_exit_0
    ;;
orbit_pause)
    Model=cube.obj
    start_xvfb
    start_model
    Prefix='Engine v0.1 Software rendering 14 polygons.'
    Limit=$StartLimit
    poll fps_caption || fail "no frame-rate caption (caption: '$("$Probe" caption "$Id")')"
    "$Xdotool" key space || fail "xdotool could not press space"
    Limit=50
    poll steady_shot || fail "space did not hold the frame still"
    print_view "paused"
    echo "paused: --view $View"
    render paused --view "$View"
    cmp -s "$Work/shot.rgb" "$Work/paused.rgb" ||
        fail "engine-render --view $View does not draw the paused window's frame: $(cmp "$Work/shot.rgb" "$Work/paused.rgb")"
    sleep 0.5
    shows_rgb paused || fail "the paused frame moved"
    "$Xdotool" key space || fail "xdotool could not press space"
    poll sh -c '"$1" shot "$2" "$3/shot.rgb" >/dev/null 2>&1 && ! cmp -s "$3/shot.rgb" "$3/paused.rgb"' sh "$Probe" "$Id" "$Work" ||
        fail "space again did not let the orbit turn on"
    "$Xdotool" key Escape || fail "xdotool could not press Esc"
    Limit=$ExitLimit
    poll exited || fail "Esc did not end the demo"
    wait "$DemoPid"
    Status=$?
    DemoPid=
    [ $Status -eq 0 ] || fail "the demo exited with status $Status after Esc"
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
idle_repaint)
    # Nothing is drawn here (start-up stopped), so the window waits idle for messages and only
    # the repaint from the image's white picture puts the client area back.
    mkdir "$Work/empty" && Dir=$(cd "$Work/empty" && pwd -P) || fail "no empty directory"
    start_xvfb
    start_program "$Dir"
    poll find_window || fail "no window opened after the failed start-up"
    Limit=50
    poll white_shot || fail "the client area is not all white ($White of $((ShotW * ShotH)))"
    cover 0.5
    uncovered 0.5
    Limit=50
    poll white_shot || fail "after the cover the client area is not all white ($White white)"
    cover 0.5 100 80 250 200
    uncovered 0.5
    Limit=50
    poll white_shot || fail "after a partial cover the client area is not all white ($White white)"
    "$Probe" iconify "$Id" && "$Probe" map "$Id" || fail "could not minimise and restore the window"
    Limit=50
    poll white_shot || fail "after a restore the client area is not all white ($White white)"
    [ "$ShotW $ShotH" = "$Width $Height" ] || fail "client area is ${ShotW}x$ShotH, not ${Width}x$Height"
    close_and_expect_exit_0
    ;;
server_lost)
    # The X server goes away under the frame loop, then under the idle wait of a window whose
    # start-up stopped: each time the demo ends within 5 s with an error status of its own,
    # not by a signal.
    mkdir "$Work/empty" && Empty=$(cd "$Work/empty" && pwd -P) || fail "no empty directory"
    for Dir in "$TextureDir" "$Empty"; do
        start_xvfb
        start_program "$Dir"
        Limit=$StartLimit
        poll find_window || fail "no window appeared (in $Dir)"
        if [ "$Dir" = "$TextureDir" ]; then
            Limit=$StartLimit
            poll fps_caption || fail "no frame-rate caption"
        else
            sleep 0.5
        fi
        stop "$XvfbPid"
        XvfbPid=
        Limit=$ExitLimit
        poll exited || fail "the demo hung after the X server ended (in $Dir)"
        wait "$DemoPid"
        Status=$?
        DemoPid=
        [ $Status -gt 0 ] && [ $Status -lt 128 ] ||
            fail "the demo ended with status $Status after the X server ended (in $Dir)"
    done
    ;;
close_random)
    start_xvfb
    Runs=${ENGINE_WINDOW_CLOSE_RUNS:-8}
    Round=0
    while [ $Round -lt "$Runs" ]; do
        Round=$((Round + 1))
        start_program "$TextureDir"
        Limit=$StartLimit
        poll find_window || fail "run $Round: no window captioned '$Prefix' appeared"
        Delay=$(random_below 1000)
        case $((Round % 5)) in
        1)
            # As soon as the window exists: during start-up or the first frames.
            How="$((Delay / 4)) ms after the window appeared"
            sleep "$(printf '0.%03d' $((Delay / 4)))"
            ;;
        2)
            How="minimised, $Delay ms after the first report"
            Limit=$StartLimit
            poll fps_caption || fail "run $Round: no frame-rate caption"
            sleep "$(printf '0.%03d' "$Delay")"
            "$Probe" iconify "$Id" || fail "run $Round: could not minimise the window"
            ;;
        3)
            How="covered, $Delay ms after the first report"
            Limit=$StartLimit
            poll fps_caption || fail "run $Round: no frame-rate caption"
            sleep "$(printf '0.%03d' "$Delay")"
            cover 10
            ;;
        4)
            How="twice, $Delay ms after the first report"
            Limit=$StartLimit
            poll fps_caption || fail "run $Round: no frame-rate caption"
            sleep "$(printf '0.%03d' "$Delay")"
            "$Probe" close "$Id" || fail "run $Round: could not send the close request"
            ;;
        *)
            How="$Delay ms after the first report"
            Limit=$StartLimit
            poll fps_caption || fail "run $Round: no frame-rate caption"
            sleep "$(printf '0.%03d' "$Delay")"
            ;;
        esac
        echo "run $Round: closed $How"
        if [ $((Round % 5)) -eq 4 ]; then
            # The window may be gone by the second request.
            "$Probe" close "$Id" 2>/dev/null
        else
            "$Probe" close "$Id" || fail "run $Round: could not send the close request"
        fi
        Limit=$ExitLimit
        poll exited || fail "run $Round (closed $How): no exit within $((ExitLimit / 10)) s"
        wait "$DemoPid"
        Status=$?
        DemoPid=
        [ $Status -eq 0 ] || fail "run $Round (closed $How): exit status $Status"
        if [ -n "$CoverPid" ]; then stop "$CoverPid"; CoverPid=; fi
    done
    ;;
iconify)
    start_xvfb
    start_demo
    caption_moves "$Id" "before minimising"
    for Round in 1 2 3; do
        "$Probe" iconify "$Id" || fail "could not minimise the window"
        sleep 0.5
        ! exited || fail "the demo ended while minimised"
        "$Probe" map "$Id" || fail "could not restore the window"
        caption_moves "$Id" "after restore $Round"
        shows_frame "after restore $Round"
    done
    # In quick succession.
    for Round in 1 2 3 4 5 6 7 8 9 10; do
        "$Probe" iconify "$Id" && "$Probe" map "$Id" || fail "quick round $Round failed"
    done
    caption_moves "$Id" "after quick minimising"
    shows_frame "after quick minimising"
    close_and_expect_exit_0
    ;;
cover)
    start_xvfb
    start_demo
    caption_moves "$Id" "before covering"
    cover 1.5
    caption_moves "$Id" "while covered"
    uncovered 1.5
    caption_moves "$Id" "after uncovering"
    shows_frame "after uncovering"
    # Part of the client area, so that only that part is exposed.
    cover 1 100 80 250 200
    caption_moves "$Id" "while partly covered"
    uncovered 1
    caption_moves "$Id" "after the partial cover"
    shows_frame "after the partial cover"
    for Round in 1 2 3 4 5 6 7 8; do
        cover 0.05
        uncovered 0.05
    done
    caption_moves "$Id" "after quick covers"
    shows_frame "after quick covers"
    close_and_expect_exit_0
    ;;
two_instances)
    start_xvfb
    Out=first start_demo
    FirstPid=$DemoPid FirstId=$Id
    Out=second start_demo
    OtherPid=$FirstPid
    [ "$Id" != "$FirstId" ] || fail "both instances report the same window"
    caption_moves "$FirstId" "first instance, with the second running"
    caption_moves "$Id" "second instance, with the first running"
    # Close the first; the second goes on.
    SecondPid=$DemoPid SecondId=$Id
    DemoPid=$FirstPid Id=$FirstId OtherPid=$SecondPid
    close_and_expect_exit_0
    DemoPid=$SecondPid Id=$SecondId OtherPid=
    caption_moves "$Id" "second instance, after the first closed"
    shows_frame "second instance, after the first closed"
    close_and_expect_exit_0
    ;;
longrun)
    Seconds=${ENGINE_WINDOW_LONGRUN_SECONDS:-60}
    case $Seconds in '' | *[!0-9]*) fail "ENGINE_WINDOW_LONGRUN_SECONDS='$Seconds' is not a number" ;; esac
    case $Wrapper in
    *valgrind*) Checker=valgrind ;;
    *) if ldd "$Program" 2>/dev/null | grep -q libasan || nm "$Program" 2>/dev/null | grep -q __lsan_do; then
           Checker=LeakSanitizer
       else
           Checker=
       fi
       case ${ASAN_OPTIONS:-} in *detect_leaks=0*) Checker=sanitizer-without-leak-check ;; esac ;;
    esac
    start_xvfb
    start_demo
    Start=$(date +%s)
    Reads=0
    RssFirst=$(resident)
    # Every 2 s the caption must move on.
    while [ $(($(date +%s) - Start)) -lt "$Seconds" ]; do
        caption_moves "$Id" "after $(($(date +%s) - Start)) s"
        Reads=$((Reads + 1))
        sleep 2
    done
    Last=$("$Probe" caption "$Id")
    RssLast=$(resident)
    Ran=$(($(date +%s) - Start))
    # The status check comes after the report, so that a leak shows in the output.
    "$Probe" close "$Id" || fail "could not send the close request"
    Limit=$ExitLimit
    poll exited || fail "the demo did not exit within $((ExitLimit / 10)) s of the close request"
    wait "$DemoPid"
    Status=$?
    DemoPid=
    echo "ran ${Ran} s, caption moved on at each of $Reads reads, last '$Last'"
    echo "resident memory: ${RssFirst:-?} kB after the first report, ${RssLast:-?} kB at the end"
    echo "exit status: $Status"
    case $Checker in
    LeakSanitizer)
        if grep -q 'Sanitizer' "$Work/demo.err"; then
            echo "leak report: LeakSanitizer/AddressSanitizer reported:"
            grep -E 'ERROR: |SUMMARY: ' "$Work/demo.err"
        else
            echo "leak report: LeakSanitizer found no leaks"
        fi
        sed -n '/^Suppressions used:/,/^-----/p' "$Work/demo.err"
        ;;
    valgrind)
        echo "leak report (valgrind):"
        grep -E 'definitely lost|indirectly lost|possibly lost|still reachable|suppressed:|ERROR SUMMARY' \
            "$Work/demo.err" | sed -n '1,6p'
        ;;
    sanitizer-without-leak-check)
        echo "leak report: none (ASAN_OPTIONS switches the leak check off)"
        ;;
    *)
        echo "leak report: none (no leak checker in this build; use the sanitizer build or valgrind)"
        ;;
    esac
    [ $Status -eq 0 ] || fail "the demo exited with status $Status"
    ! grep -q 'Sanitizer' "$Work/demo.err" || fail "the sanitizers reported errors"
    # Without a leak checker the resident set stands in for one: once frames run it stays put
    # (a sanitizer's quarantine or valgrind's own memory would blur this).
    if [ -z "$Checker" ] && [ -n "$RssFirst" ] && [ -n "$RssLast" ]; then
        [ $((RssLast - RssFirst)) -le 16384 ] ||
            fail "resident memory grew from $RssFirst kB to $RssLast kB during the run"
    fi
    ;;
*)
    echo "unknown case: $Case" >&2
    exit 2
    ;;
esac
echo "PASS: $Case"
