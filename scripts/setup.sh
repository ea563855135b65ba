#!/usr/bin/env bash
# Installs the Debian packages that one purpose needs (the demo, the test suite, one platform's
# stage), only those missing (apt-get as root, else sudo). Each script that needs packages calls
# this with its own purpose; without --for, everything the whole test command needs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/setup.sh [--for PURPOSE]... [--print]
Installs the Debian packages that each PURPOSE needs, only those missing (apt-get as root, else
sudo); apt's output is shown only when it fails. Without --for: every purpose, which is what
scripts/test.sh needs (on a bare Debian 12 about 530 packages, 960 MB to download and 4.8 GB on
disk, against about 270 packages, 180 MB and 700 MB for the demo alone).

Purposes:
  demo        build and run the demo window: g++, CMake, Ninja, pkg-config, CLI11, SDL2,
              libjpeg, libpng, the OBJ and glTF readers (header-only) with nlohmann-json
  tests       the release build's test suite (ctest): the demo's, GoogleTest, Xlib, Xvfb,
              xdotool, OSMesa (the benchmark's llvmpipe contender), Debian's sample models
              (assimp-testmodels)
  soft        the suite with the software extended type (scripts/test-soft.sh): as tests
  sanitizers  the suite built with -DENGINE_SANITIZE=ON: as tests
  bench       engine-bench with llvmpipe: the demo's and OSMesa
  windows     the Windows build and its tests under Wine (scripts/test-windows.sh): the tests',
              MinGW-w64, its zlib, GoogleTest's source, Wine, dpkg-dev (Debian's source packages)
  arm64       the arm64 build under qemu-user (scripts/test-arm64.sh): the tests', the aarch64
              cross compiler, qemu-user and Debian's arm64 libraries (adds the arm64 architecture
              to dpkg)
  web         the web page (scripts/web.sh, scripts/test-web.sh): the tests', emscripten, node,
              npm, Chromium, dpkg-dev
  fuzz        the fuzz targets (scripts/fuzz.sh): the demo's, clang and its sanitizer runtimes
  avx512      the AVX-512 kernel's tests in an emulated processor (scripts/test-avx512.sh): the
              tests', the bochs emulator with its BIOS images and text screen, genisoimage,
              python3; and Debian's cloud kernel and isolinux packages, fetched with apt-get
              download and unpacked in the dependency cache outside the repository,
              \${ENGINE_DEPS_CACHE:-\${XDG_CACHE_HOME:-~/.cache}/engine-deps}/avx512/ (about
              27 MB, fetched again only when apt offers a newer kernel)
  all         every purpose above (the default)

  --for PURPOSE   what to set up; may be given more than once (default: all)
  --print         print the packages that PURPOSE needs, one a line, and install nothing
  --help          this text
  --version       the script's name and version"
for=()
print=
args_parse "$usage" 'for:list print:flag' "$@"

build=(g++ cmake ninja-build pkg-config libcli11-dev libjpeg62-turbo-dev libpng-dev
       libtinyobjloader-dev libtinygltf-dev nlohmann-json3-dev)
demo=("${build[@]}" libsdl2-dev)
tests=("${demo[@]}" libx11-dev libgtest-dev xvfb xdotool libosmesa6-dev assimp-testmodels)
bench=("${build[@]}" libosmesa6-dev)
windows=("${tests[@]}" dpkg-dev mingw-w64 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest
         wine wine64)
arm64=("${tests[@]}" g++-aarch64-linux-gnu qemu-user
       libstdc++6:arm64 libjpeg62-turbo-dev:arm64 libpng-dev:arm64 libgtest-dev:arm64)
web=("${tests[@]}" dpkg-dev emscripten nodejs chromium)
# npm for the web page's test driver, unless node came with its own.
command -v npm >/dev/null || web+=(npm)
fuzz=("${build[@]}" clang libclang-rt-14-dev)
avx512=("${tests[@]}" gcc bochs bochsbios vgabios bochs-term genisoimage python3-minimal)
purposes='demo tests soft sanitizers bench windows arm64 web fuzz avx512 all'

[ ${#for[@]} -gt 0 ] || for=(all)
wanted=()
guest=
for p in "${for[@]}"; do
    case $p in
    demo) wanted+=("${demo[@]}") ;;
    tests | soft | sanitizers) wanted+=("${tests[@]}") ;;
    bench) wanted+=("${bench[@]}") ;;
    windows) wanted+=("${windows[@]}") ;;
    arm64) wanted+=("${arm64[@]}") ;;
    web) wanted+=("${web[@]}") ;;
    fuzz) wanted+=("${fuzz[@]}") ;;
    avx512) wanted+=("${avx512[@]}") guest=1 ;;
    all) wanted+=("${windows[@]}" "${arm64[@]}" "${web[@]}" "${fuzz[@]}" "${avx512[@]}") guest=1 ;;
    *) args_fail "option --for takes one of: $purposes; not '$p'" ;;
    esac
done
mapfile -t packages < <(printf '%s\n' "${wanted[@]}" | awk '!seen[$0]++')
if [ -n "$print" ]; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

