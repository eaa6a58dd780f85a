// Fuzz target: kobalserv's input path, from received bytes to the game rules
// and back out as queued frames, with no sockets (connections.h takes the
// bytes a socket would have delivered).
//
// The input is a script of steps for up to 32 connections; the first 20 come
// from one address (more than the 16 pending that one address may have), the
// rest from two others (so that removals between players of one address and
// by the host are both reached):
//
//   byte        step
//   0x00..0x9F  connection (byte & 31) receives the next 1, 4, 16, 64 or 255
//               bytes of the input (by byte >> 5), being accepted first if it
//               is not open
//   0xA0..0xBF  connection (byte & 31) is closed by its client
//   0xC0..0xDF  connection (byte & 31) reads everything queued for it
//   0xE0..0xFF  the clock moves on by (byte - 0xDF) * 250 ms: handshake
//               deadlines, the message rate, speed mode, refusal reports
//
// After every step the connections marked for closing are closed, as the
// loop does, and what the server has queued is checked: whole frames of 2 to
// 255 bytes, only messages a server sends, a sender byte 0..127, every queue
// within its limit. A violation aborts (the fuzzer reports it as a crash).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "wire/frames.h"
#include "wire/wire.h"
#include "server/admission.h"
#include "server/connections.h"
#include "server/game.h"
#include "server/output.h"
#include "server/server.h"

namespace {

constexpr int CONNECTIONS = 32;
constexpr size_t LENGTHS[5] = {1, 4, 16, 64, 255};
int numberOf[CONNECTIONS];   // slot of each scripted connection, 0 when not open
uint64_t now;

[[noreturn]] void violation(const char* what, const Connection& c) {
    fprintf(stderr, "server_input: %s (player %d)\n", what, c.number);
    abort();
}

// Opcodes a server sends: every message but KillRequest.
bool serverSends(uint8_t opcode) {
    static const bool* table = [] {
        static bool sends[256] = {};
#define PLUMO_SERVER_SENDS(name, opcode, text) sends[opcode] = (name) != MSG_KILL_REQUEST;
        PLUMO_MESSAGES(PLUMO_SERVER_SENDS)
#undef PLUMO_SERVER_SENDS
        return sends;
    }();
    return table[opcode];
}

// Bytes of each slot's queue checked so far; frames are appended whole, so
// the rest starts at a frame. Reset when the slot is seen free or its queue
// was read.
size_t checkedUpTo[MAX_PLAYER_NUMBER + 1];

void checkQueues(Server& s) {
    for (int n = 1; n <= MAX_PLAYER_NUMBER; ++n) {
        const Connection& c = s.slots[n];
        if (!c.used) {
            checkedUpTo[n] = 0;
            continue;
        }
        if (c.input.size() > INPUT_CAPACITY) violation("input beyond its capacity", c);
        if (c.output.size() - c.outputHead > s.options.queueLimitBytes) violation("queue beyond its limit", c);
        if (checkedUpTo[n] < c.outputHead || checkedUpTo[n] > c.output.size()) checkedUpTo[n] = c.outputHead;
        for (size_t& at = checkedUpTo[n]; at < c.output.size();) {
            const uint8_t* frame = c.output.data() + at;
            if (c.output.size() - at < FRAME_HEADER_SIZE) violation("a partial frame header", c);
            if (frameLengthOverLimit(frame) || frame[3] < MESSAGE_HEADER_SIZE) violation("a bad frame header", c);
            size_t size = completeFrameSize(frame, c.output.size() - at);
            if (size == 0) violation("a partial frame", c);
            if (frame[4] > MAX_PLAYER_NUMBER) violation("a sender above 127", c);
            if (!serverSends(frame[5])) violation("a message no server sends", c);
            at += size;
        }
    }
}

Connection* scripted(Server& s, int index) {
    int number = numberOf[index];
    if (number == 0) return nullptr;
    Connection& c = s.slots[number];
    if (!c.used) {   // the server closed it
        numberOf[index] = 0;
        return nullptr;
    }
    return &c;
}

void accept(Server& s, int index) {
    int host = index < 20 ? 1 : 2 + index % 2;   // 127.0.0.1, .2, .3
    uint32_t address = 0x7F000000 + static_cast<uint32_t>(host);
    std::string peer = "127.0.0." + std::to_string(host) + ":" + std::to_string(40000 + index);
    if (const char* refusal = admissionRefusal(s, address, now)) {
        logRefusal(s, address, peer, refusal, now);
        return;
    }
    numberOf[index] = openConnection(s, freeNumber(s), INVALID_SOCKET_HANDLE, address, peer, now).number;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The log goes nowhere: it is formatted (that path is fuzzed too) but not kept.
    if (!freopen("/dev/null", "w", stdout)) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Server& s = server();
    s = Server{};
    s.options.queueLimitBytes = 16 * 1024;   // small, so that full queues are reached
    now = 1'000'000;
    s.startedAtMs = now;
    for (int& number : numberOf) number = 0;
    for (size_t& checked : checkedUpTo) checked = 0;

    size_t at = 0;
    while (at < size) {
        uint8_t step = data[at++];
        int index = step & 31;
        if (step < 0xA0) {
            size_t length = LENGTHS[step >> 5];
            if (length > size - at) length = size - at;
            if (!scripted(s, index)) accept(s, index);
            if (Connection* c = scripted(s, index)) {
                size_t taken = receiveBytes(s, *c, data + at, length, now);
                (void)taken;   // a full input buffer keeps the rest out, as a socket would
            }
            at += length;
        } else if (step < 0xC0) {
            if (Connection* c = scripted(s, index)) dropConnection(*c, CloseCause::Left, "connection closed by the client");
        } else if (step < 0xE0) {
            if (Connection* c = scripted(s, index)) {
                c->output.clear();
                c->outputHead = 0;
                checkedUpTo[c->number] = 0;
            }
        } else {
            now += static_cast<uint64_t>(step - 0xDF) * 250;
            for (int n = 1; n <= MAX_PLAYER_NUMBER; ++n) processWaitingInput(s, s.slots[n], now);
            advanceGameClock(now);
            expireHandshakes(s, now);
            reviewAddresses(s, now);
        }
        closeMarked(s);
        checkQueues(s);
    }
    return 0;
}
