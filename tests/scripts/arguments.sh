#!/usr/bin/env bash
# The scripts' command lines: every script answers --help (usage on standard output, status 0)
# and refuses an unknown option or a stray argument with status 2 and the reason, doing
# nothing else; the shared parser reads each kind of option and takes relative paths from the
# caller's current folder.
#
#   arguments.sh <source-dir>
set -u
Root=$1
. "$(dirname "$0")/../harness.sh"

# Runs "$@" in an empty folder with no standard input; sets Status, Out and Err.
run() {
    rm -rf "$Work/run" && mkdir "$Work/run" || exit 1
    (cd "$Work/run" && exec "$@" >"$Work/stdout" 2>"$Work/stderr" </dev/null)
    Status=$?
    Out=$(cat "$Work/stdout")
    Err=$(cat "$Work/stderr")
    Left=$(ls -A "$Work/run")
}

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
|0|build=/default/build out= seconds=10 name= quiet= target=
--build b --out shots/s.png|0|build=CALLER/b out=CALLER/shots/s.png seconds=10 name= quiet= target=
--build=../b --out /tmp/x.png|0|build=CALLER/../b out=/tmp/x.png seconds=10 name= quiet= target=
--seconds 5 --name a-b --quiet|0|build=/default/build out= seconds=5 name=a-b quiet=1 target=
--target one --target two|0|build=/default/build out= seconds=10 name= quiet= target=one two
--seconds five|2|option --seconds takes a whole number, not 'five'
--seconds -1|2|option --seconds takes a whole number, not '-1'
--build|2|option --build needs a value
--build=|2|option --build needs a value
--quiet=yes|2|option --quiet takes no value
--out a.png extra|2|unexpected argument 'extra'
-q|2|unexpected argument '-q'
--sizes 5|2|unknown option '--sizes'
CASES

[ $Failures -eq 0 ] || exit 1
echo "PASS ($Scripts scripts)"
