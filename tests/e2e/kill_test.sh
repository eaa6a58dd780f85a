#!/usr/bin/env bash
# A click on an opponent's board removes that player, on the real kobalserv
# under Xvfb: Ada, Bo and Cem join (Ada first, so she is the host; all three
# come from 127.0.0.1 anyway). Ada clicks on her board of Bo. The
# server drops Bo, whose plumo ends with status 0 as after any end of the
# connection; Ada's and Cem's windows lose Bo's column and narrow by one
# column's width.
export E2E_XVFB_GEOMETRY=1400x1000x24  # the three windows side by side
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib/e2e.sh"
e2e_enter_private_network "$@"

: "${PLUMO_BIN:?}" "${PLUMO_BINARY_DIR:?}"
e2e_start_game_server work

e2e_join Ada "$work/ada"
ada_window=$E2E_JOINED_WINDOW
e2e_join Bo "$work/bo" 700 0
bo_window=$E2E_JOINED_WINDOW
bo_pid=$E2E_JOINED_PID
e2e_join Cem "$work/cem" 0 500
cem_window=$E2E_JOINED_WINDOW
e2e_wait_log "$work/ada/plumo.log" 'hat den Nick "Cem"' "Ada hears of Cem"
e2e_wait_log "$work/cem/plumo.log" 'hat den Nick "Bo"' "Cem hears of Bo"

# board_lefts WINDOW: the x of every board the window shows, space-separated.
board_lefts() {
    e2e_boards "$1" | cut -d' ' -f1 | tr '\n' ' ' | sed 's/ $//'
}

# wait_board_count WINDOW COUNT: waits until the window shows COUNT boards
# and prints their x positions.
wait_board_count() {
    local lefts=""
    for _ in $(seq 40); do
        lefts=$(board_lefts "$1")
        [ "$(echo "$lefts" | wc -w)" = "$2" ] && break
        sleep 0.25
    done
    echo "$lefts"
}

ada_before=$(wait_board_count "$ada_window" 3)
cem_before=$(wait_board_count "$cem_window" 3)
[ "$(echo "$ada_before" | wc -w)" = 3 ] || e2e_fail "Ada's window shows boards at '$ada_before', not three"
[ "$(echo "$cem_before" | wc -w)" = 3 ] || e2e_fail "Cem's window shows boards at '$cem_before', not three"
ada_width=$(e2e_window_width "$ada_window")
cem_width=$(e2e_window_width "$cem_window")

# Ada's opponents in order of arrival: Bo, then Cem. A click in the middle
# of Bo's board.
bo_left=$(echo "$ada_before" | cut -d' ' -f2)
e2e_click "$ada_window" $((bo_left + 81)) 150
e2e_wait_log "$work/ada/plumo.log" 'Versuche, Bo zu killen.' "Ada's click asks to remove Bo"
e2e_wait_log "$work/server.log" 'kill: player 1 (Ada) removes player 2 (Bo)' "the server removes Bo"

e2e_wait_exit "$bo_pid" 20 || e2e_fail "Bo's plumo still runs after its removal: $(cat "$work/bo/plumo.log")"
e2e_expect_eq "$E2E_STATUS" 0 "exit status of the removed plumo (its console: $(cat "$work/bo/plumo.log"))"
e2e_wait_log "$work/ada/plumo.log" 'Bo hat das Spiel verlassen.' "Ada hears that Bo left"
e2e_wait_log "$work/cem/plumo.log" 'Bo hat das Spiel verlassen.' "Cem hears that Bo left"

ada_after=$(wait_board_count "$ada_window" 2)
cem_after=$(wait_board_count "$cem_window" 2)
e2e_screenshot "$PLUMO_BINARY_DIR/screenshots/kill.png" || true
[ "$(echo "$ada_after" | wc -w)" = 2 ] || e2e_fail "Ada's window shows boards at '$ada_after', not two"
[ "$(echo "$cem_after" | wc -w)" = 2 ] || e2e_fail "Cem's window shows boards at '$cem_after', not two"
# The boards left stand where the first two stood; the window ends after them.
e2e_expect_eq "$ada_after" "$(echo "$ada_before" | cut -d' ' -f1-2)" "Ada's boards after the removal"
e2e_expect_eq "$cem_after" "$(echo "$cem_before" | cut -d' ' -f1-2)" "Cem's boards after the removal"
e2e_expect_eq "$(e2e_window_width "$ada_window")" $((ada_width - 166)) "Ada's window width"
e2e_expect_eq "$(e2e_window_width "$cem_window")" $((cem_width - 166)) "Cem's window width"

e2e_close_window "$cem_window"
e2e_close_window "$ada_window"
e2e_log "ok (Bo removed by Ada's click; both other windows narrowed from $ada_width to $((ada_width - 166)))"
