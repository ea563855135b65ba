#!/bin/sh
# engine-render --kernel: every fill kernel writes the same file and the same pixel counts, an
# unknown kernel is refused, and, run as a processor without AVX2 (under qemu-x86_64 when given),
# --kernel avx2 is refused with the reason while the default falls back to a kernel that runs.
#
#   render_kernels.sh <engine-render> <assets> [<qemu-x86_64>]
set -u
Render=$1 Assets=$2 Qemu=${3:-}

. "$(dirname "$0")/../harness.sh"

# render <name> <runner...> -- <arguments...>: three frames at 160x120 into $Work/<name>-%d.png,
# the pixel counts into $Work/<name>.counts; sets Status and Err.
render() {
    Name=$1
    shift
    Runner=
    while [ "$1" != -- ]; do Runner="$Runner $1"; shift; done
    shift
    $Runner "$Render" --textures "$Assets" --size 160x120 --tick 50000 --frames 3 --step 1000 \
        --out "$Work/$Name-%d.png" "$@" >"$Work/$Name.counts" 2>"$Work/$Name.err" </dev/null
    Status=$?
    Err=$(cat "$Work/$Name.err")
}

same() {
    for I in 0 1 2; do
        cmp -s "$Work/$1-$I.png" "$Work/$2-$I.png" || fault "$1 and $2: frame $I differs"
    done
    cmp -s "$Work/$1.counts" "$Work/$2.counts" || fault "$1 and $2: pixel counts differ"
}

render default --
[ $Status -eq 0 ] || fault "default kernel: status $Status: $Err"
for Kernel in plain scalar avx2; do
    render "$Kernel" -- --kernel "$Kernel" --threads 3
    if [ $Status -eq 0 ]; then
        same "$Kernel" default
    else
        # Only avx2 may be missing, and then with its reason.
        case $Kernel:$Err in
        avx2:*"--kernel avx2 does not run here"*) echo "note: avx2 does not run on this processor" ;;
        *) fault "--kernel $Kernel: status $Status: $Err" ;;
        esac
    fi
done

render bogus -- --kernel fast
[ $Status -eq 2 ] || fault "--kernel fast: status $Status, not 2"
case $Err in
*"engine-render: --kernel takes plain, scalar or avx2, not 'fast'"*) ;;
*) fault "--kernel fast: $Err" ;;
esac
"$Render" --help | grep -q -- "--kernel NAME" || fault "--help does not describe --kernel"

if [ -n "$Qemu" ]; then
    # A processor of the Nehalem generation: SSE4.2, no AVX.
    render old-avx2 "$Qemu" -cpu Nehalem -- --kernel avx2
    [ $Status -eq 2 ] || fault "--kernel avx2 without AVX2: status $Status, not 2"
    case $Err in
    *"engine-render: --kernel avx2 does not run here: this processor (or this build) has no AVX2"*) ;;
    *) fault "--kernel avx2 without AVX2: $Err" ;;
    esac
    [ ! -e "$Work/old-avx2-0.png" ] || fault "--kernel avx2 without AVX2 wrote a file"
    render old-default "$Qemu" -cpu Nehalem --
    [ $Status -eq 0 ] || fault "default kernel without AVX2: status $Status: $Err"
    same old-default default
fi

[ $Failures -eq 0 ] || exit 1
echo "PASS"
