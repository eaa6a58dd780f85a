#!/usr/bin/env bash
# Two real plumo clients on the real kobalserv under Xvfb: Ada and Bo join;
# N pressed in Ada's window starts a game for both; Space pressed there drops
# Ada's pieces, and Bo's window shows them landed in its small board of Ada.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_enter_private_network "$@"

: "${PLUMO_BIN:?}" "${PLUMO_BINARY_DIR:?}" "${PLUMO_SOURCE_DIR:?}"
[ -n "$E2E_PYTHON" ] || e2e_fail "python3 is needed to read the screen"
server_bin="$(dirname "$PLUMO_BIN")/kobalserv"
[ -x "$server_bin" ] || e2e_fail "no kobalserv beside plumo"

e2e_start_xvfb
e2e_tmpdir_into work

# One X client holds the display for the whole test: without it the X server
# resets whenever its last client disconnects (every xdotool call is one),
# and a plumo connecting during such a reset fails. It also turns the
# keyboard's auto-repeat off, so that a key press slowed down by a busy
# machine cannot become a stream of presses.
hold_display='
import ctypes, signal, sys
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XAutoRepeatOff.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
x11.XAutoRepeatOff(display)
x11.XSync(display, 0)
open(sys.argv[1], "w").close()
signal.pause()
'
e2e_start "$E2E_PYTHON" -c "$hold_display" "$work/display-held"
for _ in $(seq 100); do
    [ -e "$work/display-held" ] && break
    sleep 0.05
done
[ -e "$work/display-held" ] || e2e_fail "could not hold the display"

"$E2E_PYTHON" - <<'PY' && e2e_fail "something listens on 127.0.0.1:19503; this test needs the port free"
import socket, sys
s = socket.socket()
s.settimeout(1)
sys.exit(0 if s.connect_ex(("127.0.0.1", 19503)) == 0 else 1)
PY
# -once: should this script be killed, the server still ends when the
# clients have gone (or, had none come, after its idle timeout).
E2E_LOG="$work/server.log" e2e_start "$server_bin" -once --port 19503 --bind 127.0.0.1
for _ in $(seq 100); do
    grep -q 'listening on' "$work/server.log" 2>/dev/null && break
    sleep 0.05
done
grep -q 'listening on' "$work/server.log" || e2e_fail "kobalserv did not start: $(cat "$work/server.log")"

# known_windows: the ids of every visible window named 'plumo v1.0'.
known_windows() {
    xdotool search --onlyvisible --name '^plumo v1\.0$' 2>/dev/null | tr '\n' ' '
}

# new_window KNOWN: waits for a visible 'plumo v1.0' window whose id is not in
# the space-separated list KNOWN and prints its id.
new_window() {
    local known=" $1 " id
    for _ in $(seq 400); do
        for id in $(known_windows); do
            case "$known" in *" $id "*) ;; *) echo "$id"; return 0 ;; esac
        done
        sleep 0.05
    done
    return 1
}

# join NICK DIR: starts plumo in DIR, types the nick, leaves the address empty
# (127.0.0.1, where the server listens) and sets JOINED_WINDOW to the main
# window's id. Dialogs that have closed may still be listed for a moment, so
# each step waits for a window none of the earlier ones was.
JOINED_WINDOW=""
join() {
    local nick=$1 dir=$2 seen nick_dialog address_dialog
    mkdir -p "$dir"
    seen=$(known_windows)
    (cd "$dir" && exec "$PLUMO_BIN") >>"$dir/plumo.log" 2>&1 &
    E2E_PIDS+=("$!")
    nick_dialog=$(new_window "$seen") || e2e_fail "$nick: no nick dialog"
    e2e_type "$nick_dialog" "$nick"
    e2e_key "$nick_dialog" Return
    address_dialog=$(new_window "$seen $nick_dialog") || e2e_fail "$nick: no address dialog"
    e2e_key "$address_dialog" Return
    JOINED_WINDOW=$(new_window "$seen $nick_dialog $address_dialog") ||
        e2e_fail "$nick: no main window: $(cat "$dir/plumo.log")"
}

# wait_log FILE TEXT WHAT: waits until the log holds the text.
wait_log() {
    for _ in $(seq 200); do
        grep -qF "$2" "$1" 2>/dev/null && return 0
        sleep 0.05
    done
    e2e_fail "$3: '$2' not in $(cat "$1")"
}

# landed_cells WINDOW: how many coloured pixels the bottom four rows of the
# window's rightmost board show. The boards are found by their black frame:
# columns black from y 6 to y 327, 161 pixels apart.
landed_cells() {
    import -window "$1" -depth 8 txt:- 2>/dev/null | "$E2E_PYTHON" -c '
import re, sys
header = sys.stdin.readline()
width, height = map(int, re.match(r"# ImageMagick pixel enumeration: (\d+),(\d+)", header).groups())
pixels = {}
for line in sys.stdin:
    m = re.match(r"(\d+),(\d+): \((\d+),(\d+),(\d+)", line)
    if m:
        x, y, r, g, b = map(int, m.groups())
        pixels[(x, y)] = (r, g, b)
frames = [x for x in range(width) if all(pixels.get((x, y)) == (0, 0, 0) for y in range(6, 328))]
boards = [x for x in frames if x + 161 in frames]
if len(boards) < 2:
    sys.exit("fewer than two boards in the window")
left = boards[-1]
count = 0
for y in range(6 + 1 + 16 * 16, 6 + 321):
    for x in range(left + 1, left + 161):
        r, g, b = pixels[(x, y)]
        count += not (r == g == b)
print(count)
'
}

join Ada "$work/ada"
ada_window=$JOINED_WINDOW
join Bo "$work/bo"
bo_window=$JOINED_WINDOW
wait_log "$work/ada/plumo.log" 'hat den Nick "Bo"' "Ada hears of Bo"

e2e_key "$ada_window" n
wait_log "$work/ada/plumo.log" 'Ich habe ein neues Spiel gestartet.' "Ada starts the game"
wait_log "$work/bo/plumo.log" 'Ada hat ein neues Spiel gestartet.' "Bo hears of the game"

before=$(landed_cells "$bo_window") || e2e_fail "Bo's window: $before"
e2e_expect_eq "$before" 0 "coloured pixels low in Bo's board of Ada before any drop"

e2e_key "$ada_window" space space space
after=0
for _ in $(seq 40); do
    after=$(landed_cells "$bo_window") || e2e_fail "Bo's window: $after"
    [ "$after" -gt 0 ] && break
    sleep 0.25
done
e2e_screenshot "$PLUMO_BINARY_DIR/screenshots/two_players_bo.png" "$bo_window" || true
# The windows lie on top of each other (no window manager places them).
xdotool windowraise "$ada_window" 2>/dev/null && sleep 0.3
e2e_screenshot "$PLUMO_BINARY_DIR/screenshots/two_players_ada.png" "$ada_window" || true
[ "$after" -gt 0 ] || e2e_fail "Bo's board of Ada shows no landed piece; Ada: $(cat "$work/ada/plumo.log")
Bo: $(cat "$work/bo/plumo.log")
kobalserv: $(cat "$work/server.log")"

e2e_close_window "$bo_window"
e2e_close_window "$ada_window"
e2e_log "ok ($after coloured pixels of Ada's pieces in Bo's window)"
