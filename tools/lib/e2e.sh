# Shared helpers of the end-to-end tests, and of the tools and benchmarks
# that drive real clients the same way (tools/screenshot.sh,
# tools/check_package.sh, tools/check_commands.sh, bench/idle_cpu.sh,
# bench/windows_figures.sh). Source it from a tests/e2e/*_test.sh:
#
#     source "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib/e2e.sh"
#     e2e_enter_private_network "$@"  # the script runs again in a network of its own
#     e2e_start_xvfb                  # own X server, DISPLAY exported, stopped on exit
#     e2e_tmpdir_into work; cd "$work" # fresh working directory, removed on exit
#     e2e_start "$PLUMO_BIN"          # background process, killed on exit if still running
#     win=$(e2e_wait_window 'plumo v1.0')
#     e2e_type "$win" 'nick'; e2e_key "$win" Return
#     e2e_wait_exit "$E2E_LAST_PID" 20 && e2e_expect_eq "$E2E_STATUS" 0 "exit status"
#
# Every helper that can fail prints a line to standard error and returns
# non-zero; e2e_fail ends the test. Cleanup runs from an EXIT trap: call
# e2e_on_exit to add own cleanup commands instead of setting another trap.
#
# Environment given by CTest: PLUMO_BIN, PLUMO_BINARY_DIR, PLUMO_SOURCE_DIR;
# for the tests that run the Windows programs under wine beside the Linux
# ones (tests/windows/mixed), PLUMO_ZIP as well:
#
#     e2e_wine_prefix                 # a wine prefix of the test's own, ended at exit
#     e2e_wine_unpack folder          # the zip unpacked; plumo.exe is in $folder
#     e2e_join_with Wina "" "$work/wina" "$E2E_WINE" "$folder/plumo.exe"
#
# e2e_enter_private_network starts the test script again in a network of its
# own (tools/lib/private_network.sh): port 19503 there is the test's alone, so a
# game or another checkout's test on this machine cannot answer in its place
# or take the port from it. The X server is started before that, out here
# (see e2e_launch_xvfb), and reached from inside through its socket file.
# (tests/sdl sources this file for its input helpers alone and stays in the
# network it runs in.)

set -u

# e2e_launch_xvfb [GEOMETRY]: starts Xvfb on a free display, chosen by the
# server itself through -displayfd, and sets E2E_XVFB_PID and
# E2E_XVFB_DISPLAY (the number). Returns 1 when it does not come up in 10 s.
# The screen is GEOMETRY, else E2E_XVFB_GEOMETRY, else 1024x768x24: a test
# that places several windows side by side sets E2E_XVFB_GEOMETRY before
# e2e_enter_private_network.
#
# It picks the number by trying to listen on each in turn, which sees only the
# sockets of its own network namespace (on Linux the X socket is an abstract
# one, per namespace). Started inside a private network it could take a
# number some other X server out here has, and replace that server's socket
# file in /tmp/.X11-unix: so it starts out here, before the script moves.
e2e_launch_xvfb() {
    local geometry=${1:-${E2E_XVFB_GEOMETRY:-1024x768x24}}
    local fdfile tries=0
    fdfile=$(mktemp "${TMPDIR:-/tmp}/plumo-e2e-display.XXXXXX") || return 1
    Xvfb -displayfd 5 -screen 0 "$geometry" -nolisten tcp 5>"$fdfile" 2>/dev/null &
    E2E_XVFB_PID=$!
    # The number is written with a newline once the server accepts clients.
    while [ ! -s "$fdfile" ]; do
        tries=$((tries + 1))
        if ! kill -0 "$E2E_XVFB_PID" 2>/dev/null || [ "$tries" -gt 200 ]; then
            kill "$E2E_XVFB_PID" 2>/dev/null
            rm -f "$fdfile"
            E2E_XVFB_PID=""
            return 1
        fi
        sleep 0.05
    done
    E2E_XVFB_DISPLAY=$(tr -dc '0-9' <"$fdfile")
    rm -f "$fdfile"
}

