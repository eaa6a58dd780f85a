#!/usr/bin/env bash
# A replay shows what the players saw. The real kobalserv records a game of
# three on the real network stack: Ada in a real plumo window, and two real
# kobalbots, Bo (full strength) and Cem (a beginner). Ada starts the game
# and drops her pieces until she loses. Then she pauses the game and removes
# Cem with a click on his board, which leaves Bo the winner with his board
# standing still: the game ends on a picture that stays (a winner otherwise
# plays on after the Won, which is no longer part of the game). When Ada's
# fade has run, her window is saved, and kobalreplay renders the
# recording's last frame (--png). Every board of the replay is then, cell
# for cell and with the info text under it (nick, rows, games won), Ada's
# picture of that board: her own board and her mirror of Bo's; Cem's is
# gone from both.
export E2E_XVFB_GEOMETRY=1400x600x24
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib/e2e.sh"
e2e_enter_private_network "$@"

: "${PLUMO_BIN:?}" "${PLUMO_BINARY_DIR:?}"
bin=$(dirname "$PLUMO_BIN")
[ -x "$bin/kobalbot" ] || e2e_fail "no kobalbot beside plumo"
[ -x "$bin/kobalreplay" ] || e2e_fail "no kobalreplay beside plumo"

e2e_tmpdir_into records
E2E_KOBALSERV_ARGS=(--record "$records")
e2e_start_game_server work

# Ada first, so that she is the first board everywhere: her own in her
# window, the first player of the recording.
e2e_join Ada "$work/ada"
ada_window=$E2E_JOINED_WINDOW
E2E_LOG="$work/bo.log" e2e_start "$bin/kobalbot" 127.0.0.1 --nick Bo --strength 5 --seed 21
e2e_wait_log "$work/ada/plumo.log" 'hat den Nick "Bo"' "Ada hears of Bo"
E2E_LOG="$work/cem.log" e2e_start "$bin/kobalbot" 127.0.0.1 --nick Cem --strength 1 --seed 22
e2e_wait_log "$work/ada/plumo.log" 'hat den Nick "Cem"' "Ada hears of Cem"

e2e_key "$ada_window" n
e2e_wait_log "$work/ada/plumo.log" 'Ich habe ein neues Spiel gestartet.' "Ada starts the game"
e2e_drop_until_lost "$ada_window" "$work/ada/plumo.log"
e2e_key "$ada_window" p
e2e_wait_log "$work/ada/plumo.log" 'Ich habe das Spiel angehalten.' "Ada pauses the game"
# Her opponents in order of arrival: Bo, then Cem, the window's third board.
e2e_click_board "$ada_window" 3
e2e_wait_log "$work/ada/plumo.log" 'Versuche, Cem zu killen.' "Ada's click asks to remove Cem"
e2e_wait_log "$work/ada/plumo.log" 'Bo hat gewonnen.' "Bo wins"

# The fade takes 2 s; the picture is the one that stays until the next game.
sleep 3
import -window "$ada_window" -depth 8 "ppm:$work/client.ppm" 2>/dev/null || e2e_fail "no screenshot of Ada's window"
mkdir -p "$PLUMO_BINARY_DIR/screenshots"
convert "$work/client.ppm" "$PLUMO_BINARY_DIR/screenshots/replay_client.png" 2>/dev/null || true

recording=$(ls "$records"/*.kobalrec 2>/dev/null | head -n 1)
[ -n "$recording" ] || e2e_fail "the server wrote no recording into $records: $(cat "$work/server.log")"
"$bin/kobalreplay" "$recording" --png "$work/replay.png" >"$work/replay.log" 2>&1 ||
    e2e_fail "kobalreplay --png failed: $(cat "$work/replay.log")"
[ ! -s "$work/replay.log" ] || e2e_fail "kobalreplay warned about a whole recording: $(cat "$work/replay.log")"
cp "$work/replay.png" "$PLUMO_BINARY_DIR/screenshots/replay_last_frame.png"
convert "$work/replay.png" -depth 8 "ppm:$work/replay.ppm" || e2e_fail "cannot read the replay's picture"

if ! result=$("$E2E_PYTHON" "$PLUMO_SOURCE_DIR/tools/lib/compare_boards.py" \
    "$work/client.ppm" "$work/replay.ppm" 1:1 2:2); then
    e2e_fail "the replay's last frame is not what Ada saw: $result"
fi
boards=$("$E2E_PYTHON" "$PLUMO_SOURCE_DIR/tools/lib/boards.py" <"$work/replay.ppm" | grep -c .)
e2e_expect_eq "$boards" 2 "boards in the replay's last frame (Cem's went with him)"
e2e_log "$result"
