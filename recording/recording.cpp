/*
 * Encodes and parses the recording format declared in recording.h. The three encoders append a
 * header, a message record or the end record to a byte vector, and they assert their ranges rather
 * than checking them. parseRecording rejects a bad magic, version or header outright, then reads
 * records until the end record, copying every message into one shared byte buffer addressed by
 * offsets. Damage among the records stops reading with a warning, but the call still returns true.
 * readRecordingFile loads the file in 64 KiB chunks up to a size cap and hands the bytes to
 * parseRecording.
 */
#include "recording/recording.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/assert.h"
#include "wire/wire.h"

namespace {

// 8 magic + 2 version + 8 start time + mode + level + player count = 21 bytes, so data[20] is the
// last fixed byte.
constexpr size_t HEADER_FIXED_SIZE = 8 + 2 + 8 + 1 + 1 + 1;  // through the player count
// Five groups of 7 bits give 35 bits, enough for any 32-bit delta.
constexpr int MAX_VARINT_BYTES = 5;

void putU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

// Example: 300 is written as 0xAC (its low seven bits 0x2C with the continuation bit), then 0x02
// (300 >> 7).
void putVarint(std::vector<uint8_t>& out, uint32_t value) {
    while (value >= 0x80) {
        out.push_back(uint8_t(0x80 | (value & 0x7F)));
        value >>= 7;
    }
    out.push_back(uint8_t(value));
}

uint16_t getU16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

uint64_t getU64(const uint8_t* p) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | p[i];
    return value;
}

enum class VarintResult { Ok, Cut, Invalid };

// Reads the varint at data[at..size); advances at past it.
VarintResult getVarint(const uint8_t* data, size_t size, size_t& at, uint32_t& value) {
    uint64_t result = 0;
    for (int i = 0; i < MAX_VARINT_BYTES; ++i) {
        // Running out of bytes before the last group is Cut, not Invalid, so a file ending inside
        // a varint counts as truncated.
        if (at + i >= size) return VarintResult::Cut;
        uint8_t byte = data[at + i];
        result |= uint64_t(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) {
            // A fifth byte can carry bits up to 2^35; the 64-bit accumulator keeps them so a value
            // above 32 bits is caught here.
            if (result > 0xFFFFFFFFull) return VarintResult::Invalid;
            value = uint32_t(result);
            at += i + 1;
            return VarintResult::Ok;
        }
    }
    // Five bytes with the continuation bit all set.
    return VarintResult::Invalid;
}

// Suffix naming a byte offset, for the error and warning texts.
std::string at(size_t offset) { return " at byte " + std::to_string(offset); }

}  // namespace

void encodeRecordingHeader(const RecordingHeader& header, std::vector<uint8_t>& out) {
    PLUMO_ASSERT(header.players.size() <= MAX_PLAYER_NUMBER);
    out.insert(out.end(), RECORDING_MAGIC, RECORDING_MAGIC + sizeof RECORDING_MAGIC);
    putU16(out, RECORDING_VERSION);
    // The 8-byte start time, highest byte first.
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(uint8_t(header.startedUnixMs >> shift));
    out.push_back(header.mode);
    out.push_back(header.level);
    out.push_back(uint8_t(header.players.size()));
    for (const RecordedPlayer& player : header.players) {
        PLUMO_ASSERT(player.number >= 1 && player.number <= MAX_PLAYER_NUMBER);
        PLUMO_ASSERT(player.nick.size() <= size_t(MAX_NICK_LENGTH));
        out.push_back(player.number);
        putU16(out, player.gamesWon);
        out.push_back(uint8_t(player.nick.size()));
        out.insert(out.end(), player.nick.begin(), player.nick.end());
    }
}

void encodeRecordedMessage(uint32_t deltaMs, const uint8_t* message, size_t length, std::vector<uint8_t>& out) {
    PLUMO_ASSERT(length >= size_t(MESSAGE_HEADER_SIZE) && length <= size_t(MAX_MESSAGE_LENGTH));
    putVarint(out, deltaMs);
    // The length byte is at least 2 here, so it is never mistaken for the end record's 0.
    out.push_back(uint8_t(length));
    out.insert(out.end(), message, message + length);
}

void encodeRecordingEnd(uint32_t deltaMs, RecordingEnd reason, std::vector<uint8_t>& out) {
    PLUMO_ASSERT(reason != RecordingEnd::None);
    putVarint(out, deltaMs);
    out.push_back(0);
    out.push_back(uint8_t(reason));
}

