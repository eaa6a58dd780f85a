// The game protocol on the wire, shared by the client, the bot and the server.
//
// Frame (both directions):
//   bytes 0..3  message length, unsigned big-endian, at most 255
//               (the client writes 0, 0, 0, length and reads byte 3 alone)
//   bytes 4..   the message
//
// Message:
//   byte 0      sender: player number, signed; 0 in every message a client
//               sends, 0 from the server itself, else the player it is about
//   byte 1      opcode (MessageType)
//   bytes 2..   payload, laid out by the opcode:
//
//   Nick            the nick's bytes (Windows-1252), no terminator
//   NewGame         none
//   RowsCleared     one byte per removed row (0 = top), in order of removal
//   CellChanges     triples: column 0..9, row 0..19, cell code 0..8
//   Lost            none
//   PlayerLeft      none (server to client)
//   BoardCleared    none
//   PlayerJoined    optional 2 bytes: games won, big-endian (server to client)
//   Lines           1 byte: rows cleared (an attack)
//   RowAdded        none
//   Mode            1 byte: bit 0 fun mode, bit 1 speed mode (encodeMode)
//   Level           1 byte: speed level 1..9
//   KillRequest     1 byte: the player number to remove (client to server)
//   Pause, Resume   none
//   Version         3 bytes: major, minor, patch
//   VersionMismatch none (server to client)
//   Chat            the text
//   YouAre          none; the sender byte is the recipient's own number
//   LinesSent       2 bytes: count, target's number (server to attacker)
//   Won             none; the sender is the winner
//   ResetScores     none
//
// What a server accepts from a client, opcode by opcode: wire/payloads.h.
// Cutting received bytes into frames: wire/frames.h.
#pragma once

#include <cstdint>

constexpr int FRAME_HEADER_SIZE = 4;
constexpr int MAX_MESSAGE_LENGTH = 255;
constexpr int MESSAGE_HEADER_SIZE = 2;  // sender and opcode
constexpr int MAX_PAYLOAD_LENGTH = MAX_MESSAGE_LENGTH - MESSAGE_HEADER_SIZE;
// Player numbers: the sender byte is signed and 0 is the server itself.
constexpr int MAX_PLAYER_NUMBER = 127;
constexpr int MAX_NICK_LENGTH = 15;    // bytes of a nick (at least 1)

// Every message: enum name, opcode, the name the logs use. 13 is no message.
#define PLUMO_MESSAGES(MESSAGE)                              \
    MESSAGE(MSG_NICK, 1, "Nick")                             \
    MESSAGE(MSG_NEW_GAME, 2, "NewGame")                      \
    MESSAGE(MSG_ROWS_CLEARED, 3, "RowsCleared")              \
    MESSAGE(MSG_CELL_CHANGES, 4, "CellChanges")              \
    MESSAGE(MSG_LOST, 5, "Lost")                             \
    MESSAGE(MSG_PLAYER_LEFT, 6, "PlayerLeft")                \
    MESSAGE(MSG_BOARD_CLEARED, 7, "BoardCleared")            \
    MESSAGE(MSG_PLAYER_JOINED, 8, "PlayerJoined")            \
    MESSAGE(MSG_LINES, 9, "Lines")                           \
    MESSAGE(MSG_ROW_ADDED, 10, "RowAdded")                   \
    MESSAGE(MSG_MODE, 11, "Mode")                            \
    MESSAGE(MSG_LEVEL, 12, "Level")                          \
    MESSAGE(MSG_KILL_REQUEST, 14, "KillRequest")             \
    MESSAGE(MSG_PAUSE, 15, "Pause")                          \
    MESSAGE(MSG_RESUME, 16, "Resume")                        \
    MESSAGE(MSG_VERSION, 17, "Version")                      \
    MESSAGE(MSG_VERSION_MISMATCH, 18, "VersionMismatch")     \
    MESSAGE(MSG_CHAT, 19, "Chat")                            \
    MESSAGE(MSG_YOU_ARE, 20, "YouAre")                       \
    MESSAGE(MSG_LINES_SENT, 21, "LinesSent")                 \
    MESSAGE(MSG_WON, 22, "Won")                              \
    MESSAGE(MSG_RESET_SCORES, 23, "ResetScores")

enum MessageType : uint8_t {
#define PLUMO_MESSAGE_ENUM(name, opcode, text) name = opcode,
    PLUMO_MESSAGES(PLUMO_MESSAGE_ENUM)
#undef PLUMO_MESSAGE_ENUM
};

// The message's name for log lines ("CellChanges"), "unknown" for an opcode
// that is no message.
const char* messageName(int opcode);

// Protocol version of the client (and of the server built with it).
constexpr uint8_t PROTOCOL_MAJOR = 1;
constexpr uint8_t PROTOCOL_MINOR = 0;
constexpr uint8_t PROTOCOL_PATCH = 2;

// Writes the 4-byte header of a message of the given length into header.
inline void encodeFrameHeader(uint8_t header[FRAME_HEADER_SIZE], uint8_t length) {
    header[0] = 0;
    header[1] = 0;
    header[2] = 0;
    header[3] = length;
}

// The mode byte: bit 0 fun mode, bit 1 speed mode; 0..3 is what clients send.
constexpr uint8_t MODE_FUN = 1;
constexpr uint8_t MODE_SPEED = 2;
constexpr uint8_t MAX_MODE = MODE_FUN | MODE_SPEED;

struct GameMode {
    bool fun;
    bool speed;
};

constexpr uint8_t encodeMode(GameMode mode) {
    return static_cast<uint8_t>((mode.fun ? MODE_FUN : 0) | (mode.speed ? MODE_SPEED : 0));
}

// The modes of a Mode byte. A byte above 127 is read as the negative number
// it is to a signed byte, by remainder and division (both truncating toward
// zero): fun mode when m % 2 is 1, speed mode when (m / 2) % 2 is not 0. So
// 0xFF (-1) is neither and 0xFE (-2) speed without fun; for 0..127 these are
// exactly bits 0 and 1.
constexpr GameMode decodeMode(uint8_t byte) {
    int m = static_cast<int8_t>(byte);
    return GameMode{m % 2 == 1, (m / 2) % 2 != 0};
}
