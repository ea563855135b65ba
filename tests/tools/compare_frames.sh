#!/bin/sh
# scripts/compare-frames.sh: passes two identical renderers, and catches one that draws a frame
# differently, one that fails, and one that writes no frame; refuses a wrong command line.
#
#   compare_frames.sh <compare-frames.sh> <engine-render> <texture-dir> <a model file>
set -u
Compare=$1 Render=$2 Textures=$3 Model=$4
absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
Compare=$(absolute "$Compare") Render=$(absolute "$Render") Textures=$(absolute "$Textures")

. "$(dirname "$0")/../harness.sh"

# Stand-ins for the other renderer, each wrapping the real one.
# Draws the frame asked for at tick 20000 at tick 20001 instead.
cat >"$Work/shifted" <<EOF
#!/bin/sh
Previous=
for A; do
    shift
    [ "\$Previous" = --tick ] && [ "\$A" = 20000 ] && A=20001
    set -- "\$@" "\$A"
    Previous=\$A
done
exec "$Render" "\$@"
EOF
# Fails at the size 40x30.
cat >"$Work/failing" <<EOF
#!/bin/sh
case " \$* " in *" --size 40x30 "*) echo "cannot go on" >&2; exit 1 ;; esac
exec "$Render" "\$@"
EOF
# Prints the pixel counts but writes no file.
cat >"$Work/silent" <<EOF
#!/bin/sh
exec "$Render" "\$@" --no-write
EOF
chmod +x "$Work/shifted" "$Work/failing" "$Work/silent"

# compare <other> <arguments...>: sets Status and Out (standard output and error together).
compare() {
    Other=$1
    shift
    Out=$(bash "$Compare" --native "$Render" --other "$Other" --textures "$Textures" --ticks 5000,20000 \
        --sizes 64x48,40x30 --sweep 12 --jobs 4 --scene none "$@" 2>&1)
    Status=$?
}
expect() {
    case $Out in
    *"$1"*) ;;
    *) fault "$2: output lacks '$1': $Out" ;;
    esac
}

# The same renderer on both sides: every frame identical, and the frames counted right: two
# fixed ticks, two of the demo scene shaded, then 12 sweep ticks at each of two sizes.
compare "$Render"
[ $Status -eq 0 ] || fault "identical renderers: status $Status: $Out"
expect "28 frames (2 at fixed ticks, 2 of the demo scene shaded, 24 in the sweep at 2 sizes, 0 of 0 models): 28 identical, 0 differ" "identical renderers"

# A model besides: the fixed ticks and 20 sweep ticks of it; one drawn at another tick is caught.
compare "$Render" --scene "$Model"
[ $Status -eq 0 ] || fault "identical renderers with a model: status $Status: $Out"
expect "52 frames (2 at fixed ticks, 2 of the demo scene shaded, 24 in the sweep at 2 sizes, 24 of 1 models): 52 identical, 0 differ" "with a model"
compare "$Work/shifted" --scene "$Model"
expect "differs: $(basename "$Model"), 616x540, tick 20000:" "shifted tick with a model"
expect "50 identical, 2 differ" "shifted tick with a model"

# One frame drawn at another tick: that frame and no other.
compare "$Work/shifted"
[ $Status -eq 1 ] || fault "shifted tick: status $Status, not 1"
expect "differs: 616x540, tick 20000:" "shifted tick"
expect "27 identical, 1 differ" "shifted tick"

# A renderer that fails: status 1 with its message.
compare "$Work/failing"
[ $Status -eq 1 ] || fault "failing renderer: status $Status, not 1"
expect "cannot go on" "failing renderer"
expect "16 identical, 12 differ" "failing renderer"

# No frames written: every frame missing, never counted as identical.
compare "$Work/silent"
[ $Status -eq 1 ] || fault "no frames written: status $Status, not 1"
expect "0 identical, 28 differ" "no frames written"

# The frames kept where asked, under a relative path.
(cd "$Work" && bash "$Compare" --native "$Render" --other "$Render" --textures "$Textures" --ticks 5000 \
    --sweep 0 --scene none --keep kept >/dev/null 2>&1) || fault "--keep: status $?"
[ -f "$Work/kept/native/tick-5000-00.png" ] && [ -f "$Work/kept/other/tick-5000-00.png" ] ||
    fault "--keep kept: frames not kept"

# Wrong command lines: status 2 and the reason.
for Case in "--sweep x|option --sweep takes a whole number" "--sweep 70000|--sweep wants a count from 0 to 62832" \
    "--jobs 0|option --jobs takes a whole number from 1" "--sizes 64|--sizes wants WxH sizes" "--ticks 1,,2|--ticks wants tick values" \
    "--bogus|unknown option '--bogus'" "--keep|option --keep needs a value" "--scene nothing.obj|--scene: no file 'nothing.obj'"; do
    Arguments=${Case%%|*} Message=${Case#*|}
    # shellcheck disable=SC2086
    Out=$(bash "$Compare" --native "$Render" --other "$Render" $Arguments 2>&1)
    Status=$?
    [ $Status -eq 2 ] || fault "$Arguments: status $Status, not 2"
    expect "$Message" "$Arguments"
done
Out=$(bash "$Compare" --other "$Render" 2>&1)
[ $? -eq 2 ] || fault "no --native: not status 2"
expect "--native is missing" "no --native"
Out=$(bash "$Compare" --help)
[ $? -eq 0 ] || fault "--help: not status 0"
expect "Usage: scripts/compare-frames.sh" "--help"
# Relative paths from the caller's folder.
(cd "$(dirname "$Render")" && bash "$Compare" --native "$(basename "$Render")" --other "./$(basename "$Render")" \
    --textures "$Textures" --ticks 0 --sweep 0 --scene none >/dev/null 2>&1) || fault "relative program paths: status $?"

[ $Failures -eq 0 ] || exit 1
echo "compare-frames.sh: all cases behave"
