#!/usr/bin/env bash
# tools/lib/private_network.sh, which every end-to-end test runs in:
#   1. forced onto the lock (as where no namespace can be made), the command
#      runs while the lock is held, so another taker has to wait;
#   2. a program listening on 127.0.0.1:19503 out here is not there for the
#      command inside the namespace, which can listen on the port itself.
# Exits 77 (skipped) after the first part when this machine can make no
# network namespace.
# (This script does not source tools/lib/e2e.sh, which would move it into a
# namespace before it could listen out here.)
set -u

: "${PLUMO_SOURCE_DIR:?}"
wrapper="$PLUMO_SOURCE_DIR/tools/lib/private_network.sh"
lock_file=/tmp/plumo-port-19503.lock
python=$(command -v python3 || true)
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
[ -n "$python" ] || { echo "FAIL: python3 is needed" >&2; exit 1; }
workdir=$(mktemp -d "${TMPDIR:-/tmp}/plumo-netns.XXXXXX") || exit 1
listener_pid=""
cleanup() {
    [ -n "$listener_pid" ] && kill "$listener_pid" 2>/dev/null
    rm -rf "$workdir"
}
trap cleanup EXIT

fail() {
    echo "[private_network_test] FAIL: $*" >&2
    exit 1
}

port_answers() {
    (exec 3<>/dev/tcp/127.0.0.1/19503) 2>/dev/null
}

# --- 1. The lock ---------------------------------------------------------------------
# Inside, the lock is held: a second taker is refused at once.
PLUMO_NO_NAMESPACE=1 bash "$wrapper" bash -c '
[ "$PLUMO_PRIVATE_NETWORK" = lock ] || exit 2
exec 8<"$1"
if flock --nonblock 8; then exit 1; fi
exit 0
' locked "$lock_file"
status=$?
[ "$status" -eq 0 ] || fail "the command ran without holding the lock (status $status)"
# Afterwards nobody holds it.
exec 8<"$lock_file" || fail "no lock file"
flock --nonblock 8 || fail "the lock is still held after the command ended"
exec 8<&-

# --- 2. The namespace ----------------------------------------------------------
if [ "$(bash "$wrapper" bash -c 'echo "$PLUMO_PRIVATE_NETWORK"')" != namespace ]; then
    echo "[private_network_test] no network namespace can be made here: skipped" >&2
    exit 77
fi
# Something listens on the port out here: this listener, or whatever already did.
# The lock is held meanwhile, so that tests running under it elsewhere (where
# their namespace failed) do not meet this listener.
[ -e "$lock_file" ] || (umask 000 && : >>"$lock_file")
exec 7<"$lock_file" || fail "no lock file"
flock 7
"$python" - "$workdir/ready" <<'PY' &
import socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
try:
    s.bind(("127.0.0.1", 19503))
    s.listen(4)
except OSError:
    pass  # the port is taken already, which serves as well
open(sys.argv[1], "w").close()
time.sleep(60)
PY
listener_pid=$!
for _ in $(seq 100); do
    [ -e "$workdir/ready" ] && break
    sleep 0.05
done
port_answers || fail "nothing answers on 127.0.0.1:19503 out here"

inside='
[ "$PLUMO_PRIVATE_NETWORK" = namespace ] || exit 1
if (exec 3<>/dev/tcp/127.0.0.1/19503) 2>/dev/null; then
    echo "the port out here answers inside" >&2
    exit 1
fi
# The port is free inside and can be listened on.
"$1" -c "import socket; s = socket.socket(); s.bind((\"127.0.0.1\", 19503)); s.listen(1)" || exit 1
'
bash "$wrapper" bash -c "$inside" inside "$python" 7<&-
status=$?
[ "$status" -eq 0 ] || fail "the command inside the namespace saw the machine's port (status $status)"
port_answers || fail "the listener out here is gone"
kill "$listener_pid" 2>/dev/null
wait "$listener_pid" 2>/dev/null
listener_pid=""
exec 7<&-  # the lock goes with its last descriptor

echo "[private_network_test] ok" >&2
