#!/usr/bin/env bash
# The scripts' command lines: every script answers --help (usage on standard output, status 0)
# and --version (its name and the project's version, status 0) and refuses an unknown option or a stray argument with status 2 and the reason, doing
# nothing else; the shared parser reads each kind of option and takes relative paths from the
# caller's current folder.
#
#   arguments.sh <source-dir>
set -u
Root=$1
. "$(dirname "$0")/../harness.sh"

# Runs "$@" in an empty folder with no standard input; sets Status, Out, Err and Left.
run() { run_in_empty "$@"; }

# The project's version, as the programs print it.
Version=$(sed -n 's/^project(engine VERSION \([0-9.]*\).*/\1/p' "$Root/CMakeLists.txt")
[ -n "$Version" ] || fault "no project version in $Root/CMakeLists.txt"

# Every script in scripts/ that can be run.
Scripts=0
for Script in "$Root"/scripts/*.sh; do
    [ -x "$Script" ] || continue
    Scripts=$((Scripts + 1))
    Name=scripts/${Script##*/}
    run "$Script" --help
    [ $Status -eq 0 ] || fault "$Name --help: status $Status, stderr: $Err"
    case $Out in "Usage: $Name"*--help*) ;; *) fault "$Name --help: no usage on stdout: $Out" ;; esac
    [ -z "$Err" ] || fault "$Name --help: wrote to stderr: $Err"
    case $Out in *"  --version "*) ;; *) fault "$Name --help: no --version in the usage: $Out" ;; esac
    run "$Script" --version
    [ $Status -eq 0 ] || fault "$Name --version: status $Status, stderr: $Err"
    [ "$Out" = "${Script##*/} $Version" ] || fault "$Name --version: '$Out', not '${Script##*/} $Version'"
    [ -z "$Err$Left" ] || fault "$Name --version: wrote to stderr or left files: $Err $Left"
    # A wrong command line: status 2, the reason and the --help hint, nothing done.
    while read -r Args Reason; do
        run "$Script" $Args
        [ $Status -eq 2 ] || fault "$Name $Args: status $Status, not 2 (stderr: $Err)"
        case $Err in *"$Reason"*"--help"*) ;; *) fault "$Name $Args: stderr lacks '$Reason' and the --help hint: $Err" ;; esac
        [ -z "$Out" ] || fault "$Name $Args: wrote to stdout: $Out"
        [ -z "$Left" ] || fault "$Name $Args: left files in the caller's folder: $Left"
    done <<'CASES'
--bogus unknown option '--bogus'
5 unexpected argument '5'
build unexpected argument 'build'
--help-me unknown option '--help-me'
CASES
done
[ $Scripts -ge 8 ] || fault "only $Scripts scripts found in $Root/scripts"

# Bad values are refused before any slow work (installing, building, replacing output):
# script | arguments | the reason on standard error.
while IFS='|' read -r Name Args Reason; do
    # shellcheck disable=SC2086
    run "$Root/scripts/$Name" $Args
    [ $Status -eq 2 ] || fault "$Name $Args: status $Status, not 2 (stderr: $Err)"
    case $Err in *"$Reason"*) ;; *) fault "$Name $Args: stderr lacks '$Reason': $Err" ;; esac
    [ -z "$Out$Left" ] || fault "$Name $Args: wrote to stdout or left files: $Out $Left"
