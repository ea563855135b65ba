#!/bin/sh
# engine-render --kernel: every fill kernel that runs writes the same file and the same pixel
# counts, the others and an unknown kernel are refused with the kernels that run here, --help
# lists them; and, run as processors without AVX-512 and without AVX (under qemu-x86_64 when
# given), the kernels they lack are refused while the default falls back to one that runs.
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
Here=$("$Render" --help | tr '\n' ' ' | sed -n 's/.*This processor and build run: *\([a-z0-9, ]*\) (default \([a-z0-9]*\)).*/\1/p')
case $Here in
plain,\ scalar*) ;;
*) fault "--help does not list the kernels that run here: $("$Render" --help | grep -A4 -- --kernel)" ;;
esac
for Kernel in plain scalar avx2 avx512 neon simd128; do
    render "$Kernel" -- --kernel "$Kernel" --threads 3
    if [ $Status -eq 0 ]; then
        same "$Kernel" default
        case ", $Here," in *", $Kernel,"*) ;; *) fault "--kernel $Kernel ran but --help does not list it" ;; esac
    else
        # Only a vector kernel may be missing, with the kernels that run instead.
        case $Kernel:$Err in
        plain:* | scalar:*) fault "--kernel $Kernel: status $Status: $Err" ;;
        *:*"--kernel $Kernel does not run here: this processor and build run $Here"*) echo "note: $Kernel does not run here" ;;
        *) fault "--kernel $Kernel: status $Status: $Err" ;;
        esac
    fi
done

render bogus -- --kernel fast
[ $Status -eq 2 ] || fault "--kernel fast: status $Status, not 2"
case $Err in
*"engine-render: --kernel takes plain, scalar, avx2, avx512, neon or simd128, not 'fast' (this processor runs $Here)"*) ;;
*) fault "--kernel fast: $Err" ;;
esac

if [ -n "$Qemu" ]; then
    # A processor of the Haswell generation (AVX2, no AVX-512) and one of the Nehalem
    # generation (SSE4.2, no AVX).
    for Cpu in Haswell Nehalem; do
        Lacks=avx512
        [ $Cpu = Nehalem ] && Lacks="avx2 avx512"
        for Kernel in $Lacks; do
            render "old-$Kernel" "$Qemu" -cpu $Cpu -- --kernel $Kernel
            [ $Status -eq 2 ] || fault "--kernel $Kernel on $Cpu: status $Status, not 2"
            case $Err in
            *"engine-render: --kernel $Kernel does not run here: this processor and build run plain, scalar"*) ;;
            *) fault "--kernel $Kernel on $Cpu: $Err" ;;
            esac
            [ ! -e "$Work/old-$Kernel-0.png" ] || fault "--kernel $Kernel on $Cpu wrote a file"
        done
        render "old-default-$Cpu" "$Qemu" -cpu $Cpu --
        [ $Status -eq 0 ] || fault "default kernel on $Cpu: status $Status: $Err"
        same "old-default-$Cpu" default
    done
    "$Qemu" -cpu Haswell "$Render" --help | grep -q "run: *$" &&
        "$Qemu" -cpu Haswell "$Render" --help | grep -q "plain, scalar, avx2 (default avx2)" ||
        fault "--help on Haswell does not list plain, scalar, avx2 with avx2 the default"
fi

[ $Failures -eq 0 ] || exit 1
echo "PASS"
