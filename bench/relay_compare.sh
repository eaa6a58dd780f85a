#!/usr/bin/env bash
# kobalserv against the plain relay (relay_baseline), side by side in one run:
# the same load on each, one after the other, the order swapped every round
# so that a change in the machine's other load does not favour one of them.
#
#   bench/relay_compare.sh [BUILD_DIR] [ROUNDS] [SECONDS]
#
# BUILD_DIR defaults to build/release (see the Release recipe of docs/benchmarks.md),
# ROUNDS to 3, SECONDS per run to 10. KOBALSERV=path measures another
# kobalserv binary (an older build, say) against the same baseline.
#
# Loads: 8 and 32 players at 50 moves per second each (a fast human), and 32
# at 500 per second, the most the server's per-connection message rate admits
# for good. For every load it prints each server's figures per round, then
# the ratios kobalserv / baseline (median of the rounds, and their range):
# throughput, median and p99 latency, server CPU per 1,000 relayed messages.
#
# At 32 x 50/s kobalserv also runs with --record (a folder in BUILD_DIR, so
# on the build's disk, removed at the end), in the same rounds, the order of
# the two swapped every round: the ratios "recording / kobalserv" are what
# recording costs the relay, and the recordings' size per recorded message
# (from the server's "recording ended" log line) what it costs the disk.
# A wrong argument ends it with status 2 and one line, before anything runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() {
    echo "relay_compare: $1" >&2
    echo "usage: bench/relay_compare.sh [BUILD_DIR] [ROUNDS] [SECONDS]" >&2
    exit 2
}
[ $# -le 3 ] || usage "too many arguments"
build=${1:-$root/build/release}
rounds=${2:-3}
seconds=${3:-10}
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || usage "ROUNDS must be a whole number above 0, not '$rounds'"
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || usage "SECONDS must be a whole number above 0, not '$seconds'"
kobalserv=${KOBALSERV:-$build/kobalserv}
baseline=$build/bench/relay_baseline
load=$build/bench/relay_load
for program in "$kobalserv" "$baseline" "$load"; do
    [ -x "$program" ] || { echo "relay_compare: $program is missing; build $build first" >&2; exit 1; }
done

results=$(mktemp)
recordings=$(mktemp -d "$build/relay-recordings.XXXXXX")
recording_log=$(mktemp)
trap 'rm -rf "$results" "$recordings" "$recording_log"' EXIT
run() {  # run <server> <clients> <rate>
    local line extra=""
    case "$1" in
    baseline)
        line=$("$load" --clients "$2" --rate "$3" --seconds "$seconds" --relay --server "$baseline" | grep '^result ') ;;
    kobalserv)
        line=$("$load" --clients "$2" --rate "$3" --seconds "$seconds" --server "$kobalserv" | grep '^result ') ;;
    recording)
        line=$("$load" --clients "$2" --rate "$3" --seconds "$seconds" --server "$kobalserv" \
            --server-arg --record --server-arg "$recordings" --log "$recording_log" | grep '^result ')
        # "recording ended (server stopped): PATH, N messages, B bytes"
        extra=$(sed -n 's/.*recording ended ([^)]*): .*, \([0-9]*\) messages, \([0-9]*\) bytes$/rec_messages=\1 rec_bytes=\2/p' \
            "$recording_log" | tail -1) ;;
    esac
    echo "round=$round server=$1 $line $extra" | tee -a "$results"
}

for round in $(seq 1 "$rounds"); do
    for load_case in "8 50" "32 50" "32 500"; do
        set -- $load_case
        if [ "$load_case" = "32 50" ]; then
            if [ $((round % 2)) -eq 1 ]; then
                run kobalserv "$1" "$2"; run recording "$1" "$2"; run baseline "$1" "$2"
            else
                run baseline "$1" "$2"; run recording "$1" "$2"; run kobalserv "$1" "$2"
            fi
        elif [ $((round % 2)) -eq 1 ]; then
            run kobalserv "$1" "$2"; run baseline "$1" "$2"
        else
            run baseline "$1" "$2"; run kobalserv "$1" "$2"
        fi
    done
done

# ratio_table TOP BOTTOM WIDTH DIGITS: for every load both servers ran, each
# figure's medians and the median of the per-round ratios TOP / BOTTOM with
# their range; BOTTOM's column is WIDTH wide, the ratios have DIGITS decimals.
ratio_table() {
    awk -v top="$1" -v bottom="$2" -v width="$3" -v digits="$4" '
function field(line, key,   i, n, parts, kv) {
    n = split(line, parts, " ")
    for (i = 1; i <= n; ++i) { split(parts[i], kv, "="); if (kv[1] == key) return kv[2] }
    return ""
}
function median(list,   n, i, j, t, a) {
    n = split(substr(list, 2), a, " ")
    for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
function shown(v) { return v + 0 >= 100 ? sprintf("%.0f", v) : sprintf("%.3g", v) }
BEGIN {
    split("relayed_per_s median_us p99_us cpu_ms_per_1000", order, " ")
    line = "%s | %-16s | %9s | %" width "s | %." digits "f [%." digits "f .. %." digits "f]\n"
}
{
    key = sprintf("%3d x %3d/s", field($0, "clients"), field($0, "rate"))
    r = field($0, "round"); s = field($0, "server")
    for (o = 1; o <= 4; ++o) value[key, r, s, order[o]] = field($0, order[o])
    keys[key] = 1; roundsSeen[r] = 1
}
END {
    for (key in keys) {
        for (o = 1; o <= 4; ++o) {
            f = order[o]; ratios = ""; ts = ""; bs = ""; lo = 1e18; hi = -1
            for (r in roundsSeen) {
                b = value[key, r, bottom, f]; t = value[key, r, top, f]
                if (b == "" || t == "" || b + 0 == 0) continue
                ratio = t / b; ratios = ratios " " ratio; ts = ts " " t; bs = bs " " b
                if (ratio < lo) lo = ratio; if (ratio > hi) hi = ratio
            }
            if (ratios != "") printf line, key, f, shown(median(ts)), shown(median(bs)), median(ratios), lo, hi
        }
    }
}' "$results" | sort
}

echo
echo "load        | figure           | kobalserv | baseline | kobalserv / baseline, median of $rounds rounds [range]"
ratio_table kobalserv baseline 8 2
echo
echo "load        | figure           | recording | kobalserv | recording / kobalserv, median of $rounds rounds [range]"
ratio_table recording kobalserv 9 3

# Every message of this load is a 23-byte CellChanges but for the handful of
# the joins and the NewGame.
awk '
{
    for (i = 1; i <= NF; ++i) {
        split($i, kv, "=")
        if (kv[1] == "rec_messages") m += kv[2]
        if (kv[1] == "rec_bytes") b += kv[2]
    }
}
END {
    if (m > 0) printf "\nrecordings: %d messages in %d bytes: %.2f bytes per recorded message, %.2f beyond a 23-byte move\n", m, b, b / m, b / m - 23
}' "$results"
