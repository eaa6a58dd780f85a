#!/usr/bin/env bash
# The server's own test suite against kobalserv.exe under wine: the Linux
# build's server_tests (POSIX programs: real TCP clients on loopback, the
# server's log read from a file, its exit status, signals) start
# kobalserv.exe through tools/wine-run.sh instead of the Linux kobalserv, by
# way of PLUMO_KOBALSERV_COMMAND. The same rules, limits, log lines and exit
# statuses are expected of both; what cannot hold under wine skips itself
# and says why (a descriptor limit; SIGTERM, which Windows does not have).
#
# server_under_wine.sh LINUX_BUILD WINDOWS_BUILD [server_tests arguments...]
#   LINUX_BUILD    a Linux build with tests/server_tests built
#   WINDOWS_BUILD  a Windows build with kobalserv.exe built
# The wine prefix is tools/wine-run.sh's (PLUMO_WINEPREFIX, else build/wine
# of the checkout), made once and kept; one wineserver serves the whole run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
if [ $# -lt 2 ]; then
    echo "usage: server_under_wine.sh LINUX_BUILD WINDOWS_BUILD [server_tests arguments...]" >&2
    exit 2
fi
tests=$(cd "$1" && pwd)/tests/server_tests
server=$(cd "$2" && pwd)/kobalserv.exe
shift 2
[ -x "$tests" ] || { echo "server_under_wine.sh: no server tests at $tests (build the target server_tests)" >&2; exit 1; }
[ -f "$server" ] || { echo "server_under_wine.sh: no $server (build the target kobalserv)" >&2; exit 1; }

run="$root/tools/wine-run.sh"
# Makes the prefix when it is new, and shows that the program starts at all.
version=$("$run" "$server" --version) || { echo "server_under_wine.sh: kobalserv.exe --version failed under wine" >&2; exit 1; }
echo "server_under_wine.sh: $version under $(wine --version)"

# One wineserver for the run, kept 10 s past the last program, so that the
# servers the tests start one after another do not each start a new one.
export WINEPREFIX=${PLUMO_WINEPREFIX:-$root/build/wine}
wineserver -p10 2>/dev/null || true

export PLUMO_KOBALSERV_COMMAND="$run $server"
started=$(date +%s)
status=0
"$tests" --gtest_color=no "$@" || status=$?
echo "server_under_wine.sh: the server tests against kobalserv.exe took $(($(date +%s) - started)) s"
exit $status
