#!/usr/bin/env bash
# arrows.sh CMAKE BUILD TARGET:HEADER...: builds each probe target of tests/layout/; every probe
# but layout-probe-allowed must fail for want of its header, and layout-probe-allowed must build.
set -u
cmake=$1 build=$2
shift 2
faults=0
for probe in "$@"; do
    target=${probe%%:*} header=${probe#*:}
    out=$("$cmake" --build "$build" --target "$target" 2>&1)
    status=$?
    if [ "$target" = layout-probe-allowed ]; then
        [ $status -eq 0 ] || { echo "FAIL: $target ($header) does not build: $out"; faults=$((faults + 1)); }
    elif [ $status -eq 0 ]; then
        echo "FAIL: $target builds although it includes $header, a folder above it"
        faults=$((faults + 1))
    elif [[ $out != *"$header"* ]]; then
        echo "FAIL: $target fails, but not for want of $header: $out"
        faults=$((faults + 1))
    else
        echo "ok: $target cannot include $header"
    fi
done
[ $faults -eq 0 ]