# e2e_enter_private_network "$@": call first thing in a test script, with the
# script's arguments. Out here it starts the X server and runs the script
# again in its own network; there it only says which network it got.
e2e_enter_private_network() {
    if [ -n "${PLUMO_PRIVATE_NETWORK:-}" ]; then
        e2e_log "network: $PLUMO_PRIVATE_NETWORK"
        return 0
    fi
    E2E_XVFB_PID=""
    E2E_XVFB_DISPLAY=""
    command -v Xvfb >/dev/null && e2e_launch_xvfb
    export E2E_XVFB_PID E2E_XVFB_DISPLAY
    exec bash "$(dirname "${BASH_SOURCE[0]}")/private_network.sh" bash "$0" "$@"
}

E2E_NAME=$(basename "${BASH_SOURCE[1]:-e2e}" .sh)
E2E_XVFB_PID=${E2E_XVFB_PID:-}          # an X server started out here, stopped at exit
E2E_XVFB_DISPLAY=${E2E_XVFB_DISPLAY:-}
E2E_PIDS=()
E2E_TMPDIRS=()
E2E_EXIT_HOOKS=()
E2E_LAST_PID=""
E2E_PYTHON=$(command -v python3 || true)
[ -x /usr/bin/python3 ] && E2E_PYTHON=/usr/bin/python3

# --- Reporting ----------------------------------------------------------------

e2e_log() {
    echo "[$E2E_NAME] $*" >&2
}

# Ends the test with a failure message (exit status 1; the EXIT trap cleans up).
e2e_fail() {
    echo "[$E2E_NAME] FAIL: $*" >&2
    exit 1
}

# e2e_expect_eq ACTUAL EXPECTED WHAT
e2e_expect_eq() {
    if [ "$1" != "$2" ]; then
        e2e_fail "$3: expected '$2', got '$1'"
    fi
}

# --- Cleanup --------------------------------------------------------------------

# Adds a command (one string, run with eval) to the cleanup at exit.
e2e_on_exit() {
    E2E_EXIT_HOOKS+=("$1")
}

e2e_cleanup() {
    local status=$?
    local hook pid dir
    for hook in "${E2E_EXIT_HOOKS[@]+"${E2E_EXIT_HOOKS[@]}"}"; do
        eval "$hook" || true
    done
    for pid in "${E2E_PIDS[@]+"${E2E_PIDS[@]}"}"; do
        if kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            sleep 0.2
            kill -9 "$pid" 2>/dev/null || true
        fi
    done
    if [ -n "$E2E_XVFB_PID" ] && kill -0 "$E2E_XVFB_PID" 2>/dev/null; then
        kill "$E2E_XVFB_PID" 2>/dev/null || true
        wait "$E2E_XVFB_PID" 2>/dev/null || true
    fi
    for dir in "${E2E_TMPDIRS[@]+"${E2E_TMPDIRS[@]}"}"; do
        rm -rf "$dir"
    done
    exit "$status"
}
trap e2e_cleanup EXIT
trap 'exit 130' INT TERM

# e2e_tmpdir_into VAR: makes a fresh temporary directory, removed at exit, and
# stores its path in VAR. (Not usable inside $(...): the subshell would forget
# to remove it.)
e2e_tmpdir_into() {
    local dir
    dir=$(mktemp -d "${TMPDIR:-/tmp}/plumo-e2e.XXXXXX") || e2e_fail "mktemp failed"
    E2E_TMPDIRS+=("$dir")
    printf -v "$1" '%s' "$dir"
}

# --- X server ---------------------------------------------------------------------

