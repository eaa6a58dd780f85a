#!/usr/bin/env bash
# The commands of README.md and docs/ that neither ./test nor
# tools/check_package.sh runs, each in a short form; CI runs this after those
# two (.ci/run):
#
#     tools/check_commands.sh          # every step
#     tools/check_commands.sh --docs   # step 0 alone (a second)
#
# 0. Every line of every command block (```sh) of README.md and docs/*.md
#    stands in the list below, which says what checks it, and every command
#    of the list still stands in a page: a command added without a check, or
#    a check left behind when its command moved or went, fails. A block must
#    be marked sh (commands) or text (output).
# 1. `./test -R engine`: the arguments reach ctest and select the engine's
#    tests (./test fails when a selection matches none).
# 2. `./play`: it builds build/play and starts that plumo. Without a display
#    it ends with status 3 and the warning line; under Xvfb it shows the nick
#    dialog, and closing that ends it with status 255. `hostname -I`, which
#    README names for finding the host's address, prints addresses.
# 3. `./fuzz`: `./fuzz all 2` builds every target with clang and runs each for
#    2 s, `./fuzz settings_file 2` one target; `./fuzz --merge TARGET` for
#    each. They start from and merge into a copy of fuzzing/corpus
#    (PLUMO_FUZZ_CORPUS), so the checkout's corpora stay as they are; the
#    settings_file seeds are written into that copy as docs/fuzzing.md writes them.
#    A one-round game recorded with fuzzing/record_game.py is cut into seeds
#    by fuzzing/recorded_seeds.py, and the targets' replays run them.
# 4. The Release recipe of docs/benchmarks.md into build/release, then every
#    program of that page with its arguments made short (a few iterations,
#    loads of a second or two, one game): the Google Benchmark programs must
#    name every benchmark the page's tables quote, the load and fault
#    programs must end with their result line and status 0.
#    bench/idle_cpu.sh and bench/relay_compare.sh run on that build, and
#    tools/screenshot.sh makes a picture from it into a temporary file, and
#    tools/replay_animation.sh records a game of two bots and renders it.
#
# docs/testing.md says which command is checked where, and what is left out.
# Each step says how long the run has taken so far; a few minutes on two cores
# from scratch. Status 0 when every command did what the pages say, else 1
# after the first that did not.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# --- Step 2, under Xvfb: run again by step 2 with a display of its own ------------
if [ "${1:-}" = "--play-under-xvfb" ]; then
    set +e +u +o pipefail  # the end-to-end helpers report failures themselves
    source "$root/tools/lib/e2e.sh"
    e2e_start_xvfb
    e2e_tmpdir_into work
    e2e_hold_display "$work"
    (cd "$work" && exec "$root/play") >"$work/play.log" 2>&1 &
    play_pid=$!
    E2E_PIDS+=("$play_pid")
    nick_dialog=$(e2e_new_plumo_window "") || e2e_fail "./play showed no nick dialog: $(cat "$work/play.log")"
    e2e_close_window "$nick_dialog"
    e2e_wait_exit "$play_pid" 20 || e2e_fail "./play did not end when its nick dialog was closed"
    e2e_expect_eq "$E2E_STATUS" 255 "./play's status after the nick dialog was closed"
    [ ! -e "$work/plumo.conf" ] || e2e_fail "./play wrote plumo.conf although no nick was given"
    e2e_log "./play under Xvfb: the nick dialog, status 255 when it is closed"
    exit 0
fi

started=$(date +%s)
step() { echo "== check_commands: $* ($(($(date +%s) - started)) s)"; }
fail() {
    echo "check_commands: $*" >&2
    exit 1
}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/plumo-check-commands.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$root"

# run_expecting TEXT COMMAND...: runs the command (its output into the log
# of this run), which must end with status 0 and print a line holding TEXT.
run_expecting() {
    local text=$1 log="$scratch/output"
    shift
    echo "\$ $*"
    if ! "$@" >"$log" 2>&1; then
        cat "$log" >&2
        fail "'$*' failed"
    fi
    grep -qF -- "$text" "$log" || { cat "$log" >&2; fail "'$*' printed no line with '$text'"; }
}

