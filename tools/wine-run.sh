#!/usr/bin/env bash
# Runs a Windows program under wine, quietly, in a wine prefix of its own:
# PLUMO_WINEPREFIX when set, else build/wine of the checkout. Wine never
# offers to install its Mono or Gecko, and its own messages stay out of the
# program's output. The exit status is the program's.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${PLUMO_WINEPREFIX:-$root/build/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree=;mshtml="}
export WINEARCH=win64
mkdir -p "$WINEPREFIX"
exec wine "$@"
