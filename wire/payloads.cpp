// What a server accepts from a client: see wire/payloads.h. The shapes are
// those the client's own senders and engine produce.
#include "wire/payloads.h"

#include "core/constants.h"
#include "core/types.h"
#include "wire/wire.h"

namespace {

constexpr ByteRange ANY_BYTE{0, 255};

// A payload of exactly one byte in range.
constexpr PayloadShape oneByte(ByteRange range, const char* error) {
    return PayloadShape{1, 1, 1, {range, ANY_BYTE, ANY_BYTE}, false, error, {error, nullptr, nullptr}, nullptr};
}

constexpr PayloadShape NO_PAYLOAD{
    0, 0, 1, {ANY_BYTE, ANY_BYTE, ANY_BYTE}, false, "carries no payload", {nullptr, nullptr, nullptr}, nullptr};

constexpr PayloadShape NICK{1, MAX_NICK_LENGTH, 1, {ANY_BYTE, ANY_BYTE, ANY_BYTE}, true,
                            "a nick has 1 to 15 bytes", {nullptr, nullptr, nullptr}, "control bytes in the nick"};
constexpr PayloadShape CHAT{1, MAX_PAYLOAD_LENGTH, 1, {ANY_BYTE, ANY_BYTE, ANY_BYTE}, true,
                            "chat text empty or with control bytes", {nullptr, nullptr, nullptr},
                            "chat text empty or with control bytes"};
constexpr PayloadShape VERSION{3, 3, 1, {ANY_BYTE, ANY_BYTE, ANY_BYTE}, false,
                               "Version carries 3 bytes", {nullptr, nullptr, nullptr}, nullptr};

constexpr PayloadShape LEVEL = oneByte({SPEED_LEVEL_MIN, SPEED_LEVEL_MAX}, "Level carries one byte 1..9");
constexpr PayloadShape MODE = oneByte({0, MAX_MODE}, "Mode carries one byte 0..3");
// The rows one landing cleared: an attack on the others.
constexpr PayloadShape LINES = oneByte({1, BOARD_ROWS}, "Lines carries one count 1..20");
constexpr PayloadShape KILL_REQUEST =
    oneByte({1, MAX_PLAYER_NUMBER}, "KillRequest carries one player number 1..127");

// Triples column, row, cell code.
constexpr PayloadShape CELL_CHANGES{
    3, MAX_PAYLOAD_LENGTH, 3,
    {{0, BOARD_COLUMNS - 1}, {0, BOARD_ROWS - 1}, {0, CELL_CODES - 1}}, false,
    "not a list of triples",
    {"column outside 0..9", "row outside 0..19", "cell code outside 0..8"}, nullptr};
// The removed rows, in order of removal.
constexpr PayloadShape ROWS_CLEARED{
    1, BOARD_ROWS, 1, {{0, BOARD_ROWS - 1}, ANY_BYTE, ANY_BYTE}, false,
    "not 1 to 20 rows", {"row outside 0..19", nullptr, nullptr}, nullptr};

// Control bytes a peer's text must not carry: they could write control
// sequences into a log or a console.
bool isControlByte(uint8_t byte) {
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

const PayloadShape* clientPayloadShape(int opcode) {
    switch (opcode) {
    case MSG_NICK: return &NICK;
    case MSG_VERSION: return &VERSION;
    case MSG_NEW_GAME:
    case MSG_PAUSE:
    case MSG_RESUME:
    case MSG_RESET_SCORES:
    case MSG_ROW_ADDED:
    case MSG_BOARD_CLEARED:
    case MSG_LOST: return &NO_PAYLOAD;
    case MSG_LEVEL: return &LEVEL;
    case MSG_MODE: return &MODE;
    case MSG_LINES: return &LINES;
    case MSG_KILL_REQUEST: return &KILL_REQUEST;
    case MSG_CELL_CHANGES: return &CELL_CHANGES;
    case MSG_ROWS_CLEARED: return &ROWS_CLEARED;
    case MSG_CHAT: return &CHAT;
    default: return nullptr;
    }
}

const char* clientPayloadError(int opcode, const uint8_t* payload, size_t length) {
    const PayloadShape* shape = clientPayloadShape(opcode);
    if (shape == nullptr) return "not a message a client sends";
    if (length < shape->minLength || length > shape->maxLength || length % shape->groupSize != 0) {
        return shape->lengthError;
    }
    for (size_t i = 0; i < length; ++i) {
        const ByteRange& range = shape->ranges[i % shape->groupSize];
        if (payload[i] < range.low || payload[i] > range.high) return shape->rangeErrors[i % shape->groupSize];
    }
    if (shape->text) {
        for (size_t i = 0; i < length; ++i) {
            if (isControlByte(payload[i])) return shape->textError;
        }
    }
    return nullptr;
}
