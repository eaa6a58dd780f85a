// The sockets: the listener, accept, the loop and its wait, recv, send and
// close. Everything else about a connection (framing, rate, queues, closing)
// is in connections.cpp, which gets the received bytes from here.
//
// The wait is a backend of its own (server/wait/): epoll on Linux, where the
// kernel keeps the watched set, so a pass costs what is ready and not what is
// connected. The loop states each connection's interest once a pass (READ
// unless it is over its message rate or its input is full, WRITE only while
// its queue holds bytes) and the wait passes on only the changes.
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
#include <sys/socket.h>
#include <unistd.h>

#include "wire/wire.h"
#include "server/admission.h"
#include "server/connections.h"
#include "server/game.h"
#include "server/log.h"
#include "server/output.h"
#include "server/server.h"
#include "server/wait/wait.h"

static_assert(MAX_PLAYER_NUMBER < WAIT_KEYS, "the wait has a key per player number and 0 for the listener");
constexpr int LISTENER_KEY = 0;

// The sockets the loop waits on (runLoop opens it).
static WaitSet waitSet;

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

// --- Output and closing ---------------------------------------------------------

void flushOutput(Connection& c) {
    if (c.fd < 0) return;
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

void releaseSocket(Connection& c) {
    if (c.fd < 0) return;
    forgetWaitKey(waitSet, c.number);
    close(c.fd);
    c.fd = -1;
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

static bool anyConnection(const Server& s) { return (s.usedSlots[0] | s.usedSlots[1]) != 0; }

// Tells the wait what to watch: the listener unless it rests, each
// connection as its state asks. A connection over its rate with nothing to
// write is not watched at all, else a hang-up on it would wake the loop
// again and again. Returns the milliseconds until the next thing the loop
// must do without network input: the game clock's gameWait, a rested
// listener, a message budget that refills, a hello deadline, a refusal count
// due, the -once deadline. Any connection whose socket the system refuses to
// watch is marked for closing. false when the listener cannot be watched.
static bool prepareWait(Server& s, uint64_t now, int gameWait, int& timeoutMs) {
    uint64_t wait = static_cast<uint64_t>(gameWait);
    bool listening = now >= s.acceptPausedUntilMs;
    if (!listening) wait = std::min<uint64_t>(wait, s.acceptPausedUntilMs - now);
    if (!setWaitInterest(waitSet, LISTENER_KEY, s.listenFd, listening ? WAIT_READ : WAIT_NONE)) {
        logLine("cannot watch the listener: %s", strerror(errno));
        return false;
    }
    forEachConnection(s, [&](Connection& c) {
        refillTokens(c, now);
        uint8_t interest = WAIT_NONE;
        if (!c.closing) {
            if (bucketHasToken(c.messages) && c.input.size() < INPUT_CAPACITY) interest |= WAIT_READ;
            if (c.outputHead < c.output.size()) interest |= WAIT_WRITE;
        }
        if (!bucketHasToken(c.messages)) wait = std::min<uint64_t>(wait, msUntilBucketToken(c.messages));
        if (!c.joined) wait = std::min<uint64_t>(wait, c.helloDeadlineMs > now ? c.helloDeadlineMs - now : 0);
        if (!setWaitInterest(waitSet, c.number, c.fd, interest)) {
            dropConnection(c, CloseCause::Dropped, std::string("cannot watch its socket: ") + strerror(errno));
        }
    });
    int64_t review = addressReviewWait(s, now);
    if (review >= 0) wait = std::min<uint64_t>(wait, static_cast<uint64_t>(review));
    // The -once deadline only counts with nobody connected (see runLoop);
    // pending connections wake the loop with their own deadlines.
    if (s.options.once && !s.everJoined && !anyConnection(s)) {
        uint64_t deadline = s.startedAtMs + static_cast<uint64_t>(s.options.idleTimeoutSeconds) * 1000u;
        wait = std::min<uint64_t>(wait, deadline > now ? deadline - now : 0);
    }
    timeoutMs = static_cast<int>(wait);
    return true;
}

// The ready sockets in player-number order, as a pass always handled them
// (the order the kernel reported them in is that of their arrival).
static void sortByKey(WaitEvent* events, int count) {
    for (int i = 1; i < count; ++i) {
        WaitEvent event = events[i];
        int j = i;
        for (; j > 0 && events[j - 1].key > event.key; --j) events[j] = events[j - 1];
        events[j] = event;
    }
}

ExitStatus runLoop(Server& s) {
    installSignals();
    if (!openWaitSet(waitSet)) {
        logLine("cannot wait on sockets: %s", strerror(errno));
        return EXIT_STATUS_FAILED;
    }
    s.startedAtMs = nowMs();
    ExitStatus status = EXIT_STATUS_DONE;
    WaitEvent events[WAIT_KEYS];
    int gameWait = 1000;   // until the game clock next needs a look
    // The clock is read once a pass, after the wait; the next wait's timeout
    // is reckoned from that reading too, so it may end late by the time the
    // pass took, never early.
    uint64_t now = s.startedAtMs;

    for (;;) {
        if (stopSignal) {
            logLine("stopping on signal");
            break;
        }
        int timeoutMs = 0;
        if (!prepareWait(s, now, gameWait, timeoutMs)) {
            status = EXIT_STATUS_FAILED;
            break;
        }
        int ready = waitForEvents(waitSet, timeoutMs, events, WAIT_KEYS);
        if (ready < 0) {
            logLine("waiting on the sockets failed: %s", strerror(errno));
            status = EXIT_STATUS_FAILED;
            break;
        }
        now = nowMs();
        sortByKey(events, ready);
        bool listenerReady = false;
        for (int i = 0; i < ready; ++i) {
            if (events[i].key == LISTENER_KEY) {
                listenerReady = true;
                continue;
            }
            Connection& c = s.slots[events[i].key];
            if (!c.used || c.closing) continue;
            // A socket ready for writing is flushed with all the others at
            // the end of the pass, after this pass's input has added to its
            // queue: one send per connection per pass, not two.
            if (events[i].ready & WAIT_READ) readInput(s, c, now);
        }
        if (listenerReady) {
            // Departures of this pass first: a newcomer's greeting leaves
            // out players already marked for closing, so it must not get
            // their PlayerLeft either.
            closeMarked(s);
            acceptConnections(s);
        }
        // Frames left over by the rate limit get their turn once tokens refill.
        forEachConnection(s, [&](Connection& c) { processWaitingInput(s, c, now); });
        gameWait = advanceGameClock(now);
        expireHandshakes(s, now);
        reviewAddresses(s, now);
        closeMarked(s);
        forEachConnection(s, [](Connection& c) {
            if (c.outputHead < c.output.size()) flushOutput(c);
        });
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
    endConnections(s);
    forgetWaitKey(waitSet, LISTENER_KEY);
    close(s.listenFd);
    s.listenFd = -1;
    closeWaitSet(waitSet);
    return status;
}
