// Fuzz target: the game recording reader, which kobalreplay runs on files
// from anywhere. The input is a file's bytes. parseRecording must
//
//   1. refuse it with one line, or read it with every message whole: inside
//      the bytes kept, 2..255 bytes long, times never going back, and no
//      more bytes kept than the input had (memory bounded by the file, not
//      by what its fields claim);
//   2. for what it read, give the same result again when the header, the
//      messages (with their time differences) and the end record it
//      returned are encoded afresh and read back: reading and writing agree
//      on every field.
//
// A violation aborts with one line naming it (the fuzzer reports a crash).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "recording/recording.h"
#include "wire/wire.h"

namespace {

[[noreturn]] void violated(const char* what) {
    std::fprintf(stderr, "recording_reader: %s\n", what);
    std::abort();
}

void check(bool condition, const char* what) {
    if (!condition) violated(what);
}

bool sameMessages(const Recording& a, const Recording& b) {
    if (a.messages.size() != b.messages.size()) return false;
    for (size_t i = 0; i < a.messages.size(); ++i) {
        const RecordedMessage& x = a.messages[i];
        const RecordedMessage& y = b.messages[i];
        if (x.timeMs != y.timeMs || x.length != y.length ||
            std::memcmp(messageBytes(a, x), messageBytes(b, y), x.length) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Recording recording;
    std::string error;
    if (!parseRecording(data, size, recording, error)) {
        check(!error.empty() && error.find('\n') == std::string::npos, "a refusal without exactly one line");
        return 0;
    }
    check(error.empty(), "an error text on success");
    check(recording.warning.find('\n') == std::string::npos, "a warning of more than one line");
    check(recording.end != RecordingEnd::None || !recording.warning.empty(),
          "a file without its end record read without a warning");
    check(recording.bytes.size() <= size, "more message bytes kept than the file holds");
    check(recording.header.players.size() <= size_t(MAX_PLAYER_NUMBER), "more players than numbers");
    uint64_t previous = 0;
    for (const RecordedMessage& m : recording.messages) {
        check(m.length >= MESSAGE_HEADER_SIZE, "a message shorter than sender and opcode");
        check(size_t(m.offset) + m.length <= recording.bytes.size(), "a message outside the bytes kept");
        check(m.timeMs >= previous, "time going back");
        previous = m.timeMs;
    }
    check(recording.endTimeMs >= previous, "the end before the last message");
    for (const RecordedPlayer& p : recording.header.players) {
        check(p.number >= 1 && p.number <= MAX_PLAYER_NUMBER, "a player number out of range");
        check(p.nick.size() <= size_t(MAX_NICK_LENGTH), "a nick too long");
    }

    // Encode what was read and read it back.
    std::vector<uint8_t> again;
    encodeRecordingHeader(recording.header, again);
    previous = 0;
    for (const RecordedMessage& m : recording.messages) {
        encodeRecordedMessage(uint32_t(m.timeMs - previous), messageBytes(recording, m), m.length, again);
        previous = m.timeMs;
    }
    if (recording.end != RecordingEnd::None) {
        encodeRecordingEnd(uint32_t(recording.endTimeMs - previous), recording.end, again);
    }
    Recording reread;
    check(parseRecording(again.data(), again.size(), reread, error), "a re-encoded recording refused");
    check(reread.header.startedUnixMs == recording.header.startedUnixMs && reread.header.mode == recording.header.mode &&
              reread.header.level == recording.header.level &&
              reread.header.players.size() == recording.header.players.size(),
          "the header changed through encoding");
    for (size_t i = 0; i < reread.header.players.size(); ++i) {
        const RecordedPlayer& a = recording.header.players[i];
        const RecordedPlayer& b = reread.header.players[i];
        check(a.number == b.number && a.gamesWon == b.gamesWon && a.nick == b.nick, "a player changed through encoding");
    }
    check(sameMessages(recording, reread), "the messages changed through encoding");
    check(reread.end == recording.end && reread.endTimeMs == recording.endTimeMs, "the end changed through encoding");
    check(reread.end == RecordingEnd::None || reread.warning.empty(), "a whole re-encoded recording has a warning");
    return 0;
}
