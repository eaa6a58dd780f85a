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
# The wine prefix is one of the suite's own, WINDOWS_BUILD/wine-server (or
# PLUMO_SERVER_WINEPREFIX), made once by tools/wine-run.sh and kept. It is
# not shared with the other Windows tests, which may run beside it (ctest
# -j), so ending its session at the end ends only what this run started.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
if [ $# -lt 2 ]; then
    echo "usage: server_under_wine.sh LINUX_BUILD WINDOWS_BUILD [server_tests arguments...]" >&2
    exit 2
fi
tests=$(cd "$1" && pwd)/tests/server_tests
windows=$(cd "$2" && pwd)
server=$windows/kobalserv.exe
shift 2
[ -x "$tests" ] || { echo "server_under_wine.sh: no server tests at $tests (build the target server_tests)" >&2; exit 1; }
[ -f "$server" ] || { echo "server_under_wine.sh: no $server (build the target kobalserv)" >&2; exit 1; }

export PLUMO_WINEPREFIX=${PLUMO_SERVER_WINEPREFIX:-$windows/wine-server}
export WINEPREFIX=$PLUMO_WINEPREFIX
run="$root/tools/wine-run.sh"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/plumo-server-wine.XXXXXX")
anchor=
finish() {
    [ -z "$anchor" ] || kill -INT "$anchor" 2>/dev/null || true
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$scratch"
}
trap finish EXIT

# The prefix, made when it is new.
"$run" </dev/null
# One wine session for the whole run, ended with it. A session ends on its
# own whenever no program runs in it, as between two tests, and its end can
# leave wine's own processes behind (services.exe and the like, with the
# standard handles of the program that started the session, which a caller
# of this script may be reading to its end). So a kobalserv.exe that nobody
# joins holds the session open, started with no handle on this script's
# output, and the end kills the session with everything in it.
wineserver -k >/dev/null 2>&1 || true
"$run" "$server" --bind 127.0.0.1 --port 0 </dev/null >"$scratch/anchor.log" 2>&1 &
anchor=$!
for _ in $(seq 600); do
    grep -q "listening on" "$scratch/anchor.log" && break
    kill -0 "$anchor" 2>/dev/null || break
    sleep 0.1
done
if ! grep -q "listening on" "$scratch/anchor.log"; then
    echo "server_under_wine.sh: kobalserv.exe did not start under wine:" >&2
    cat "$scratch/anchor.log" >&2
    exit 1
fi
echo "server_under_wine.sh: $("$run" "$server" --version </dev/null 2>&1) under $(wine --version)"

export PLUMO_KOBALSERV_COMMAND="$run $server"
started=$(date +%s)
status=0
"$tests" --gtest_color=no "$@" || status=$?
echo "server_under_wine.sh: the server tests against kobalserv.exe took $(($(date +%s) - started)) s"
exit $status
