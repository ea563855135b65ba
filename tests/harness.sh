# Sourced by the shell tests: a scratch folder, $Work, removed when the test ends, and fault,
# which prints one failure and counts it in $Failures (the test ends with status 1 after any).
Work=$(mktemp -d) || exit 1
trap 'rm -rf "$Work"' EXIT
Failures=0
fault() {
    echo "FAIL: $*" >&2
    Failures=$((Failures + 1))
}
