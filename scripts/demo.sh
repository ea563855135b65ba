#!/usr/bin/env bash
# Sets the machine up, builds, and starts the demo window in the folder holding its textures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build"
cd "$root/assets"
exec "$root/build/app/engine-demo" "$@"
