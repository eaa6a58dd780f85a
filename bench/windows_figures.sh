#!/usr/bin/env bash
# The Windows build's figures, measured under wine beside the Linux client:
#
#     bench/windows_figures.sh [RUNS] [SECONDS]     (defaults 5 and 20)
#
# PLUMO_ZIP picks the zip (default build/windows/plumo-<version>-win64.zip,
# made by ./windows), PLUMO_BIN the Linux plumo (default
# build/windows-linux/plumo, made by ./windows test). Under Xvfb, in a
# network of its own, with a wine prefix of its own (as the end-to-end tests
# that mix the two systems), beside the real Linux kobalserv:
#
#   zip       the zip's size and that of each program in it.
#   start     RUNS starts of plumo.exe (unpacked from the zip) and as many of
#             the Linux plumo, taking turns, each in a fresh folder with a
#             plumo.conf naming the running server, so that both dialogs
#             come up filled in and are confirmed with Return at once:
#               dialog          from the process start to the nick dialog
#                               on the screen
#               address dialog  from the Return in the nick dialog to the
#                               address dialog
#               game window     from the Return in the address dialog to
#                               the game window (the connection included)
#               window          from the process start to the game window;
#                               the script's own pace between a window and
#                               its Return (a focus, about 0.2 s each) is in
#                               here, not in the three before
#             Medians, and the slowest run. Each plumo.exe starts with no
#             wine server running in the prefix (it is ended after each
#             run), as when a player double-clicks it, through
#             tools/wine-run.sh, which starts the wine server and wine's
#             background programs first and then plumo.exe (a double-click
#             does the same work in one); the files come from the page
#             cache (one start before the runs).
#             No window manager runs, and wine waits up to 2 s for one each
#             time a dialog closes: so RUNS more starts of plumo.exe follow
#             (after the CPU figures) with wine's X11 driver set to leave
#             the windows unmanaged (Managed=N), which it does not wait for;
#             under a desktop's window manager the wait is as short.
#   cpu       plumo.exe and the Linux plumo in one game, each with its window
#             open, measured over the same SECONDS, first idle (connected, no
#             game running), then in a game started and paused (the fall
#             timer stopped): CPU time (user + system, all threads, from
#             /proc/PID/stat) as a share of one core, of plumo.exe's own
#             process, of the prefix's wine server, and of wine's other
#             processes in the prefix (its desktop, services, device and
#             plug-and-play processes), listed by name; beside the Linux
#             plumo's.
# Prints a table; the figures are for a person to read. Ends with status 1
# when it cannot measure; a wrong argument ends it with status 2.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage() {
    echo "windows_figures: $1" >&2
    echo "usage: bench/windows_figures.sh [RUNS] [SECONDS]" >&2
    exit 2
}
[ $# -le 2 ] || usage "too many arguments"
[[ "${1:-5}" =~ ^[1-9][0-9]*$ ]] || usage "RUNS must be a whole number above 0, not '$1'"
[[ "${2:-20}" =~ ^[1-9][0-9]*$ ]] || usage "SECONDS must be a whole number above 0, not '$2'"
export PLUMO_SOURCE_DIR=${PLUMO_SOURCE_DIR:-$root}
export PLUMO_BIN=${PLUMO_BIN:-$root/build/windows-linux/plumo}
if [ -z "${PLUMO_ZIP:-}" ]; then
    PLUMO_ZIP=$(ls "$root"/build/windows/plumo-*-win64.zip 2>/dev/null | head -n 1)
fi
export PLUMO_ZIP
export PLUMO_BINARY_DIR=${PLUMO_BINARY_DIR:-$(dirname "${PLUMO_ZIP:-$root/build/windows/x}")}
source "$root/tools/lib/e2e.sh"
e2e_enter_private_network "$@"

runs=${1:-5}
seconds=${2:-20}
[ -x "$PLUMO_BIN" ] || e2e_fail "no Linux plumo at $PLUMO_BIN (./windows test builds it)"
[ -f "$PLUMO_ZIP" ] || e2e_fail "no Windows zip (./windows makes it; or set PLUMO_ZIP)"
e2e_start_game_server work
e2e_wine_prefix
e2e_wine_unpack windows_folder

# --- The zip ------------------------------------------------------------------------------
echo "zip: $(basename "$PLUMO_ZIP"): $(stat -c %s "$PLUMO_ZIP") bytes ($(( ($(stat -c %s "$PLUMO_ZIP") + 512) / 1024 )) KiB);" \
    "unpacked: $(cd "$windows_folder" && for f in *; do printf '%s %s bytes, ' "$f" "$(stat -c %s "$f")"; done | sed 's/, $//')"

# --- Start-up -----------------------------------------------------------------------------

# now: seconds since the epoch, to the nanosecond.
now() {
    date +%s.%N
}

# preset_settings DIR NICK: a plumo.conf naming NICK and 127.0.0.1 (4-byte
# little-endian lengths before each text).
preset_settings() {
    mkdir -p "$1"
    "$E2E_PYTHON" -c '
import struct, sys
nick, address = sys.argv[2].encode("cp1252"), b"127.0.0.1"
open(sys.argv[1] + "/plumo.conf", "wb").write(
    struct.pack("<i", len(nick)) + nick + struct.pack("<i", len(address)) + address)' "$1" "$2"
}

# time_start SERIES DIR COMMAND...: one start as the table describes it; one
# line "SERIES T0 .. T5" (the moments, in seconds) to standard output.
time_start() {
    local series=$1 dir=$2 seen t0 t1 t2 t3 t4 t5 nick_dialog address_dialog main pid
    shift 2
    seen=$(e2e_plumo_windows)
    t0=$(now)
    (cd "$dir" && exec "$@") >>"$dir/plumo.log" 2>&1 &
    pid=$!
    E2E_PIDS+=("$pid")
    nick_dialog=$(e2e_new_plumo_window "$seen" 0.01) || e2e_fail "$series: no nick dialog: $(cat "$dir/plumo.log")"
    t1=$(now)
    e2e_focus "$nick_dialog"
    t2=$(now)
    xdotool key Return
    address_dialog=$(e2e_new_plumo_window "$seen $nick_dialog" 0.01) || e2e_fail "$series: no address dialog"
    t3=$(now)
    e2e_focus "$address_dialog"
    t4=$(now)
    xdotool key Return
    main=$(e2e_new_plumo_window "$seen $nick_dialog $address_dialog" 0.01) ||
        e2e_fail "$series: no game window: $(cat "$dir/plumo.log")"
    t5=$(now)
    e2e_close_window "$main"
    e2e_wait_exit "$pid" 20 || e2e_fail "$series: plumo still runs after its window was closed"
    [ "$series" != linux ] && e2e_wine_end  # (tools/wine-run.sh keeps the server 2 s)
    echo "$series $t0 $t1 $t2 $t3 $t4 $t5"
}

# Lino, on the Linux plumo, keeps the server (started with -once) up between
# the starts and is the Linux side of the CPU figures.
e2e_join Lino "$work/lino" 500 0
lino=$E2E_JOINED_WINDOW
lino_pid=$E2E_JOINED_PID
# The wine server's first start in this prefix is not counted: one start
# before the runs.
preset_settings "$work/warm-up" Wina
time_start windows "$work/warm-up" "$E2E_WINE" "$windows_folder/plumo.exe" >/dev/null

for run in $(seq "$runs"); do
    preset_settings "$work/windows-$run" Wina
    time_start windows "$work/windows-$run" "$E2E_WINE" "$windows_folder/plumo.exe" >>"$work/starts"
    preset_settings "$work/linux-$run" Lin
    time_start linux "$work/linux-$run" "$PLUMO_BIN" >>"$work/starts"
done

# --- CPU in an open game --------------------------------------------------------------------

# prefix_processes: "PID NAME" of every process of the test's wine prefix.
prefix_processes() {
    local pid
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
        { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$PLUMO_WINEPREFIX" &&
            echo "$pid $(cat "/proc/$pid/comm" 2>/dev/null)"
    done
}

# measure PHASE: one row per process group over SECONDS.
measure() {
    local phase=$1 line pid name before after start end
    prefix_processes >"$work/processes"
    declare -A ticks0
    for pid in "$lino_pid" $(cut -d' ' -f1 "$work/processes"); do
        ticks0[$pid]=$(e2e_cpu_ticks "$pid") || ticks0[$pid]=""
    done
    start=$(now)
    sleep "$seconds"
    end=$(now)
    : >"$work/ticks"
    while read -r pid name; do
        before=${ticks0[$pid]}
        after=$(e2e_cpu_ticks "$pid") || continue
        [ -n "$before" ] || continue
        if [ "$pid" = "$wina_pid" ]; then
            name="plumo.exe"
        elif [ "$pid" = "$lino_pid" ]; then
            name="plumo(Linux)"
        fi
        echo "$name $((after - before))" >>"$work/ticks"
    done < <(cat "$work/processes"; echo "$lino_pid plumo")
    "$E2E_PYTHON" - "$phase" "$start" "$end" "$(getconf CLK_TCK)" "$work/ticks" <<'PY'
import sys
phase, start, end, hz = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
wall = end - start
share = lambda ticks: "%6.3f %% (%d ticks)" % (100.0 * ticks / hz / wall, ticks)
groups = {"plumo.exe": 0, "wineserver": 0, "other": 0, "plumo(Linux)": 0}
others = []
for line in open(sys.argv[5]):
    name, ticks = line.split()
    ticks = int(ticks)
    if name in ("plumo.exe", "plumo(Linux)"):
        groups[name] += ticks
    elif name.startswith("wineserver"):
        groups["wineserver"] += ticks
    else:
        groups["other"] += ticks
        others.append("%s %d" % (name, ticks))
print("%-7s %5.1f s  %s  %s  %s  %s" % (phase, wall, share(groups["plumo.exe"]), share(groups["wineserver"]),
                                        share(groups["other"]), share(groups["plumo(Linux)"])))
print("        wine's other processes (ticks): " + (", ".join(others) or "none"))
PY
}

e2e_join_with Wina "" "$work/wina" "$E2E_WINE" "$windows_folder/plumo.exe"
wina=$E2E_JOINED_WINDOW
wina_pid=$E2E_JOINED_PID
e2e_move_window "$wina" 0 0
e2e_wait_log "$work/lino/plumo.log" 'hat den Nick "Wina"' "Lino hears of Wina"
sleep 2  # what the windows' appearance brought is over

echo "cpu     wall     plumo.exe             wineserver            wine's others         plumo on Linux"
measure idle

e2e_key "$wina" n
e2e_wait_log "$work/lino/plumo.log" 'Wina hat ein neues Spiel gestartet.' "Wina starts the game"
e2e_key "$wina" p
e2e_wait_log "$work/lino/plumo.log" 'Wina hat das Spiel angehalten.' "Wina pauses the game"
sleep 1
measure paused

e2e_close_window "$wina"
e2e_wait_exit "$wina_pid" 20 || e2e_fail "plumo.exe still runs after its window was closed"
e2e_wine_end

# --- Start-up without wine's wait for a window manager --------------------------------------
# No window manager runs here. Wine waits up to 2 s for one to confirm that a
# window it hid is withdrawn (the X11 driver's wait_for_withdrawn_state),
# once for each dialog that closes; under a desktop's window manager the
# confirmation comes at once. The X11 driver's Managed setting "N" leaves the
# windows to wine alone, without that wait: the same starts once more so.
"$E2E_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 ||
    e2e_fail "could not set the X11 driver's Managed to N"
e2e_wine_end
for run in $(seq "$runs"); do
    preset_settings "$work/unmanaged-$run" Wina
    time_start unmanaged "$work/unmanaged-$run" "$E2E_WINE" "$windows_folder/plumo.exe" >>"$work/starts"
done

"$E2E_PYTHON" - "$work/starts" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    series, *t = line.split()
    t0, t1, t2, t3, t4, t5 = map(float, t)
    rows.setdefault(series, []).append((t1 - t0, t3 - t2, t5 - t4, t5 - t0))
print()
print("start, %d runs each       dialog              address dialog      game window         window" % len(rows["linux"]))
print("median (slowest)")
for series, label in (("windows", "plumo.exe, wine"), ("unmanaged", "plumo.exe, Managed=N"), ("linux", "plumo on Linux")):
    columns = list(zip(*rows[series]))
    print("%-22s" % label + "".join("  %6.3f s (%6.3f s)" % (statistics.median(c), max(c)) for c in columns))
PY
