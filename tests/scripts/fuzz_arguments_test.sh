#!/usr/bin/env bash
# ./fuzz checks its arguments before it installs, configures or builds
# anything (that takes clang and a minute): each wrong form below ends it at
# once with status 2 and one line saying why (see refusals.sh).
source "$(dirname "${BASH_SOURCE[0]}")/refusals.sh"

corpora=""  # PLUMO_FUZZ_CORPUS when set
# expect STATUS TEXT ARGUMENTS...: ./fuzz ARGUMENTS ends with STATUS and its
# standard error starts with the line "fuzz: TEXT".
expect() {
    local status=$1 text=$2
    shift 2
    expect_refusal "$status" "fuzz: $text" ${corpora:+PLUMO_FUZZ_CORPUS="$corpora"} bash "$root/fuzz" "$@"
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
corpora=$refusal_tools
expect 2 "no target has a corpus folder in $corpora" all 5
expect 2 "fuzzing/server_input.cpp is no target: no corpus folder $corpora/server_input" server_input 5
refusals_done ./fuzz
