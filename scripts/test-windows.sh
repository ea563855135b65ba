#!/usr/bin/env bash
# The Windows stage of the tests: builds everything for Windows and the package
# (scripts/windows.sh), then runs under Wine, in a private Wine prefix and on a private Xvfb:
#   - the unit tests built for Windows;
#   - the package's engine-render.exe against the Linux build's engine-render: the frames of
#     the golden ticks and of sweeps of ticks and sizes, compared byte for byte; its
#     make-textures.exe against the committed textures, and its make-model.exe against the Linux
#     make-model;
#   - the README.txt's examples: make-model.exe writing a model, engine-render.exe drawing it
#     and the demo scene, engine-demo.exe showing it;
#   - the package's engine-demo.exe in its window: a 616 x 540 client area, the frame-rate
#     caption with xcount above 0, textured pixels and red edge points on screen, status 0
#     when the window is closed; a model turned by a drag (xdotool), its printed view drawn by
#     engine-render to the window's pixels; from a folder without textures the error box (read
#     and dismissed here), then a white window that closes normally.
#
#   scripts/test-windows.sh [--build DIR] [--linux-build DIR]
#
#   --build DIR        the Windows build folder (default: build-windows/ in the repository)
#   --linux-build DIR  the Linux release build to compare with and to take the X probe from
#                      (default: build/ in the repository; its engine-render, make-model and
#                      tests/window/xprobe are built when missing)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=test-windows.sh
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/test-windows.sh [--build DIR] [--linux-build DIR]
Builds the Windows programs and the package (scripts/windows.sh) and tests them under Wine, in a
private Wine prefix on a private Xvfb: the unit tests, frames and models byte for byte against
the Linux build's, the textures, the examples of the package's README.txt, and the demo's
window.

  --build DIR        the Windows build folder (default: build-windows/ in the repository)
  --linux-build DIR  the Linux release build to compare with and to take the X probe from
                     (default: build/ in the repository; its engine-render, make-model and
                     tests/window/xprobe are built when missing)
  --help             this text
  --version          the script's name and version"
build=$root/build-windows
linux=$root/build
args_parse "$usage" 'build:path linux-build:path' "$@"
"$root/scripts/setup.sh" --for windows

started=$(date +%s)
for tool in wine wineserver; do
    command -v $tool >/dev/null || { echo "$name: $tool not found (scripts/setup.sh installs it)" >&2; exit 1; }
done
# The private X server, $work, stop, poll and the cleanup on exit; $probe from the Linux build.
build_windows=$build
build=$linux
. "$root/scripts/xvfb-session.sh"
build=$build_windows
# Failures are counted, so that every check runs; the Wine server goes with the rest on exit.
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
wine_started=''
trap '[ -z "$wine_started" ] || wineserver -k 2>/dev/null || true; cleanup' EXIT

echo "== Windows build and package"
zip=$("$root/scripts/windows.sh" --build "$build" --dist "$work/dist")
echo "package: $(basename "$zip"), $(stat -c %s "$zip") bytes"
mkdir "$work/package"
(cd "$work/package" && cmake -E tar xf "$zip")
package=$(find "$work/package" -mindepth 1 -maxdepth 1 -type d)
# Each program runs alone: it needs no DLL that Windows itself does not have.
for exe in "$package"/*.exe; do
    dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -fu | tr '\n' ' ')
    foreign=$(printf '%s\n' $dlls | grep -Eiv '^(kernel32|user32|gdi32|msvcrt)\.dll$' || true)
    [ -z "$foreign" ] || fail "${exe##*/} needs DLLs Windows does not have: $foreign"
    echo "${exe##*/}: $(stat -c %s "$exe") bytes, uses $dlls"
done

if [ ! -x "$linux/tools/engine-render" ] || [ ! -x "$linux/tools/make-model" ] || [ ! -x "$linux/tests/window/xprobe" ]; then
    # The probe is one of the tests' programs (a folder configured by demo.sh has none).
    cmake -S "$root" -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENGINE_BUILD_TESTS=ON >/dev/null
    cmake --build "$linux" --target engine-render make-model xprobe >&2
