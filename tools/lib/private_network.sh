#!/usr/bin/env bash
# Runs a command where the game's port (127.0.0.1:19503) cannot meet another
# program, and exits with its status:
#
#     private_network.sh COMMAND [ARGUMENT...]
#
# 1. In a network namespace of its own, which holds nothing but a loopback
#    device of its own, brought up here: whatever listens on port 19503 of the
#    machine (someone's game, another checkout's test) is not there, and what
#    the command starts there is seen by nobody else. As root (CI) with
#    `unshare -n`; otherwise in a new user namespace as well (`unshare -rn`),
#    where the command sees itself as root.
# 2. Where no namespace can be made (a container that forbids it, unshare or
#    ip missing): under a machine-wide lock, flock on
#    /tmp/plumo-port-19503.lock, so that plumo's tests of every checkout take
#    turns on the port. A program that takes no lock (a game being played) can
#    still hold the port then; the tests check and say so.
#
# The command finds out which of the two it got in PLUMO_PRIVATE_NETWORK
# ("namespace" or "lock"); started with that already set (inside either), the
# command just runs. PLUMO_NO_NAMESPACE=1 skips the namespace, to test the lock.
set -u

lock_file=/tmp/plumo-port-19503.lock

if [ $# -lt 1 ]; then
    echo "usage: private_network.sh COMMAND [ARGUMENT...]" >&2
    exit 2
fi

if [ "$1" = "--inside-namespace" ]; then
    shift
    if ! ip link set lo up; then
        echo "private_network.sh: the loopback device of the new namespace does not come up" >&2
        exit 1
    fi
    export PLUMO_PRIVATE_NETWORK=namespace
    exec "$@"
fi

if [ -n "${PLUMO_PRIVATE_NETWORK:-}" ]; then
    exec "$@"
fi

if [ "${PLUMO_NO_NAMESPACE:-}" != "1" ] && command -v unshare >/dev/null 2>&1 &&
    command -v ip >/dev/null 2>&1; then
    if [ "$(id -u)" -eq 0 ]; then
        flags=(--net)
    else
        flags=(--map-root-user --net)
    fi
    if unshare "${flags[@]}" true 2>/dev/null; then
        exec unshare "${flags[@]}" -- bash "${BASH_SOURCE[0]}" --inside-namespace "$@"
    fi
fi

# The lock. The file is made open to everyone once, then opened read-only
# (no O_CREAT, which /tmp's protection of other users' files would refuse).
if ! command -v flock >/dev/null 2>&1; then
    echo "private_network.sh: neither a network namespace nor flock is available" >&2
    exit 1
fi
if [ ! -e "$lock_file" ]; then
    (umask 000 && : >>"$lock_file") 2>/dev/null
fi
if ! exec 9<"$lock_file"; then
    echo "private_network.sh: cannot open $lock_file" >&2
    exit 1
fi
flock 9
export PLUMO_PRIVATE_NETWORK=lock
# The command does not inherit the lock's descriptor: a process it leaves
# behind must not hold the lock after this script has ended.
"$@" 9<&-
exit $?
