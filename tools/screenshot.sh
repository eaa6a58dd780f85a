#!/usr/bin/env bash
# Makes docs/screenshot.png, the picture of a game in progress at the top of
# README.md:
#
#     tools/screenshot.sh [OUTPUT.png]    (PLUMO_BIN picks the client; default
#                                          build/release/plumo, else build/play/plumo)
#
# Under Xvfb, in a network of its own (as the end-to-end tests), the real
# kobalserv gets three real plumo clients, Ada, Bo and Cem, through their
# dialogs. Ada starts a game; each player then moves, turns and drops a few
# pieces with the keyboard, and Ada's window is saved. The pieces come at
# random, so every run gives another picture of the same kind.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ -z "${PLUMO_BIN:-}" ]; then
    PLUMO_BIN=$root/build/release/plumo
    [ -x "$PLUMO_BIN" ] || PLUMO_BIN=$root/build/play/plumo
fi
export PLUMO_BIN PLUMO_SOURCE_DIR=${PLUMO_SOURCE_DIR:-$root}
export PLUMO_BINARY_DIR=${PLUMO_BINARY_DIR:-$(dirname "$PLUMO_BIN")}
export E2E_XVFB_GEOMETRY=1400x1000x24  # the three windows side by side
source "$root/tools/lib/e2e.sh"
e2e_enter_private_network "$@"

output=${1:-$root/docs/screenshot.png}
[ -x "$PLUMO_BIN" ] || e2e_fail "no plumo at $PLUMO_BIN (./play or the Release build of docs/benchmarks.md makes one)"
e2e_start_game_server work

e2e_join Ada "$work/ada"
ada_window=$E2E_JOINED_WINDOW
e2e_join Bo "$work/bo" 700 0
bo_window=$E2E_JOINED_WINDOW
e2e_join Cem "$work/cem" 0 500
cem_window=$E2E_JOINED_WINDOW
e2e_wait_log "$work/ada/plumo.log" 'hat den Nick "Cem"' "Ada hears of Cem"
e2e_wait_log "$work/cem/plumo.log" 'hat den Nick "Bo"' "Cem hears of Bo"

e2e_key "$ada_window" n
for nick in ada bo cem; do
    e2e_wait_log "$work/$nick/plumo.log" 'ein neues Spiel gestartet.' "$nick sees the game start"
done

# Each player places pieces across the board: a move sideways (Shift:
# all the way to the wall), perhaps a turn, a drop.
moves=(
    "shift+Left space"
    "shift+Right space"
    "Up Left Left space"
    "Right Right space"
    "Up Up shift+Left space"
    "Up shift+Right space"
    "Left space"
    "Right Right Right Up space"
)
for round in 0 1 2; do
    e2e_key "$ada_window" ${moves[$(((round * 3) % 8))]} ${moves[$(((round * 3 + 1) % 8))]}
    e2e_key "$bo_window" ${moves[$(((round * 3 + 2) % 8))]} ${moves[$(((round * 3 + 4) % 8))]}
    e2e_key "$cem_window" ${moves[$(((round * 3 + 5) % 8))]} ${moves[$(((round * 3 + 6) % 8))]}
done
e2e_key "$ada_window" Left Up
sleep 1  # the last moves reach every window

mkdir -p "$(dirname "$output")"
e2e_screenshot "$output" "$ada_window" || e2e_fail "no screenshot"
e2e_log "saved $output ($(e2e_boards "$ada_window" | wc -l) boards)"
