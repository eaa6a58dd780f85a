// Cutting a received byte stream into frames (the format: wire/wire.h).
//
// A frame's length is its header's fourth byte alone (0..255). Bytes 0..2
// are the high bytes of a length no peer of this protocol writes: the client
// does not look at them, the server drops a peer that sends them nonzero
// (frameLengthOverLimit). A frame whose bytes have not all arrived is left
// where it is, header included, for the caller to complete with later bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Frames one at a time
// The size (header and message) of the frame at the start of
// bytes[0..available) once all of it has arrived; 0 while its header or
// message is incomplete.
size_t completeFrameSize(const uint8_t* bytes, size_t available);
// True when a whole header (FRAME_HEADER_SIZE bytes) has high length bytes
// that are not all zero: a length above MAX_MESSAGE_LENGTH.
bool frameLengthOverLimit(const uint8_t* header);

// All complete frames at once
// Called once per complete frame: its message (sender, opcode, payload),
// length bytes.
using MessageHandler = void (*)(const uint8_t* message, int length);
// Hands every complete frame of bytes[0..length) to handler, in order, and
// returns the number of bytes consumed: the start of the first incomplete
// frame (its header or part of it), or length when nothing is left over.
size_t splitFrames(const uint8_t* bytes, size_t length, MessageHandler handler);
