#!/bin/sh
# scripts/model-sheet.sh writes docs/models-sheet.png again byte for byte: with engine-render's
# own number of threads, with one thread and with seven (each frame split into other bands),
# and by a relative --out name from the caller's folder. Skipped (status 77) when Debian's
# assimp-testmodels, whose models the sheet shows, is not installed.
#
#   model_sheet.sh <source-dir> <build-dir>
set -u
Root=$1 Build=$2
. "$(dirname "$0")/../harness.sh"

if [ ! -d /usr/share/assimp/models ]; then
    echo "skipped: the sheet draws models of assimp-testmodels, which is not installed (scripts/setup.sh --for tests installs it)"
    exit 77
fi

Committed=$Root/docs/models-sheet.png
MakeSheet=$Build/tools/make-sheet

# For a sheet that differs in its bytes, whether its pixels differ too: both written again by
# make-sheet (one cell, no gap: the same pixels through this build's PNG writer), which tells a
# changed frame from a PNG library that compresses otherwise.
pixels_say() {
    mkdir -p "$Work/again/made" "$Work/again/committed" || exit 1
    cp "$1" "$Work/again/made/sheet.png" && cp "$Committed" "$Work/again/committed/sheet.png" || exit 1
    "$MakeSheet" --cells "$Work/again/made" --columns 1 --gap 0 --out "$Work/again/made.png" >/dev/null &&
        "$MakeSheet" --cells "$Work/again/committed" --columns 1 --gap 0 --out "$Work/again/committed.png" >/dev/null ||
        { echo "make-sheet could not read them"; return; }
    if cmp -s "$Work/again/made.png" "$Work/again/committed.png"; then
        echo "the pixels are the same: this machine's PNG library compresses them otherwise"
    else
        echo "the pixels differ (scripts/model-sheet.sh writes the picture again; look at both)"
    fi
}
for Threads in "" 1 7; do
    mkdir -p "$Work/t$Threads" || exit 1
    # Relative to the folder it is called from.
    (cd "$Work/t$Threads" && exec "$Root/scripts/model-sheet.sh" --build "$Build" --out made/sheet.png \
        ${Threads:+--threads $Threads} >"$Work/out" 2>"$Work/err" </dev/null)
    Status=$?
    What="model-sheet.sh${Threads:+ --threads $Threads}"
    [ $Status -eq 0 ] || { fault "$What: status $Status: $(cat "$Work/err")"; continue; }
    Sheet=$Work/t$Threads/made/sheet.png
    tail -n 1 "$Work/out" | grep -qxF "$Sheet: $(wc -c <"$Committed") bytes" ||
        fault "$What printed '$(tail -n 1 "$Work/out")', not the sheet's name and the committed picture's size"
    cmp -s "$Sheet" "$Committed" || fault "$What: the sheet is not docs/models-sheet.png byte for byte; $(pixels_say "$Sheet")"
    Left=$(ls -A "$Work/t$Threads/made")
    [ "$Left" = sheet.png ] || fault "$What left '$Left' beside the sheet"
done

[ $Failures -eq 0 ]
