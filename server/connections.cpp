// Connections without their sockets: slots and numbers, framing of received
// bytes, the message rate, the bounded output queue, handshake deadlines and
// closing. The socket calls are loop.cpp's (loop.h); here a connection is its
// record.
//
// The game rules are reached only through server/game.h; they answer through
// sendMessage and dropConnection (server/output.h), defined here.
#include "server/connections.h"

#include <cstdio>

#include "core/assert.h"
#include "wire/frames.h"
#include "wire/wire.h"
#include "server/game.h"
#include "server/log.h"
#include "server/loop.h"
#include "server/output.h"
#include "server/recorder.h"
#include "server/server.h"

// --- Slots ---------------------------------------------------------------------

// Round-robin so that a number is not reused at once: a KillRequest in flight
// for a player who just left must not hit a newcomer.
int freeNumber(Server& s) {
    for (int step = 1; step <= MAX_PLAYER_NUMBER; ++step) {
        int n = (s.lastNumber + step - 1) % MAX_PLAYER_NUMBER + 1;
        if (!s.slots[n].used) return n;
    }
    return 0;
}

int pendingFrom(Server& s, uint32_t address) {
    int count = 0;
    forEachConnection(s, [&](const Connection& c) {
        if (!c.closing && !c.joined && c.peerAddress == address) ++count;
    });
    return count;
}

static void setSlotBit(Server& s, int number, bool used) {
    uint64_t bit = uint64_t{1} << (number % 64);
    if (used) {
        s.usedSlots[number / 64] |= bit;
    } else {
        s.usedSlots[number / 64] &= ~bit;
    }
}

static uint64_t handshakeTimeoutMs(const Server& s) {
    return static_cast<uint64_t>(s.options.handshakeTimeoutSeconds) * 1000u;
}

Connection& openConnection(Server& s, int number, SocketHandle socket, uint32_t address,
                           const std::string& peerText, uint64_t now) {
    // Counted before the slot is taken: the others from this address.
    bool beyondLimit = pendingFrom(s, address) >= MAX_PENDING_PER_ADDRESS;
    s.lastNumber = number;
    Connection& c = s.slots[number];
    c = Connection{};
    c.used = true;
    setSlotBit(s, number, true);
    c.socket = socket;
    c.number = number;
    c.peerAddress = address;
    c.peerText = peerText;
    c.connectedAtMs = now;
    c.messages.updatedAtMs = now;
    c.beyondPendingLimit = beyondLimit;
    c.helloDeadlineMs = now + (beyondLimit ? PENDING_GRACE_MS : handshakeTimeoutMs(s));
    c.input.reserve(1024);
    if (beyondLimit) {
        // Players behind one address (a NAT, bots started together) connect
        // and say hello at once; their hellos may simply not have been read
        // yet. A flood of silent ones is closed soon instead of holding slots.
        logLine("connect: %s is player %d (%d from this address have not said hello yet: %d ms to say it)",
                peerText.c_str(), number, MAX_PENDING_PER_ADDRESS, PENDING_GRACE_MS);
    } else {
        logLine("connect: %s is player %d", peerText.c_str(), number);
    }
    greetConnection(c);
    return c;
}

// --- Output --------------------------------------------------------------------

static void verboseFrame(const char* direction, const Connection& c, const uint8_t* message,
                         size_t length) {
    char hex[3 * 24 + 4] = "";
    size_t shown = length < 24 ? length : 24;
    for (size_t i = 0; i < shown; ++i) snprintf(hex + 3 * i, 4, " %02X", message[i]);
    logLine("%s %d: %s, %zu bytes:%s%s", direction, c.number, messageName(message[1]), length,
            hex, shown < length ? " ..." : "");
}

void sendMessage(Connection& c, int8_t sender, uint8_t opcode, const uint8_t* payload,
                 size_t payloadLength) {
    if (!c.used || c.closing) return;
    size_t length = MESSAGE_HEADER_SIZE + payloadLength;
    PLUMO_ASSERT(length <= MAX_MESSAGE_LENGTH);
    const ServerOptions& options = server().options;
    size_t queued = c.output.size() - c.outputHead;
    if (queued + FRAME_HEADER_SIZE + length > options.queueLimitBytes) {
        // The queue is written once a pass, after everything that pass read
        // was handled: with many players sending at once it can hold more
        // than the limit that its reader simply was not offered yet. What the
        // socket takes now is no longer waiting; the limit is on the rest.
        flushOutput(c);
        if (c.closing) return;
        queued = c.output.size() - c.outputHead;
    }
    if (queued + FRAME_HEADER_SIZE + length > options.queueLimitBytes) {
        dropConnection(c, CloseCause::Dropped, "output queue full (" + std::to_string(queued) +
                                                   " bytes unread): client is not reading");
        return;
    }
    if (c.outputHead > 0 && c.outputHead == c.output.size()) {
        c.output.clear();
        c.outputHead = 0;
    }
    uint8_t header[FRAME_HEADER_SIZE];
    encodeFrameHeader(header, static_cast<uint8_t>(length));
    c.output.insert(c.output.end(), header, header + FRAME_HEADER_SIZE);
    c.output.push_back(static_cast<uint8_t>(sender));
    c.output.push_back(opcode);
    if (payloadLength > 0) c.output.insert(c.output.end(), payload, payload + payloadLength);
    if (options.verbose) {
        verboseFrame("send", c, c.output.data() + c.output.size() - length, length);
    }
}

