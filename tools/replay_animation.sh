#!/usr/bin/env bash
# Makes docs/replay.gif, the animation of a real game at the top of
# README.md, and keeps the recording it was made from when a second file
# name is given:
#
#     tools/replay_animation.sh [OUTPUT.gif [OUTPUT.kobalrec]]
#
# PLUMO_BIN_DIR picks the programs (default build/release, else build/play;
# ./play makes the latter). A real kobalserv records on a free loopback
# port; two real kobalbots with the whole planner of full strength, Ada and
# Bo, play one game, Ada starting it (--start 2). Two equal bots at full
# speed dig out every attack as it comes and can play on for many minutes,
# so Ada places 10 pieces a second and Bo 6: the faster one wins, mostly
# within two minutes. Should no game be won within 5 minutes, the server is
# stopped, which ends the recording, and the game is rendered as far as it
# went, with a warning. kobalreplay renders the recording to the GIF at
# REPLAY_SPEED times the game's pace (default 4) and REPLAY_FPS frames a
# second (default 10). The pieces and the bots' choices are seeded, but the
# game's timing is the machine's: every run gives another game. Needs no
# display.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
gif=${1:-$root/docs/replay.gif}
kept=${2:-}
speed=${REPLAY_SPEED:-4}
fps=${REPLAY_FPS:-10}

fail() {
    echo "replay_animation.sh: $*" >&2
    exit 1
}

bin=${PLUMO_BIN_DIR:-}
if [ -z "$bin" ]; then
    bin=$root/build/release
    [ -x "$bin/kobalreplay" ] || bin=$root/build/play
fi
for program in kobalserv kobalbot kobalreplay; do
    [ -x "$bin/$program" ] || fail "no $program in $bin (./play, or the Release build of docs/benchmarks.md, makes one)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/plumo-animation.XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/records"

# The server on a port the system picks; its first line names it.
"$bin/kobalserv" --port 0 --bind 127.0.0.1 --record "$work/records" >"$work/server.log" 2>&1 &
pids+=($!)
port=""
for _ in $(seq 100); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.log" | head -n 1)
    [ -n "$port" ] && break
    sleep 0.05
done
[ -n "$port" ] || fail "kobalserv did not start: $(cat "$work/server.log")"

"$bin/kobalbot" 127.0.0.1 --port "$port" --nick Ada --strength 5 --pps 10 --seed 1 --start 2 >"$work/ada.log" 2>&1 &
pids+=($!)
sleep 0.5  # Ada joins first, so her board comes first
"$bin/kobalbot" 127.0.0.1 --port "$port" --nick Bo --strength 5 --pps 6 --seed 2 >"$work/bo.log" 2>&1 &
pids+=($!)

echo "Recording a game of Ada and Bo (kobalbot --strength 5, 10 and 6 pieces a second) on 127.0.0.1:$port ..."
for _ in $(seq 600); do
    grep -q '^.* win: ' "$work/server.log" && break
    sleep 0.5
done
if grep -q '^.* win: ' "$work/server.log"; then
    # The bots leave: the recording, ended by the Won, is closed by then.
    for pid in "${pids[@]:1}"; do kill "$pid" 2>/dev/null || true; done
    sleep 0.5
else
    echo "replay_animation.sh: warning: no game was won within 5 minutes; the server is stopped and the game rendered as far as it went" >&2
    # SIGTERM: the server writes the recording's end record before it exits.
    kill "${pids[0]}"
    wait "${pids[0]}" || true
fi

recording=$(ls "$work/records"/*.kobalrec | head -n 1)
[ -n "$recording" ] || fail "kobalserv wrote no recording"
mkdir -p "$(dirname "$gif")"
echo "Rendering $(basename "$recording") at ${speed}x, $fps frames a second ..."
"$bin/kobalreplay" "$recording" --gif "$gif" --speed "$speed" --fps "$fps"
echo "Saved $gif ($(du -h "$gif" | cut -f1))"
if [ -n "$kept" ]; then
    mkdir -p "$(dirname "$kept")"
    cp "$recording" "$kept"
    echo "Saved $kept ($(du -h "$kept" | cut -f1)): kobalreplay $kept plays it in a window"
fi