fi

# A private Wine prefix on the private X server: without a window manager Wine hides windows
# slowly unless it leaves them unmanaged. The Wine server stays up for the whole stage.
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
wine_started=1
echo "== Wine prefix"
mkdir "$WINEPREFIX"
wineserver -p
wine wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1

echo "== unit tests under Wine"
if (cd "$build/tests" && wine ./engine_tests.exe --gtest_brief=1 >"$work/unit.log" 2>&1); then
    echo "unit tests: $(tr -d '\r' <"$work/unit.log" | grep -E '^\[  PASSED  \]')"
else
    cat "$work/unit.log" >&2
    fail "unit tests"
fi

echo "== frames: engine-render.exe under Wine against Linux"
# Runs: first tick, frames, ticks apart, size. The golden ticks; one orbit; other sizes; ticks
# far from 0, where the camera's angles are large, and across the counter's wrap.
runs=(
    "0 1 1 616x540" "5000 1 1 616x540" "20000 1 1 616x540" "40000 1 1 616x540" "52000 1 1 616x540"
    "0 48 1309 616x540"
    "700 12 5237 320x240" "1300 8 7853 1280x720" "2900 12 5231 97x61" "11 6 10477 2x2"
    "1000000007 12 5237 616x540" "4294900000 12 9973 616x540"
)
# Models in place of the demo scene (a fifth field): ours, and Debian's sample models where
# assimp-testmodels is installed (scripts/setup.sh --for tests).
for model in "$root/tests/models/cube.obj" "$root/tests/models/pyramids.gltf" \
    /usr/share/assimp/models/OBJ/spider.obj /usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb; do
    [ ! -f "$model" ] || runs+=("300 12 5237 616x540 $model")
done
# The viewer's options (a sixth field, joined by '+'): a model flat from below and unshaded
# from above, and the demo scene (-) shaded on grey from a view of its own.
runs+=("0 1 1 616x540 $root/tests/models/pyramids.gltf --shading+flat+--view+30,-15,8.5"
    "0 1 1 320x240 $root/tests/models/cube.obj --shading+none+--background+black+--view+-120,60,25"
    "5000 2 3000 616x540 - --shading+smooth+--background+grey+--view+45,10,12")
