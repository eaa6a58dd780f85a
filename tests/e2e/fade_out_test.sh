#!/usr/bin/env bash
# A game played to a loss on the real kobalserv under Xvfb: Ada and Bo join,
# Ada starts a game and drops her pieces with Space until her stack reaches
# the top and she loses. Both screens then show her board fade out: Ada's own
# board and Bo's board of Ada end flat grey inside their black frame,
# while Bo's board, which the winner goes on playing, keeps its falling piece
# in both windows.
export E2E_XVFB_GEOMETRY=1400x600x24  # the two windows side by side
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib/e2e.sh"
e2e_enter_private_network "$@"

: "${PLUMO_BIN:?}" "${PLUMO_BINARY_DIR:?}"
e2e_start_game_server work

e2e_join Ada "$work/ada"
ada_window=$E2E_JOINED_WINDOW
e2e_join Bo "$work/bo" 700 0
bo_window=$E2E_JOINED_WINDOW
e2e_wait_log "$work/ada/plumo.log" 'hat den Nick "Bo"' "Ada hears of Bo"

e2e_key "$ada_window" n
e2e_wait_log "$work/ada/plumo.log" 'Ich habe ein neues Spiel gestartet.' "Ada starts the game"
e2e_wait_log "$work/bo/plumo.log" 'Ada hat ein neues Spiel gestartet.' "Bo hears of the game"

e2e_drop_until_lost "$ada_window" "$work/ada/plumo.log"
e2e_wait_log "$work/bo/plumo.log" 'Ada hat verloren.' "Bo hears of Ada's loss"
e2e_wait_log "$work/bo/plumo.log" 'Ich habe gewonnen!' "Bo wins"

# board_field WINDOW INDEX FIELD: a field (2 coloured, 4 flat) of the board
# at INDEX (1 the window's own board, 2 its opponent) in e2e_boards' report.
board_field() {
    local report
    report=$(e2e_boards "$1") || return 1
    echo "$report" | sed -n "$2p" | cut -d' ' -f"$3"
}

# The fade takes 40 ticks of 50 ms; the machine may be slow.
ada_own="" bo_mirror=""
for _ in $(seq 60); do
    ada_own=$(board_field "$ada_window" 1 4)
    bo_mirror=$(board_field "$bo_window" 2 4)
    [ "$ada_own" = 1 ] && [ "$bo_mirror" = 1 ] && break
    sleep 0.25
done
e2e_screenshot "$PLUMO_BINARY_DIR/screenshots/fade_out.png" || true
e2e_expect_eq "$ada_own" 1 "Ada's own board flat grey after the fade"
e2e_expect_eq "$bo_mirror" 1 "Bo's board of Ada flat grey after the fade"

# Bo's board still shows his falling piece, in his window and in Ada's.
bo_own=$(board_field "$bo_window" 1 2)
ada_mirror=$(board_field "$ada_window" 2 2)
[ "${bo_own:-0}" -gt 0 ] || e2e_fail "Bo's own board shows no piece after Ada's loss: $(e2e_boards "$bo_window")"
[ "${ada_mirror:-0}" -gt 0 ] || e2e_fail "Ada's board of Bo shows no piece: $(e2e_boards "$ada_window")"

e2e_close_window "$bo_window"
e2e_close_window "$ada_window"
e2e_log "ok (both boards of Ada faded out; Bo's piece shown in both windows)"
