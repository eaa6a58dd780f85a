#!/usr/bin/env bash
# The real plumo on the real kobalserv under Xvfb, keys as Windows delivers
# them: Alt with N starts no game and Alt with the left arrow moves nothing
# (keys pressed with Alt are system keys); the keypad's 4 with Num Lock off
# moves the piece like the left arrow; a Shift released while another window
# has the keyboard stays down for the game, and one held while the game's
# window gains the keyboard is not down for it.
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib/e2e.sh"
e2e_enter_private_network "$@"

: "${PLUMO_BIN:?}" "${PLUMO_BINARY_DIR:?}"
e2e_start_game_server work

e2e_join Ada "$work/ada"
win=$E2E_JOINED_WINDOW
log="$work/ada/plumo.log"
e2e_wait_log "$log" 'Ich bin Spieler' "Ada is told her number"
root=$(xwininfo -root | awk '/Window id:/ { print $4 }')
[ -n "$root" ] || e2e_fail "no root window id"

# The slowest level (1500 ms a row) leaves time for every look at the board.
e2e_key "$win" 1
e2e_wait_log "$log" 'Ich habe das Tempo auf Stufe 1 gesetzt.' "the key 1 asks for level 1"

# Alt with N asks for nothing; N then does. The server answers in order, so
# once N's game is announced an answer to Alt+N would have come before it.
e2e_key "$win" alt+n
e2e_key "$win" n
e2e_wait_log "$log" 'Ich habe ein neues Spiel gestartet.' "N asks for a new game"
e2e_expect_eq "$(grep -c 'Ich habe ein neues Spiel gestartet.' "$log")" 1 "games started by Alt+N and N"
spawned=$(e2e_leftmost "$(e2e_piece_cells "$win")")
[ "$spawned" -ge 3 ] || e2e_fail "the first piece does not start in the middle: column $spawned"

# Alt with the left arrow moves nothing; the keypad's 4 without Num Lock
# (KP_Left) moves one column, as the left arrow does.
e2e_key "$win" alt+Left KP_Left
e2e_leftmost_becomes "$win" $((spawned - 1)) "after Alt+Left and the keypad's 4"

# Shift down in the game's window, released in another: still down here.
e2e_focus "$win"
xdotool keydown shift
e2e_focus "$root"
xdotool keyup shift
e2e_key "$win" Left
e2e_leftmost_becomes "$win" 0 "Left with the Shift the game saw go down and never up"
e2e_key "$win" shift  # seen going up now

# Shift held before the game's window gains the keyboard: not down here.
e2e_focus "$root"
xdotool keydown shift
e2e_key "$win" Right
xdotool keyup shift
e2e_leftmost_becomes "$win" 1 "Right with a Shift pressed while another window had the keyboard"

e2e_close_window "$win"
e2e_wait_exit "$E2E_JOINED_PID" 20 || e2e_fail "plumo still runs after its window was closed"
e2e_expect_eq "$E2E_STATUS" 0 "exit status"
e2e_log "ok"
