#!/usr/bin/env bash
# Key B of plumo.exe starts kobalbot.exe: Wina, plumo.exe from the zip under
# wine, joins the Linux kobalserv under Xvfb and presses B. The bot, found
# beside plumo.exe and started hidden with Wina's server address, connects,
# is named, and plays the game Wina starts at the fastest level: its board
# in Wina's window fills with landed pieces. A click on that board removes
# it; the server drops it and the kobalbot.exe process ends by itself.
source "$(dirname "${BASH_SOURCE[0]}")/../../../tools/lib/e2e.sh"
e2e_enter_private_network "$@"

: "${PLUMO_BIN:?}" "${PLUMO_BINARY_DIR:?}" "${PLUMO_ZIP:?}"
e2e_start_game_server work
e2e_wine_prefix
e2e_wine_unpack windows_folder

# The kobalbot.exe processes of this test's wine prefix (other tests may run
# bots, Windows or Linux ones, on this machine at the same time). Wine names
# a Windows process after its program.
wina_bots() {
    local pid
    for pid in $(pgrep -x kobalbot.exe); do
        { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$PLUMO_WINEPREFIX" && echo "$pid"
    done
}

e2e_join_with Wina "" "$work/wina" "$E2E_WINE" "$windows_folder/plumo.exe"
wina=$E2E_JOINED_WINDOW
wina_pid=$E2E_JOINED_PID
e2e_move_window "$wina" 0 0
log="$work/wina/plumo.log"
e2e_wait_log "$log" 'Ich bin Spieler 1.' "Wina joins"

e2e_key "$wina" b
e2e_wait_log "$log" 'Versuche, einen Bot-Prozess zu starten.' "Wina's key B"
e2e_wait_log "$log" 'Spieler 2 ist dem Spiel beigetreten.' "the bot joins" 20
e2e_wait_log "$log" 'Spieler 2 hat den Nick "' "the bot names itself"
e2e_wait_log "$work/server.log" 'join: player 2' "the server counts the bot in"
[ -n "$(wina_bots)" ] || e2e_fail "no kobalbot.exe runs in the test's wine prefix: $(ps -eo pid,comm,args | grep -i kobal)"
bot_nick=$(sed -n 's/^Spieler 2 hat den Nick "\(.*\)"\.$/\1/p' "$log")

# A game at the fastest level: the bot's pieces land within a few seconds.
e2e_key "$wina" 9
e2e_key "$wina" n
e2e_wait_log "$log" 'Ich habe ein neues Spiel gestartet.' "Wina starts the game"
e2e_wait_landed "$wina" 2 "the bot's board"
e2e_screenshot "$PLUMO_BINARY_DIR/screenshots/mixed_bot_key.png" "$wina" || true

# A click on the bot's board removes it; the bot process ends by itself.
e2e_click_board "$wina" 2
e2e_wait_log "$log" "Versuche, $bot_nick zu killen." "the click on the bot's board"
e2e_wait_log "$log" "$bot_nick hat das Spiel verlassen." "the bot is removed"
e2e_wait_log "$work/server.log" 'drop player 2 (' "the server drops the bot"
for _ in $(seq 100); do
    [ -z "$(wina_bots)" ] && break
    sleep 0.1
done
[ -z "$(wina_bots)" ] || e2e_fail "kobalbot.exe still runs after its removal"

e2e_close_window "$wina"
e2e_wait_exit "$wina_pid" 20 || e2e_fail "plumo.exe still runs after its window was closed"
e2e_expect_eq "$E2E_STATUS" 0 "plumo.exe's exit status"
e2e_log "ok (the bot was $bot_nick)"
