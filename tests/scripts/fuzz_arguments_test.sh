#!/usr/bin/env bash
# ./fuzz checks its arguments before it installs, configures or builds
# anything (that takes clang and a minute): each wrong form below ends it at
# once with status 2 and one line saying why. It runs with a PATH that holds
# only what that check needs, so a check moved after the set-up fails here
# instead of building.
set -u
root=${PLUMO_SOURCE_DIR:?}
tools=$(mktemp -d "${TMPDIR:-/tmp}/plumo-fuzz-args.XXXXXX")
trap 'rm -rf "$tools"' EXIT
for tool in bash dirname basename; do
    ln -s "$(command -v "$tool")" "$tools/$tool"
done

failures=0
corpora=""  # PLUMO_FUZZ_CORPUS when set
# expect STATUS TEXT ARGUMENTS...: ./fuzz ARGUMENTS ends with STATUS and its
# standard error starts with the line "fuzz: TEXT".
expect() {
    local status=$1 text=$2 output actual
    shift 2
    output=$(env PATH="$tools" ${corpora:+PLUMO_FUZZ_CORPUS="$corpora"} bash "$root/fuzz" "$@" 2>&1 >/dev/null)
    actual=$?
    if [ "$actual" != "$status" ] || [ "$(head -n 1 <<<"$output")" != "fuzz: $text" ]; then
        echo "FAIL: ./fuzz $*: status $actual, output: $output (expected $status, 'fuzz: $text')" >&2
        failures=$((failures + 1))
    fi
}

expect 2 "no target fuzzing/no_such_target.cpp" no_such_target
expect 2 "no target fuzzing/no_such_target.cpp" --merge no_such_target
# Sources of fuzzing/ that are no targets: the replay driver, the seed writer.
expect 2 "fuzzing/replay_main.cpp is no target: no corpus folder $root/fuzzing/corpus/replay_main" replay_main
expect 2 "fuzzing/settings_file_seeds.cpp is no target: no corpus folder $root/fuzzing/corpus/settings_file_seeds" \
    settings_file_seeds
expect 2 "no target '../tools/empty': a target is a name of fuzzing/" ../tools/empty
expect 2 "SECONDS must be a whole number above 0, not 'ten'" settings_file ten
expect 2 "SECONDS must be a whole number above 0, not '0'" all 0
expect 2 "SECONDS must be a whole number above 0, not '-5'" server_input -5
expect 2 "too many arguments" server_input 60 extra
expect 2 "--merge takes a target, no more" --merge server_input 60
expect 2 "unknown option --seconds" --seconds 60
# With corpora elsewhere, a target is one with a corpus folder there.
corpora=$tools
expect 2 "no target has a corpus folder in $tools" all 5
expect 2 "fuzzing/server_input.cpp is no target: no corpus folder $tools/server_input" server_input 5
[ "$failures" -eq 0 ] || exit 1
echo "./fuzz rejected every wrong form before any set-up"