# One query for all: a package not known to dpkg at all is missing too.
installed=$(dpkg-query -W -f='${binary:Package} ${Status}\n' 2>/dev/null |
    awk '$NF == "installed" && $(NF - 1) == "ok" { print $1 }')
missing=()
for p in "${packages[@]}"; do
    # dpkg names packages of the machine's own architecture without a suffix.
    case $p in
    *:*) grep -qxF "$p" <<<"$installed" || missing+=("$p") ;;
    *) grep -qxF -e "$p" -e "$p:$(dpkg --print-architecture)" <<<"$installed" || missing+=("$p") ;;
    esac
done

if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
trap 'rm -f "$log"' EXIT
run() {
    "${as_root[@]}" "$@" </dev/null >>"$log" 2>&1 && return 0
    cat "$log" >&2
    echo "setup.sh: '$*' failed" >&2
    exit 1
}

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup.sh: installing ${#missing[@]} Debian packages and what they need: ${missing[*]}" >&2
    # The arm64 build's libraries come from Debian's arm64 architecture, beside the machine's own.
    if [[ " ${missing[*]}" == *:arm64* ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
        run dpkg --add-architecture arm64
    fi
    run apt-get update -qq
    run apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
[ -n "$guest" ] || exit 0

# The emulated machine's kernel and boot loader: Debian's cloud kernel (the one apt offers now,
# without its signature) and isolinux, unpacked as they are in a folder of the dependency cache
# named after their versions; avx512/current names the folder in use. Fetched again only when
# apt offers another version.
cache=${ENGINE_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/engine-deps}/avx512
# Nothing to do while the folder in use is whole and apt's lists have not changed since it was
# chosen (asking apt takes seconds).
if [ -f "$cache/current" ] && [ -f "$cache/$(cat "$cache/current")/.complete" ] &&
    [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*Packages*' -newer "$cache/current" 2>/dev/null | head -n 1)" ]; then
    exit 0
fi
kernel_package() {
    apt-cache depends linux-image-cloud-amd64 2>/dev/null |
        awk '$1 == "Depends:" && $2 ~ /^linux-image-.*-cloud-amd64$/ { print $2 "-unsigned"; exit }'
}
# PACKAGE_VERSION of each package apt offers, in the order given.
candidates() {
    apt-cache policy "$@" 2>/dev/null |
        awk '/^[^ ]/ { p = $1; sub(/:$/, "", p) } /Candidate:/ && $2 != "(none)" { print p "_" $2 }'
}
wanted_debs=("$(kernel_package)" isolinux syslinux-common)
mapfile -t versions < <(candidates "${wanted_debs[@]}")
if [ ${#versions[@]} -ne 3 ]; then
    run apt-get update -qq
    wanted_debs=("$(kernel_package)" isolinux syslinux-common)
    mapfile -t versions < <(candidates "${wanted_debs[@]}")
fi
[ -n "${wanted_debs[0]}" ] || { echo "setup.sh: apt offers no linux-image-cloud-amd64 (Debian's cloud kernel)" >&2; exit 1; }
[ ${#versions[@]} -eq 3 ] || { echo "setup.sh: apt does not offer all of ${wanted_debs[*]}" >&2; exit 1; }
key=${versions[0]}_${versions[1]#isolinux_}
key=${key//:/-}
mkdir -p "$cache"
if [ ! -f "$cache/$key/.complete" ]; then
    echo "setup.sh: fetching Debian's ${versions[*]} into $cache/$key" >&2
    work=$(mktemp -d "$cache/.fetch.XXXXXX")
    trap 'rm -f "$log"; rm -rf "$work"' EXIT
    # apt-get download as root runs unsandboxed and says so: the folder is ours alone.
    (cd "$work" && apt-get download -q "${wanted_debs[@]}") >>"$log" 2>&1 ||
        { cat "$log" >&2; echo "setup.sh: apt-get download ${wanted_debs[*]} failed" >&2; exit 1; }
    mkdir "$work/tree"
    for deb in "$work"/*.deb; do
        dpkg-deb -x "$deb" "$work/tree" || { echo "setup.sh: cannot unpack $deb" >&2; exit 1; }
    done
    ls "$work"/tree/boot/vmlinuz-* "$work/tree/usr/lib/ISOLINUX/isolinux.bin" \
        "$work/tree/usr/lib/syslinux/modules/bios/ldlinux.c32" >/dev/null ||
        { echo "setup.sh: the packages lack the kernel or isolinux's files" >&2; exit 1; }
    printf '%s\n' "${versions[@]}" > "$work/tree/PACKAGES"
    touch "$work/tree/.complete"
    rm -rf "${cache:?}/$key"
    mv "$work/tree" "$cache/$key"
fi
echo "$key" > "$cache/.current.$$"
mv "$cache/.current.$$" "$cache/current"
# Older kernels are of no further use.
for old in "$cache"/*/; do
    [ "$(basename "$old")" = "$key" ] || rm -rf "$old"
done
