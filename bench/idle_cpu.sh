#!/usr/bin/env bash
# What a plumo costs while nothing happens: CPU, wake-ups and system calls of
# a real client in a real game window, measured from outside.
#
#     bench/idle_cpu.sh [SECONDS]      (default 30; PLUMO_BIN picks the client,
#                                       default build/release/plumo)
#
# Under Xvfb, in a network of its own (as the end-to-end tests), the real
# kobalserv gets two real plumo clients, Ada and Bo, through their dialogs.
# Ada is measured twice, each time over SECONDS:
#   idle    connected, window open, Bo beside her, no game running
#   paused  a game Ada started with N and paused with P (the pause stops the
#           fall timer: what is left are the window backend's own wake-ups)
# For each: the CPU time from /proc/<pid>/stat (user + system, all threads)
# as a share of one core; the wake-ups per second (voluntary context switches
# of all threads, /proc/<pid>/task/*/status) and the passes of the main loop
# per second (those of the main thread: a pass ends in one rest); then, over
# a few seconds of strace -c -f when strace is installed, the system calls per
# second and per pass, and which they were.
# The goal: at most 1 % of one core. Prints a table; ends with status 1 when
# it cannot measure, 0 otherwise (the figures are for a person to read).
# A wrong argument ends it with status 2 and one line, before anything starts.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage() {
    echo "idle_cpu: $1" >&2
    echo "usage: bench/idle_cpu.sh [SECONDS]" >&2
    exit 2
}
[ $# -le 1 ] || usage "too many arguments"
[[ "${1:-30}" =~ ^[1-9][0-9]*$ ]] || usage "SECONDS must be a whole number above 0, not '$1'"
export PLUMO_SOURCE_DIR=${PLUMO_SOURCE_DIR:-$root}
export PLUMO_BIN=${PLUMO_BIN:-$root/build/release/plumo}
export PLUMO_BINARY_DIR=${PLUMO_BINARY_DIR:-$(dirname "$PLUMO_BIN")}
source "$root/tools/lib/e2e.sh"
e2e_enter_private_network "$@"

seconds=${1:-30}
strace_seconds=$((seconds < 5 ? seconds : 5))  # five, or all of a shorter phase
[ -x "$PLUMO_BIN" ] || e2e_fail "no plumo at $PLUMO_BIN (build it: see docs/benchmarks.md)"
e2e_start_game_server work

# switches PID [TASK]: voluntary context switches (the times it went to
# sleep, so its wake-ups) of one thread, by default of all threads.
switches() {
    local task=${2:-*}
    cat /proc/"$1"/task/$task/status 2>/dev/null |
        awk '/^voluntary_ctxt_switches/ { sum += $2 } END { print sum + 0 }'
}

# measure NAME PID: one row of the table, and the system calls seen.
# A pass of the main loop ends in one sleep of the main thread, so the
# system calls per pass are those per second over the main thread's wake-ups
# per second (the other threads' calls are few and counted in).
measure() {
    local name=$1 pid=$2
    local cpu0 cpu1 all0 all1 main0 main1 start end threads
    threads=$(cat /proc/"$pid"/task/*/comm | tr '\n' ',' | sed 's/,$//')
    cpu0=$(e2e_cpu_ticks "$pid") || e2e_fail "plumo $pid is gone"
    all0=$(switches "$pid")
    main0=$(switches "$pid" "$pid")
    start=$(date +%s.%N)
    sleep "$seconds"
    cpu1=$(e2e_cpu_ticks "$pid") || e2e_fail "plumo $pid is gone"
    all1=$(switches "$pid")
    main1=$(switches "$pid" "$pid")
    end=$(date +%s.%N)

    local calls=0 top="(strace is not installed)"
    if command -v strace >/dev/null; then
        timeout -s INT "$strace_seconds" strace -c -f -p "$pid" -o "$work/strace-$name" 2>/dev/null
        # Rows: % time, seconds, usecs/call, calls, [errors,] syscall; the
        # last row is the total.
        read -r calls top < <(awk '
            $1 ~ /^[0-9.]+$/ && $NF != "total" { total += $4; line = line " " $NF "=" $4 }
            END { print total + 0, line }' "$work/strace-$name")
        top="system calls in $strace_seconds s:$top"
    fi
    "$E2E_PYTHON" - "$name" "$cpu0" "$cpu1" "$all0" "$all1" "$main0" "$main1" "$start" "$end" \
        "$(getconf CLK_TCK)" "$calls" "$strace_seconds" <<'PY'
import sys
name = sys.argv[1]
cpu0, cpu1, all0, all1, main0, main1 = map(int, sys.argv[2:8])
start, end = map(float, sys.argv[8:10])
hz, calls, strace_seconds = map(int, sys.argv[10:13])
wall = end - start
passes = (main1 - main0) / wall
calls_per_second = calls / strace_seconds
print("%-7s %5.1f s  %7.3f %%  %10.1f  %10.1f  %10s  %13s" % (
    name, wall, 100 * (cpu1 - cpu0) / hz / wall, (all1 - all0) / wall, passes,
    "%.1f" % calls_per_second if calls else "-",
    "%.1f" % (calls_per_second / passes) if calls and passes else "-"))
PY
    echo "        threads: $threads; $top"
}

e2e_join Ada "$work/ada"
ada_window=$E2E_JOINED_WINDOW
ada_pid=$E2E_JOINED_PID
e2e_join Bo "$work/bo"
e2e_wait_log "$work/ada/plumo.log" 'hat den Nick "Bo"' "Ada hears of Bo"
sleep 2  # what the windows' appearance brought is over

echo "phase   wall     CPU of a core  wake-ups/s  passes/s    syscalls/s  syscalls/pass"
measure idle "$ada_pid"

e2e_key "$ada_window" n
e2e_wait_log "$work/ada/plumo.log" 'Ich habe ein neues Spiel gestartet.' "Ada starts the game"
e2e_key "$ada_window" p
e2e_wait_log "$work/ada/plumo.log" 'Ich habe das Spiel angehalten.' "Ada pauses the game"
sleep 1
measure paused "$ada_pid"
