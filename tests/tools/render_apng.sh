#!/bin/sh
# engine-render --apng: a well-formed animated PNG whose frames are the pictures --out writes
# for the same ticks, with the delay asked for, the same bytes on every run; no file when the frames cannot be made.
#
#   render_apng.sh <engine-render> <apng-check> <texture-dir>
set -u
Render=$1 Check=$2 Textures=$3

Work=$(mktemp -d) || exit 1
trap 'rm -rf "$Work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
cd "$Work" || exit 1
# Three frames of 64 x 48, 700 ms of ticks apart.
frames() { "$Render" --frames 3 --size 64x48 --tick 5000 --step 700 --textures "$Textures" "$@"; }

# The animation shows each frame for the step, 700 ms.
frames --apng anim.png >anim.out 2>anim.err ||
    fail "engine-render --apng exited with status $?: $(cat anim.err)"
[ "$(wc -l <anim.out)" -eq 3 ] || fail "expected one pixel count per frame, got: $(cat anim.out)"
frames --out 'frame-%d.png' >frames.out 2>frames.err ||
    fail "engine-render --out exited with status $?: $(cat frames.err)"
cmp -s anim.out frames.out || fail "pixel counts differ between --apng and --out"
"$Check" anim.png 3 700 1000 frame-0.png frame-1.png frame-2.png || fail "anim.png is not the animation of the frames"

# Both outputs in one run, with the delay given.
"$Render" --apng delay.png --out 'both-%d.png' --frames 2 --size 64x48 --tick 5000 --step 700 \
    --delay 40 --textures "$Textures" >delay.out 2>delay.err ||
    fail "engine-render --apng --out --delay exited with status $?: $(cat delay.err)"
"$Check" delay.png 2 40 1000 frame-0.png frame-1.png || fail "delay.png is not the animation of the frames"
cmp -s both-1.png frame-1.png || fail "--out with --apng wrote another picture than --out alone"

# The same animation is the same file, whatever the threads that render and compress it.
frames --apng one-thread.png --threads 1 >/dev/null 2>&1 && frames --apng threads.png --threads 4 >/dev/null 2>&1 ||
    fail "engine-render --apng --threads exited with status $?"
cmp -s one-thread.png anim.png && cmp -s threads.png anim.png || fail "the same animation came out as other bytes"

# Frames that change in part or not at all (1 ms and 0 ms apart) are stored as the changed
# rectangle, and still composite to the whole frames.
for Step in 1 0; do
    "$Render" --apng part-$Step.png --out "part-$Step-%d.png" --frames 3 --size 308x270 --tick 20000 --step $Step \
        --textures "$Textures" >/dev/null 2>part.err || fail "--step $Step exited with status $?: $(cat part.err)"
    "$Check" part-$Step.png 3 $Step 1000 part-$Step-0.png part-$Step-1.png part-$Step-2.png >part.out ||
        fail "part-$Step.png is not the animation of its frames"
    grep -q '; 2 cover part of the image$' part.out || fail "--step $Step: later frames not stored as rectangles: $(cat part.out)"
done

# The checker notices a damaged byte in the last frame's data (the last 12 bytes are IEND,
# the 4 before them the frame chunk's CRC).
cp anim.png damaged.png
Offset=$(($(wc -c <damaged.png) - 20))
Byte=$(od -An -tu1 -j "$Offset" -N1 damaged.png | tr -d ' ')
if [ "$Byte" = 0 ]; then New='\001'; else New='\000'; fi
printf '%b' "$New" | dd of=damaged.png bs=1 seek="$Offset" conv=notrunc 2>/dev/null
if "$Check" damaged.png 3 700 1000 2>check.err; then fail "apng-check accepted a damaged file"; fi
grep -q 'CRC of chunk fdAT' check.err || fail "apng-check did not name the damaged chunk: $(cat check.err)"

# Textures that do not load: status 1, the loader's message, no animation left behind.
mkdir empty
"$Render" --apng none.png --textures empty >none.out 2>none.err
Status=$?
[ $Status -eq 1 ] || fail "missing textures gave status $Status, not 1"
grep -q '^engine-render: Cannot open file .*wall\.jpg' none.err || fail "no load error on stderr: $(cat none.err)"
[ ! -e none.png ] || fail "an animation was written although no frame could be made"

# An animation that cannot be written: status 1, the path named.
"$Render" --apng missing/anim.png --frames 2 --size 64x48 --textures "$Textures" >/dev/null 2>write.err
Status=$?
[ $Status -eq 1 ] || fail "an unwritable --apng file gave status $Status, not 1"
grep -q 'engine-render: Cannot write "missing/anim.png"' write.err || fail "no write error on stderr: $(cat write.err)"
echo "PASS"
