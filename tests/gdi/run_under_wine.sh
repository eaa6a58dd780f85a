#!/bin/bash
# Runs the GDI backend's test program under wine, twice:
#
#     run_under_wine.sh PROGRAM.exe [GTEST ARGUMENT...]
#
# first without a display (the GdiNoDisplay tests: no window can be made),
# then on a private Xvfb through tests/sdl/run_under_xvfb.sh (all the others).
# The wine prefix is one of its own (PLUMO_WINEPREFIX, else build/wine-gdi of
# the checkout), not the one the unit tests share: wine's desktop process
# belongs to a prefix and keeps the display it was started with, so a run
# without a display, or another test's on another display, would leave it
# unable to show these windows. Its wine server is waited for after each run.
#
# Under wine on an X server without a window manager, destroying a shown
# window takes two seconds (wine waits for a window manager to confirm that
# the window is withdrawn, in vain): most tests here last that long.

set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ $# -lt 1 ]; then
    echo "usage: run_under_wine.sh PROGRAM.exe [ARGUMENT...]" >&2
    exit 2
fi
program=$1
shift
export PLUMO_WINEPREFIX=${PLUMO_WINEPREFIX:-$root/build/wine-gdi}
mkdir -p "$PLUMO_WINEPREFIX"

end_wine_server() {
    WINEPREFIX=$PLUMO_WINEPREFIX timeout -s KILL 30 wineserver -w 2>/dev/null || true
}

status=0
end_wine_server
env -u DISPLAY -u WAYLAND_DISPLAY PLUMO_GDI_NO_DISPLAY=1 \
    timeout -s KILL 120 "$root/tools/wine-run.sh" "$program" --gtest_filter='GdiNoDisplay.*' "$@" || status=$?
end_wine_server
# The wine server and wine's desktop process end while the display is still
# there, rather than losing it.
# shellcheck disable=SC2016
bash "$root/tests/sdl/run_under_xvfb.sh" bash -c '"$@"; status=$?; WINEPREFIX=$PLUMO_WINEPREFIX wineserver -w; exit $status' \
    bash "$root/tools/wine-run.sh" "$program" --gtest_filter='-GdiNoDisplay.*' "$@" || status=$?
end_wine_server
exit "$status"
