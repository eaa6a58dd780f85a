#!/usr/bin/env bash
# Runs a Windows program under wine, quietly, in a wine prefix of its own:
# PLUMO_WINEPREFIX when set, else build/wine of the checkout. Wine never
# offers to install its Mono or Gecko, and its own messages stay out of the
# program's output. The exit status is the program's.
#
# A new prefix is made once (about 10 s), under a lock, so that programs
# started side by side (ctest -j) do not each begin making it.
#
#     wine-run.sh PROGRAM.exe [ARGUMENT...]
#     wine-run.sh [--prepare]   only makes the prefix, when missing, and exits
#                               (the end-to-end tests copy one made this way)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${PLUMO_WINEPREFIX:-$root/build/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree=;mshtml="}
export WINEARCH=win64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/system.reg" ]; then
            wine wineboot --init >/dev/null 2>&1 || true
            wineserver --wait || true
        fi
    ) 9>"$WINEPREFIX.lock"
    [ -f "$WINEPREFIX/system.reg" ] || { echo "wine-run.sh: could not make the wine prefix $WINEPREFIX" >&2; exit 1; }
fi
[ $# -gt 0 ] && [ "$1" != "--prepare" ] || exit 0
# The prefix's wine server and its background programs (services, the
# device manager) are started apart from the program's output and stay 2 s
# after its last program: started by the program's own wine they would
# inherit its standard output and error and hold them open until they ended,
# and ctest would wait seconds after every test. wineserver -p ends with
# status 0 only when it started a server, which then gets its background
# programs from a command with no output of ours.
if wineserver -p2 </dev/null >/dev/null 2>&1; then
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
fi
exec wine "$@"
