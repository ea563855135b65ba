#!/usr/bin/env bash
# The avx512 stage of the tests: where the processor lacks AVX-512, runs the tests that draw with
# the AVX-512 kernel in an emulated processor that has it (Debian's bochs, a Skylake-X model)
# booting Debian's cloud kernel with an initramfs that holds the release build's engine_tests.
# Run with --help for the options.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/test-avx512.sh [--build DIR] [--jobs N] [--timeout SECONDS] [--emulate]
Runs the tests that draw with the AVX-512 kernel (golden frames, raster and fill cases, span
fill at 32 bits, the plain algorithm beyond the image, model frames) in three emulated machines
at once: Debian's bochs with a Skylake-X processor (AVX-512 F, BW, DQ and VL), booting Debian's
cloud kernel from a CD image with an initramfs that holds engine_tests, the files it reads and its
shared libraries. Each machine must report AVX-512 usable and its tests passed with none skipped;
the script prints each machine's test summary and fails otherwise. Where this processor has
AVX-512 itself, the release stage runs the kernel natively: the script says so and exits 0.
scripts/setup.sh --for avx512 installs the emulator and fetches the kernel. The machines take
about 3.5 minutes on 3 free cores, boot included; the emulators' work files stay in DIR/guests/.

  --build DIR        the release build of the tests (default: build-avx512/ in the repository);
                     configured and its engine_tests built here
  --jobs N           compile jobs at a time (default: the number of processors)
  --timeout SECONDS  the longest one machine may run, boot included, before the stage fails
                     (default: 1200)
  --emulate          emulate even where this processor has AVX-512
  --help             this text
  --version          the script's name and version"
