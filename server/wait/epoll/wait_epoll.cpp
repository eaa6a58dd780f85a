// The wait on Linux: epoll. The kernel keeps the watched set between waits,
// so a wait costs what is ready rather than what is watched, and the set is
// told only of changes (wait.cpp filters them): a connection's interest
// changes when its queue fills or empties or its message rate runs out.
#include <cerrno>
#include <sys/epoll.h>
#include <unistd.h>

#include "server/wait/wait.h"

bool openWaitBackend(WaitSet& set) {
    set.handle = epoll_create1(EPOLL_CLOEXEC);
    return set.handle >= 0;
}

void closeWaitBackend(WaitSet& set) {
    if (set.handle >= 0) close(set.handle);
}

static bool watched(SocketHandle socket, uint8_t interest) {
    return socket != INVALID_SOCKET_HANDLE && interest != WAIT_NONE;
}

bool changeWaitBackend(WaitSet& set, int key, SocketHandle oldFd, uint8_t oldInterest, SocketHandle fd,
                       uint8_t interest) {
    bool was = watched(oldFd, oldInterest);
    bool will = watched(fd, interest);
    // Unwatched entirely when nothing is asked: epoll reports a hang-up or an
    // error whatever the interest, and such a socket would end every wait.
    if (was && (!will || oldFd != fd)) epoll_ctl(set.handle, EPOLL_CTL_DEL, oldFd, nullptr);
    if (!will) return true;
    epoll_event event{};
    event.events = ((interest & WAIT_READ) ? EPOLLIN : 0u) | ((interest & WAIT_WRITE) ? EPOLLOUT : 0u);
    event.data.u32 = static_cast<uint32_t>(key);
    int op = was && oldFd == fd ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    if (epoll_ctl(set.handle, op, fd, &event) == 0) return true;
    // The set and the table disagree after an earlier refusal: take the other way.
    if (op == EPOLL_CTL_ADD && errno == EEXIST) return epoll_ctl(set.handle, EPOLL_CTL_MOD, fd, &event) == 0;
    if (op == EPOLL_CTL_MOD && errno == ENOENT) return epoll_ctl(set.handle, EPOLL_CTL_ADD, fd, &event) == 0;
    return false;
}

int waitForEvents(WaitSet& set, int timeoutMs, WaitEvent* events, int capacity) {
    epoll_event ready[WAIT_KEYS];
    int count = epoll_wait(set.handle, ready, capacity < WAIT_KEYS ? capacity : WAIT_KEYS, timeoutMs);
    if (count < 0) return errno == EINTR ? 0 : -1;
    for (int i = 0; i < count; ++i) {
        uint32_t flags = ready[i].events;
        events[i].key = static_cast<int>(ready[i].data.u32);
        events[i].ready = static_cast<uint8_t>(((flags & (EPOLLIN | EPOLLHUP | EPOLLERR)) ? WAIT_READ : 0) |
                                               ((flags & EPOLLOUT) ? WAIT_WRITE : 0));
    }
    return count;
}
