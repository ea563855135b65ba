#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those missing (apt-get as root, else sudo).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/setup.sh
Installs the Debian packages the project needs that are missing (apt-get as root, else sudo).

  --help          this text"
args_parse "$usage" '' "$@"

packages=(
  g++ cmake ninja-build pkg-config
  libsdl2-dev libjpeg62-turbo-dev libpng-dev libx11-dev libgtest-dev libcli11-dev
  xvfb xauth xdotool
  clang libclang-rt-14-dev
  libosmesa6-dev
  dpkg-dev
  g++-aarch64-linux-gnu qemu-user
  libstdc++6:arm64 libjpeg62-turbo-dev:arm64 libpng-dev:arm64 libgtest-dev:arm64
  mingw-w64 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine wine64
  emscripten nodejs chromium
)
# npm for the web page's test driver, unless node came with its own.
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
# The arm64 build's libraries come from Debian's arm64 architecture, beside the machine's own.
if [[ " ${missing[*]}" == *:arm64* ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${as_root[@]}" dpkg --add-architecture arm64
fi
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