build=$root/build-avx512
timeout=1200
emulate=
jobs=$(nproc)
args_parse "$usage" 'build:path jobs:positive timeout:positive emulate:flag' "$@"
me=${0##*/}

# The machines and their tests (gtest filters), split so that each takes about as long.
guests=(kernel runs random)
declare -A filter=(
    [kernel]='Kernels/Golden.*avx512_32bit:Kernels/Raster.*avx512:Kernels/Fill.*avx512:TextureDepths/SpanFill.HandPickedSpans/32bit:ModelFrames.*'
    [runs]='TextureDepths/SpanFill.RunsOfEveryLengthBothWays/32bit'
    [random]='TextureDepths/SpanFill.RandomSpansOverManyRows/32bit:TextureDepths/RasterReferenceAtDepth.*/32bit'
)

host_has() { grep -qw "$1" /proc/cpuinfo; }
if [ -z "$emulate" ] && host_has avx512f && host_has avx512bw && host_has avx512dq && host_has avx512vl; then
    echo "$me: this processor has AVX-512 F, BW, DQ and VL: the release stage already runs the avx512 kernel natively; nothing to emulate"
    exit 0
fi

"$root/scripts/setup.sh" --for avx512
cache=${ENGINE_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/engine-deps}/avx512
boot_files=$cache/$(cat "$cache/current" 2>/dev/null || true)
[ -f "$boot_files/.complete" ] ||
    { echo "$me: no kernel in $cache (scripts/setup.sh --for avx512 fetches it)" >&2; exit 1; }
vmlinuz=$(ls "$boot_files"/boot/vmlinuz-* | head -n 1)
for tool in bochs genisoimage script gcc python3; do
    command -v "$tool" >/dev/null || { echo "$me: $tool not found; scripts/setup.sh installs it" >&2; exit 1; }
done

start=$SECONDS
echo "== release build of engine_tests ($build)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENGINE_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target engine_tests --parallel "$jobs"
tests=$build/tests/engine_tests

guests_dir=$build/guests
rm -rf "$guests_dir"
mkdir -p "$guests_dir"
gcc -static -O2 -Wall -Wextra -o "$guests_dir/init" "$root/scripts/lib/guest-init.c"
# What the tests read: the golden frames, the textures, the test models and the Debian models
# that the model frames name by absolute path; and the program's shared libraries.
carry=("$tests" "$root/tests/golden" "$root/assets" "$root/tests/models")
while read -r model _; do
    case $model in /*) carry+=("$(dirname "$model")") ;; esac
done <"$root/tests/golden/model-pixelcounts.txt"
mapfile -t libraries < <(ldd "$tests" | grep -o '/[^ ]*' | sort -u)
carry+=("${libraries[@]}")

# The kernel's command line: the serial port as the console, and XSAVES and XSAVEC hidden, as
# bochs reports a wrong size for the compacted XSAVE area and Linux would then leave AVX (and
# AVX-512) off.
append="console=ttyS0,115200 quiet mitigations=off panic=-1 tsc=reliable clearcpuid=xsaves,xsavec"

# The folder of each machine: its CD image (isolinux, the kernel, the initramfs) and bochsrc.
prepare() {
    local dir=$guests_dir/$1
    mkdir -p "$dir/cd"
    { echo "$build/tests"; echo "$tests"; echo "--gtest_filter=${filter[$1]}"; } >"$dir/cmd"
    python3 "$root/scripts/lib/initramfs.py" "$dir/cd/initrd.gz" "$guests_dir/init" "$dir/cmd" "${carry[@]}"
    cp "$boot_files/usr/lib/ISOLINUX/isolinux.bin" "$boot_files/usr/lib/syslinux/modules/bios/ldlinux.c32" "$dir/cd/"
    cp "$vmlinuz" "$dir/cd/vmlinuz"
    printf 'DEFAULT linux\nPROMPT 0\nTIMEOUT 0\nLABEL linux\n  KERNEL /vmlinuz\n  INITRD /initrd.gz\n  APPEND %s\n' \
        "$append" >"$dir/cd/isolinux.cfg"
    genisoimage -quiet -o "$dir/boot.iso" -b isolinux.bin -c boot.cat -no-emul-boot -boot-load-size 4 \
        -boot-info-table -J -R "$dir/cd"
    cat >"$dir/bochsrc" <<EOF
megs: 512
cpu: model=corei7_skylake_x, count=1, ips=200000000
romimage: file=/usr/share/bochs/BIOS-bochs-latest
vgaromimage: file=/usr/share/vgabios/vgabios.bin
ata0-master: type=cdrom, path=boot.iso, status=inserted
boot: cdrom
com1: enabled=1, mode=file, dev=serial.txt
display_library: term
log: bochs.log
clock: sync=none
speaker: enabled=0
EOF
    # bochs's debugger reads its commands from here: run, then end.
    printf 'c\nquit\n' >"$dir/debugger.rc"
}

# Every process below one, deepest first (by process id: other emulators may be running).
descendants() {
    local child
    for child in $(pgrep -P "$1" || true); do
        descendants "$child"
        echo "$child"
    done
}
# Stops a process and everything below it: those below first, so that each parent can collect its
# child, then the process itself if it has not ended within 3 s.
stop_tree() {
    local pids i
    pids=$(descendants "$1")
    # shellcheck disable=SC2086
    [ -z "$pids" ] || kill -9 $pids 2>/dev/null || true
    for i in 1 2 3 4 5 6; do
        kill -0 "$1" 2>/dev/null || return 0
        sleep 0.5
    done
    kill -9 "$1" 2>/dev/null || true
}

# Boots one machine and waits for its last line, then stops the emulator (it does not always end
# at power-off). Writes DIR/outcome: "ended", or "timeout" when the time ran out first.
run_guest() {
    local dir=$guests_dir/$1 emulator screen='' reader='' began=$SECONDS
    cd "$dir"
    # bochs wants a terminal; script gives it one.
    script -q -c "bochs -q -f bochsrc -rc debugger.rc" /dev/null </dev/null >emulator.out 2>&1 &
    emulator=$!
    while kill -0 "$emulator" 2>/dev/null; do
        # The text screen is a pseudo-terminal of its own: read it away, or the emulator stops once
        # its buffer is full.
        if [ -z "$screen" ]; then
            screen=$(grep -a -o 'connected to screen "[^"]*"' emulator.out 2>/dev/null | cut -d'"' -f2 || true)
            if [ -n "$screen" ]; then
                cat "$screen" >/dev/null 2>&1 &
                reader=$!
            fi
        fi
        if grep -aq '^GUEST-EXIT' serial.txt 2>/dev/null; then
            sleep 3
            echo ended >outcome
            break
        fi
        if [ $((SECONDS - began)) -ge "$timeout" ]; then
            echo timeout >outcome
            break
        fi
        sleep 2
    done
    [ -f outcome ] || echo ended >outcome
    stop_tree "$emulator"
    [ -z "$reader" ] || stop_tree "$reader"
    wait 2>/dev/null || true
    echo "$((SECONDS - began))" >seconds
}

runners=()
stop_all() {
    local p
    for p in ${runners[@]+"${runners[@]}"}; do stop_tree "$p"; done
}
trap stop_all EXIT
trap 'stop_all; exit 130' INT TERM

echo "== the initramfs and CD image of each machine ($guests_dir)"
for g in "${guests[@]}"; do prepare "$g"; done
echo "== ${#guests[@]} emulated Skylake-X machines at once (at most $timeout s each)"
for g in "${guests[@]}"; do
    run_guest "$g" &
    runners+=($!)
done
for p in "${runners[@]}"; do wait "$p" || true; done
runners=()

# Each machine passes when it ran its tests to the end with AVX-512 usable, every test passed
# and none was skipped (a kernel the processor lacks is skipped, not failed).
failed=()
for g in "${guests[@]}"; do
    dir=$guests_dir/$g
    # The console is a terminal: its lines end in CR LF and the test runner colours them.
    serial=$dir/serial.clean.txt
    sed 's/\x1b\[[0-9;]*m//g; s/\r$//' "$dir/serial.txt" >"$serial" 2>/dev/null || : >"$serial"
    echo "-- $g ($(cat "$dir/seconds") s): ${filter[$g]}"
    grep -a -E '^GUEST|^\[==========\]|^\[  PASSED  \]|^\[  SKIPPED \]|^\[  FAILED  \]' "$serial" || true
    reason=
    if [ "$(cat "$dir/outcome")" = timeout ]; then
        reason="did not finish within $timeout s (the emulator's output: $dir/emulator.out, bochs.log)"
    elif ! grep -aq '^GUEST-EXIT' "$serial"; then
        reason="the machine stopped before its tests ended (its serial output: $serial; the emulator's: $dir/emulator.out, bochs.log)"
    elif ! grep -aq '^GUEST avx512f=1 bw=1 dq=1 vl=1 usable=1' "$serial"; then
        reason="AVX-512 F, BW, DQ and VL not usable in the machine"
    elif ! grep -aq '^GUEST-EXIT status 0 ' "$serial"; then
        reason="engine_tests did not end with status 0"
    elif ! grep -aqE '^\[  PASSED  \] [1-9][0-9]* tests?\.' "$serial"; then
        reason="no test passed"
    elif grep -aq '^\[  SKIPPED \]' "$serial"; then
        reason="tests were skipped"
    fi
    if [ -n "$reason" ]; then
        echo "$me: machine $g: $reason" >&2
        failed+=("$g")
    fi
done
echo "avx512 stage: $((SECONDS - start)) s"
if [ ${#failed[@]} -gt 0 ]; then
    echo "$me: FAILED in ${failed[*]}; each machine's serial output is in $guests_dir/NAME/serial.clean.txt" >&2
    exit 1
fi