void sendToAll(const Connection* except, Audience audience, int8_t sender, uint8_t opcode,
               const uint8_t* payload, size_t payloadLength) {
    Server& s = server();
    recordMessage(s, sender, opcode, payload, payloadLength);
    forEachConnection(s, [&](Connection& c) {
        if (c.closing || &c == except) return;
        if (audience != Audience::Everyone && !isPlayer(c)) return;
        if (audience == Audience::InGame && !c.inGame) return;
        sendMessage(c, sender, opcode, payload, payloadLength);
    });
}

void dropConnection(Connection& c, CloseCause cause, const std::string& reason) {
    if (!c.used || c.closing) return;
    c.closing = true;
    c.closeCause = cause;
    c.closeReason = reason;
}

void countBadMessage(Connection& c) {
    if (++c.badMessages > MAX_BAD_MESSAGES) {
        dropConnection(c, CloseCause::Dropped, "too many malformed messages");
    }
}

// --- Input ---------------------------------------------------------------------

void refillTokens(Connection& c, uint64_t now) { refillBucket(c.messages, now); }

// Hands every complete frame of c's input to the game, as far as its message
// rate allows; what is left waits for the next pass.
static void processInput(Server& s, Connection& c) {
    size_t offset = 0;
    while (!c.closing && bucketHasToken(c.messages)) {
        size_t available = c.input.size() - offset;
        if (available < FRAME_HEADER_SIZE) break;
        const uint8_t* frame = c.input.data() + offset;
        if (frameLengthOverLimit(frame)) {
            // Nothing a client sends; the stream cannot be trusted.
            dropConnection(c, CloseCause::Dropped,
                           "frame length above 255 (header " + std::to_string(frame[0]) + " " +
                               std::to_string(frame[1]) + " " + std::to_string(frame[2]) + " " +
                               std::to_string(frame[3]) + ")");
            break;
        }
        size_t size = completeFrameSize(frame, available);
        if (size == 0) break;
        offset += size;
        spendBucketToken(c.messages);
        const uint8_t* message = frame + FRAME_HEADER_SIZE;
        size_t length = size - FRAME_HEADER_SIZE;
        if (s.options.verbose && length >= 2) verboseFrame("recv", c, message, length);
        if (length < MESSAGE_HEADER_SIZE) {
            logLine("player %d: dropped a message of %zu bytes (shorter than 2)", c.number, length);
            countBadMessage(c);
            continue;
        }
        handleClientMessage(c, message, length);
    }
    if (offset > 0) c.input.erase(c.input.begin(), c.input.begin() + static_cast<ptrdiff_t>(offset));
}

size_t inputRoom(const Connection& c) { return INPUT_CAPACITY - c.input.size(); }

size_t receiveBytes(Server& s, Connection& c, const uint8_t* bytes, size_t length, uint64_t now) {
    if (!c.used || c.closing) return 0;
    size_t taken = length < inputRoom(c) ? length : inputRoom(c);
    c.input.insert(c.input.end(), bytes, bytes + taken);
    refillTokens(c, now);
    processInput(s, c);
    return taken;
}

void processWaitingInput(Server& s, Connection& c, uint64_t now) {
    if (!c.used || c.closing || c.input.size() < FRAME_HEADER_SIZE) return;
    refillTokens(c, now);
    if (bucketHasToken(c.messages)) processInput(s, c);
}

// --- Time and closing --------------------------------------------------------------

void expireHandshakes(Server& s, uint64_t now) {
    forEachConnection(s, [&](Connection& c) {
        if (c.joined || c.closing || now < c.helloDeadlineMs) return;
        if (c.beyondPendingLimit && pendingFrom(s, c.peerAddress) - 1 < MAX_PENDING_PER_ADDRESS) {
            // The others from its address have said hello or gone meanwhile:
            // it is one pending connection among few and gets the full time.
            c.beyondPendingLimit = false;
            c.helloDeadlineMs = c.connectedAtMs + handshakeTimeoutMs(s);
            if (now < c.helloDeadlineMs) return;
        }
        if (c.beyondPendingLimit) {
            dropConnection(c, CloseCause::Dropped,
                           "no Nick or Version within " + std::to_string(PENDING_GRACE_MS) + " ms while " +
                               std::to_string(MAX_PENDING_PER_ADDRESS) +
                               " others from its address had not said hello either");
        } else {
            dropConnection(c, CloseCause::Dropped, "no Nick or Version within " +
                                                       std::to_string(s.options.handshakeTimeoutSeconds) + " s");
        }
    });
}

void closeMarked(Server& s) {
    // Closing one connection sends PlayerLeft to the others, which may overflow
    // yet another queue; repeat until no connection is marked.
    bool any = true;
    while (any) {
        any = false;
        forEachConnection(s, [&](Connection& c) {
            if (!c.closing) return;
            any = true;
            logLine("%s %s: %s", c.closeCause == CloseCause::Dropped ? "drop" : "leave",
                    playerLabel(c).c_str(), c.closeReason.c_str());
            releaseSocket(c);
            c.used = false;   // not a recipient any more
            setSlotBit(s, c.number, false);
            connectionGone(c);
            c = Connection{};
        });
    }
}

void endConnections(Server& s) {
    forEachConnection(s, [&](Connection& c) {
        flushOutput(c);
        releaseSocket(c);
        setSlotBit(s, c.number, false);
        c = Connection{};
    });
}