bool parseRecording(const uint8_t* data, size_t size, Recording& out, std::string& error) {
    // Reset first, so a failure leaves nothing from an earlier parse in out.
    out = Recording{};
    error.clear();
    // The size test comes first so memcmp never reads past the data.
    if (size < sizeof RECORDING_MAGIC || std::memcmp(data, RECORDING_MAGIC, sizeof RECORDING_MAGIC) != 0) {
        error = size == 0 ? "the file is empty" : "not a game recording (its first bytes are not a recording's)";
        return false;
    }
    if (size < HEADER_FIXED_SIZE) {
        error = "the recording's header is cut short";
        return false;
    }
    out.version = getU16(data + 8);
    // Version 0 is refused too; the hint about a newer reader is only given for versions above
    // ours.
    if (out.version == 0 || out.version > RECORDING_VERSION) {
        error = "the recording is of format version " + std::to_string(out.version) + "; this program reads up to version " +
                std::to_string(RECORDING_VERSION) + (out.version == 0 ? "" : " (a newer kobalreplay reads it)");
        return false;
    }
    RecordingHeader& header = out.header;
    header.startedUnixMs = getU64(data + 10);
    header.mode = data[18];
    header.level = data[19];
    uint8_t count = data[20];
    if (header.mode > 3 || header.level < 1 || header.level > 9 || count > MAX_PLAYER_NUMBER) {
        error = "the recording's header is damaged (mode, level or player count out of range)";
        return false;
    }
    size_t pos = HEADER_FIXED_SIZE;
    // Indexed by player number, so a number repeated in the header is rejected as damage.
    bool seen[MAX_PLAYER_NUMBER + 1] = {};
    for (int i = 0; i < count; ++i) {
        // pos never passes size in this loop, so size - pos cannot wrap around.
        if (size - pos < 4) {
            error = "the recording's header is cut short";
            return false;
        }
        RecordedPlayer player;
        player.number = data[pos];
        player.gamesWon = getU16(data + pos + 1);
        uint8_t nickLength = data[pos + 3];
        pos += 4;
        if (player.number < 1 || player.number > MAX_PLAYER_NUMBER || seen[player.number] ||
            nickLength > MAX_NICK_LENGTH) {
            error = "the recording's header is damaged (player entry" + at(pos - 4) + ")";
            return false;
        }
        if (size - pos < nickLength) {
            error = "the recording's header is cut short";
            return false;
        }
        seen[player.number] = true;
        player.nick.assign(reinterpret_cast<const char*>(data + pos), nickLength);
        pos += nickLength;
        header.players.push_back(std::move(player));
    }

    // Records. Every message needs at least 3 bytes of the file, so the
    // reserve is bounded by the file's own size.
    out.bytes.reserve(size - pos);
    // Game time as the running sum of the deltas, in 64 bits.
    uint64_t time = 0;
    while (pos < size) {
        size_t recordStart = pos;
        uint32_t delta = 0;
        VarintResult varint = getVarint(data, size, pos, delta);
        if (varint == VarintResult::Invalid) {
            out.warning = "the recording is damaged" + at(recordStart) + " (a time that is no number)";
            break;
        }
        // A whole varint with no byte after it leaves the record's length byte missing.
        if (varint == VarintResult::Cut || pos >= size) {
            out.warning = "the recording is cut short" + at(recordStart) + " (inside a record)";
            break;
        }
        uint8_t length = data[pos++];
        if (length == 0) {
            if (pos >= size) {
                out.warning = "the recording is cut short" + at(recordStart) + " (inside its end record)";
                break;
            }
            uint8_t reason = data[pos++];
            if (reason < uint8_t(RecordingEnd::Won) || reason > uint8_t(RecordingEnd::ServerStopped)) {
                out.warning = "the recording is damaged" + at(recordStart) + " (an end record of unknown reason)";
                break;
            }
            // Stray bytes after the end record only warn; the end record still counts.
            if (pos != size) {
                out.warning = "the recording has " + std::to_string(size - pos) + " stray bytes after its end record";
            }
            out.end = RecordingEnd(reason);
            // The end record's own delta is added for its time, but it is not kept in the running
            // time.
            out.endTimeMs = time + delta;
            return true;
        }
        // A length of 1 is too short to hold a sender and an opcode.
        if (length < MESSAGE_HEADER_SIZE) {
            out.warning = "the recording is damaged" + at(recordStart) + " (a message shorter than 2 bytes)";
            break;
        }
        if (size - pos < length) {
            out.warning = "the recording is cut short" + at(recordStart) + " (inside a message)";
            break;
        }
        // Time advances only once the message is known to be whole, so a cut message changes
        // nothing.
        time += delta;
        RecordedMessage message;
        message.timeMs = time;
        message.offset = uint32_t(out.bytes.size());
        message.length = length;
        out.bytes.insert(out.bytes.end(), data + pos, data + pos + length);
        out.messages.push_back(message);
        pos += length;
    }
    // Data ran out without an end record and without an earlier warning; end stays None.
    if (out.warning.empty()) out.warning = "the recording has no end record (its game was cut short)";
    // Without an end record, the length is the last message's time, or 0 when there is none.
    out.endTimeMs = out.messages.empty() ? 0 : out.messages.back().timeMs;
    return true;
}

bool readRecordingFile(const char* path, Recording& out, std::string& error) {
    out = Recording{};
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        error = std::string(path) + ": " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    size_t got;
    bool tooLarge = false;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        // Checked before the insert, so data never grows past the cap.
        if (data.size() + got > MAX_RECORDING_FILE_BYTES) {
            tooLarge = true;
            break;
        }
        data.insert(data.end(), chunk, chunk + got);
    }
    bool readError = std::ferror(file) != 0;
    // Saved before fclose, which may change errno.
    int readErrno = errno;
    std::fclose(file);
    if (tooLarge) {
        // MAX_RECORDING_FILE_BYTES >> 20 turns bytes into MiB: 1 << 30 gives 1024.
        error = std::string(path) + ": larger than " + std::to_string(MAX_RECORDING_FILE_BYTES >> 20) +
                " MiB, too large for a game recording";
        return false;
    }
    if (readError) {
        error = std::string(path) + ": " + std::strerror(readErrno);
        return false;
    }
    if (!parseRecording(data.data(), data.size(), out, error)) {
        // Prefixes the parser's message with the path.
        error = std::string(path) + ": " + error;
        return false;
    }
    return true;
}
