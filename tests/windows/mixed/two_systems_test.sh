#!/usr/bin/env bash
# A Windows player and a Linux player in one game: plumo.exe from the zip
# under wine (Wina) and the Linux plumo (Lino) join the Linux kobalserv under
# Xvfb. Wina starts a game at the slowest level. Keys typed into each window
# move that player's piece (Left twice in Wina's, Right twice in Lino's),
# and each window's board of the other shows the same cells as the other's
# own board, the falling piece as it moves and the piece each then drops
# with Space. Paused at the end, each board is compared cell for cell with
# its mirror in the other window.
source "$(dirname "${BASH_SOURCE[0]}")/../../../tools/lib/e2e.sh"
e2e_enter_private_network "$@"

: "${PLUMO_BIN:?}" "${PLUMO_BINARY_DIR:?}" "${PLUMO_ZIP:?}"
e2e_start_game_server work
e2e_wine_prefix
e2e_wine_unpack windows_folder

# cells WINDOW N: the coloured cells of the window's N-th board on one line.
cells() {
    e2e_board_cells "$1" "$2" | tr '\n' ' '
}

# mirrored OWN_WINDOW OTHER_WINDOW WHAT: waits (up to 5 s: the change goes
# through the server and a paint) until the other window's board of the
# player shows what the player's own board shows, a piece at least.
mirrored() {
    local own="" seen=""
    for _ in $(seq 50); do
        own=$(cells "$1" 1)
        seen=$(cells "$2" 2)
        [ -n "$own" ] && [ "$own" = "$seen" ] && return 0
        sleep 0.1
    done
    e2e_fail "$3: own board '$own', the other window shows '$seen'"
}

# landed WINDOW: the columns of the own board's cells in its bottom row.
landed() {
    e2e_board_cells "$1" 1 | awk '$2 == 19 { print $1 }' | sort -n | tr '\n' ' '
}

e2e_join_with Wina "" "$work/wina" "$E2E_WINE" "$windows_folder/plumo.exe"
wina=$E2E_JOINED_WINDOW
wina_pid=$E2E_JOINED_PID
e2e_move_window "$wina" 0 0
e2e_join Lino "$work/lino" 500 0
lino=$E2E_JOINED_WINDOW
e2e_wait_log "$work/wina/plumo.log" 'Spieler 2 hat den Nick "Lino".' "Wina hears of Lino"
e2e_wait_log "$work/lino/plumo.log" 'Spieler 1 hat den Nick "Wina".' "Lino hears of Wina"

# The slowest level (1500 ms a row) leaves time for every look at the boards.
e2e_key "$wina" 1
e2e_wait_log "$work/lino/plumo.log" 'Wina hat das Tempo auf Stufe 1 gesetzt.' "Lino hears of the level"
e2e_key "$wina" n
e2e_wait_log "$work/wina/plumo.log" 'Ich habe ein neues Spiel gestartet.' "Wina starts the game"
e2e_wait_log "$work/lino/plumo.log" 'Wina hat ein neues Spiel gestartet.' "Lino hears of the game"

wina_start=$(e2e_leftmost "$(e2e_piece_cells "$wina")")
lino_start=$(e2e_leftmost "$(e2e_piece_cells "$lino")")
[ "$wina_start" -ge 2 ] && [ "$lino_start" -le 6 ] ||
    e2e_fail "the first pieces do not start in the middle: columns $wina_start and $lino_start"
mirrored "$wina" "$lino" "Wina's first piece in Lino's window"
mirrored "$lino" "$wina" "Lino's first piece in Wina's window"

e2e_key "$wina" Left Left
e2e_leftmost_becomes "$wina" $((wina_start - 2)) "Wina's piece after Left, Left"
mirrored "$wina" "$lino" "Wina's piece moved, in Lino's window"
e2e_key "$lino" Right Right
e2e_leftmost_becomes "$lino" $((lino_start + 2)) "Lino's piece after Right, Right"
mirrored "$lino" "$wina" "Lino's piece moved, in Wina's window"

# Space drops the piece where it is: its columns are those it fell in.
wina_columns=$(e2e_piece_cells "$wina" | awk '{ print $1 }' | sort -nu | tr '\n' ' ')
e2e_key "$wina" space
lino_columns=$(e2e_piece_cells "$lino" | awk '{ print $1 }' | sort -nu | tr '\n' ' ')
e2e_key "$lino" space
for name in wina lino; do
    window=${!name}
    columns_var=${name}_columns
    bottom=""
    for _ in $(seq 40); do
        bottom=$(landed "$window")
        [ -n "$bottom" ] && break
        sleep 0.1
    done
    for column in $bottom; do
        case " ${!columns_var}" in *" $column "*) ;; *)
            e2e_fail "$name's dropped piece lies in column $column, outside the columns it fell in (${!columns_var})" ;;
        esac
    done
    [ -n "$bottom" ] || e2e_fail "$name's board shows no dropped piece: $(cells "$window" 1)"
done

# Paused, nothing moves: each board and its mirror, cell for cell.
e2e_key "$lino" p
e2e_wait_log "$work/lino/plumo.log" 'Ich habe das Spiel angehalten.' "Lino pauses the game"
e2e_wait_log "$work/wina/plumo.log" 'Lino hat das Spiel angehalten.' "Wina hears of the pause"
mirrored "$wina" "$lino" "Wina's board, paused, in Lino's window"
mirrored "$lino" "$wina" "Lino's board, paused, in Wina's window"
e2e_screenshot "$PLUMO_BINARY_DIR/screenshots/mixed_two_systems.png" || true
e2e_log "Wina: $(cells "$wina" 1)| Lino: $(cells "$lino" 1)"

e2e_close_window "$wina"
e2e_wait_exit "$wina_pid" 20 || e2e_fail "plumo.exe still runs after its window was closed"
e2e_expect_eq "$E2E_STATUS" 0 "plumo.exe's exit status"
e2e_wait_log "$work/lino/plumo.log" 'Wina hat das Spiel verlassen.' "Lino sees Wina go"
e2e_close_window "$lino"
e2e_wait_exit "$E2E_JOINED_PID" 20 || e2e_fail "plumo still runs after its window was closed"
e2e_expect_eq "$E2E_STATUS" 0 "plumo's exit status"
e2e_log "ok"
