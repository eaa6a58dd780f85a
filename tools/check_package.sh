#!/usr/bin/env bash
# Builds the Debian package and checks it the way a user meets it; CI runs it
# after ./test, and developers can too (root or sudo; about 75 s from a fresh
# build on two cores, 20 s when the build is current):
#
#     tools/check_package.sh
#
# 1. The Release build of docs/installing.md into build/package
#    (prefix /usr, no tests), `cmake --install` into a scratch folder: every
#    file where it belongs, the man pages readable, kobalserv runs from there.
# 2. `cpack`, then `dpkg -i` (with `apt-get -f install` for what is missing).
# 3. The installed files: `kobalserv --version`, `kobalreplay --version`;
#    the systemd unit passes `systemd-analyze verify` and its ExecStart
#    line starts a server; so do two rooms of the template
#    kobalserv@.service, each on the port its
#    instance names, with the single unit's sandbox line for line; plumo,
#    under Xvfb in a network of its own and with an empty PATH, shows its nick
#    and address dialogs, starts the kobalserv beside it and opens the game;
#    closing the game window ends plumo with status 0 and the server with it.
#    The systemd lines of docs/server.md as far as they go without a running
#    systemd: the unit and two rooms enabled in a root of their own, an
#    ExecStart override as docs/server.md gives it, the log left to the
#    journal, `systemd-analyze security`'s rating of the unit and of a room.
# 4. `dpkg -r plumo`, which must leave none of the files; also when a step
#    failed, so the machine is left as it was.
#
# It will not run when a plumo package is installed already: removing that
# afterwards would take away something that was not its own.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# --- Step 3, the game: run again by step 3 inside a network of its own --------
if [ "${1:-}" = "--installed-game" ]; then
    set +e +u +o pipefail  # the end-to-end helpers report failures themselves
    shift
    export PLUMO_BIN=/usr/bin/plumo
    source "$root/tools/lib/e2e.sh"
    e2e_enter_private_network --installed-game "$@"
    e2e_start_xvfb
    e2e_tmpdir_into work
    e2e_hold_display "$work"

    # The server's units: their command lines as systemd would run them, a
    # template's with %i replaced by the instance name. The single unit
    # listens on 19503; two rooms of the template at once, each on its port.
    unit_servers=()
    start_unit() {
        local unit=$1 instance=$2 port=$3 exec_start
        read -ra exec_start < <(sed -n 's/^ExecStart=//p' "/usr/lib/systemd/system/$unit" | sed "s/%i/$instance/g")
        E2E_LOG="$work/$unit$instance.log" e2e_start "${exec_start[@]}"
        unit_servers+=("$E2E_LAST_PID")
        e2e_wait_log "$work/$unit$instance.log" "listening on 0.0.0.0:$port" \
            "the ExecStart of $unit (instance '$instance') starts a server on port $port"
    }
    start_unit kobalserv.service "" 19503
    start_unit kobalserv@.service 19504 19504
    start_unit kobalserv@.service 19505 19505
    for unit_server in "${unit_servers[@]}"; do
        kill -TERM "$unit_server"
        e2e_wait_exit "$unit_server" 10 || e2e_fail "a unit's server did not end on SIGTERM"
        e2e_expect_eq "$E2E_STATUS" 0 "a unit's server status after SIGTERM"
    done

    # No PATH: the only kobalserv plumo can find is the one beside it.
    seen=$(e2e_plumo_windows)
    (cd "$work" && exec env PATH=/nonexistent /usr/bin/plumo) >>"$work/plumo.log" 2>&1 &
    plumo_pid=$!
    E2E_PIDS+=("$plumo_pid")
    nick_dialog=$(e2e_new_plumo_window "$seen") || e2e_fail "no nick dialog: $(cat "$work/plumo.log")"
    e2e_type "$nick_dialog" Paket
    e2e_key "$nick_dialog" Return
    address_dialog=$(e2e_new_plumo_window "$seen $nick_dialog") || e2e_fail "no address dialog"
    e2e_key "$address_dialog" Return
    game_window=$(e2e_new_plumo_window "$seen $nick_dialog $address_dialog") ||
        e2e_fail "no game window: $(cat "$work/plumo.log")"
    grep -q 'listening on 127.0.0.1:19503\|listening on 0.0.0.0:19503' "$work/kobalserv.log" ||
        e2e_fail "plumo started no kobalserv: $(cat "$work/kobalserv.log" 2>&1)"
    # The server plumo started is the kobalserv working in the same folder;
    # it is stopped at exit should it outlive the check.
    server_pid=""
    for pid in $(pgrep -f '^/usr/bin/kobalserv -once$'); do
        [ "$(readlink "/proc/$pid/cwd")" = "$work" ] && server_pid=$pid
    done
    [ -n "$server_pid" ] || e2e_fail "no /usr/bin/kobalserv -once runs in plumo's folder"
    E2E_PIDS+=("$server_pid")
    grep -q 'Paket' "$work/plumo.conf" ||
        e2e_fail "plumo.conf does not remember the nick"
    e2e_close_window "$game_window"
    e2e_wait_exit "$plumo_pid" 20 || e2e_fail "plumo did not end when its window closed"
    e2e_expect_eq "$E2E_STATUS" 0 "plumo's status after its window closed"
    # (Not its parent, this shell cannot wait for it: it has ended when its
    # process is gone or a zombie.)
    server_runs() { [ -r "/proc/$server_pid/stat" ] && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$server_pid/stat"; }
    for _ in $(seq 100); do
        server_runs || break
        sleep 0.1
    done
    ! server_runs ||
        e2e_fail "the kobalserv plumo started still runs after the last player left: $(cat "$work/kobalserv.log")"
    e2e_log "installed plumo: dialogs, local server beside it, game window, exit 0"
    exit 0
fi

started=$(date +%s)
step() { echo "== check_package: $* ($(($(date +%s) - started)) s)"; }
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

# True while dpkg knows plumo as anything but absent (installed, unpacked, half-done).
package_present() {
    case "$(dpkg-query -W -f='${Status}' plumo 2>/dev/null || true)" in
        "" | *" not-installed" | *" config-files") return 1 ;;
        *) return 0 ;;
    esac
}
if package_present; then
    echo "check_package: a plumo package is installed already; remove it first (dpkg -r plumo)" >&2
    exit 1
