# Shared by the argument tests of tests/scripts (source it): a script of the
# checkout must refuse a wrong argument before it installs, configures, builds
# or starts anything. Each command runs with a PATH that holds only bash,
# dirname and basename, so a check moved after the set-up fails the test
# instead of setting anything up.
set -u
root=${PLUMO_SOURCE_DIR:?}
refusal_tools=$(mktemp -d "${TMPDIR:-/tmp}/plumo-refusals.XXXXXX")
trap 'rm -rf "$refusal_tools"' EXIT
for tool in bash dirname basename; do
    ln -s "$(command -v "$tool")" "$refusal_tools/$tool"
done
refusal_failures=0

# expect_refusal STATUS LINE [NAME=VALUE...] COMMAND...: the command, run with
# that PATH and the variables given, ends with STATUS and the first line of
# its standard error is LINE.
expect_refusal() {
    local status=$1 line=$2 output actual
    shift 2
    output=$(env PATH="$refusal_tools" "$@" 2>&1 >/dev/null)
    actual=$?
    if [ "$actual" != "$status" ] || [ "$(head -n 1 <<<"$output")" != "$line" ]; then
        echo "FAIL: $*: status $actual, output: $output (expected $status, '$line')" >&2
        refusal_failures=$((refusal_failures + 1))
    fi
}

# refusals_done WHAT: the test's end; fails when any refusal did not come.
refusals_done() {
    [ "$refusal_failures" -eq 0 ] || exit 1
    echo "$1 rejected every wrong form before any set-up"
}