# Exports DISPLAY for the X server started out here before the script moved
# into its network (or starts one now, where none was), and the SDL drivers
# that use it. The server is stopped at exit.
e2e_start_xvfb() {
    command -v Xvfb >/dev/null || e2e_fail "Xvfb is not installed"
    if [ -z "$E2E_XVFB_DISPLAY" ]; then
        e2e_launch_xvfb "$@" || e2e_fail "Xvfb did not report a display within 10 s"
    fi
    kill -0 "$E2E_XVFB_PID" 2>/dev/null || e2e_fail "Xvfb ended at start"
    export DISPLAY=":$E2E_XVFB_DISPLAY"
    # Nothing of the desktop session leaks into the test.
    unset WAYLAND_DISPLAY XAUTHORITY
    export SDL_VIDEODRIVER=x11
    export SDL_AUDIODRIVER=dummy
    e2e_log "Xvfb on $DISPLAY"
}

# --- Processes ----------------------------------------------------------------------

# Starts a command in the background with its output appended to
# $E2E_LOG (default: standard error). Its pid is in E2E_LAST_PID; it is
# killed at exit if it still runs. Call without $(...), so the pid reaches
# the test's shell.
e2e_start() {
    if [ -n "${E2E_LOG:-}" ]; then
        "$@" >>"$E2E_LOG" 2>&1 &
    else
        "$@" &
    fi
    E2E_LAST_PID=$!
    E2E_PIDS+=("$E2E_LAST_PID")
}

# e2e_wait_exit PID TIMEOUT_SECONDS: waits until the process ends and stores
# its exit status (0..255) in E2E_STATUS. Returns 1 on timeout. Call it
# without $(...): only the shell that started the process can read its status.
E2E_STATUS=""
e2e_wait_exit() {
    local pid=$1 limit=$2
    local deadline=$((SECONDS + limit))
    E2E_STATUS=""
    while kill -0 "$pid" 2>/dev/null; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            e2e_log "process $pid still runs after $limit s"
            return 1
        fi
        sleep 0.05
    done
    local status=0
    wait "$pid" 2>/dev/null || status=$?
    E2E_STATUS=$status
}

# e2e_running PID: true while the process runs.
e2e_running() {
    kill -0 "$1" 2>/dev/null
}

# e2e_cpu_ticks PID: user + system time of the process so far, all threads,
# in clock ticks (getconf CLK_TCK a second): fields 14 and 15 of
# /proc/PID/stat, counted after the command name's parenthesis. Returns 1
# when the process is gone.
e2e_cpu_ticks() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    set -- $stat
    echo $((${12} + ${13}))
}

# --- Windows ----------------------------------------------------------------------

# e2e_wait_window NAME [TIMEOUT_SECONDS]: waits until a visible window whose
# title is exactly NAME exists and prints its id (the newest when several
# match). Returns 1 on timeout.
e2e_wait_window() {
    local name=$1 limit=${2:-20}
    local pattern="^${name//./\\.}\$"
    local ids
    ids=$(timeout "$limit" xdotool search --sync --onlyvisible --name "$pattern" 2>/dev/null) || {
        e2e_log "no window named '$name' within $limit s"
        return 1
    }
    echo "$ids" | tail -n 1
}

# e2e_wait_window_change NAME OLD_ID [TIMEOUT]: waits for a window named NAME
# other than OLD_ID (the next dialog after one closed) and prints its id.
e2e_wait_window_change() {
    local name=$1 old=$2 limit=${3:-20}
    local pattern="^${name//./\\.}\$"
    local deadline=$((SECONDS + limit)) ids id
    while [ "$SECONDS" -lt "$deadline" ]; do
        ids=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null || true)
        for id in $ids; do
            if [ "$id" != "$old" ]; then
                echo "$id"
                return 0
            fi
        done
        sleep 0.05
    done
    e2e_log "no new window named '$name' within $limit s"
    return 1
}

