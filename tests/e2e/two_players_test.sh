#!/usr/bin/env bash
# Two real plumo clients on the real kobalserv under Xvfb: Ada and Bo join;
# N pressed in Ada's window starts a game for both; Space pressed there drops
# Ada's pieces, and Bo's window shows them landed in its small board of Ada.
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib/e2e.sh"
e2e_enter_private_network "$@"

: "${PLUMO_BIN:?}" "${PLUMO_BINARY_DIR:?}"
e2e_start_game_server work

# landed_cells WINDOW: coloured pixels in the bottom four rows of the
# window's rightmost board.
landed_cells() {
    local boards
    boards=$(e2e_boards "$1") || return 1
    [ "$(echo "$boards" | wc -l)" -ge 2 ] || { echo "fewer than two boards in the window"; return 1; }
    echo "$boards" | tail -n 1 | cut -d' ' -f3
}

e2e_join Ada "$work/ada"
ada_window=$E2E_JOINED_WINDOW
e2e_join Bo "$work/bo"
bo_window=$E2E_JOINED_WINDOW
e2e_wait_log "$work/ada/plumo.log" 'hat den Nick "Bo"' "Ada hears of Bo"

e2e_key "$ada_window" n
e2e_wait_log "$work/ada/plumo.log" 'Ich habe ein neues Spiel gestartet.' "Ada starts the game"
e2e_wait_log "$work/bo/plumo.log" 'Ada hat ein neues Spiel gestartet.' "Bo hears of the game"

before=$(landed_cells "$bo_window") || e2e_fail "Bo's window: $before"
e2e_expect_eq "$before" 0 "coloured pixels low in Bo's board of Ada before any drop"

e2e_key "$ada_window" space space space
after=0
for _ in $(seq 40); do
    after=$(landed_cells "$bo_window") || e2e_fail "Bo's window: $after"
    [ "$after" -gt 0 ] && break
    sleep 0.25
done
e2e_screenshot "$PLUMO_BINARY_DIR/screenshots/two_players_bo.png" "$bo_window" || true
xdotool windowraise "$ada_window" 2>/dev/null && sleep 0.3
e2e_screenshot "$PLUMO_BINARY_DIR/screenshots/two_players_ada.png" "$ada_window" || true
[ "$after" -gt 0 ] || e2e_fail "Bo's board of Ada shows no landed piece; Ada: $(cat "$work/ada/plumo.log")
Bo: $(cat "$work/bo/plumo.log")
kobalserv: $(cat "$work/server.log")"

e2e_close_window "$bo_window"
e2e_close_window "$ada_window"
e2e_log "ok ($after coloured pixels of Ada's pieces in Bo's window)"
