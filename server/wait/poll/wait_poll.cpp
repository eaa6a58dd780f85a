// The wait for any system: poll, over an array filled from the table on
// every wait (the kernel walks every watched socket each time; at the
// server's size that is cheap enough where nothing better exists). WSAPoll
// takes the same array on Windows.
#include <cerrno>
#include <poll.h>

#include "server/wait/wait.h"

bool openWaitBackend(WaitSet&) { return true; }

void closeWaitBackend(WaitSet&) {}

// The table is the whole state: the next wait reads it.
bool changeWaitBackend(WaitSet&, int, int, uint8_t, int, uint8_t) { return true; }

int waitForEvents(WaitSet& set, int timeoutMs, WaitEvent* events, int capacity) {
    pollfd fds[WAIT_KEYS];
    int keys[WAIT_KEYS];
    nfds_t watched = 0;
    for (int key = 0; key < WAIT_KEYS; ++key) {
        uint8_t interest = set.interest[key];
        if (set.fds[key] < 0 || interest == WAIT_NONE) continue;
        short asked = static_cast<short>(((interest & WAIT_READ) ? POLLIN : 0) | ((interest & WAIT_WRITE) ? POLLOUT : 0));
        fds[watched] = {set.fds[key], asked, 0};
        keys[watched++] = key;
    }
    int ready = poll(fds, watched, timeoutMs);
    if (ready < 0) return errno == EINTR ? 0 : -1;
    int count = 0;
    for (nfds_t i = 0; i < watched && count < capacity; ++i) {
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
