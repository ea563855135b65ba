#!/bin/sh
# engine-render's command line: --version and --help, and every wrong command line refused with
# status 2, a message naming the fault, nothing on standard output and no file written.
#
#   render_command_line.sh <engine-render> <version>
set -u
Render=$1 Version=$2

. "$(dirname "$0")/../harness.sh"

# Runs engine-render with "$@" in an empty folder; sets Status, Out and Err.
run() { run_in_empty "$Render" "$@"; }

# refused <message> <arguments...>: status 2, "engine-render: <message>" and the --help hint on
# stderr, stdout empty, no file made.
refused() {
    Message=$1
    shift
    run "$@"
    What="engine-render $*"
    [ $Status -eq 2 ] || fault "$What: status $Status, not 2"
    case $Err in
    *"engine-render: $Message"*) ;;
    *) fault "$What: stderr lacks 'engine-render: $Message': $Err" ;;
    esac
    case $Err in
    *"Try 'engine-render --help'."*) ;;
    *) fault "$What: stderr lacks the --help hint" ;;
    esac
    [ -z "$Out" ] || fault "$What: wrote to stdout: $Out"
    [ -z "$(ls -A "$Work/run")" ] || fault "$What: left files: $(ls -A "$Work/run")"
}

run --version
[ $Status -eq 0 ] && [ "$Out" = "engine-render $Version" ] && [ -z "$Err" ] ||
    fault "--version: status $Status, stdout '$Out', stderr '$Err'"
run --help
[ $Status -eq 0 ] || fault "--help: status $Status"
case $Out in
"Usage: engine-render --out FILE.png"*--apng*--delay*--version*) ;;
*) fault "--help does not describe --apng, --delay and --version: $Out" ;;
esac

refused "unknown option '--bogus'" --out a.png --bogus
refused "unexpected argument 'a.png' (options have names: see --help)" a.png
refused "option --out needs a value" --out
refused "option --frames needs a value" --out a.png --frames
refused "option --apng needs a value" --apng
refused "--out FILE.png or --apng FILE.png is required" --frames 2
refused "--size takes WIDTHxHEIGHT" --out a.png --size 64
refused "--size takes WIDTHxHEIGHT" --out a.png --size 64x1
refused "--size takes WIDTHxHEIGHT" --out a.png --size 0x48
refused "--size takes WIDTHxHEIGHT" --out a.png --size 64x48px
refused "--frames takes a whole number from 1, not '0'" --out a.png --frames 0
refused "--frames takes a whole number from 1, not '-3'" --apng a.png --frames -3
refused "--tick takes a whole number of milliseconds from 0 to 4294967295, not '1.5'" --out a.png --tick 1.5
refused "--step takes a whole number of milliseconds, not 'x'" --out a.png --step x
refused "with --frames above 1, --out needs one number conversion" --out a.png --frames 3
refused "with --frames above 1, --out needs one number conversion" --out 'a-%s.png' --frames 3
refused "with --frames above 1, --out needs one number conversion" --out 'a-%d-%d.png' --frames 3
refused "--out holds a '%' that is not one number conversion" --out 'a-%s.png'
refused "--out holds a '%' that is not one number conversion" --out 'a-%n.png'
refused "--delay takes a whole number of milliseconds from 0 to 65535, not '65536'" --apng a.png --delay 65536
refused "--delay takes a whole number of milliseconds from 0 to 65535, not '-1'" --apng a.png --delay -1
refused "a --step of 70000 ms is too long for a frame delay" --apng a.png --frames 2 --step 70000
refused "--delay applies only to --apng" --out a.png --delay 40

[ $Failures -eq 0 ] || exit 1
echo "PASS"
