// The sockets: the listener, accept, the poll loop, recv and send. Everything
// else about a connection (framing, rate, queues, closing) is in
// connections.cpp, which gets the received bytes from here.
//
// Why poll and not epoll: the server holds at most 127 players plus a short
// tail of connections it refuses at once, so the descriptor set stays small.
// The loop rebuilds its pollfd array on every pass anyway, because what it
// waits for changes all the time (POLLOUT only while a queue holds bytes,
// no POLLIN while a connection is over its message rate); with poll that is
// a plain array fill, with epoll it would be an epoll_ctl call per change.
// Both scale the same at this size, and poll keeps the loop obvious.
#include "server/loop.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "wire/wire.h"
#include "server/admission.h"
#include "server/connections.h"
#include "server/game.h"
#include "server/log.h"
#include "server/output.h"
#include "server/server.h"

// --- Listening ----------------------------------------------------------------

bool openListener(Server& s) {
    in_addr address{};
    if (inet_pton(AF_INET, s.options.bindAddress.c_str(), &address) != 1) {
        fprintf(stderr, "kobalserv: not an IPv4 address: %s\n", s.options.bindAddress.c_str());
        return false;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fprintf(stderr, "kobalserv: socket: %s\n", strerror(errno));
        return false;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(s.options.port);
    local.sin_addr = address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        fprintf(stderr, "kobalserv: cannot bind %s:%u: %s\n", s.options.bindAddress.c_str(),
                s.options.port, strerror(errno));
        close(fd);
        return false;
    }
    if (listen(fd, LISTEN_BACKLOG) != 0) {
        fprintf(stderr, "kobalserv: listen: %s\n", strerror(errno));
        close(fd);
        return false;
    }
    socklen_t size = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    s.listenFd = fd;
    s.boundPort = ntohs(local.sin_port);
    return true;
}

static void tuneSocket(int fd) {
    // Finds peers that vanished without a FIN (power loss, cable pulled):
    // probes after 60 s of silence, gives up after 3 unanswered ones.
    int one = 1, idle = 60, interval = 10, count = 3;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A small kernel buffer keeps the output queue the real bound on what a
    // client that stops reading can pile up, and lets it be noticed soon.
    int sendBuffer = SOCKET_SEND_BUFFER;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
}

static void acceptConnections(Server& s) {
    for (int i = 0; i < ACCEPTS_PER_PASS; ++i) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        int fd = accept4(s.listenFd, reinterpret_cast<sockaddr*>(&peer), &size,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection stays in the backlog and the listener stays
                // readable; rest it a moment instead of spinning on it.
                logLine("accept failed: %s (connection left waiting)", strerror(errno));
                s.acceptPausedUntilMs = nowMs() + ACCEPT_PAUSE_MS;
                return;
            }
            continue;  // ECONNABORTED and friends: that one is gone, try the next
        }
        char text[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        std::string peerText = std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
        uint32_t address = ntohl(peer.sin_addr.s_addr);
        uint64_t now = nowMs();
        if (const char* refusal = admissionRefusal(s, address, now)) {
            close(fd);
            logRefusal(s, address, peerText, refusal, now);
            continue;
        }
        tuneSocket(fd);
        openConnection(s, freeNumber(s), fd, address, peerText, now);
    }
}

// --- Output --------------------------------------------------------------------

static void flushOutput(Connection& c) {
    while (c.outputHead < c.output.size() && !c.closing) {
        ssize_t n = send(c.fd, c.output.data() + c.outputHead, c.output.size() - c.outputHead,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.outputHead += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            dropConnection(c, CloseCause::Left, std::string("send failed: ") + strerror(errno));
            return;
        }
    }
    if (c.outputHead == c.output.size()) {
        c.output.clear();
        c.outputHead = 0;
    } else if (c.outputHead > 64 * 1024) {
        c.output.erase(c.output.begin(), c.output.begin() + static_cast<ptrdiff_t>(c.outputHead));
        c.outputHead = 0;
    }
}

// --- Input ---------------------------------------------------------------------

static void readInput(Server& s, Connection& c, uint64_t now) {
    uint8_t chunk[4096];
    size_t room = inputRoom(c);
    if (room == 0) return;
    ssize_t n = recv(c.fd, chunk, room < sizeof chunk ? room : sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
        receiveBytes(s, c, chunk, static_cast<size_t>(n), now);
    } else if (n == 0) {
        dropConnection(c, CloseCause::Left, "connection closed by the client");
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        dropConnection(c, CloseCause::Left, std::string("receive failed: ") + strerror(errno));
    }
}

// --- The loop --------------------------------------------------------------------

static volatile sig_atomic_t stopSignal = 0;
static void onStopSignal(int) { stopSignal = 1; }

