#!/usr/bin/env bash
# A Windows player hosts: plumo.exe, unpacked from the zip into a folder of
# its own and started from another working directory under wine, is given no
# address while nobody listens, so it starts kobalserv.exe -once from its own
# folder and joins it. A Linux plumo, also given no address, joins that
# server (127.0.0.1: wine's programs use this network's sockets); each hears
# of the other, each window shows the other's board, and a piece the Linux
# player drops lands in the Windows player's board of him. The server's log
# is kobalserv.log in plumo.exe's working directory. When both windows have
# closed, the server, its last player gone, ends by itself.
source "$(dirname "${BASH_SOURCE[0]}")/../../../tools/lib/e2e.sh"
e2e_enter_private_network "$@"

: "${PLUMO_BIN:?}" "${PLUMO_BINARY_DIR:?}" "${PLUMO_ZIP:?}"
[ -x "$PLUMO_BIN" ] || e2e_fail "no Linux plumo at $PLUMO_BIN"
[ -n "$E2E_PYTHON" ] || e2e_fail "python3 is needed to hold the display and read the screen"
e2e_start_xvfb
e2e_tmpdir_into work
e2e_hold_display "$work"
e2e_wine_prefix
e2e_wine_unpack windows_folder

# Port 19503 answers while something listens on it. (Each look is a
# connection, which the server counts as a player that leaves at once.)
port_open() {
    "$E2E_PYTHON" - <<'PY'
import socket, sys
s = socket.socket()
s.settimeout(1)
sys.exit(0 if s.connect_ex(("127.0.0.1", 19503)) == 0 else 1)
PY
}
port_open && e2e_fail "something listens on 127.0.0.1:19503 already"

# The boards a window shows: one line each.
board_count() {
    e2e_boards "$1" | grep -c .
}

e2e_join_with Wina "" "$work/wina" "$E2E_WINE" "$windows_folder/plumo.exe"
wina=$E2E_JOINED_WINDOW
wina_pid=$E2E_JOINED_PID
e2e_move_window "$wina" 0 0
e2e_wait_log "$work/wina/plumo.log" 'Versuche, einen kobal-Server auf localhost zu starten.' "plumo.exe starts a server"
e2e_wait_log "$work/wina/plumo.log" 'Ich bin Spieler 1.' "plumo.exe joins its server"

server_log="$work/wina/kobalserv.log"
e2e_wait_log "$server_log" 'nick: player 1 is "Wina"' "kobalserv.exe counts Wina in"
grep -qF 'listening on 0.0.0.0:19503 (-once)' "$server_log" ||
    e2e_fail "kobalserv.exe does not say it listens with -once: $(cat "$server_log")"

e2e_join Lino "$work/lino" 500 0
lino=$E2E_JOINED_WINDOW
lino_pid=$E2E_JOINED_PID
grep -q 'Versuche' "$work/lino/plumo.log" && e2e_fail "the Linux plumo started a server of its own"
e2e_wait_log "$server_log" 'nick: player 2 is "Lino"' "kobalserv.exe counts Lino in"
e2e_wait_log "$work/wina/plumo.log" 'Spieler 2 hat den Nick "Lino".' "Wina hears of Lino"
e2e_wait_log "$work/lino/plumo.log" 'Spieler 1 hat den Nick "Wina".' "Lino hears of Wina"
for window in "$wina" "$lino"; do
    for _ in $(seq 40); do
        [ "$(board_count "$window")" = 2 ] && break
        sleep 0.1
    done
    e2e_expect_eq "$(board_count "$window")" 2 "boards shown in window $window"
done

# A piece Lino drops lands in Wina's board of him.
e2e_key "$lino" n
e2e_wait_log "$work/wina/plumo.log" 'Lino hat ein neues Spiel gestartet.' "Wina hears of the game"
e2e_key "$lino" space
e2e_wait_landed "$wina" 2 "Wina's board of Lino" 10
e2e_screenshot "$PLUMO_BINARY_DIR/screenshots/mixed_local_server.png" || true

e2e_close_window "$lino"
e2e_wait_exit "$lino_pid" 20 || e2e_fail "plumo still runs after its window was closed"
e2e_expect_eq "$E2E_STATUS" 0 "plumo's exit status"
e2e_close_window "$wina"
e2e_wait_exit "$wina_pid" 20 || e2e_fail "plumo.exe still runs after its window was closed"
e2e_expect_eq "$E2E_STATUS" 0 "plumo.exe's exit status"
for _ in $(seq 100); do
    port_open || break
    sleep 0.1
done
port_open && e2e_fail "kobalserv.exe -once still listens after its last player left: $(cat "$server_log")"
grep -q 'leave player 1 (Wina)' "$server_log" && grep -q 'leave player 2 (Lino)' "$server_log" ||
    e2e_fail "kobalserv.log does not tell that both left: $(cat "$server_log")"
e2e_log "ok"
