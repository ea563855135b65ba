#!/usr/bin/env bash
# Sets the machine up, builds, and starts the demo window in the folder holding its textures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/demo.sh [--build DIR] [--threads N]
Installs what is missing (scripts/setup.sh), builds, and starts engine-demo in assets/.

  --build DIR     build folder (default: build/ in the repository)
  --threads N     the demo renders frames with N threads (default: its own default)
  --help          this text"
build=$root/build
threads=
args_parse "$usage" 'build:path threads:count' "$@"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" --build "$build"
cd "$root/assets"
exec "$build/app/engine-demo" ${threads:+--threads "$threads"}