# e2e_wait_window_gone ID [TIMEOUT]: waits until the window is unmapped or destroyed.
e2e_wait_window_gone() {
    local id=$1 limit=${2:-20}
    local deadline=$((SECONDS + limit))
    while xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable'; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            e2e_log "window $id still shown after $limit s"
            return 1
        fi
        sleep 0.05
    done
}

# Gives the window the keyboard focus (no window manager runs: set it
# directly). A window that says it never takes the focus when given it, but
# asks to be told (input hint False, WM_TAKE_FOCUS among its WM_PROTOCOLS:
# the "globally active" kind, which every window of wine is), is also sent
# WM_TAKE_FOCUS, as a window manager would: a wine window given the focus by
# XSetInputFocus alone, after another program had it, stays inactive for
# Windows and gets no key.
e2e_focus() {
    xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
    if xprop -id "$1" WM_HINTS 2>/dev/null | grep -q 'accepts input or input focus: False' &&
        xprop -id "$1" WM_PROTOCOLS 2>/dev/null | grep -qw WM_TAKE_FOCUS; then
        e2e_send_wm_protocol "$1" WM_TAKE_FOCUS
    fi
    sleep 0.1
}

# e2e_type ID TEXT: focuses the window and types the text through XTEST, the
# way a keyboard would (characters missing from the keymap are mapped on the fly).
e2e_type() {
    e2e_focus "$1"
    xdotool type --delay 40 -- "$2"
    sleep 0.2
}

# e2e_key ID KEY...: focuses the window and presses keys by X keysym name
# (Return, Tab, BackSpace, Escape, space, ctrl+a ...).
e2e_key() {
    local id=$1
    shift
    e2e_focus "$id"
    xdotool key --delay 40 "$@"
    sleep 0.2
}

# e2e_click ID X Y: left click at client coordinates of the window.
e2e_click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 0.2
}

# e2e_click_board ID N: left click in the middle of the window's N-th board
# (1 the own; a click on an opponent's asks to remove that player). Fails
# the test when the window shows no such board.
e2e_click_board() {
    local left
    left=$(e2e_boards "$1" | sed -n "$2p" | cut -d' ' -f1)
    [ -n "$left" ] || e2e_fail "window $1 shows no board $2: $(e2e_boards "$1")"
    e2e_click "$1" $((left + 81)) 150
}

# e2e_close_window ID: asks the window to close the way a window manager's
# close box does: a WM_PROTOCOLS ClientMessage carrying WM_DELETE_WINDOW.
# (Destroying the X window instead, as some tools do, is a different thing.)
e2e_close_window() {
    e2e_send_wm_protocol "$1" WM_DELETE_WINDOW
}

