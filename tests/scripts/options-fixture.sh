#!/usr/bin/env bash
# A script with one option of each kind, printing what it read (for arguments.sh).
set -euo pipefail
. "$1/scripts/lib/args.sh"
shift
usage="Usage: options-fixture.sh [--build DIR] [--out FILE] [--seconds N] [--name TEXT] [--quiet] [--target NAME]... [--jobs N] [--port N]"
build=/default/build out= seconds=10 name= quiet= target=() jobs=1 port=8000
args_parse "$usage" 'build:path out:path seconds:count name:value quiet:flag target:list jobs:positive port:port' "$@"
echo "build=$build out=$out seconds=$seconds name=$name quiet=$quiet target=${target[*]+${target[*]}} jobs=$jobs port=$port"
