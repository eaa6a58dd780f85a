// The recording format: one file per game, written by kobalserv --record and
// read by kobalreplay. This folder holds the format's one encoder and its one
// reader; the server decides what to record and when, the replay what to
// show. docs/recording.md describes the bytes for anyone writing another
// reader.
//
// Layout (version 1; every integer unsigned and big-endian, like the wire):
//
//   header
//     magic        8 bytes   89 4B 52 45 43 0D 0A 1A  ("\x89KREC\r\n\x1A": the
//                            high byte and the CR LF / ^Z catch a file mangled
//                            by a 7-bit or text-mode transfer)
//     version      2 bytes   RECORDING_VERSION; a reader refuses a newer one
//     started      8 bytes   wall-clock start of the game, ms since 1970 UTC
//     mode         1 byte    the Mode byte in force at the start (0..3)
//     level        1 byte    the level in force at the start (1..9)
//     players      1 byte    count of player entries that follow (0..127)
//     per player, in the order they joined the server:
//       number     1 byte    1..127, unique in the header
//       gamesWon   2 bytes
//       nickLength 1 byte    0..15 (0: no Nick known yet)
//       nick       nickLength bytes, Windows-1252
//   records, each:
//     delta        varint    ms since the previous record (the first: since
//                            the start): 7 bits per byte, low group first,
//                            high bit set on every byte but the last; at most
//                            5 bytes and below 2^32
//     length       1 byte    2..255: a message follows; 0: the end record
//     message      length bytes: sender (a signed player number), opcode,
//                            payload, exactly as the server framed it to the
//                            players, without the wire's 4-byte length
//   the end record (length 0) is followed by one reason byte (RecordingEnd)
//   and is the last thing in a complete file.
//
// A file cut anywhere (a server killed mid-game, a full disk) holds whole
// records up to the cut: the reader returns those with a warning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t RECORDING_MAGIC[8] = {0x89, 'K', 'R', 'E', 'C', '\r', '\n', 0x1A};
constexpr uint16_t RECORDING_VERSION = 1;
// File names end in this.
constexpr const char* RECORDING_EXTENSION = ".kobalrec";

// Why a recording ended; the reason byte of the end record.
enum class RecordingEnd : uint8_t {
    None = 0,           // no end record: the file was cut (reader only, never written)
    Won = 1,            // one player was left: the Won message is the record before
    GameOver = 2,       // a game of one player: that player lost or left
    Abandoned = 3,      // a new game replaced it, or every player left
    ServerStopped = 4,  // the server stopped during the game
};

struct RecordedPlayer {
    uint8_t number = 0;    // 1..127
    uint16_t gamesWon = 0;
    std::string nick;      // Windows-1252 bytes, 0..15
};

struct RecordingHeader {
    uint64_t startedUnixMs = 0;
    uint8_t mode = 0;
    uint8_t level = 0;
    std::vector<RecordedPlayer> players;
};

// --- Writing: each appends the bytes of one part to out --------------------
void encodeRecordingHeader(const RecordingHeader& header, std::vector<uint8_t>& out);
// One message (2..MAX_MESSAGE_LENGTH bytes: sender, opcode, payload) that
// came deltaMs after the previous record. A length outside that range is a
// programmer error.
void encodeRecordedMessage(uint32_t deltaMs, const uint8_t* message, size_t length, std::vector<uint8_t>& out);
// The end record; reason is never RecordingEnd::None.
void encodeRecordingEnd(uint32_t deltaMs, RecordingEnd reason, std::vector<uint8_t>& out);

// --- Reading ----------------------------------------------------------------
// One message of a recording: its time from the start and where its bytes
// lie in Recording::bytes.
struct RecordedMessage {
    uint64_t timeMs = 0;   // from the game's start (sum of the deltas)
    uint32_t offset = 0;   // first byte (the sender) in Recording::bytes
    uint8_t length = 0;    // 2..255
};

struct Recording {
    uint16_t version = 0;
    RecordingHeader header;
    std::vector<uint8_t> bytes;             // the messages' bytes, back to back
    std::vector<RecordedMessage> messages;  // in the order recorded
    RecordingEnd end = RecordingEnd::None;
    uint64_t endTimeMs = 0;                 // the end record's time, else the last message's
    // Empty for a whole file. Else one line (English, no newline) saying
    // where the damage begins; the records before it are in messages.
    std::string warning;
};

inline const uint8_t* messageBytes(const Recording& recording, const RecordedMessage& message) {
    return recording.bytes.data() + message.offset;
}

// Reads a recording from memory. False with one line in error (English, no
// newline) when nothing usable is there: not a recording, a newer version, a
// header that is cut or invalid. A file whose header is whole but whose
// records are damaged or cut somewhere is read up to the damage: true, with
// warning set. Memory used is bounded by size, whatever the bytes say.
bool parseRecording(const uint8_t* data, size_t size, Recording& out, std::string& error);
// Reads the file at path and parses it; a file that cannot be read, or is
// larger than MAX_RECORDING_FILE_BYTES, is an error with the system's reason.
constexpr uint64_t MAX_RECORDING_FILE_BYTES = 1ull << 30;
bool readRecordingFile(const char* path, Recording& out, std::string& error);