static void installSignals() {
    signal(SIGPIPE, SIG_IGN);
    struct sigaction action{};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

static bool anyConnection(Server& s) {
    for (int n = 1; n <= MAX_PLAYER_NUMBER; ++n) {
        if (s.slots[n].used) return true;
    }
    return false;
}

// Milliseconds until the next thing the loop must do without network input.
static int nextTimeout(Server& s, uint64_t now, int gameWait) {
    uint64_t wait = static_cast<uint64_t>(gameWait);
    if (s.acceptPausedUntilMs > now) wait = std::min<uint64_t>(wait, s.acceptPausedUntilMs - now);
    for (int n = 1; n <= MAX_PLAYER_NUMBER; ++n) {
        const Connection& c = s.slots[n];
        if (!c.used) continue;
        if (!bucketHasToken(c.messages)) wait = std::min(wait, msUntilBucketToken(c.messages));
        if (!c.joined) {
            uint64_t left = c.helloDeadlineMs > now ? c.helloDeadlineMs - now : 0;
            if (left < wait) wait = left;
        }
    }
    int64_t review = addressReviewWait(s, now);
    if (review >= 0 && static_cast<uint64_t>(review) < wait) wait = static_cast<uint64_t>(review);
    // The -once deadline only counts with nobody connected (see runLoop);
    // pending connections wake the loop with their own deadlines.
    if (s.options.once && !s.everJoined && !anyConnection(s)) {
        uint64_t deadline = s.startedAtMs + static_cast<uint64_t>(s.options.idleTimeoutSeconds) * 1000u;
        uint64_t left = deadline > now ? deadline - now : 0;
        if (left < wait) wait = left;
    }
    return static_cast<int>(wait);
}

ExitStatus runLoop(Server& s) {
    installSignals();
    s.startedAtMs = nowMs();
    pollfd fds[MAX_PLAYER_NUMBER + 1];
    int numberAt[MAX_PLAYER_NUMBER + 1];
    ExitStatus status = EXIT_STATUS_DONE;
    int gameWait = 1000;   // until the game clock next needs a look

    for (;;) {
        if (stopSignal) {
            logLine("stopping on signal");
            break;
        }
        uint64_t now = nowMs();
        int count = 0;
        fds[count] = {now >= s.acceptPausedUntilMs ? s.listenFd : -1, POLLIN, 0};
        numberAt[count++] = 0;
        for (int n = 1; n <= MAX_PLAYER_NUMBER; ++n) {
            Connection& c = s.slots[n];
            if (!c.used) continue;
            refillTokens(c, now);
            short events = 0;
            if (bucketHasToken(c.messages) && c.input.size() < INPUT_CAPACITY) events |= POLLIN;
            if (c.outputHead < c.output.size()) events |= POLLOUT;
            // A connection over its rate with nothing to write is left out
            // entirely, else a hang-up on it would wake the loop again and again.
            fds[count] = {events ? c.fd : -1, events, 0};
            numberAt[count++] = n;
        }
        int ready = poll(fds, static_cast<nfds_t>(count), nextTimeout(s, now, gameWait));
        if (ready < 0 && errno != EINTR) {
            logLine("poll failed: %s", strerror(errno));
            status = EXIT_STATUS_FAILED;
            break;
        }
        now = nowMs();
        if (ready > 0) {
            for (int i = 1; i < count; ++i) {
                Connection& c = s.slots[numberAt[i]];
                if (!c.used || c.closing || fds[i].revents == 0) continue;
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) readInput(s, c, now);
                if (!c.closing && (fds[i].revents & POLLOUT)) flushOutput(c);
            }
            if (fds[0].revents & POLLIN) {
                // Departures of this pass first: a newcomer's greeting leaves
                // out players already marked for closing, so it must not get
                // their PlayerLeft either.
                closeMarked(s);
                acceptConnections(s);
            }
        }
        // Frames left over by the rate limit get their turn once tokens refill.
        for (int n = 1; n <= MAX_PLAYER_NUMBER; ++n) processWaitingInput(s, s.slots[n], now);
        gameWait = advanceGameClock(now);
        expireHandshakes(s, now);
        reviewAddresses(s, now);
        closeMarked(s);
        for (int n = 1; n <= MAX_PLAYER_NUMBER; ++n) {
            Connection& c = s.slots[n];
            if (c.used && c.outputHead < c.output.size()) flushOutput(c);
        }
        closeMarked(s);

        if (s.options.once) {
            if (s.everJoined && joinedCount() == 0) {
                logLine("the last player left; ending (-once)");
                break;
            }
            if (!s.everJoined && !anyConnection(s) &&
                now - s.startedAtMs >= static_cast<uint64_t>(s.options.idleTimeoutSeconds) * 1000u) {
                logLine("nobody joined within %d s; ending (-once)", s.options.idleTimeoutSeconds);
                break;
            }
        }
    }
    reportRefusalsNow(s);
    for (int n = 1; n <= MAX_PLAYER_NUMBER; ++n) {
        Connection& c = s.slots[n];
        if (c.used) {
            flushOutput(c);
            close(c.fd);
            c = Connection{};
        }
    }
    close(s.listenFd);
    s.listenFd = -1;
    return status;
}
