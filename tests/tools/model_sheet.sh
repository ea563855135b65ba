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
    cmp -s "$Sheet" "$Committed" ||
        fault "$What: the sheet is not docs/models-sheet.png byte for byte (scripts/model-sheet.sh writes it again; look at both)"
    Left=$(ls -A "$Work/t$Threads/made")
    [ "$Left" = sheet.png ] || fault "$What left '$Left' beside the sheet"
done

[ $Failures -eq 0 ]
