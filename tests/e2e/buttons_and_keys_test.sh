#!/usr/bin/env bash
# The real plumo on the real kobalserv under Xvfb, played with the mouse and
# the keyboard: a click on the button "1" sets the slowest level and a click
# on "Start" starts a game; Shift with the left arrow slides the falling
# piece to the left wall in one step; P pauses the game (the piece stays
# where it is while the fall timer would have moved it) and P again resumes
# it, the piece stepping down one row at once.
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib/e2e.sh"
e2e_enter_private_network "$@"

: "${PLUMO_BIN:?}" "${PLUMO_BINARY_DIR:?}"
e2e_start_game_server work

e2e_join Ada "$work/ada"
win=$E2E_JOINED_WINDOW
log="$work/ada/plumo.log"
e2e_wait_log "$log" 'Ich bin Spieler' "Ada is told her number"

# click_button INDEX WHAT: a left click in the middle of push button INDEX.
click_button() {
    local at
    at=$(e2e_button_center "$win" "$1")
    [ -n "$at" ] || e2e_fail "$2: the window shows no button $1"
    # shellcheck disable=SC2086  # "X Y"
    e2e_click "$win" $at
}

# own_cells: the coloured cells of Ada's own board, "COLUMN ROW" per line.
own_cells() {
    e2e_board_cells "$win" 1 || e2e_fail "Ada's window shows no board"
}

topmost() { echo "$1" | awk 'NR == 1 || $2 < m { m = $2 } END { print m }'; }

# The slowest level (1500 ms a row) leaves time for every look at the board.
click_button 2 "button 1"
e2e_wait_log "$log" 'Ich habe das Tempo auf Stufe 1 gesetzt.' "the button 1 asks for level 1"
[ -z "$(own_cells)" ] || e2e_fail "a piece on the board before any game: $(own_cells)"
click_button 0 "button Start"
e2e_wait_log "$log" 'Ich habe ein neues Spiel gestartet.' "the button Start asks for a new game"
spawned=$(e2e_piece_cells "$win")
[ "$(e2e_leftmost "$spawned")" -ge 3 ] || e2e_fail "the first piece does not start in the middle: $spawned"

# Shift held: the left arrow goes all the way to the wall.
e2e_key "$win" shift+Left
slid=""
for _ in $(seq 40); do
    slid=$(e2e_piece_cells "$win")
    [ "$(e2e_leftmost "$slid")" = 0 ] && break
    sleep 0.1
done
e2e_expect_eq "$(e2e_leftmost "$slid")" 0 "leftmost column of the piece after Shift+Left (was $(e2e_leftmost "$spawned"))"

# P pauses: past two fall periods the piece has not moved.
e2e_key "$win" p
e2e_wait_log "$log" 'Ich habe das Spiel angehalten.' "P asks for a pause"
held=$(e2e_piece_cells "$win")
sleep 3.5
e2e_expect_eq "$(e2e_piece_cells "$win")" "$held" "the paused piece after 3.5 s"
e2e_screenshot "$PLUMO_BINARY_DIR/screenshots/buttons_and_keys_paused.png" "$win" || true

# P again resumes, and the piece steps down one row at once.
e2e_key "$win" p
e2e_wait_log "$log" 'Ich habe das Spiel fortgesetzt.' "P again asks to go on"
moved=""
for _ in $(seq 20); do
    moved=$(e2e_piece_cells "$win")
    [ "$moved" != "$held" ] && break
    sleep 0.1
done
e2e_expect_eq "$(topmost "$moved")" $(($(topmost "$held") + 1)) "top row of the piece just after the resume"
e2e_expect_eq "$(e2e_leftmost "$moved")" 0 "leftmost column of the piece just after the resume"

e2e_close_window "$win"
e2e_wait_exit "$E2E_JOINED_PID" 20 || e2e_fail "plumo still runs after its window was closed"
e2e_expect_eq "$E2E_STATUS" 0 "exit status"
e2e_log "ok"
