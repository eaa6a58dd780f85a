#!/usr/bin/env bash
# Key B of the real plumo starts the real kobalbot, which joins the game:
# Ada joins the real kobalserv under Xvfb and presses B. The bot (found
# beside plumo, as the local server is) connects to Ada's server address,
# is named, and plays the game Ada starts: its board beside hers fills with
# landed pieces. Ada then removes it with a click and the bot leaves.
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib/e2e.sh"
e2e_enter_private_network "$@"

: "${PLUMO_BIN:?}" "${PLUMO_BINARY_DIR:?}"
[ -x "$(dirname "$PLUMO_BIN")/kobalbot" ] || e2e_fail "no kobalbot beside plumo"
e2e_start_game_server work

e2e_join Ada "$work/ada"
ada_window=$E2E_JOINED_WINDOW
e2e_key "$ada_window" b
e2e_wait_log "$work/ada/plumo.log" 'Versuche, einen Bot-Prozess zu starten.' "Ada's key B"
e2e_wait_log "$work/ada/plumo.log" 'ist dem Spiel beigetreten.' "the bot joins"
e2e_wait_log "$work/ada/plumo.log" 'hat den Nick "' "the bot names itself"
e2e_wait_log "$work/server.log" 'join: player 2' "the server counts the bot in"

# A game at the fastest level: the bot's pieces land within a few seconds.
e2e_key "$ada_window" 9
e2e_key "$ada_window" n
e2e_wait_log "$work/ada/plumo.log" 'Ich habe ein neues Spiel gestartet.' "Ada starts the game"
e2e_wait_landed "$ada_window" 2 "the bot's board" 15

# The bot started by this test: a kobalbot working in Ada's folder (other
# tests may run bots of their own on this machine at the same time).
ada_bots() {
    local pid
    for pid in $(pgrep -x kobalbot); do
        [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$work/ada" ] && echo "$pid"
    done
}
[ -n "$(ada_bots)" ] || e2e_fail "no kobalbot runs in Ada's folder"

# A click on the bot's board removes it; the bot process ends by itself.
e2e_click_board "$ada_window" 2
e2e_wait_log "$work/ada/plumo.log" 'hat das Spiel verlassen.' "the bot is removed"
for _ in $(seq 100); do
    [ -z "$(ada_bots)" ] && break
    sleep 0.1
done
[ -z "$(ada_bots)" ] || e2e_fail "kobalbot still runs after its removal"
e2e_log "ok"
