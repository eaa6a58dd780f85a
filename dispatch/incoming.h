// Handling of every message the server sends.
#pragma once

#include <cstdint>

// Handles one complete message: byte 0 the sender (signed player number, 0 the
// server), byte 1 the opcode (signed), then the payload; length counts them
// all. The bytes are only read. A message shorter than sender and opcode is
// dropped with a warning naming its length.
void handleMessage(const uint8_t* message, int length);
