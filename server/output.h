// What the game rules may ask of the connections: queue a message for a
// connection, or mark one for closing. connections.cpp implements both; the
// rules know nothing else of sockets, queues or the loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Connection;

// Why a connection closes, for the log: "leave" or "drop".
enum class CloseCause {
    Left,      // the client closed it, or its socket failed
    Dropped,   // the server threw it out
};

// Queues one message (sender, opcode, payload) on c; drops c when its queue
// would exceed the limit. Does nothing for a connection already closing.
// A message longer than MAX_MESSAGE_LENGTH is a programmer error.
void sendMessage(Connection& c, int8_t sender, uint8_t opcode,
                 const uint8_t* payload = nullptr, size_t payloadLength = 0);
// Marks c for closing at the end of the pass.
void dropConnection(Connection& c, CloseCause cause, const std::string& reason);
// Counts a malformed message from c (its reason is the caller's log line);
// drops c once it has sent more than MAX_BAD_MESSAGES.
void countBadMessage(Connection& c);
