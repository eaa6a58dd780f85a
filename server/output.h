// What the game rules may ask of the connections: queue a message for a
// connection, or mark one for closing. connections.cpp implements both; the
// rules know nothing else of sockets, queues or the poll loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Connection;

// Queues one message (sender, opcode, payload) on c; drops c when its queue
// would exceed the limit. Does nothing for a connection already closing.
void sendMessage(Connection& c, int8_t sender, uint8_t opcode,
                 const uint8_t* payload = nullptr, size_t payloadLength = 0);
// Marks c for closing at the end of the pass; byServer: the server threw it
// out ("drop" in the log) rather than the client leaving ("leave").
void dropConnection(Connection& c, bool byServer, const std::string& reason);
