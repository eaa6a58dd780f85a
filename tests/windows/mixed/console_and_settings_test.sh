#!/usr/bin/env bash
# German text across the two systems, under Xvfb with the German keyboard:
#   1. plumo.exe from the zip under wine and the Linux plumo are each given
#      the nick "Ölf Weiß €" and the address 127.0.0.1, typed into their
#      dialogs, and join the Linux kobalserv. Each writes plumo.conf: the
#      two files are the same bytes, the nick in Windows-1252. (Ten bytes of
#      nick: its length is the byte 0a, which a file written in Windows' text
#      mode would turn into 0d 0a.)
#   2. plumo.exe removes the Linux player with a click on his board.
#   3. The Linux plumo.conf, copied beside a second plumo.exe, preloads both
#      of its dialogs: Return, Return, and the server sees the same nick.
#      Its console goes into a pipe: the first one's nick arrives in UTF-8.
#   4. The first plumo.exe's console, redirected to a file, is UTF-8 byte
#      for byte as the Linux client writes it (no CR before the line ends):
#      the lines of its join, of the others' joins and nicks, of the kill
#      and of the leaves.
source "$(dirname "${BASH_SOURCE[0]}")/../../../tools/lib/e2e.sh"
e2e_enter_private_network "$@"

: "${PLUMO_BIN:?}" "${PLUMO_BINARY_DIR:?}" "${PLUMO_ZIP:?}"
e2e_start_game_server work
# The umlaut, ß and € are typed from their own keys of the German layout
# (Shift for Ö, AltGr+E for €), set before wine starts and reads the keyboard.
timeout -s KILL 20 setxkbmap de || e2e_fail "setxkbmap de failed"
sleep 0.3
e2e_wine_prefix
e2e_wine_unpack windows_folder

nick='Ölf Weiß €'
# plumo.exe with its standard output alone in plumo.log; what wine itself
# may say on standard error goes to wine.log. The second one writes into a
# pipe (cat's), which passes it on to plumo.log; its status is plumo.exe's.
wine_stdout_only=(sh -c 'exec "$@" 2>>wine.log' sh "$E2E_WINE" "$windows_folder/plumo.exe")
wine_stdout_piped=(bash -c 'set -o pipefail; "$@" 2>>wine.log | cat' bash "$E2E_WINE" "$windows_folder/plumo.exe")

# --- 1. The same settings file --------------------------------------------------------
e2e_join_with "$nick" 127.0.0.1 "$work/windows" "${wine_stdout_only[@]}"
windows=$E2E_JOINED_WINDOW
windows_pid=$E2E_JOINED_PID
e2e_move_window "$windows" 0 0
e2e_wait_log "$work/windows/plumo.log" 'Der Server hat das Tempo auf Stufe 5 gesetzt.' "plumo.exe joins"
e2e_join_with "$nick" 127.0.0.1 "$work/linux" "$PLUMO_BIN"
linux_pid=$E2E_JOINED_PID
e2e_move_window "$E2E_JOINED_WINDOW" 500 0
e2e_wait_log "$work/windows/plumo.log" "Spieler 2 hat den Nick \"$nick\"." "plumo.exe hears of the Linux player"

# 4-byte little-endian lengths, then the text in Windows-1252: 10 bytes of
# nick (Ö d6, ß df, € 80), 9 of address.
expected="0a 00 00 00 d6 6c 66 20 57 65 69 df 20 80 09 00 00 00 31 32 37 2e 30 2e 30 2e 31"
e2e_expect_eq "$(e2e_hex "$work/linux/plumo.conf")" "$expected" "plumo.conf of the Linux plumo"
e2e_expect_eq "$(e2e_hex "$work/windows/plumo.conf")" "$expected" "plumo.conf of plumo.exe"

# --- 2. The kill, with the nick in the console ----------------------------------------
e2e_wait_log "$work/server.log" 'nick: player 2 is "' "the server names player 2"
e2e_click_board "$windows" 2
e2e_wait_log "$work/windows/plumo.log" "$nick hat das Spiel verlassen." "plumo.exe's kill of the Linux player"
e2e_wait_exit "$linux_pid" 20 || e2e_fail "the Linux plumo still runs after it was removed"

# --- 3. The Linux settings file read by plumo.exe -------------------------------------
# (While the first plumo.exe plays on: the server, started with -once, ends
# when its last player has gone.)
mkdir -p "$work/moved"
cp "$work/linux/plumo.conf" "$work/moved/plumo.conf"
e2e_join_with "" "" "$work/moved" "${wine_stdout_piped[@]}"
e2e_wait_log "$work/server.log" "nick: player 3 is \"$nick\"" "plumo.exe with the Linux plumo.conf"
e2e_expect_eq "$(e2e_hex "$work/moved/plumo.conf")" "$expected" "plumo.conf after plumo.exe read and wrote it"
e2e_wait_log "$work/windows/plumo.log" "Spieler 3 hat den Nick \"$nick\"." "the first plumo.exe hears of the second"
e2e_close_window "$E2E_JOINED_WINDOW"
e2e_wait_exit "$E2E_JOINED_PID" 20 || e2e_fail "the second plumo.exe still runs after its window was closed"
e2e_expect_eq "$E2E_STATUS" 0 "the second plumo.exe's exit status"
line="Spieler 1 hat den Nick \"$nick\"."
grep -qxF "$line" "$work/moved/plumo.log" && ! grep -q $'\r' "$work/moved/plumo.log" ||
    e2e_fail "the second plumo.exe's console through a pipe lacks the line '$line' (bytes $(e2e_text_hex "$line")) or has a CR: $(e2e_hex "$work/moved/plumo.log")"
for _ in $(seq 100); do
    [ "$(grep -c "$nick hat das Spiel verlassen." "$work/windows/plumo.log")" = 2 ] && break
    sleep 0.1
done
e2e_close_window "$windows"
e2e_wait_exit "$windows_pid" 20 || e2e_fail "plumo.exe still runs after its window was closed"
e2e_expect_eq "$E2E_STATUS" 0 "plumo.exe's exit status"

# The first plumo.exe's whole output, as bytes: Ö c3 96, ß c3 9f, € e2 82 ac,
# each line ended by 0a alone.
printf '%s\n' \
    'Ich bin Spieler 1.' \
    'Der Server hat den Modus "normal" gesetzt.' \
    'Der Server hat das Tempo auf Stufe 5 gesetzt.' \
    'Spieler 2 ist dem Spiel beigetreten.' \
    'Spieler 2 hat den Nick "Ölf Weiß €".' \
    'Versuche, Ölf Weiß € zu killen.' \
    'Ölf Weiß € hat das Spiel verlassen.' \
    'Spieler 3 ist dem Spiel beigetreten.' \
    'Spieler 3 hat den Nick "Ölf Weiß €".' \
    'Ölf Weiß € hat das Spiel verlassen.' >"$work/expected.log"
grep -q 'c3 96 6c 66 20 57 65 69 c3 9f 20 e2 82 ac' <<<"$(e2e_hex "$work/expected.log")" ||
    e2e_fail "this script is not saved as UTF-8"
e2e_expect_eq "$(e2e_hex "$work/windows/plumo.log")" "$(e2e_hex "$work/expected.log")" \
    "plumo.exe's console bytes (as text: $(cat "$work/windows/plumo.log"))"
grep -qF "Spieler 1 hat den Nick \"$nick\"." "$work/linux/plumo.log" ||
    e2e_fail "the Linux plumo does not show the Windows player's nick: $(cat "$work/linux/plumo.log")"
e2e_log "ok"
