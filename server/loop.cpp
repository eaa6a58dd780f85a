// The sockets: the listener, accept, the loop and its wait, recv, send and
// close. Everything else about a connection (framing, rate, queues, closing)
// is in connections.cpp, which gets the received bytes from here.
//
// The system calls themselves are server/system's, one implementation per
// system, so this file reads the same on Linux and Windows. The wait is a
// backend of its own (server/wait/): epoll on Linux, where the kernel keeps
// the watched set, so a pass costs what is ready and not what is connected;
// WSAPoll on Windows. The loop states each connection's interest once a pass
// (READ unless it is over its message rate or its input is full, WRITE only
// while its queue holds bytes) and the wait passes on only the changes.
#include "server/loop.h"

#include <algorithm>
#include <cstdio>

#include "wire/wire.h"
#include "server/admission.h"
#include "server/connections.h"
#include "server/game.h"
#include "server/log.h"
#include "server/output.h"
#include "server/recorder.h"
#include "server/server.h"
#include "server/system/system.h"
#include "server/wait/wait.h"

// The keys of the wait: the listener, each connection under its player
// number, and the stop request's wake-up socket.
constexpr int LISTENER_KEY = 0;
constexpr int STOP_KEY = MAX_PLAYER_NUMBER + 1;
static_assert(STOP_KEY < WAIT_KEYS, "the wait has a key per player number, the listener's and the stop's");

// The sockets the loop waits on (runLoop opens it).
static WaitSet waitSet;

// --- Listening ----------------------------------------------------------------

bool openListener(Server& s) {
    uint32_t address = 0;
    if (!parseIPv4Address(s.options.bindAddress.c_str(), address)) {
        errorLine("not an IPv4 address: %s", s.options.bindAddress.c_str());
        return false;
    }
    SocketHandle listener = openStreamSocket();
    if (listener == INVALID_SOCKET_HANDLE) {
        errorLine("socket: %s", socketErrorText().c_str());
        return false;
    }
    if (!bindListener(listener, address, s.options.port)) {
        errorLine("cannot bind %s:%u: %s", s.options.bindAddress.c_str(), s.options.port,
                  socketErrorText().c_str());
        closeSocket(listener);
        return false;
    }
    if (!startListening(listener, LISTEN_BACKLOG)) {
        errorLine("listen: %s", socketErrorText().c_str());
        closeSocket(listener);
        return false;
    }
    s.listenSocket = listener;
    s.boundPort = listenerPort(listener);
    return true;
}

// "a.b.c.d:port" of an IPv4 address in host byte order.
static std::string addressText(uint32_t address, uint16_t port) {
    char text[32];
    snprintf(text, sizeof text, "%u.%u.%u.%u:%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
             address & 0xFF, port);
    return text;
}

static void acceptConnections(Server& s) {
    for (int i = 0; i < ACCEPTS_PER_PASS; ++i) {
        SocketHandle socket = INVALID_SOCKET_HANDLE;
        uint32_t address = 0;
        uint16_t port = 0;
        switch (acceptConnection(s.listenSocket, socket, address, port)) {
        case AcceptOutcome::Accepted: break;
        case AcceptOutcome::NoneWaiting: return;
        case AcceptOutcome::OutOfResources:
            // The connection stays in the backlog and the listener stays
            // readable; rest it a moment instead of spinning on it.
            logLine("accept failed: %s (connection left waiting)", socketErrorText().c_str());
            s.acceptPausedUntilMs = nowMs() + ACCEPT_PAUSE_MS;
            return;
        case AcceptOutcome::Lost: continue;  // that one is gone, try the next
        }
        std::string peerText = addressText(address, port);
        uint64_t now = nowMs();
        if (const char* refusal = admissionRefusal(s, address, now)) {
            closeSocket(socket);
            logRefusal(s, address, peerText, refusal, now);
            continue;
        }
        // A small send buffer keeps the output queue the real bound on what a
        // client that stops reading can pile up, and lets it be noticed soon.
        tuneConnection(socket, SOCKET_SEND_BUFFER);
        openConnection(s, freeNumber(s), socket, address, peerText, now);
    }
}

// --- Output and closing ---------------------------------------------------------

void flushOutput(Connection& c) {
    if (c.socket == INVALID_SOCKET_HANDLE) return;
    while (c.outputHead < c.output.size() && !c.closing) {
        size_t sent = 0;
        TransferOutcome outcome =
            sendSome(c.socket, c.output.data() + c.outputHead, c.output.size() - c.outputHead, sent);
        if (outcome == TransferOutcome::Moved) {
            c.outputHead += sent;
        } else if (outcome == TransferOutcome::WouldBlock) {
            break;
        } else {
            dropConnection(c, CloseCause::Left, "send failed: " + socketErrorText());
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
    if (c.socket == INVALID_SOCKET_HANDLE) return;
    forgetWaitKey(waitSet, c.number);
    closeSocket(c.socket);
    c.socket = INVALID_SOCKET_HANDLE;
}

// --- Input ---------------------------------------------------------------------

static void readInput(Server& s, Connection& c, uint64_t now) {
    uint8_t chunk[4096];
    size_t room = inputRoom(c);
    if (room == 0) return;
    size_t received = 0;
    switch (receiveSome(c.socket, chunk, room < sizeof chunk ? room : sizeof chunk, received)) {
    case TransferOutcome::Moved: receiveBytes(s, c, chunk, received, now); break;
    case TransferOutcome::WouldBlock: break;
    case TransferOutcome::Closed: dropConnection(c, CloseCause::Left, "connection closed by the client"); break;
    case TransferOutcome::Failed: dropConnection(c, CloseCause::Left, "receive failed: " + socketErrorText()); break;
    }
}

// --- The loop --------------------------------------------------------------------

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
    if (!setWaitInterest(waitSet, LISTENER_KEY, s.listenSocket, listening ? WAIT_READ : WAIT_NONE)) {
        logLine("cannot watch the listener: %s", socketErrorText().c_str());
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
        if (!setWaitInterest(waitSet, c.number, c.socket, interest)) {
            dropConnection(c, CloseCause::Dropped, "cannot watch its socket: " + socketErrorText());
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
    watchStopRequests();
    if (!openWaitSet(waitSet)) {
        logLine("cannot wait on sockets: %s", socketErrorText().c_str());
        return EXIT_STATUS_FAILED;
    }
    // Where a stop request cannot interrupt the wait, it makes this readable.
    if (!setWaitInterest(waitSet, STOP_KEY, stopWakeSocket(), WAIT_READ)) {
        logLine("cannot watch for a stop request: %s", socketErrorText().c_str());
        closeWaitSet(waitSet);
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
        if (stopRequested()) {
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
            logLine("waiting on the sockets failed: %s", socketErrorText().c_str());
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
            if (events[i].key == STOP_KEY) continue;  // stopRequested() says so at the top of the pass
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
        // The pass's records in one write, after the players' sends: a
        // killed server loses this pass's records at most.
        flushRecording(s);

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
    endRecording(s, RecordingEnd::ServerStopped);
    reportRefusalsNow(s);
    endConnections(s);
    forgetWaitKey(waitSet, LISTENER_KEY);
    forgetWaitKey(waitSet, STOP_KEY);
    closeSocket(s.listenSocket);
    s.listenSocket = INVALID_SOCKET_HANDLE;
    closeWaitSet(waitSet);
    return status;
}
