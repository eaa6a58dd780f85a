// Cutting a received byte stream into frames: see wire/frames.h.
#include "wire/frames.h"

#include "wire/wire.h"

size_t completeFrameSize(const uint8_t* bytes, size_t available) {
    if (available < size_t(FRAME_HEADER_SIZE)) return 0;
    // Only byte 3 gives the length, so a header 0,0,0,5 with 9 bytes available yields size 9.
    size_t size = FRAME_HEADER_SIZE + size_t(bytes[FRAME_HEADER_SIZE - 1]);
    return available < size ? 0 : size;
}

bool frameLengthOverLimit(const uint8_t* header) {
    return header[0] != 0 || header[1] != 0 || header[2] != 0;
}

size_t splitFrames(const uint8_t* bytes, size_t length, MessageHandler handler) {
    size_t position = 0;
    // A size of 0 ends the loop and leaves the incomplete tail unconsumed; a frame whose length
    // byte is 0 still has size 4 and advances.
    while (size_t size = completeFrameSize(bytes + position, length - position)) {
        handler(bytes + position + FRAME_HEADER_SIZE, int(size - FRAME_HEADER_SIZE));
        position += size;
    }
    return position;
}
