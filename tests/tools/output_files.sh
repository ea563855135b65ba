#!/bin/sh
# Output files appear under their final name only when whole: a write that fails part-way (the
# file-size limit standing in for a full disk) and a signal in the middle of an animation leave
# neither the file nor a temporary behind.
#
#   output_files.sh <engine-render> <texture-dir>
set -u
Render=$1 Textures=$2
. "$(dirname "$0")/../harness.sh"
cd "$Work" || exit 1

# No trace of Name in the folder: neither the file nor a temporary of it.
no_trace() {
    Left=$(ls -A | grep -F "$1")
    [ -z "$Left" ] || fault "$2: left $Left"
}

# A write that fails: at most 100 blocks of 512 bytes per file, far less than a 1920x1080
# frame; the limit's signal ignored so that the write reports the error. Output option |
# file name.
while read -r Option Name; do
    (ulimit -f 100; trap '' XFSZ; exec "$Render" --textures "$Textures" --size 1920x1080 --frames 2 --step 5000 \
        "$Option" "$Name" >/dev/null 2>err)
    Status=$?
    [ $Status -eq 1 ] || fault "$Option $Name beyond the file-size limit: status $Status, not 1 ($(cat err))"
    grep -q "^engine-render: Cannot write \"${Name%%%*}.*\": File too large" err ||
        fault "$Option $Name: no write error: $(cat err)"
    no_trace "${Name%%%*}" "$Option $Name beyond the file-size limit"
done <<EOF
--out big-%d.png
--apng big.png
EOF

# A signal while the animation is being written: the program ends by that signal, and no file
# and no temporary is left.
for Signal in TERM HUP; do
    "$Render" --textures "$Textures" --size 640x480 --frames 100000 --apng anim.png >/dev/null 2>err &
    Pid=$!
    i=0
    while [ $i -lt 100 ] && [ -z "$(ls -A | grep -F .anim.png.part)" ]; do sleep 0.1; i=$((i + 1)); done
    [ -n "$(ls -A | grep -F .anim.png.part)" ] || fault "$Signal: no temporary appeared"
    sleep 0.3
    kill -"$Signal" "$Pid"
    wait "$Pid"
    Status=$?
    [ $Status -gt 128 ] || fault "SIG$Signal during --apng: status $Status, not ended by the signal"
    no_trace anim.png "SIG$Signal during --apng"
done

[ $Failures -eq 0 ] || exit 1
echo "PASS"
