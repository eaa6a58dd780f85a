// What a server accepts from a client: per opcode, the payload's length, the
// range of each of its bytes and whether it is text. kobalserv drops a
// message that does not fit (with the reason as its log line); the client's
// fuzz target checks every message the client sends against the same table.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteRange {
    uint8_t low;
    uint8_t high;
};

struct PayloadShape {
    uint8_t minLength;          // payload bytes, after sender and opcode
    uint8_t maxLength;
    uint8_t groupSize;          // the payload is whole groups of this many bytes (1: any length)
    ByteRange ranges[3];        // byte i of every group lies in ranges[i]
    bool text;                  // Windows-1252 text without control bytes (C0, DEL)
    const char* lengthError;    // why a payload of the wrong length is refused
    const char* rangeErrors[3]; // why byte i of a group out of its range is refused
    const char* textError;      // why text with control bytes is refused
};

// The payload shape of a message a client sends, nullptr for an opcode no
// client sends.
const PayloadShape* clientPayloadShape(int opcode);
// Why this payload of opcode from a client is refused, nullptr when it is
// accepted: "not a message a client sends" for an opcode without a shape,
// else the error of the first rule of its shape it breaks (the length, then
// the bytes in order, then the text).
const char* clientPayloadError(int opcode, const uint8_t* payload, size_t length);
