// A connection without its socket: the slot it holds, the way its received
// bytes become frames for the rules, its output queue, its closing. The loop
// (loop.cpp) does the socket calls and hands the bytes over; anything else,
// a fuzzer for one, can do the same with no socket at all (INVALID_SOCKET_HANDLE).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/types.h"  // SocketHandle

struct Connection;
struct Server;

// --- Slots ---------------------------------------------------------------------
// A free player number, round-robin after the last one handed out; 0 when all
// 127 are taken.
int freeNumber(Server& s);
// Connections from this address that have not said hello yet (closing ones
// not counted).
int pendingFrom(Server& s, uint32_t address);
// Takes the free number `number` for a new connection on socket (none:
// INVALID_SOCKET_HANDLE), logs
// it and greets it. A connection from an address that already has
// MAX_PENDING_PER_ADDRESS pending gets PENDING_GRACE_MS instead of the
// handshake timeout to say hello.
Connection& openConnection(Server& s, int number, SocketHandle socket, uint32_t address,
                           const std::string& peerText, uint64_t now);

// --- Input -----------------------------------------------------------------------
// Bytes received on c: appended to its input and handed to the rules frame
// by frame as far as c's message rate allows. Returns how many were taken:
// fewer than length only when the input buffer (INPUT_CAPACITY) is full, so
// a caller that reads no more than inputRoom hands over all it read.
size_t receiveBytes(Server& s, Connection& c, const uint8_t* bytes, size_t length, uint64_t now);
// Room left in c's input buffer.
size_t inputRoom(const Connection& c);
// Frames left over by the message rate get their turn once it allows.
void processWaitingInput(Server& s, Connection& c, uint64_t now);
// Brings c's message budget up to date.
void refillTokens(Connection& c, uint64_t now);

// --- Time and closing --------------------------------------------------------------
// Marks for closing every connection still pending at its hello deadline.
void expireHandshakes(Server& s, uint64_t now);
// Closes every connection marked for closing (its socket too, when it has
// one), telling the others; repeats until none is marked.
void closeMarked(Server& s);
// The process ends: each connection's queue is written as far as its socket
// takes it now, then the connection is closed without telling anyone.
void endConnections(Server& s);
