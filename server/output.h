// What the game rules may ask of the connections: queue a message for the
// players or for one connection, or mark one for closing. connections.cpp
// implements these; the rules know nothing else of sockets, queues, the loop
// or the recording.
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

// Who a message to all reaches. Roster, settings and results reach pending
// connections too (they already hold the roster from their greeting); game
// traffic reaches the players only.
enum class Audience {
    Everyone,     // every connection not marked for closing, pending ones included
    PlayersOnly,  // the joined ones (isPlayer)
    InGame,       // the players still in the running game (not lost)
};

// The one way a message reaches the game's players: queued (sendMessage) on
// every connection of audience but except (may be null), and recorded once
// in the game's recording while one runs (server/recorder.h), whoever it
// reached.
void sendToAll(const Connection* except, Audience audience, int8_t sender, uint8_t opcode,
               const uint8_t* payload = nullptr, size_t payloadLength = 0);
// Queues one message (sender, opcode, payload) for c alone: its greeting, the
// boards it catches up with, answers to its own requests. Never recorded:
// a recording holds what the game's players were sent, not one
// connection's view. Drops c when its queue would exceed the limit; does
// nothing for a connection already closing. A message longer than
// MAX_MESSAGE_LENGTH is a programmer error.
void sendMessage(Connection& c, int8_t sender, uint8_t opcode,
                 const uint8_t* payload = nullptr, size_t payloadLength = 0);
// Marks c for closing at the end of the pass.
void dropConnection(Connection& c, CloseCause cause, const std::string& reason);
// Counts a malformed message from c (its reason is the caller's log line);
// drops c once it has sent more than MAX_BAD_MESSAGES.
void countBadMessage(Connection& c);