same=0 differ=0
for i in "${!runs[@]}"; do
    set -- ${runs[$i]}
    mkdir -p "$work/frames/linux/$i" "$work/frames/windows/$i"
    args=(--tick "$1" --frames "$2" --step "$3" --size "$4" --out "frame-%04d.png")
    linux_scene=(--textures "$root/assets") windows_scene=(--textures "$package") extra=()
    [ $# -lt 5 ] || [ "$5" = - ] || linux_scene=(--scene "$5") windows_scene=(--scene "$5")
    [ $# -lt 6 ] || IFS=+ read -r -a extra <<<"$6"
    args+=(${extra[@]+"${extra[@]}"})
    (cd "$work/frames/linux/$i" && "$linux/tools/engine-render" "${args[@]}" "${linux_scene[@]}" >counts 2>err) ||
        fail "Linux engine-render ${runs[$i]}: $(cat "$work/frames/linux/$i/err")"
    (cd "$work/frames/windows/$i" && wine "$package/engine-render.exe" "${args[@]}" "${windows_scene[@]}" >counts 2>err) ||
        fail "engine-render.exe ${runs[$i]}: $(cat "$work/frames/windows/$i/err")"
    tr -d '\r' <"$work/frames/windows/$i/counts" >"$work/frames/windows/$i/counts.unix"
    cmp -s "$work/frames/linux/$i/counts" "$work/frames/windows/$i/counts.unix" ||
        fail "pixel counts differ for ${runs[$i]}"
    for f in "$work/frames/linux/$i"/frame-*.png; do
        if cmp -s "$f" "$work/frames/windows/$i/${f##*/}"; then
            same=$((same + 1))
        else
            differ=$((differ + 1))
            echo "  differs: tick $(( $1 + 10#$(basename "$f" .png | cut -d- -f2) * $3 )) at $4${5:+ of $5}${6:+ with $6}" >&2
        fi
    done
done
# Once more over the files written before: they are replaced. Without --textures, from a folder
# without them, the textures beside the program are read.
if (cd "$work/frames/windows/0" && wine "$package/engine-render.exe" --tick 0 --out frame-0000.png >/dev/null 2>err); then
    cmp -s "$work/frames/linux/0/frame-0000.png" "$work/frames/windows/0/frame-0000.png" ||
        fail "engine-render.exe wrote a different frame over an existing file"
else
    fail "engine-render.exe cannot write over an existing file: $(cat "$work/frames/windows/0/err")"
fi
echo "frames identical: $same, different: $differ"
[ $differ -eq 0 ] && [ $same -gt 0 ] || fail "$differ of $((same + differ)) frames differ from Linux"

echo "== make-textures.exe under Wine"
mkdir "$work/textures"
if wine "$package/make-textures.exe" --out "$work/textures" >/dev/null 2>"$work/textures.err"; then
    for f in wall.jpg height.jpg; do
        cmp -s "$work/textures/$f" "$root/assets/$f" || fail "make-textures.exe: $f differs from assets/$f"
    done
    echo "make-textures.exe: wall.jpg and height.jpg as in assets/, byte for byte"
else
    fail "make-textures.exe: $(cat "$work/textures.err")"
fi

echo "== make-model.exe under Wine"
# The same models as the Linux make-model writes, byte for byte: the binary glTF and the OBJ, its
# numbers written as text, with the MTL file and the copied picture.
mkdir -p "$work/models/linux" "$work/models/windows"
for out in surface.glb surface.obj; do
    (cd "$work/models/linux" && "$linux/tools/make-model" --triangles 1200 --out "$out" --texture "$root/assets/wall.jpg" >/dev/null 2>err) ||
        fail "Linux make-model --out $out: $(cat "$work/models/linux/err")"
    (cd "$work/models/windows" && wine "$package/make-model.exe" --triangles 1200 --out "$out" --texture "$package/wall.jpg" >/dev/null 2>err) ||
        fail "make-model.exe --out $out: $(cat "$work/models/windows/err")"
done
for f in surface.glb surface.obj surface.mtl wall.jpg; do
    cmp -s "$work/models/linux/$f" "$work/models/windows/$f" || fail "make-model.exe: $f differs from the Linux make-model's"
done
echo "make-model.exe: surface.glb, surface.obj, surface.mtl and wall.jpg as the Linux make-model writes them"

echo "== the package's README.txt"
# Its make-model.exe and engine-render.exe examples, as written and in their order (a model is
# written before it is drawn), from a folder of their own: the textures beside the program are
# found. Its help speaks of no installed textures, which the package has not.
mkdir "$work/readme"
examples=$(tr -d '\r' <"$package/README.txt" |
    sed -n 's/^ *\(make-model\.exe\|engine-render\.exe\) \(--[^(]*\)$/\1 \2/p' | grep -v 'lists every option')
grep -q '^engine-render\.exe --tick' <<<"$examples" || fail "README.txt: no engine-render.exe example of the demo scene"
grep -q '^make-model\.exe ' <<<"$examples" || fail "README.txt: no make-model.exe example"
grep -q '^engine-render\.exe --scene ' <<<"$examples" || fail "README.txt: no engine-render.exe --scene example"
while read -r program example; do
    # shellcheck disable=SC2086
    (cd "$work/readme" && wine "$package/$program" $example >/dev/null 2>"$work/readme.err") ||
        fail "README.txt: $program $example: $(cat "$work/readme.err")"
done <<<"$examples"
echo "README.txt: $(wc -l <<<"$examples") examples ran: $(cd "$work/readme" && ls | tr '\n' ' ')"
if wine "$package/engine-render.exe" --help 2>/dev/null | grep -qi 'install'; then
    fail "engine-render.exe --help speaks of installed textures"
fi

echo "== engine-demo.exe in its window"
pattern='^Engine v0\.1 Software rendering 100 polygons\. FPS=[0-9]+ xcount=[0-9]+$'
# Starts the demo ($demo, the package's unless set) in folder $1:
# start_demo DIR [NAME=VALUE...] [-- ARGUMENT...].
demo=$package/engine-demo.exe
start_demo() {
    local dir=$1
    local -a environment=() arguments=()
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do environment+=("$1"); shift; done
    [ $# -eq 0 ] || { shift; arguments=("$@"); }
    (cd "$dir" && exec env ${environment[@]+"${environment[@]}"} wine "$demo" \
        ${arguments[@]+"${arguments[@]}"} >"$work/demo.out" 2>"$work/demo.err" </dev/null) &
    demo_pid=$!
}
running() { kill -0 "$demo_pid" 2>/dev/null; }
find_window() { id=$("$probe" find "$prefix" 2>/dev/null); }
reporting() {
    caption=$("$probe" caption "$id" 2>/dev/null) && printf '%s\n' "$caption" | grep -Eq "$pattern"
}
# The client area as the system sees it, of the window captioned $1 (default: the demo's):
# sets client ("W H") and the shot's rectangle (the client area's place inside the X window,
# which holds the frame Wine draws).
client_area() {
    local area
    area=$(wine "$build/tests/winprobe.exe" client "${1:-$prefix}" 2>/dev/null | tr -d '\r') || return 1
    set -- $area
    [ $# -eq 4 ] || return 1
    client="$1 $2" rect="$3 $4 $1 $2"
}
shot() {
    local counts
    counts=$("$probe" shot "$id" "$work/${1:-shot.png}" $rect 2>/dev/null) || return 1
    set -- $counts
    [ $# -eq 6 ] || return 1
    black=$3 white=$4 red=$5 other=$6 total=$(($1 * $2))
}
scene_shot() { shot && [ "$red" -gt 0 ] && [ "$other" -gt 10000 ]; }
drawn_shot() { shot && [ "$white" -lt "$total" ] && [ "$black" -lt "$total" ]; }
white_shot() { shot && [ "$white" -eq "$total" ]; }
# Closes the window as its close button does and expects status 0 within 10 s.
close_expect_0() {
    "$probe" close "$id" || { fail "$1: could not send the close request"; return; }
    if poll 100 sh -c '! kill -0 "$1" 2>/dev/null' sh "$demo_pid"; then
        local status=0
        wait "$demo_pid" || status=$?
        demo_pid=
        [ $status -eq 0 ] || fail "$1: exit status $status after the close request"
        echo "$1: closed, exit status $status"
    else
        fail "$1: the demo did not exit within 10 s of the close request"
        stop "$demo_pid"
        demo_pid=
    fi
}

# Textures beside the program, started from another folder: the frame-rate caption, a drawn
# frame, and the loop going on.
demo_frames() {
    mkdir "$work/elsewhere"
    start_demo "$work/elsewhere" ENGINE_START_TICK=52000
    poll 300 find_window || { fail "frames: no window captioned '$prefix' appeared"; return; }
    poll 200 reporting || { fail "frames: no frame-rate caption (caption: '$caption')"; return; }
    echo "frames: caption '$caption'"
    [ "${caption##* xcount=}" -gt 0 ] || fail "frames: the pixel count is not above 0"
    poll 50 client_area || { fail "frames: cannot read the client area"; return; }
    [ "$client" = "616 540" ] || fail "frames: client area is $client, not 616 540"
    poll 50 drawn_shot || fail "frames: no drawn frame on screen ($other texels, $white white)"
    local before=$caption
    poll 50 sh -c '[ "$("$1" caption "$2")" != "$3" ]' sh "$probe" "$id" "$before" ||
        fail "frames: the caption stopped at '$before'"
    reporting || fail "frames: later caption '$caption' is malformed"
    close_expect_0 frames
}

# The camera held at tick 52000: textured squares and rows left unfilled (red edge points).
demo_scene() {
    start_demo "$package" -- --tick 52000 --freeze
    poll 300 find_window || { fail "scene: no window captioned '$prefix' appeared"; return; }
    poll 50 client_area || { fail "scene: cannot read the client area"; return; }
    poll 100 scene_shot || fail "scene: no textured scene with red edge points ($other texels, $red red, $white white)"
    echo "scene: client area $client; on screen $other texel pixels, $red red, $white white"
    close_expect_0 scene
}

# No textures in the current folder nor beside the program: the error box names the missing
# file and the places looked in; then a white window.
demo_missing_texture() {
    mkdir "$work/empty" "$work/lonely"
    cp "$package/engine-demo.exe" "$work/lonely/"
    demo=$work/lonely/engine-demo.exe
    start_demo "$work/empty"
    demo=$package/engine-demo.exe
    local expected box='' empty lonely
    empty=$(wine winepath -w "$work/empty" 2>/dev/null | tr -d '\r')
    lonely=$(wine winepath -w "$work/lonely" 2>/dev/null | tr -d '\r')
    expected="Cannot open file \"$empty\\wall.jpg\". No such file or directory (the textures were looked for in the current folder, $empty; beside the program, $lonely)"
    read_box() { box=$(wine "$build/tests/winprobe.exe" box engine-demo 2>/dev/null | tr -d '\r'); }
    poll 300 read_box || { fail "missing texture: no error box appeared"; return; }
    [ "$box" = "$expected" ] || fail "missing texture: the box says '$box', not '$expected'"
    echo "missing texture: the error box said '$box' and was dismissed"
    poll 300 find_window || { fail "missing texture: no window after the error box"; return; }
    poll 50 client_area || { fail "missing texture: cannot read the client area"; return; }
    [ "$client" = "616 540" ] || fail "missing texture: client area is $client, not 616 540"
    poll 50 white_shot || fail "missing texture: the client area is not all white ($white of $total)"
    sleep 0.3
    caption=$("$probe" caption "$id")
    [ "$caption" = "$prefix" ] || fail "missing texture: caption changed to '$caption'"
    echo "missing texture: white client area $client"
    close_expect_0 "missing texture"
}

# The window layer itself, pixel for pixel: a copied 32-bit bitmap, and a 24-bit picture of the
# image painted by the window, each upright and in its colours; the timer raised one event,
# after the window was shown.
window_check() {
    local mode=$1 status=0
    (cd "$work" && exec wine "$build/tests/window-check.exe" "$mode" expected.rgb >"$work/check.out" 2>"$work/check.err" </dev/null) &
    demo_pid=$!
    check_ready() { id=$("$probe" find window-check 2>/dev/null) && [ "$("$probe" caption "$id" 2>/dev/null)" = "window-check ready" ]; }
    poll 300 check_ready || { fail "window-check $mode: the window did not get ready"; return; }
    poll 50 client_area window-check || { fail "window-check $mode: cannot read the client area"; return; }
    [ "$client" = "616 540" ] || fail "window-check $mode: client area is $client, not 616 540"
    shot shot.rgb || fail "window-check $mode: no screenshot"
    cmp -s "$work/shot.rgb" "$work/expected.rgb" ||
        fail "window-check $mode: the window does not show the pattern: $(cmp "$work/shot.rgb" "$work/expected.rgb")"
    close_expect_0 "window-check $mode"
    report=$(tr -d '\r' <"$work/check.out")
    [ "$report" = "timer-events=1 shown-at-first=1" ] || fail "window-check $mode: timer: '$report'"
    echo "window-check $mode: the client area shows the pattern pixel for pixel; $report"
}

# A model turned with the mouse and the keys, driven through the X server with xdotool: it opens
# on the Linux engine-render's frame of tick 0; a drag changes it, V prints its view, and the
# Linux engine-render --view of that view draws the window's pixels; Esc ends with status 0.
demo_orbit() {
    command -v xdotool >/dev/null || { fail "orbit: xdotool not found (scripts/setup.sh installs it)"; return; }
    local models=$root/tests/models prefix='Engine v0.1 Software rendering 12 polygons.' view status=0
    render_model() {
        (cd "$models" && "$linux/tools/engine-render" --scene pyramids.glb "$@" --out "$work/orbit.png" >/dev/null) &&
            "$probe" unpack "$work/orbit.png" "$work/orbit.rgb"
    }
    shows_render() { shot shot.rgb && cmp -s "$work/shot.rgb" "$work/orbit.rgb"; }
    steady() { shot shot.rgb && cp "$work/shot.rgb" "$work/steady.rgb" && sleep 0.3 && shot shot.rgb && cmp -s "$work/shot.rgb" "$work/steady.rgb"; }
    moved() { shot shot.rgb && ! cmp -s "$work/shot.rgb" "$work/orbit.rgb"; }
    printed() { [ "$(grep -c '^--view ' "$work/demo.out")" -ge "$1" ]; }
    start_demo "$models" -- --scene pyramids.glb --freeze
    poll 300 find_window || { fail "orbit: no window captioned '$prefix' appeared"; return; }
    poll 50 client_area || { fail "orbit: cannot read the client area"; return; }
    render_model || { fail "orbit: engine-render failed"; return; }
    poll 100 shows_render || fail "orbit: the window does not open on engine-render's frame of tick 0"
    xdotool mousemove --window "$id" 300 270 mousedown 1 mousemove --window "$id" 360 300 mouseup 1 ||
        fail "orbit: xdotool could not drag"
    poll 100 moved || fail "orbit: the drag did not change the frame"
    poll 100 steady || fail "orbit: the frame does not hold still after the drag"
    xdotool key v || fail "orbit: xdotool could not press V"
    poll 100 printed 1 || { fail "orbit: V printed no view"; return; }
    view=$(grep '^--view ' "$work/demo.out" | tail -n 1 | tr -d '\r')
    view=${view#--view }
    render_model --view "$view" || { fail "orbit: engine-render --view $view failed"; return; }
    shows_render || fail "orbit: engine-render --view $view does not draw the window's frame"
    echo "orbit: dragged to --view $view, the window's pixels are engine-render's"
    xdotool key Escape || fail "orbit: xdotool could not press Esc"
    if poll 100 sh -c '! kill -0 "$1" 2>/dev/null' sh "$demo_pid"; then
        wait "$demo_pid" || status=$?
        [ $status -eq 0 ] || fail "orbit: exit status $status after Esc"
    else
        fail "orbit: Esc did not end the demo"
        stop "$demo_pid"
    fi
    demo_pid=
}

# The README.txt's engine-demo.exe --scene example, as written, in the folder where its
# make-model.exe example wrote the model: the caption counts the model's triangles and pixels
# drawn; closed, status 0.
demo_readme_model() {
    local example triangles prefix pattern
    example=$(tr -d '\r' <"$package/README.txt" | sed -n 's/^ *engine-demo\.exe \(--scene [^ ]*\)$/\1/p' | head -n 1)
    triangles=$(tr -d '\r' <"$package/README.txt" | sed -n 's/^ *make-model\.exe .*--triangles \([0-9]*\).*$/\1/p' | head -n 1)
    [ -n "$example" ] && [ -n "$triangles" ] ||
        { fail "README.txt model: no engine-demo.exe --scene example after a make-model.exe one"; return; }
    # make-model rounds up to an even count: two triangles per grid square.
    triangles=$(((triangles + 1) / 2 * 2))
    prefix="Engine v0.1 Software rendering $triangles polygons."
    pattern="^Engine v0\\.1 Software rendering $triangles polygons\\. FPS=[0-9]+ xcount=[1-9][0-9]*\$"
    # shellcheck disable=SC2086
    start_demo "$work/readme" -- $example
    poll 300 find_window || { fail "README.txt model: engine-demo.exe $example: no window captioned '$prefix'"; return; }
    poll 200 reporting || { fail "README.txt model: no caption with pixels drawn (caption: '$caption')"; return; }
    echo "README.txt model: engine-demo.exe $example: caption '$caption'"
    close_expect_0 "README.txt model"
}

demo_frames
demo_scene
demo_orbit
demo_readme_model
demo_missing_texture
window_check copy
window_check picture

echo "Windows stage: $(($(date +%s) - started)) s"
if [ $failures -gt 0 ]; then
    echo "$name: $failures failure(s)" >&2
    exit 1
fi
echo "PASS: Windows"