# --- 0. The commands of README.md and docs/ ------------------------------------------
# Every command line of the pages (comments cut off), and what checks it.
documented_commands() {
    cat <<'EOF'
./play :: step 2
./test :: .ci/run
./test -R engine :: step 1
./windows :: .ci/run
./windows test :: .ci/run
./windows test -R package :: .ci/run (./windows test runs every test)
bench/windows_figures.sh :: not run by CI (minutes of wine starts); docs/windows-figures.md holds a run
cmake -S . -B build/package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DPLUMO_TESTS=OFF -DPLUMO_BENCH=OFF :: tools/check_package.sh
cmake --build build/package -j "$(nproc)" :: tools/check_package.sh
cmake --install build/package --prefix DIR :: tools/check_package.sh (a scratch DIR)
(cd build/package && cpack) :: tools/check_package.sh
sudo dpkg -i build/package/plumo_1.0_amd64.deb || sudo apt-get -f install :: tools/check_package.sh (the architecture's name)
kobalserv --help :: tests/server/lifecycle_test.cpp
man kobalserv :: tools/check_package.sh
sudo systemctl enable --now kobalserv :: tools/check_package.sh, as far as it goes without systemd
journalctl -u kobalserv -f :: tools/check_package.sh: the unit leaves the output to the journal
sudo systemctl enable --now kobalserv@19504 kobalserv@19505 :: tools/check_package.sh, as far as it goes without systemd
journalctl -u kobalserv@19504 -f :: tools/check_package.sh: the template leaves the output to the journal
kobalbot --help :: tests/bot/kobalbot_test.cpp
man kobalbot :: tools/check_package.sh
kobalreplay --help :: tests/replay/command_line_test.cpp
mkdir -p games :: not run: the folder for the next line
build/play/kobalserv --record games :: tests/server/recording_test.cpp (a server recording into a folder)
build/play/kobalreplay games/20261213-060006-1.kobalrec :: tests/e2e/replay_window_test.sh (a recording in the window)
build/play/kobalreplay games/20261213-060006-1.kobalrec --gif game.gif :: tests/replay/gif_test.cpp; step 4 (tools/replay_animation.sh)
man kobalreplay :: tools/check_package.sh
./fuzz :: step 3 (./fuzz all 2)
./fuzz client_messages 600 :: step 3 (./fuzz all 2)
./fuzz settings_file 120 :: step 3 (./fuzz settings_file 2)
./fuzz bot_planner 600 :: step 3 (./fuzz all 2)
./fuzz --merge client_messages :: step 3 (every target)
./fuzz --merge settings_file :: step 3 (every target)
./fuzz --merge bot_planner :: step 3 (every target)
fuzzing/record_game.py build/test fuzzing/recordings/two_bots.log.gz :: step 3 (one round, into a scratch folder)
fuzzing/recorded_seeds.py :: step 3 (into a scratch folder)
build/test/fuzzing/bot_planner_seeds :: step 3 (into a scratch folder)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DPLUMO_TESTS=OFF && cmake --build build/release -j2 :: step 4
build/release/bench/engine_bench :: step 4
build/release/bench/incoming_bench :: step 4
build/release/bench/paint_bench :: step 4
build/release/bench/bot_bench :: step 4
bench/idle_cpu.sh :: step 4 (2 s per phase)
build/release/bench/bot_strength :: step 4 (the short forms)
build/release/bench/bot_strength --solo --games 1 --rows 50 :: step 4
build/release/bench/bot_strength --garbage --games 1 :: step 4
build/release/bench/bot_strength --tune 1 --games 1 :: step 4
build/release/bench/relay_load --clients 32 --rate 50 --seconds 5 :: step 4 (1 s)
build/release/bench/relay_load --clients 32 --rate 50 --seconds 600 --sample 30 :: step 4 (2 s, --sample 1)
build/release/bench/relay_load --clients 8 --rate 50 --seconds 45 --slow-readers 1 :: step 4 (1 s)
bench/relay_compare.sh build/release 5 10 :: step 4 (1 round of 1 s)
build/release/bench/fault_load arrivals :: step 4
build/release/bench/fault_load flood --seconds 20 --send malformed :: step 4 (2 s)
build/release/bench/fault_load churn :: step 4
build/release/bench/fault_load idle :: step 4 (2 s)
EOF
}

# The command lines of the pages' sh blocks, one a line; fails on a block
# marked neither sh nor text.
page_commands() {
    local page
    for page in README.md docs/*.md; do
        awk -v page="$page" '
            /^```/ {
                if (inside) { inside = 0; next }
                inside = 1
                kind = substr($0, 4)
                if (kind != "sh" && kind != "text") {
                    print "check_commands: " page ":" NR ": a block marked neither sh nor text" > "/dev/stderr"
                    bad = 1
                }
                next
            }
            inside && kind == "sh" {
                line = $0
                sub(/^[ \t]*#.*$/, "", line)
                sub(/[ \t]+#.*$/, "", line)
                sub(/[ \t]+$/, "", line)
                if (line != "") print line
            }
            END { exit bad }' "$page" || return 1
    done
}

step "the commands of README.md and docs/ against the list of their checks"
shown=$(page_commands) || fail "mark every block of the pages sh (commands) or text (output)"
listed=$(documented_commands | sed 's/ :: .*//')
unchecked=$(comm -13 <(sort -u <<<"$listed") <(sort -u <<<"$shown"))
[ -z "$unchecked" ] || fail "commands of the pages with no check in tools/check_commands.sh's list:
$unchecked"
gone=$(comm -23 <(sort -u <<<"$listed") <(sort -u <<<"$shown"))
[ -z "$gone" ] || fail "commands of tools/check_commands.sh's list that no page shows any more (move the check with the text):
$gone"
[ "${1:-}" != "--docs" ] || { step "passed"; exit 0; }

# --- 1. ./test -R engine ------------------------------------------------------------
step "./test -R engine"
run_expecting "tests passed" ./test -R engine
grep -q 'engine\.' "$scratch/output" || fail "./test -R engine ran none of the engine's tests"
if grep -q -e 'server\.' -e 'e2e_' "$scratch/output"; then
    fail "./test -R engine ran more than the engine's tests"
fi

# --- 2. ./play ----------------------------------------------------------------------
step "./play without a display"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ./play >"$scratch/play.log" 2>&1 || status=$?
[ "$status" = 3 ] || { cat "$scratch/play.log" >&2; fail "./play without a display ended with status $status, not 3"; }
grep -qFx 'Warnung: Der Dialog kann nicht angezeigt werden.' "$scratch/play.log" ||
    { cat "$scratch/play.log" >&2; fail "./play without a display did not print the warning"; }
step "./play under Xvfb"
bash "$root/tools/check_commands.sh" --play-under-xvfb
step "hostname -I"
addresses=$(hostname -I) || fail "hostname -I failed"
for address in $addresses; do
    [[ "$address" =~ ^[0-9]+(\.[0-9]+){3}$ || "$address" == *:* ]] ||
        fail "hostname -I printed '$address', which is no address"
done

# --- 3. ./fuzz ----------------------------------------------------------------------
step "./fuzz all 2, ./fuzz settings_file 2, ./fuzz --merge, into a copy of the corpora"
cp -r fuzzing/corpus "$scratch/corpus"
corpus_state() { (cd fuzzing/corpus && find . -type f -exec md5sum {} + | sort); }
before=$(corpus_state)
export PLUMO_FUZZ_CORPUS="$scratch/corpus"
run_expecting "Done " ./fuzz all 2
for name in $(ls fuzzing/corpus); do
    grep -qFx "fuzz: $name for 2 s" "$scratch/output" || fail "./fuzz all did not run $name"
done
run_expecting "Done " ./fuzz settings_file 2
# The settings_file seeds as docs/fuzzing.md writes them (./test has built the program).
if [ -x build/test/fuzzing/settings_file_seeds ]; then
    run_expecting "seeds in" build/test/fuzzing/settings_file_seeds "$scratch/corpus/settings_file"
else
    echo "check_commands: no build/test/fuzzing/settings_file_seeds (run ./test first); its seeds are not written"
fi
# The bot_planner seeds as docs/fuzzing.md writes them: the same files as the checkout's.
if [ -x build/test/fuzzing/bot_planner_seeds ]; then
    run_expecting "seeds in" env ASAN_OPTIONS=fast_unwind_on_malloc=0 \
        LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
        build/test/fuzzing/bot_planner_seeds "$scratch/planner_seeds"
    for seed in "$scratch"/planner_seeds/*; do
        cmp -s "$seed" "fuzzing/corpus/bot_planner/$(basename "$seed")" ||
            fail "bot_planner_seeds wrote $(basename "$seed") other than the corpus holds"
    done
fi
for name in $(ls fuzzing/corpus); do
    run_expecting "MERGE-OUTER: " ./fuzz --merge "$name"
done
unset PLUMO_FUZZ_CORPUS
[ "$(corpus_state)" = "$before" ] || fail "./fuzz changed the checkout's corpus although PLUMO_FUZZ_CORPUS named a copy"

step "fuzzing/record_game.py (one round) and fuzzing/recorded_seeds.py, into a scratch folder"
# A real two-bot game on build/test's programs, cut into seeds that the
# targets' replays (built by ./test) must run clean.
run_expecting "record_game: " python3 fuzzing/record_game.py build/test "$scratch/game.log.gz" --rounds 1
run_expecting "seeds in $scratch/recorded/client_messages" \
    python3 fuzzing/recorded_seeds.py "$scratch/game.log.gz" "$scratch/recorded"
for name in client_messages server_input; do
    run_expecting "replayed " env ASAN_OPTIONS=fast_unwind_on_malloc=0 \
        LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
        "build/test/fuzzing/${name}_replay" "$scratch/recorded/$name"
done

# --- 4. Benchmarks, load and faults ------------------------------------------------------
step "the Release recipe into build/release"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DPLUMO_TESTS=OFF >/dev/null && cmake --build build/release -j2 >/dev/null
bench=build/release/bench

step "the benchmark programs"
# Each Google Benchmark program, briefly, must still have every benchmark docs/benchmarks.md quotes.
run_benchmarks() {
    local program=$1
    shift
    run_expecting "$1" "$bench/$program" --benchmark_min_time=0.01
    for name in "$@"; do
        grep -qE "^$name " "$scratch/output" || { cat "$scratch/output" >&2; fail "$program has no $name"; }
    done
}
run_benchmarks engine_bench BM_MoveSideways BM_RecordersOnly BM_LandingFourRows BM_DrawCell
run_benchmarks incoming_bench BM_OpponentCellChanges/4 BM_OpponentCellChanges/84 BM_OpponentRowsCleared
run_benchmarks paint_bench BM_FullRepaint BM_OneBoardRepaint/opponent:0 BM_OneBoardRepaint/opponent:1 BM_KeyToWire
run_benchmarks bot_bench BM_FindPlacements BM_ScorePlacement BM_PlanPiece/1 BM_PlanPiece/5
# bot_strength: the short forms of docs/benchmarks.md, one game of each run and one round of tuning.
run_expecting "seed 1: 50 rows" "$bench/bot_strength" --solo --games 1 --rows 50
run_expecting "one garbage row every 8 pieces" "$bench/bot_strength" --garbage --games 1
run_expecting "round 1:" "$bench/bot_strength" --tune 1 --games 1

step "the load and fault programs"
run_expecting "result " "$bench/relay_load" --clients 32 --rate 50 --seconds 1
run_expecting "result " "$bench/relay_load" --clients 32 --rate 50 --seconds 2 --sample 1
run_expecting "result " "$bench/relay_load" --clients 8 --rate 50 --seconds 1 --slow-readers 1
run_expecting "result " "$bench/fault_load" arrivals
run_expecting "result " "$bench/fault_load" flood --seconds 2 --send malformed
run_expecting "result " "$bench/fault_load" churn
run_expecting "result " "$bench/fault_load" idle --seconds 2
run_expecting "32 x 500/s | relayed_per_s" bench/relay_compare.sh build/release 1 1

step "bench/idle_cpu.sh 2"
run_expecting "paused" bench/idle_cpu.sh 2
grep -qE '^idle ' "$scratch/output" || { cat "$scratch/output" >&2; fail "bench/idle_cpu.sh printed no idle row"; }

step "tools/screenshot.sh into a temporary file"
run_expecting "" tools/screenshot.sh "$scratch/screenshot.png"
size=$(identify -format '%w %h' "$scratch/screenshot.png" 2>/dev/null) || fail "tools/screenshot.sh made no picture"
[ "${size% *}" -gt 400 ] && [ "${size#* }" -gt 300 ] || fail "tools/screenshot.sh made a picture of only $size pixels"

step "tools/replay_animation.sh into a temporary file (a whole game of two bots)"
PLUMO_BIN_DIR=build/release run_expecting "Saved $scratch/replay.gif" \
    tools/replay_animation.sh "$scratch/replay.gif" "$scratch/replay.kobalrec"
frames=$(identify "$scratch/replay.gif" 2>/dev/null | wc -l)
[ "$frames" -gt 50 ] || fail "tools/replay_animation.sh made an animation of only $frames frames"
build/release/kobalreplay "$scratch/replay.kobalrec" --png "$scratch/replay.png" 2>"$scratch/replay.log" ||
    fail "the recording of tools/replay_animation.sh does not render: $(cat "$scratch/replay.log")"
[ ! -s "$scratch/replay.log" ] || fail "kobalreplay warned about the recording: $(cat "$scratch/replay.log")"

step "passed"
