#!/bin/sh
# engine-render --scene: a model drawn whole, the same pixels for a relative and an absolute
# name; a model that does not load gives one line naming the file, status 1 and no file.
#
#   render_scene.sh <engine-render> <folder of the test models>
set -u
Render=$1 Models=$2

. "$(dirname "$0")/../harness.sh"

# Runs engine-render with "$@" in an empty folder; sets Status, Out and Err.
run() { run_in_empty "$Render" "$@"; }

run --scene "$Models/cube.obj" --tick 5000 --frames 2 --out frame-%d.png --size 320x240
[ $Status -eq 0 ] && [ -z "$Err" ] || fault "cube.obj: status $Status, stderr '$Err'"
[ "$(echo "$Out" | wc -l)" -eq 2 ] && [ "$(echo "$Out" | head -n 1)" -gt 10000 ] ||
    fault "cube.obj: expected two pixel counts above 10000, got '$Out'"
[ -f "$Work/run/frame-0.png" ] && [ -f "$Work/run/frame-1.png" ] || fault "cube.obj: frames missing"
mv "$Work/run/frame-0.png" "$Work/absolute.png"
# The same from the model's own folder, by a relative name.
rm -rf "$Work/run" && mkdir "$Work/run"
(cd "$Models" && exec "$Render" --scene cube.obj --tick 5000 --size 320x240 --out "$Work/run/relative.png" >/dev/null 2>&1) ||
    fault "cube.obj by a relative name failed"
cmp -s "$Work/absolute.png" "$Work/run/relative.png" || fault "cube.obj: the frame differs by the name given"

# glTF as text with data URIs and as one binary file: the same frame.
for Kind in gltf glb; do
    run --scene "$Models/pyramids.$Kind" --tick 20000 --out "pyramids.png"
    [ $Status -eq 0 ] || fault "pyramids.$Kind: status $Status: $Err"
    mv "$Work/run/pyramids.png" "$Work/pyramids-$Kind.png" 2>/dev/null
done
cmp -s "$Work/pyramids-gltf.png" "$Work/pyramids-glb.png" || fault "pyramids.gltf and pyramids.glb draw different frames"

# A model that does not load: one line on stderr naming the file, status 1, no output file.
printf 'v 0 0 0\nv 1 0 0\nf 1 2 3\n' >"$Work/broken.obj"
for Case in "missing.obj:cannot be read" "broken.obj:names vertex 3"; do
    File=$Work/${Case%%:*} Says=${Case#*:}
    run --scene "$File" --out out.png
    [ $Status -eq 1 ] || fault "$File: status $Status, not 1"
    [ "$Err" = "engine-render: $File: ${Err#"engine-render: $File: "}" ] || fault "$File: stderr does not start with the file: $Err"
    case $Err in *"$Says"*) ;; *) fault "$File: stderr lacks '$Says': $Err" ;; esac
    [ "$(printf '%s\n' "$Err" | wc -l)" -eq 1 ] || fault "$File: more than one line: $Err"
    [ -z "$Out" ] || fault "$File: wrote to stdout: $Out"
    [ -z "$(ls -A "$Work/run")" ] || fault "$File: left files: $(ls -A "$Work/run")"
done

[ $Failures -eq 0 ]
