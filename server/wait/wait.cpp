// The backends' shared half: the table of what each key watches. A backend
// hears of a key only when its socket or interest really changed, so the
// loop may restate every connection's interest on every pass.
#include "server/wait/wait.h"

#include "core/assert.h"

bool openWaitSet(WaitSet& set) {
    for (int key = 0; key < WAIT_KEYS; ++key) {
        set.sockets[key] = INVALID_SOCKET_HANDLE;
        set.interest[key] = WAIT_NONE;
    }
    set.handle = -1;
    return openWaitBackend(set);
}

void closeWaitSet(WaitSet& set) {
    closeWaitBackend(set);
    set.handle = -1;
}

bool setWaitInterest(WaitSet& set, int key, SocketHandle socket, uint8_t interest) {
    PLUMO_ASSERT(key >= 0 && key < WAIT_KEYS);
    PLUMO_ASSERT((interest & ~(WAIT_READ | WAIT_WRITE)) == 0);
    if (set.sockets[key] == socket && set.interest[key] == interest) return true;
    bool changed = changeWaitBackend(set, key, set.sockets[key], set.interest[key], socket, interest);
    // Refused: nothing is watched under key, and the next call tries again.
    set.sockets[key] = changed ? socket : INVALID_SOCKET_HANDLE;
    set.interest[key] = changed ? interest : uint8_t{WAIT_NONE};
    return changed;
}

void forgetWaitKey(WaitSet& set, int key) { setWaitInterest(set, key, INVALID_SOCKET_HANDLE, WAIT_NONE); }