fi

# --- Step 1 -------------------------------------------------------------------
step "Release build into build/package"
cd "$root"
[ -f build/package/CMakeCache.txt ] ||
    cmake -S . -B build/package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DPLUMO_TESTS=OFF -DPLUMO_BENCH=OFF
cmake --build build/package -j "$(nproc)"

step "cmake --install into a scratch prefix"
scratch=$(mktemp -d)
cleanup() {
    rm -rf "$scratch"
    if package_present; then
        echo "== check_package: dpkg -r plumo"
        $sudo dpkg -r plumo >/dev/null
    fi
}
trap cleanup EXIT
cmake --install build/package --prefix "$scratch/prefix" >/dev/null
for file in bin/plumo bin/kobalserv bin/kobalbot bin/kobalreplay \
    share/applications/plumo.desktop share/icons/hicolor/scalable/apps/plumo.svg \
    share/man/man6/plumo.6 share/man/man6/kobalserv.6 share/man/man6/kobalbot.6 share/man/man6/kobalreplay.6 \
    lib/systemd/system/kobalserv.service lib/systemd/system/kobalserv@.service; do
    [ -e "$scratch/prefix/$file" ] || { echo "check_package: cmake --install left out $file" >&2; exit 1; }
done
"$scratch/prefix/bin/kobalserv" --version | grep -q '^kobalserv ' || { echo "check_package: kobalserv --version from the prefix failed" >&2; exit 1; }
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$scratch/prefix/share/applications/plumo.desktop"
fi
# Each page renders without a warning and carries its sections.
for page in plumo kobalserv kobalbot kobalreplay; do
    text=$(MANWIDTH=80 man --warnings -l "$scratch/prefix/share/man/man6/$page.6" 2>"$scratch/man-warnings")
    if [ -s "$scratch/man-warnings" ]; then
        echo "check_package: man page $page.6 has warnings:" >&2
        cat "$scratch/man-warnings" >&2
        exit 1
    fi
    if ! grep -q "^       $page - " <<<"$text"; then
        echo "check_package: man page $page.6 has no NAME line" >&2
        exit 1
    fi
done
man -l "$scratch/prefix/share/man/man6/kobalserv.6" 2>/dev/null | grep -q -- '--queue-limit KIB' ||
    { echo "check_package: kobalserv.6 lacks the options of --help" >&2; exit 1; }
man -l "$scratch/prefix/share/man/man6/kobalreplay.6" 2>/dev/null | grep -q -- '--gif OUT.gif' ||
    { echo "check_package: kobalreplay.6 lacks the options of --help" >&2; exit 1; }
man -l "$scratch/prefix/share/man/man6/plumo.6" 2>/dev/null | grep -q 'kobalserv.log' ||
    { echo "check_package: plumo.6 lacks its files" >&2; exit 1; }

# --- Step 2 -------------------------------------------------------------------
step "cpack"
(cd build/package && cpack)
# The name the dpkg line of docs/installing.md uses.
deb=build/package/plumo_1.0_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "check_package: cpack made no $deb but: $(ls build/package/*.deb)" >&2; exit 1; }
dpkg-deb --field "$deb" Depends | grep -q 'libsdl2-ttf' ||
    { echo "check_package: the package does not depend on SDL2_ttf" >&2; exit 1; }
dpkg-deb --field "$deb" Depends | grep -q 'libgif' ||
    { echo "check_package: the package does not depend on giflib (kobalreplay --gif)" >&2; exit 1; }
