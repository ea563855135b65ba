#!/bin/sh
# make-sheet: the sheet's size for full and short rows, a single cell without gaps the same
# bytes as the cell itself (every pixel copied, nothing else added), the cells taken in the
# order of their names, and what it refuses: a wrong command line (status 2), and cells it
# cannot use (status 1, the file named, no sheet and no temporary left).
#
#   make_sheet.sh <make-sheet> <engine-render> <texture-dir> <version>
set -u
Sheet=$1 Render=$2 Textures=$3 Version=$4
. "$(dirname "$0")/../harness.sh"

# Runs make-sheet with "$@" in an empty folder; sets Status, Out, Err and Left.
run() { run_in_empty "$Sheet" "$@"; }

# The width and height in a PNG file's header.
png_size() {
    set -- $(od -An -tu1 -j16 -N8 "$1")
    [ $# -eq 8 ] && echo "$(($1 << 24 | $2 << 16 | $3 << 8 | $4))x$(($5 << 24 | $6 << 16 | $7 << 8 | $8))"
}

# Cells: frames of the demo scene at three ticks, 40x30, and one of another size.
mkdir "$Work/cells" "$Work/one" "$Work/odd" "$Work/empty" "$Work/bad" || exit 1
for Tick in 0 5000 20000; do
    "$Render" --textures "$Textures" --tick $Tick --size 40x30 --out "$Work/cells/t$Tick.png" >/dev/null ||
        fault "engine-render at tick $Tick failed"
done
cp "$Work/cells/t5000.png" "$Work/one/only.png"
cp "$Work/cells/t0.png" "$Work/odd/a.png"
"$Render" --textures "$Textures" --size 41x30 --out "$Work/odd/b.png" >/dev/null || fault "engine-render at 41x30 failed"
cp "$Work/cells/t0.png" "$Work/bad/a.png"
head -c 100 "$Work/cells/t0.png" >"$Work/bad/b.png"
# Not a PNG name: left out.
: >"$Work/cells/notes.txt"

run --version
[ $Status -eq 0 ] && [ "$Out" = "make-sheet $Version" ] || fault "--version: status $Status, '$Out'"
run --help
[ $Status -eq 0 ] && case $Out in "Usage: make-sheet --cells DIR --out FILE.png"*) true ;; *) false ;; esac ||
    fault "--help: status $Status, '$Out'"

# Arguments | the sheet's size | what it prints. Cells are 40x30.
while IFS='|' read -r Args Size Says; do
    # shellcheck disable=SC2086
    run $Args --out s.png
    [ $Status -eq 0 ] && [ -z "$Err" ] || { fault "$Args: status $Status, stderr '$Err'"; continue; }
    [ "$Out" = "s.png: $Says" ] || fault "$Args: printed '$Out', not 's.png: $Says'"
    [ "$(png_size "$Work/run/s.png")" = "$Size" ] || fault "$Args: the sheet is $(png_size "$Work/run/s.png"), not $Size"
    [ "$Left" = s.png ] || fault "$Args: left '$Left'"
done <<EOF
--cells $Work/cells|136x38|136x38, 3 cells
--cells $Work/cells --columns 2 --gap 3|89x69|89x69, 3 cells
--cells $Work/cells --columns 1 --gap 0|40x90|40x90, 3 cells
--cells $Work/cells --columns 64 --gap 256|1144x542|1144x542, 3 cells
--cells=$Work/one --columns=3 --background=white|48x38|48x38, 1 cells
EOF

# One cell and no gap: the cell's own pixels, so the same PNG bytes as engine-render wrote.
run --cells "$Work/one" --columns 1 --gap 0 --out same.png
[ $Status -eq 0 ] && cmp -s "$Work/run/same.png" "$Work/one/only.png" ||
    fault "a sheet of one cell without gaps is not the cell itself (status $Status, $Err)"

# The cells go in the order of their names (byte order, so "B" before "a"), whatever order
# the folder lists them in: the same frames under other names of the same order give the same
# sheet, in another order another one.
run --cells "$Work/cells" --columns 1 --gap 0 --out column.png
mv "$Work/run/column.png" "$Work/column.png" || exit 1
mkdir "$Work/same" "$Work/other" || exit 1
cp "$Work/cells/t5000.png" "$Work/same/z.png" && cp "$Work/cells/t20000.png" "$Work/same/a.png" &&
    cp "$Work/cells/t0.png" "$Work/same/B.png" || exit 1
run --cells "$Work/same" --columns 1 --gap 0 --out column.png
[ $Status -eq 0 ] && cmp -s "$Work/run/column.png" "$Work/column.png" ||
    fault "cells named in the same order give another sheet (status $Status, $Err)"
cp "$Work/cells/t0.png" "$Work/other/c.png" && cp "$Work/cells/t5000.png" "$Work/other/b.png" &&
    cp "$Work/cells/t20000.png" "$Work/other/a.png" || exit 1
run --cells "$Work/other" --columns 1 --gap 0 --out column.png
[ $Status -eq 0 ] && ! cmp -s "$Work/run/column.png" "$Work/column.png" ||
    fault "cells named in another order give the same sheet (status $Status, $Err)"

# A wrong command line: status 2, the reason, a pointer to --help, nothing written.
while IFS='|' read -r Args Says; do
    # shellcheck disable=SC2086
    run $Args
    [ $Status -eq 2 ] || fault "$Args: status $Status, not 2"
    case $Err in "make-sheet: $Says"*--help*) ;; *) fault "$Args: stderr '$Err', not '$Says' and --help" ;; esac
    [ -z "$Out$Left" ] || fault "$Args: printed '$Out' or left '$Left'"
done <<EOF
|--cells DIR and --out FILE are required
--cells $Work/cells|--cells DIR and --out FILE are required
--cells $Work/cells --out sheet.jpg|--out takes a name ending in .png, not 'sheet.jpg'
--cells $Work/cells --out .png|--out takes a name ending in .png, not '.png'
--cells $Work/cells --out s.png --columns 0|--columns takes a whole number from 1 to 64, not '0'
--cells $Work/cells --out s.png --columns 65|--columns takes a whole number from 1 to 64, not '65'
--cells $Work/cells --out s.png --gap 257|--gap takes a whole number from 0 to 256, not '257'
--cells $Work/cells --out s.png --gap -1|--gap takes a whole number from 0 to 256, not '-1'
--cells $Work/cells --out s.png --background mauve|--background takes #RRGGBB (hexadecimal) or white, black, grey or slate, not 'mauve'
--cells $Work/cells --out s.png extra|unexpected argument 'extra'
EOF

# Cells it cannot use: status 1, one line naming the cause, no sheet and no temporary.
while IFS='|' read -r Folder Says; do
    run --cells "$Work/$Folder" --out s.png
    [ $Status -eq 1 ] || fault "$Folder: status $Status, not 1"
    case $Err in "make-sheet: "*"$Says"*) ;; *) fault "$Folder: stderr '$Err' lacks '$Says'" ;; esac
    [ "$(printf '%s\n' "$Err" | wc -l)" -eq 1 ] || fault "$Folder: more than one line: $Err"
    [ -z "$Out$Left" ] || fault "$Folder: printed '$Out' or left '$Left'"
done <<EOF
odd|"$Work/odd/b.png" is 41x30, not 40x30 as "$Work/odd/a.png"
bad|$Work/bad/b.png: PNG error
empty|no .png file in the folder "$Work/empty"
missing|Cannot read the folder "$Work/missing"
EOF
[ $Failures -eq 0 ]
