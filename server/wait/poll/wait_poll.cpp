// The wait for any system: poll, over an array filled from the table on
// every wait (the kernel walks every watched socket each time; at the
// server's size that is cheap enough where nothing better exists). On
// Windows WSAPoll takes the same array; only the call and its error differ,
// so they are picked here and the rest is shared.
#include "server/wait/wait.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <windows.h>

using PollCount = ULONG;

// WSAPoll refuses an empty array (WSAEINVAL) where poll sleeps: sleep here.
static int pollSockets(pollfd* fds, PollCount count, int timeoutMs) {
    if (count == 0) {
        Sleep(static_cast<DWORD>(timeoutMs));
        return 0;
    }
    return WSAPoll(fds, count, timeoutMs);
}

static bool interrupted() { return WSAGetLastError() == WSAEINTR; }
#else
#include <cerrno>
#include <poll.h>

using PollCount = nfds_t;

static int pollSockets(pollfd* fds, PollCount count, int timeoutMs) { return poll(fds, count, timeoutMs); }

static bool interrupted() { return errno == EINTR; }
#endif

bool openWaitBackend(WaitSet&) { return true; }

void closeWaitBackend(WaitSet&) {}

// The table is the whole state: the next wait reads it.
bool changeWaitBackend(WaitSet&, int, SocketHandle, uint8_t, SocketHandle, uint8_t) { return true; }

int waitForEvents(WaitSet& set, int timeoutMs, WaitEvent* events, int capacity) {
    pollfd fds[WAIT_KEYS];
    int keys[WAIT_KEYS];
    PollCount watched = 0;
    for (int key = 0; key < WAIT_KEYS; ++key) {
        uint8_t interest = set.interest[key];
        if (set.sockets[key] == INVALID_SOCKET_HANDLE || interest == WAIT_NONE) continue;
        short asked = static_cast<short>(((interest & WAIT_READ) ? POLLIN : 0) | ((interest & WAIT_WRITE) ? POLLOUT : 0));
        fds[watched] = {set.sockets[key], asked, 0};
        keys[watched++] = key;
    }
    int ready = pollSockets(fds, watched, timeoutMs);
    if (ready < 0) return interrupted() ? 0 : -1;
    int count = 0;
    for (PollCount i = 0; i < watched && count < capacity; ++i) {
        short found = fds[i].revents;
        if (found == 0) continue;
        events[count].key = keys[i];
        // A socket closed while still watched (POLLNVAL) is reported readable:
        // the read then fails and the loop drops the connection.
        events[count].ready = static_cast<uint8_t>(((found & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) ? WAIT_READ : 0) |
                                                   ((found & POLLOUT) ? WAIT_WRITE : 0));
        ++count;
    }
    return count;
}