# e2e_send_wm_protocol ID PROTOCOL: sends the window a WM_PROTOCOLS
# ClientMessage carrying the atom PROTOCOL (WM_DELETE_WINDOW, WM_TAKE_FOCUS)
# and the time CurrentTime, as a window manager does.
e2e_send_wm_protocol() {
    [ -n "$E2E_PYTHON" ] || e2e_fail "python3 is needed to send $2"
    "$E2E_PYTHON" - "$1" "$2" <<'EOF'
import ctypes, sys

window = int(sys.argv[1], 0)
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

class Event(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
event = Event()
event.client.type = 33  # ClientMessage
event.client.window = window
event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.client.format = 32
event.client.data[0] = x11.XInternAtom(display, sys.argv[2].encode(), 0)
event.client.data[1] = 0  # CurrentTime
if not x11.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
    sys.exit("XSendEvent failed")
x11.XFlush(display)
x11.XCloseDisplay(display)
EOF
}

# e2e_screenshot FILE [ID]: saves a PNG of the window (default: the whole
# screen). The folder is created when missing.
e2e_screenshot() {
    local file=$1 id=${2:-root}
    mkdir -p "$(dirname "$file")"
    import -window "$id" "$file" 2>/dev/null || {
        e2e_log "screenshot of $id failed"
        return 1
    }
}

# --- A game on the real server -------------------------------------------------------

# e2e_hold_display DIR: one X client that holds the display until the end.
# Without it the X server resets whenever its last client disconnects (every
# xdotool call is one), and a plumo connecting during such a reset fails. It
# also turns the keyboard's auto-repeat off, so that a key press slowed down
# by a busy machine cannot become a stream of presses.
e2e_hold_display() {
    local dir=$1
    [ -n "$E2E_PYTHON" ] || e2e_fail "python3 is needed to hold the display"
    e2e_start "$E2E_PYTHON" -c '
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
' "$dir/display-held"
    for _ in $(seq 100); do
        [ -e "$dir/display-held" ] && return 0
        sleep 0.05
    done
    e2e_fail "could not hold the display"
}

# e2e_start_kobalserv DIR: the real kobalserv (beside $PLUMO_BIN) on
# 127.0.0.1:19503, where a plumo given no address connects; its log is
# DIR/server.log. With -once: should the script be killed, the server still
# ends when the clients have gone (or, had none come, after its idle timeout).
# The words of the array E2E_KOBALSERV_ARGS, when set, are added to its
# command line (--record DIR, say).
E2E_KOBALSERV_ARGS=()
e2e_start_kobalserv() {
    local dir=$1 server_bin
    server_bin="$(dirname "$PLUMO_BIN")/kobalserv"
    [ -x "$server_bin" ] || e2e_fail "no kobalserv beside plumo"
    "$E2E_PYTHON" - <<'PY' && e2e_fail "something listens on 127.0.0.1:19503; this needs the port free"
import socket, sys
s = socket.socket()
s.settimeout(1)
sys.exit(0 if s.connect_ex(("127.0.0.1", 19503)) == 0 else 1)
PY
    E2E_LOG="$dir/server.log" e2e_start "$server_bin" -once --port 19503 --bind 127.0.0.1 "${E2E_KOBALSERV_ARGS[@]}"
    for _ in $(seq 100); do
        grep -q 'listening on' "$dir/server.log" 2>/dev/null && return 0
        sleep 0.05
    done
    e2e_fail "kobalserv did not start: $(cat "$dir/server.log")"
}

# e2e_start_game_server VAR: the stage for a game of real clients: the X
# server (e2e_start_xvfb), a fresh working directory whose path goes into VAR,
# the display held (e2e_hold_display) and kobalserv listening
# (e2e_start_kobalserv, its log in that directory). Not usable inside $(...).
e2e_start_game_server() {
    local stage  # (e2e_tmpdir_into has a local of its own named dir)
    [ -x "${PLUMO_BIN:-}" ] || e2e_fail "no plumo at '${PLUMO_BIN:-}'"
    [ -n "$E2E_PYTHON" ] || e2e_fail "python3 is needed to hold the display and read the screen"
    e2e_start_xvfb
    e2e_tmpdir_into stage
    e2e_hold_display "$stage"
    e2e_start_kobalserv "$stage"
    printf -v "$1" '%s' "$stage"
}

# e2e_plumo_windows: the ids of every visible window named 'plumo v1.0'.
e2e_plumo_windows() {
    xdotool search --onlyvisible --name '^plumo v1\.0$' 2>/dev/null | tr '\n' ' '
}

# e2e_new_plumo_window KNOWN [INTERVAL]: waits up to 20 s for a visible
# 'plumo v1.0' window whose id is not in the space-separated list KNOWN and
# prints its id. It looks every INTERVAL seconds (default 0.05).
e2e_new_plumo_window() {
    local known=" $1 " interval=${2:-0.05} id
    local deadline=$((SECONDS + 20))
    while [ "$SECONDS" -lt "$deadline" ]; do
        for id in $(e2e_plumo_windows); do
            case "$known" in *" $id "*) ;; *) echo "$id"; return 0 ;; esac
        done
        sleep "$interval"
    done
    return 1
}

