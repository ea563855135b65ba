#!/usr/bin/env bash
# Renders the same frames with two engine-render programs (say the x86-64 build's and the
# arm64 build's under qemu-user) and compares them byte for byte: every PNG file and every
# pixel count. Run with --help for the options.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/compare-frames.sh --native PROGRAM --other PROGRAM [options]
Renders the demo's frames with two engine-render programs and compares the PNG files and the
pixel counts byte for byte: the frames at fixed ticks at 616x540, and a sweep of ticks across
one orbit of the camera at each of several sizes. Exit status 0 when every frame is identical,
1 when one differs or a program fails, 2 for a wrong command line.

  --native PROGRAM   the reference engine-render (for instance build/tools/engine-render)
  --other PROGRAM    the engine-render to check against it
  --emulator CMD     command line that starts --other (for instance \"qemu-aarch64 -L /\")
  --textures DIR     folder holding wall.jpg and height.jpg (default: assets/)
  --ticks LIST       fixed ticks at 616x540, comma-separated (default: the golden frames'
                     ticks and three far ones: 0,5000,20000,40000,52000,1000000007,
                     2147483648,4294967295)
  --sizes LIST       sizes of the sweep, comma-separated (default 616x540,1920x1080,301x163)
  --sweep N          ticks of the sweep at each size, evenly over the orbit (default 100)
  --scene FILE       a model drawn in place of the demo scene at the fixed ticks and over a
                     sweep of 20 ticks at 301x163; may be given more than once (default:
                     tests/models/cube.obj and pyramids.glb, and where Debian's
                     assimp-testmodels is installed its spider.obj and 2CylinderEngine.glb;
                     --scene none for the demo scene alone)
  --jobs N           programs running at once (default: the number of cores)
  --keep DIR         keep the frames in DIR/native and DIR/other (default: a temporary
                     folder, removed at the end)
  --help             this text
  --version          the script's name and version"
native= other= emulator= keep=
textures=$root/assets
ticks=0,5000,20000,40000,52000,1000000007,2147483648,4294967295
sizes=616x540,1920x1080,301x163
sweep=100
jobs=$(nproc)
scene=()
args_parse "$usage" 'native:path other:path emulator:value textures:path ticks:value sizes:value sweep:count jobs:positive keep:path scene:list' "$@"
if [ ${#scene[@]} -eq 0 ]; then
    scene=("$root/tests/models/cube.obj" "$root/tests/models/pyramids.glb")
    samples=/usr/share/assimp/models
    for model in OBJ/spider.obj glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb; do
        [ ! -f "$samples/$model" ] || scene+=("$samples/$model")
    done
fi
scenes=()
for model in "${scene[@]}"; do
    [ "$model" = none ] && continue
    [ -f "$model" ] || args_fail "--scene: no file '$model'"
    [[ $model != *[[:space:]]* ]] || args_fail "--scene: a file name without spaces, please, not '$model'"
    scenes+=("$(realpath "$model")")
done
me=${0##*/}
[ -n "$native" ] || args_fail "--native is missing"
[ -n "$other" ] || args_fail "--other is missing"
[ "$sweep" -le 62832 ] || args_fail "--sweep wants a count from 0 to 62832, not '$sweep'"
[[ $ticks =~ ^([0-9]+(,[0-9]+)*)?$ ]] || args_fail "--ticks wants tick values separated by commas, not '$ticks'"
[[ $sizes =~ ^([0-9]+x[0-9]+(,[0-9]+x[0-9]+)*)?$ ]] || args_fail "--sizes wants WxH sizes separated by commas, not '$sizes'"

for program in "$native" "$other"; do
    [ -x "$program" ] || { echo "$me: $program is not an executable program" >&2; exit 1; }
done

if [ -n "$keep" ]; then
    work=$keep
    rm -rf "$work/native" "$work/other" "$work/jobs"
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/native" "$work/other"

# One job per line: name, size, first tick, frames, step, scene (- for the demo's), and the viewer's
# options joined by '+' (- for none). The sweep at each size starts a fraction of a step later
# than at the one before, so that no two sizes share a tick.
orbit=62832
chunk=10
: >"$work/jobs"
IFS=, read -r -a tick_list <<<"$ticks"
for tick in "${tick_list[@]}"; do
    echo "tick-$tick 616x540 $tick 1 16 - -" >>"$work/jobs"
done
# The demo scene shaded, on another background, from a view of its own.
echo "shaded 616x540 5000 2 3000 - --shading+smooth+--background+grey+--view+45,10,12" >>"$work/jobs"
IFS=, read -r -a size_list <<<"$sizes"
sweep_frames=0
if [ "$sweep" -gt 0 ]; then
    step=$((orbit / sweep))
    index=0
    for size in "${size_list[@]}"; do
        offset=$((step * index / ${#size_list[@]}))
        for ((first = 0; first < sweep; first += chunk)); do
            count=$((sweep - first < chunk ? sweep - first : chunk))
            echo "sweep-$size-$first $size $((offset + first * step)) $count $step - -" >>"$work/jobs"
            sweep_frames=$((sweep_frames + count))
        done
        index=$((index + 1))
    done
fi

scene_frames=0
for ((i = 0; i < ${#scenes[@]}; i++)); do
    for tick in "${tick_list[@]}"; do
        echo "scene$i-tick-$tick 616x540 $tick 1 16 ${scenes[i]} -" >>"$work/jobs"
        scene_frames=$((scene_frames + 1))
    done
    for ((first = 0; first < 20; first += chunk)); do
        echo "scene$i-sweep-$first 301x163 $((first * orbit / 20)) $chunk $((orbit / 20)) ${scenes[i]} -" >>"$work/jobs"
        scene_frames=$((scene_frames + chunk))
    done
    # Flat and unshaded, from below and from above, near and far.
    echo "scene$i-flat 616x540 0 1 16 ${scenes[i]} --shading+flat+--view+30,-15,8.5" >>"$work/jobs"
    echo "scene$i-none 320x240 0 1 16 ${scenes[i]} --shading+none+--background+black+--view+-120,60,25" >>"$work/jobs"
    scene_frames=$((scene_frames + 2))
done

# render_job SIDE NAME SIZE TICK FRAMES STEP SCENE EXTRA: one program's frames of one job, as
# SIDE/NAME-00.png ... and their pixel counts in SIDE/NAME.counts; a failure leaves
# SIDE/NAME.failed with the program's messages.
render_job() {
    local side=$1 name=$2 size=$3 tick=$4 frames=$5 step=$6 scene=$7 extra=() command
    if [ "$side" = native ]; then
        command=("$native")
    else
        read -r -a command <<<"$emulator"
        command+=("$other")
    fi
    if [ "$scene" = - ]; then command+=(--textures "$textures"); else command+=(--scene "$scene"); fi
    [ "$8" = - ] || IFS=+ read -r -a extra <<<"$8"
    command+=(${extra[@]+"${extra[@]}"})
    if ! "${command[@]}" --size "$size" --tick "$tick" --frames "$frames" \
        --step "$step" --threads 1 --out "$work/$side/$name-%02d.png" \
        >"$work/$side/$name.counts" 2>"$work/$side/$name.err" </dev/null; then
        mv "$work/$side/$name.err" "$work/$side/$name.failed"
    fi
}
export -f render_job
export native other emulator textures work

# Both programs' jobs at once, the slow side's first.
{
    while read -r name size tick frames step scene extra; do echo "other $name $size $tick $frames $step $scene $extra"; done <"$work/jobs"
    while read -r name size tick frames step scene extra; do echo "native $name $size $tick $frames $step $scene $extra"; done <"$work/jobs"
} | xargs -P "$jobs" -L 1 bash -c 'render_job "$@"' render_job

# Every frame of every job: the same PNG bytes and the same pixel count.
frames=0 same=0 differ=0 failed=0
while read -r name size tick frames_in_job step scene extra; do
    for side in native other; do
        if [ -e "$work/$side/$name.failed" ]; then
            echo "$me: $side engine-render failed on $name ($size from tick $tick):" >&2
            sed 's/^/  /' "$work/$side/$name.failed" >&2
            failed=$((failed + 1))
        fi
    done
    mapfile -t native_counts <"$work/native/$name.counts"
    mapfile -t other_counts <"$work/other/$name.counts"
    for ((i = 0; i < frames_in_job; i++)); do
        frames=$((frames + 1))
        file=$(printf '%s-%02d.png' "$name" "$i")
        at="$size, tick $((tick + i * step))"
        [ "$scene" = - ] || at="$(basename "$scene"), $at"
        if [ ! -e "$work/native/$file" ] || [ ! -e "$work/other/$file" ]; then
            echo "differs: $at: no frame from $([ -e "$work/native/$file" ] && echo other || echo native)"
            differ=$((differ + 1))
        elif ! cmp -s "$work/native/$file" "$work/other/$file" ||
            [ "${native_counts[i]-}" != "${other_counts[i]-}" ]; then
            echo "differs: $at: pixel count ${native_counts[i]-none} native, ${other_counts[i]-none} other$(
                cmp -s "$work/native/$file" "$work/other/$file" && echo ", same PNG bytes" || echo ", other PNG bytes")"
            differ=$((differ + 1))
        else
            same=$((same + 1))
        fi
    done
done <"$work/jobs"

echo "$me: $frames frames (${#tick_list[@]} at fixed ticks, 2 of the demo scene shaded, $sweep_frames in the sweep at ${#size_list[@]} sizes, $scene_frames of ${#scenes[@]} models): $same identical, $differ differ"
[ "$failed" -eq 0 ] && [ "$differ" -eq 0 ]
