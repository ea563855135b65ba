# Sourced by the shell tests: a scratch folder, $Work, removed when the test ends, and fault,
# which prints one failure and counts it in $Failures (the test ends with status 1 after any),
# and run_in_empty, which runs a program in an empty folder of its own.
Work=$(mktemp -d) || exit 1
trap 'rm -rf "$Work"' EXIT
Failures=0
fault() {
    echo "FAIL: $*" >&2
    Failures=$((Failures + 1))
}

# run_in_empty PROGRAM ARGS...: runs it in an empty folder ($Work/run) with no standard input;
# sets Status, Out and Err (its standard output and error) and Left (what it left in the folder).
run_in_empty() {
    rm -rf "$Work/run" && mkdir "$Work/run" || exit 1
    (cd "$Work/run" && exec "$@" >"$Work/stdout" 2>"$Work/stderr" </dev/null)
    Status=$?
    Out=$(cat "$Work/stdout")
    Err=$(cat "$Work/stderr")
    Left=$(ls -A "$Work/run")
}