# e2e_join NICK DIR [X Y]: starts plumo in DIR (its console in
# DIR/plumo.log), types the nick, leaves the address empty (127.0.0.1, where
# e2e_start_kobalserv listens) and sets E2E_JOINED_WINDOW to the main
# window's id and E2E_JOINED_PID to the process. No window manager places
# the windows: they all open at the screen's corner, on top of each other,
# unless X Y moves the main one.
E2E_JOINED_WINDOW=""
E2E_JOINED_PID=""
e2e_join() {
    e2e_join_with "$1" "" "$2" "$PLUMO_BIN"
    if [ $# -ge 4 ]; then
        e2e_move_window "$E2E_JOINED_WINDOW" "$3" "$4"
    fi
}

# e2e_join_with NICK ADDRESS DIR COMMAND...: as e2e_join, for any command
# that starts a plumo (plumo.exe under wine: see E2E_WINE), with ADDRESS
# typed into the address dialog. An empty NICK or ADDRESS types nothing: the
# field keeps what it shows, empty or preloaded from DIR/plumo.conf. The
# command runs in DIR, its output appended to DIR/plumo.log. Dialogs that have closed may
# still be listed for a moment, so each step waits for a window none of the
# earlier ones was.
e2e_join_with() {
    local nick=$1 address=$2 dir=$3 seen nick_dialog address_dialog
    shift 3
    mkdir -p "$dir"
    seen=$(e2e_plumo_windows)
    (cd "$dir" && exec "$@") >>"$dir/plumo.log" 2>&1 &
    E2E_JOINED_PID=$!
    E2E_PIDS+=("$E2E_JOINED_PID")
    nick_dialog=$(e2e_new_plumo_window "$seen") || e2e_fail "$nick: no nick dialog: $(cat "$dir/plumo.log")"
    [ -z "$nick" ] || e2e_type "$nick_dialog" "$nick"
    e2e_key "$nick_dialog" Return
    address_dialog=$(e2e_new_plumo_window "$seen $nick_dialog") || e2e_fail "$nick: no address dialog"
    [ -z "$address" ] || e2e_type "$address_dialog" "$address"
    e2e_key "$address_dialog" Return
    E2E_JOINED_WINDOW=$(e2e_new_plumo_window "$seen $nick_dialog $address_dialog") ||
        e2e_fail "$nick: no main window: $(cat "$dir/plumo.log")"
}

# e2e_wait_log FILE TEXT WHAT [TIMEOUT_SECONDS]: waits until the file holds
# the text (default 10 s); fails the test with WHAT otherwise.
e2e_wait_log() {
    local file=$1 text=$2 what=$3 limit=${4:-10}
    local deadline=$((SECONDS + limit))
    while ! grep -qF "$text" "$file" 2>/dev/null; do
        [ "$SECONDS" -ge "$deadline" ] && e2e_fail "$what: '$text' not in $(cat "$file" 2>/dev/null)"
        sleep 0.05
    done
}

# e2e_drop_until_lost ID LOG: the player of window ID drops pieces with
# Space, five at a time, until the client's console LOG says it lost. Every
# piece lands where it appears, in the middle columns, so twenty rows fill
# within a few dozen drops; fails the test when no loss comes.
e2e_drop_until_lost() {
    for _ in $(seq 12); do
        grep -qF 'Ich habe verloren' "$2" && break
        e2e_key "$1" space space space space space
    done
    e2e_wait_log "$2" 'Ich habe verloren' "the player of window $1 loses"
}

# e2e_boards ID: one line per board image the window shows, left to right:
# "LEFT COLOURED LOW FLAT". LEFT is the x of its black frame; COLOURED
# counts the interior's pixels that are not grey, white or black (cells of a
# shape; the grey cells of a fade-out are not coloured); LOW counts those of
# the bottom four rows (landed pieces); FLAT is 1 when the whole interior is
# the empty board's grey inside an unbroken black frame, else 0. Boards are
# found by their frame: columns black from y 6 to y 327, 161 pixels apart.
e2e_boards() {
    import -window "$1" -depth 8 ppm:- 2>/dev/null | "$E2E_PYTHON" "$(dirname "${BASH_SOURCE[0]}")/boards.py"
}

# e2e_board_cells ID N: the coloured cells of the window's N-th board (1 the
# own), one "COLUMN ROW" line each, row 0 at the top.
e2e_board_cells() {
    import -window "$1" -depth 8 ppm:- 2>/dev/null |
        "$E2E_PYTHON" "$(dirname "${BASH_SOURCE[0]}")/boards.py" --cells "$2"
}

# e2e_piece_cells ID: the cells of the window's own board once they are one
# piece of four (the screen follows the game by a paint, so it is waited
# for, up to 4 s), as e2e_board_cells prints them; fails the test otherwise.
e2e_piece_cells() {
    local cells=""
    for _ in $(seq 40); do
        cells=$(e2e_board_cells "$1" 1) || e2e_fail "window $1 shows no board"
        [ "$(echo "$cells" | grep -c .)" = 4 ] && { echo "$cells"; return 0; }
        sleep 0.1
    done
    e2e_fail "the own board does not show one piece of four cells: '$cells'"
}

# e2e_leftmost CELLS: the smallest column of "COLUMN ROW" lines.
e2e_leftmost() {
    echo "$1" | awk 'NR == 1 || $1 < m { m = $1 } END { print m }'
}

# e2e_leftmost_becomes ID COLUMN WHAT: waits (up to about 3 s) until the
# window's falling piece starts at COLUMN; fails the test with WHAT otherwise.
e2e_leftmost_becomes() {
    local cells=""
    for _ in $(seq 30); do
        cells=$(e2e_piece_cells "$1")
        [ "$(e2e_leftmost "$cells")" = "$2" ] && return 0
        sleep 0.1
    done
    e2e_fail "$3: leftmost column $(e2e_leftmost "$cells"), expected $2"
}

# e2e_wait_landed ID N WHAT [TIMEOUT_SECONDS]: waits (default 20 s) until the
# window's N-th board shows landed pieces (coloured pixels in its bottom four
# rows); fails the test with WHAT otherwise. (Not inside $(...): the failure
# must end the test.)
e2e_wait_landed() {
    local deadline=$((SECONDS + ${4:-20})) landed=0
    while [ "$SECONDS" -lt "$deadline" ]; do
        landed=$(e2e_boards "$1" | sed -n "$2p" | cut -d' ' -f3)
        [ "${landed:-0}" -gt 0 ] && return 0
        sleep 0.25
    done
    e2e_fail "$3: board $2 shows no landed piece: $(e2e_boards "$1")"
}

# e2e_button_center ID INDEX: "X Y", the middle of push button INDEX (0
# Start, 1 Pause, 2..10 the digits 1..9, 11 Modus, 12 Reset) as the window
# shows it.
e2e_button_center() {
    import -window "$1" -depth 8 ppm:- 2>/dev/null |
        "$E2E_PYTHON" "$(dirname "${BASH_SOURCE[0]}")/boards.py" --buttons |
        awk -v i="$2" '$1 == i { print int(($2 + $4) / 2), int(($3 + $5) / 2) }'
}

# e2e_move_window ID X Y: puts the window's top left corner at X, Y of the
# screen (no window manager places them: new windows all start at 0, 0).
e2e_move_window() {
    xdotool windowmove --sync "$1" "$2" "$3" 2>/dev/null || xdotool windowmove "$1" "$2" "$3"
}

# e2e_window_width ID: the window's width in pixels.
e2e_window_width() {
    xwininfo -id "$1" 2>/dev/null | sed -n 's/^ *Width: *//p'
}

# --- Windows programs under wine -----------------------------------------------------

# The command that runs a Windows program under wine, quietly, in the prefix
# PLUMO_WINEPREFIX names (e2e_wine_prefix sets it): its exit status is the
# program's, and its process id is the program's as well (each script on the
# way execs the next), so e2e_start and e2e_wait_exit work as for any program.
E2E_WINE=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/wine-run.sh

# e2e_wine_prefix: a wine prefix of the test's own, exported as
# PLUMO_WINEPREFIX, in a temporary directory removed at exit; before that its
# wine server is ended, and with it every Windows program the test started,
# directly or through another (a server or bot that plumo.exe started). The
# prefix belongs to this test alone: wine's desktop process keeps the display
# it was started with, and wineserver -k ends everything of one prefix, so a
# prefix shared with another test, on another display, would be ruined by it.
#
# A new prefix takes about 10 s to make; a copy of one made before takes
# about a second. The template, PLUMO_WINE_TEMPLATE (default
# $PLUMO_BINARY_DIR/wine-e2e), is made once by tools/wine-run.sh --prepare,
# without a display and under its lock file, and copied while holding that
# lock shared, so that no test copies a template still being made. No program
# ever runs in the template itself.
e2e_wine_prefix() {
    local template=${PLUMO_WINE_TEMPLATE:-${PLUMO_BINARY_DIR:?}/wine-e2e} home
    command -v wine >/dev/null || e2e_fail "wine is not installed (./windows installs it)"
    env -u DISPLAY PLUMO_WINEPREFIX="$template" "$E2E_WINE" --prepare ||
        e2e_fail "could not make the wine prefix $template"
    e2e_tmpdir_into home  # (e2e_tmpdir_into has a local of its own named dir)
    flock -s "$template.lock" cp -a "$template" "$home/prefix" ||
        e2e_fail "could not copy the wine prefix $template"
    export PLUMO_WINEPREFIX="$home/prefix"
    e2e_on_exit e2e_wine_end
    e2e_log "wine prefix $PLUMO_WINEPREFIX"
}

# e2e_wine_end: ends every program of the test's wine prefix and waits for
# its wine server to be gone (at most 30 s), so that the prefix can be removed.
e2e_wine_end() {
    [ -n "${PLUMO_WINEPREFIX:-}" ] || return 0
    WINEPREFIX=$PLUMO_WINEPREFIX wineserver -k 2>/dev/null
    WINEPREFIX=$PLUMO_WINEPREFIX timeout -s KILL 30 wineserver -w 2>/dev/null
    return 0
}

# e2e_wine_unpack VAR: unpacks the Windows zip PLUMO_ZIP into a fresh
# temporary directory, as a player unzips it, and stores the path of the
# folder that holds plumo.exe in VAR. Not usable inside $(...).
e2e_wine_unpack() {
    local into
    [ -f "${PLUMO_ZIP:-}" ] || e2e_fail "no Windows zip at '${PLUMO_ZIP:-}'"
    e2e_tmpdir_into into
    "$E2E_PYTHON" -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
        "$PLUMO_ZIP" "$into" || e2e_fail "could not unpack $PLUMO_ZIP"
    into=$(dirname "$(find "$into" -name plumo.exe | head -n 1)")
    [ -f "$into/plumo.exe" ] || e2e_fail "no plumo.exe in $PLUMO_ZIP"
    printf -v "$1" '%s' "$into"
}

# --- Files --------------------------------------------------------------------------

# Prints a file's bytes as lower-case hex pairs separated by spaces.
e2e_hex() {
    od -An -v -tx1 "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'
}

# Prints the hex pairs of a text's bytes, as e2e_hex does for files.
e2e_text_hex() {
    printf '%s' "$1" | od -An -v -tx1 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'
}

# Prints the bytes of a 32-bit little-endian integer as e2e_hex does.
e2e_le32_hex() {
    printf '%02x %02x %02x %02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255))
}