done <<'CASES'
demo.sh|--threads 0|option --threads takes a whole number from 1, not '0'
demo.sh|--threads 1025|from 1 to 1024, not '1025'
demo.sh|--scene no-such.obj|option --scene: no file '
demo.sh|--scene .|option --scene: no file '
demo.sh|--scene=|option --scene needs a value
demo.sh|--shading glossy|option --shading takes none, flat or smooth, not 'glossy'
model-sheet.sh|--threads 0|option --threads takes a whole number from 1, not '0'
model-sheet.sh|--threads 2000|from 1 to 1024, not '2000'
model-sheet.sh|--out sheet.jpg|option --out takes a name ending in .png, not '
window-fps.sh|--seconds 0|option --seconds takes a whole number from 1, not '0'
web.sh|--port 65536|option --port takes a port number from 0 to 65535, not '65536'
fuzz.sh|--seconds 0|option --seconds takes a whole number from 1, not '0'
fuzz.sh|--target fuzz-nothing|option --target takes one of: fuzz-picture-jpeg
setup.sh|--for everything|option --for takes one of: demo tests
test.sh|--only window|no stage 'window' (stages: release avx512 windows
test.sh|--skip release --only release|every stage is skipped
test-avx512.sh|--timeout 0|option --timeout takes a whole number from 1, not '0'
longrun-window.sh|--checker gdb|--checker takes lsan or valgrind, not 'gdb'
CASES

# setup.sh --print names the packages of a purpose and installs nothing; the demo needs no
# test or cross-platform packages.
run "$Root/scripts/setup.sh" --for demo --print
[ $Status -eq 0 ] || fault "setup.sh --for demo --print: status $Status ($Err)"
for P in g++ cmake ninja-build libsdl2-dev libpng-dev; do
    printf '%s\n' "$Out" | grep -qxF "$P" || fault "setup.sh --for demo --print lacks $P: $Out"
done
for P in libgtest-dev wine emscripten chromium qemu-user bochs; do
    printf '%s\n' "$Out" | grep -qxF "$P" && fault "setup.sh --for demo --print holds $P"
done
run "$Root/scripts/setup.sh" --print
printf '%s\n' "$Out" | grep -qxF wine && printf '%s\n' "$Out" | grep -qxF libsdl2-dev &&
    printf '%s\n' "$Out" | grep -qxF bochs ||
    fault "setup.sh --print (every purpose) lacks wine, libsdl2-dev or bochs: $Out"

# The parser itself, through a script with an option of each kind, run from a folder of the
# caller's: arguments | status | standard output (or the reason on standard error).
Fixture="$Root/tests/scripts/options-fixture.sh"
mkdir -p "$Work/caller"
Caller=$(cd "$Work/caller" && pwd)
while IFS='|' read -r Args Expected Result; do
    Status=0
    # shellcheck disable=SC2086
    Got=$(cd "$Caller" && bash "$Fixture" "$Root" $Args 2>"$Work/stderr" </dev/null) || Status=$?
    Got=${Got//$Caller/CALLER}
    if [ "$Status" != "$Expected" ]; then
        fault "options $Args: status $Status, not $Expected ($(cat "$Work/stderr"))"
    elif [ "$Expected" = 0 ]; then
        [ "$Got" = "$Result" ] || fault "options $Args: got '$Got', not '$Result'"
    else
        grep -qF -- "$Result" "$Work/stderr" || fault "options $Args: stderr lacks '$Result': $(cat "$Work/stderr")"
    fi
done <<'CASES'
|0|build=/default/build out= seconds=10 name= quiet= target= jobs=1 port=8000
--build b --out shots/s.png|0|build=CALLER/b out=CALLER/shots/s.png seconds=10 name= quiet= target= jobs=1 port=8000
--build=../b --out /tmp/x.png|0|build=CALLER/../b out=/tmp/x.png seconds=10 name= quiet= target= jobs=1 port=8000
--seconds 5 --name a-b --quiet|0|build=/default/build out= seconds=5 name=a-b quiet=1 target= jobs=1 port=8000
--target one --target two|0|build=/default/build out= seconds=10 name= quiet= target=one two jobs=1 port=8000
--seconds 010 --jobs 0012 --port 00080|0|build=/default/build out= seconds=10 name= quiet= target= jobs=12 port=80
--seconds 000 --jobs 1 --port 65535|0|build=/default/build out= seconds=0 name= quiet= target= jobs=1 port=65535
--port 0|0|build=/default/build out= seconds=10 name= quiet= target= jobs=1 port=0
--seconds five|2|option --seconds takes a whole number, not 'five'
--seconds -1|2|option --seconds takes a whole number, not '-1'
--jobs 0|2|option --jobs takes a whole number from 1, not '0'
--jobs=00|2|option --jobs takes a whole number from 1, not '00'
--jobs 2x|2|option --jobs takes a whole number from 1, not '2x'
--port 65536|2|option --port takes a port number from 0 to 65535, not '65536'
--port 1000000|2|option --port takes a port number from 0 to 65535, not '1000000'
--port=-80|2|option --port takes a port number from 0 to 65535, not '-80'
--build|2|option --build needs a value
--build=|2|option --build needs a value
--quiet=yes|2|option --quiet takes no value
--out a.png extra|2|unexpected argument 'extra'
-q|2|unexpected argument '-q'
--sizes 5|2|unknown option '--sizes'
CASES

[ $Failures -eq 0 ] || exit 1
echo "PASS ($Scripts scripts)"