step "dpkg -i $deb"
$sudo dpkg -i "$deb" || $sudo env DEBIAN_FRONTEND=noninteractive apt-get -f install -y

# --- Step 3 -------------------------------------------------------------------
step "the installed programs"
kobalserv --version
kobalreplay --version
# `man kobalserv`, `man kobalbot` and `man plumo`, as the docs give them:
# the installed pages, found by name, with the options of --help (the
# client, which has none, with its files).
for page in kobalserv:--port\ PORT kobalbot:--port\ PORT kobalreplay:--png\ OUT.png plumo:kobalserv.log; do
    MANWIDTH=80 man "${page%%:*}" 2>/dev/null | grep -q -- "${page#*:}" ||
        { echo "check_package: man ${page%%:*} shows no installed page with '${page#*:}'" >&2; exit 1; }
done
systemd-analyze verify /usr/lib/systemd/system/kobalserv.service
# A room of the template, by its instance name, as systemd would load it.
systemd-analyze verify kobalserv@19504.service

# The systemd lines of docs/server.md, as far as they go without a running systemd.
step "the units: enable, an ExecStart override, the journal, their rating"
unit=/usr/lib/systemd/system/kobalserv.service
template=/usr/lib/systemd/system/kobalserv@.service
# A room is the single server on the port its instance names, and nothing else.
grep -qx "ExecStart=/usr/bin/kobalserv --port %i --bind 0.0.0.0" "$template" ||
    { echo "check_package: the template's ExecStart does not pass the instance name as --port" >&2; exit 1; }
service_lines() { sed -n '/^\[Service\]/,/^\[/p' "$1" | grep -v -e '^ExecStart=' -e '^#' -e '^\['; }
diff <(service_lines "$unit") <(service_lines "$template") >&2 ||
    { echo "check_package: the template's [Service] lines differ from the unit's (above)" >&2; exit 1; }
# `systemctl enable`, on copies of the units in a root of their own.
mkdir -p "$scratch/root/usr/lib/systemd/system"
cp "$unit" "$template" "$scratch/root/usr/lib/systemd/system/"
systemctl --root="$scratch/root" enable kobalserv >/dev/null 2>&1 || true
systemctl --root="$scratch/root" enable kobalserv@19504 kobalserv@19505 >/dev/null 2>&1 || true
for enabled in kobalserv kobalserv@19504 kobalserv@19505; do
    [ -L "$scratch/root/etc/systemd/system/multi-user.target.wants/$enabled.service" ] ||
        { echo "check_package: systemctl enable $enabled links the unit nowhere" >&2; exit 1; }
done
# `systemctl edit kobalserv` with an empty ExecStart= and a new one: the drop-in
# is accepted; without the empty line it is not (the reason docs/server.md gives it).
override() {
    mkdir -p "$scratch/drop-in/kobalserv.service.d"
    printf '[Service]\n%s' "$1" >"$scratch/drop-in/kobalserv.service.d/override.conf"
    SYSTEMD_UNIT_PATH="$scratch/drop-in:" systemd-analyze verify --man=no kobalserv.service 2>&1
}
override $'ExecStart=\nExecStart=/usr/bin/kobalserv --port 19600 --bind 127.0.0.1\n' ||
    { echo "check_package: the unit refuses the ExecStart override of docs/server.md" >&2; exit 1; }
if override $'ExecStart=/usr/bin/kobalserv --port 19600\n' >/dev/null; then
    echo "check_package: a second ExecStart= without the empty one was accepted" >&2
    exit 1
fi
# `journalctl -u kobalserv`: the log reaches the journal, standard output is not sent elsewhere.
! grep -q '^Standard\(Output\|Error\)=' "$unit" "$template" ||
    { echo "check_package: a unit sends the server's output past the journal" >&2; exit 1; }
for rated in kobalserv.service kobalserv@19504.service; do
    rating=$(systemd-analyze security --offline=true "$rated" 2>/dev/null |
        sed -n "s/.*Overall exposure level for $rated: \([0-9.]*\) \([A-Z]*\).*/\1 \2/p")
    [ "$rating" = "1.2 OK" ] ||
        { echo "check_package: systemd-analyze security rates $rated '$rating', docs/server.md says 1.2 OK" >&2; exit 1; }
done

bash "$root/tools/check_package.sh" --installed-game

# --- Step 4 ---------------------------------------------------------------------
# `sudo dpkg -r plumo` removes it all. (The trap removes the package too when
# a step failed.)
step "dpkg -r plumo"
installed=$(dpkg -L plumo | while read -r file; do [ -f "$file" ] && echo "$file"; done)
$sudo dpkg -r plumo >/dev/null
for file in $installed; do
    [ ! -e "$file" ] || { echo "check_package: dpkg -r plumo left $file behind" >&2; exit 1; }
done
[ -n "$installed" ] || { echo "check_package: dpkg -L plumo listed no files" >&2; exit 1; }
step "passed"
