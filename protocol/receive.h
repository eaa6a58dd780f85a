// Received bytes and their frames.
//
// The main loop appends every byte it reads to a ReceiveBuffer and then hands
// each complete message on, in the order received. The frames are cut by
// wire/frames.h: a frame header is read by its fourth byte alone (the message
// length, 0..255); bytes 0..2 are not looked at. A frame whose bytes have not
// all arrived stays in the buffer, header included, and is completed by the
// bytes of a later pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "wire/frames.h"

struct ReceiveBuffer {
    std::vector<uint8_t> bytes;  // held-back tail of earlier passes, then this pass's bytes
};

// Buffer
void appendReceived(ReceiveBuffer& buffer, const uint8_t* bytes, int count);
void clearReceived(ReceiveBuffer& buffer);

// Splitting
// splitFrames (wire/frames.h) over the buffer; the incomplete tail stays in it for the next
// pass. Returns the number of bytes held back.
size_t handleCompleteFrames(ReceiveBuffer& buffer, MessageHandler handler);
