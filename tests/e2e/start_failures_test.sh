#!/usr/bin/env bash
# The real plumo when its start cannot go on: one line says why, and the exit
# status tells the cases apart.
#   1. no display: no DISPLAY at all (SDL falls back to its offscreen driver),
#      SDL_VIDEODRIVER=dummy, and SDL_VIDEODRIVER=offscreen beside a working
#      display: the warning, status 3, no dialog waits unseen, nothing written;
#      with no runtime directory either (XDG_RUNTIME_DIR) the warning is the
#      only line, no library's own complaint before it;
#   2. an address typed as a host name: status 2, the line names it; the
#      settings file still records it;
#   3. no address, nobody listens, and no kobalserv beside plumo or on PATH:
#      the local-server line, then why none was started, status 1.
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib/e2e.sh"
e2e_enter_private_network "$@"

: "${PLUMO_BIN:?}"
title='plumo v1.0'
no_display_line='Warnung: Der Dialog kann nicht angezeigt werden.'

e2e_tmpdir_into work
cd "$work" || e2e_fail "no working directory"

# expect_end LOG STATUS LINE WHAT: plumo (E2E_LAST_PID) ends within 20 s with
# STATUS, and LINE is a whole line of its output, exactly once.
expect_end() {
    # Generous: a sanitized plumo under a loaded machine starts and ends slowly.
    e2e_wait_exit "$E2E_LAST_PID" 60 || e2e_fail "plumo still runs ($4): $(cat "$1") $(ps -o pid,stat,wchan:32,time -p "$E2E_LAST_PID") $(cat /proc/$E2E_LAST_PID/stack 2>/dev/null | head -5)"
    e2e_expect_eq "$E2E_STATUS" "$2" "exit status ($4; output: $(cat "$1"))"
    e2e_expect_eq "$(grep -cFx -- "$3" "$1")" 1 "lines '$3' ($4; output: $(cat "$1"))"
}

# --- 1. No display -------------------------------------------------------------------
E2E_LOG="$work/none.log" e2e_start env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$PLUMO_BIN"
expect_end "$work/none.log" 3 "$no_display_line" "no DISPLAY"
E2E_LOG="$work/bare.log" e2e_start env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR "$PLUMO_BIN"
expect_end "$work/bare.log" 3 "$no_display_line" "no DISPLAY, no XDG_RUNTIME_DIR"
e2e_expect_eq "$(cat "$work/bare.log")" "$no_display_line" "the output with no DISPLAY and no XDG_RUNTIME_DIR"
E2E_LOG="$work/dummy.log" e2e_start env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy "$PLUMO_BIN"
expect_end "$work/dummy.log" 3 "$no_display_line" "SDL_VIDEODRIVER=dummy"
e2e_start_xvfb
# A display is there, but this driver shows nothing on it.
E2E_LOG="$work/offscreen.log" e2e_start env SDL_VIDEODRIVER=offscreen "$PLUMO_BIN"
expect_end "$work/offscreen.log" 3 "$no_display_line" "SDL_VIDEODRIVER=offscreen"
[ -e "$work/plumo.conf" ] && e2e_fail "plumo.conf was written without any dialog"

# through_dialogs NICK ADDRESS: types the nick and the address (empty: none)
# into the dialogs of the plumo just started.
through_dialogs() {
    local nick_dialog address_dialog
    nick_dialog=$(e2e_wait_window "$title") || e2e_fail "no nick dialog"
    e2e_type "$nick_dialog" "$1"
    e2e_key "$nick_dialog" Return
    address_dialog=$(e2e_wait_window_change "$title" "$nick_dialog") || e2e_fail "no address dialog"
    [ -n "$2" ] && e2e_type "$address_dialog" "$2"
    e2e_key "$address_dialog" Return
}

# --- 2. A host name for an address --------------------------------------------------------
E2E_LOG="$work/name.log" e2e_start "$PLUMO_BIN"
through_dialogs 'Ada' 'localhost'
expect_end "$work/name.log" 2 \
    'Keine Verbindung zu "localhost": das ist keine IPv4-Adresse wie 10.0.0.5 (leer lassen für einen Server auf diesem Rechner).' \
    "host name"
# N = 3, "Ada", A = 9, "localhost": the settings are saved before the network.
expected="$(e2e_le32_hex 3) $(e2e_text_hex 'Ada') $(e2e_le32_hex 9) $(e2e_text_hex 'localhost')"
e2e_expect_eq "$(e2e_hex "$work/plumo.conf")" "$expected" "plumo.conf after the host name"

# --- 3. No server program to start -----------------------------------------------------------
# plumo alone in a folder of its own; a fresh working directory (no address
# preloaded from the settings file).
e2e_tmpdir_into alone
cp "$PLUMO_BIN" "$alone/plumo" || e2e_fail "cannot copy plumo"
e2e_tmpdir_into work3
cd "$work3" || e2e_fail "no working directory"
E2E_LOG="$work3/plumo.log" e2e_start env PATH=/usr/bin:/bin "$alone/plumo"
through_dialogs 'Bo' ''
expect_end "$work3/plumo.log" 1 \
    'Keine Verbindung zu 127.0.0.1:19503: niemand antwortet, und kobalserv ist weder neben plumo noch im PATH zu finden.' \
    "no kobalserv"
grep -qFx 'Versuche, einen kobal-Server auf localhost zu starten.' "$work3/plumo.log" ||
    e2e_fail "the local server line is missing: $(cat "$work3/plumo.log")"
[ -e "$work3/kobalserv.log" ] && e2e_fail "kobalserv.log was made although no server was started"
e2e_log "ok"
