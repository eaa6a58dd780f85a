// The recording format's encoder and reader: a whole file reads back as
// written; damaged files are refused or read up to the damage.
#include "recording/recording.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "tests/support/assert_death.h"

namespace {

std::vector<uint8_t> message(std::initializer_list<uint8_t> bytes) { return std::vector<uint8_t>(bytes); }

// A header whose second player has 300 games won, above 255, and a nick with a byte outside ASCII,
// so the read-back checks catch a count narrowed to one byte or a nick changed on the way.
RecordingHeader twoPlayers() {
    RecordingHeader header;
    header.startedUnixMs = 1765600000123ull;
    header.mode = 2;
    header.level = 5;
    header.players = {{3, 7, "Ada"}, {9, 300, "B\xF6rje"}};  // ö in Windows-1252
    return header;
}

// A whole game: header, three messages (one with a delta that needs the
// varint's five bytes), end record.
std::vector<uint8_t> wholeFile() {
    std::vector<uint8_t> out;
    encodeRecordingHeader(twoPlayers(), out);
    // The first record takes 10 bytes (one delta byte, one length byte, eight message bytes) and
    // the second takes 6 (two delta bytes for 200, one length byte, three message bytes); the
    // damage cases cut at these offsets.
    auto cells = message({3, 4, 4, 19, 2, 5, 19, 2});
    // Each delta is the time since the previous record, so the messages land at 0, 200 and 200 +
    // 0xFFFFFFFF ms, and the end record's delta of 1 lands one ms after the last.
    encodeRecordedMessage(0, cells.data(), cells.size(), out);
    auto lines = message({9, 9, 2});
    encodeRecordedMessage(200, lines.data(), lines.size(), out);
    auto won = message({9, 22});
    encodeRecordedMessage(0xFFFFFFFFu, won.data(), won.size(), out);
    encodeRecordingEnd(1, RecordingEnd::Won, out);
    return out;
}

// Records start right after the header, and the header's length depends on the nicks, so the
// damage offsets are counted from this size rather than from a fixed number.
size_t headerSize() {
    std::vector<uint8_t> out;
    encodeRecordingHeader(twoPlayers(), out);
    return out.size();
}

TEST(Recording, AWholeFileReadsBackAsWritten) {
    std::vector<uint8_t> file = wholeFile();
    // The layout's fixed bytes: magic, version 1 big-endian, the start time.
    ASSERT_GE(file.size(), 21u);
    EXPECT_EQ(0, memcmp(file.data(), "\x89KREC\r\n\x1A\x00\x01", 10));
    EXPECT_EQ(0x7Bu, file[17]);  // ...123 ms: the start's low byte

    Recording recording;
    std::string error;
    ASSERT_TRUE(parseRecording(file.data(), file.size(), recording, error)) << error;
    EXPECT_EQ("", recording.warning);
    EXPECT_EQ(1, recording.version);
    EXPECT_EQ(1765600000123ull, recording.header.startedUnixMs);
    EXPECT_EQ(2, recording.header.mode);
    EXPECT_EQ(5, recording.header.level);
    ASSERT_EQ(2u, recording.header.players.size());
    EXPECT_EQ(9, recording.header.players[1].number);
    EXPECT_EQ(300, recording.header.players[1].gamesWon);
    EXPECT_EQ("B\xF6rje", recording.header.players[1].nick);

    ASSERT_EQ(3u, recording.messages.size());
    EXPECT_EQ(0u, recording.messages[0].timeMs);
    EXPECT_EQ(200u, recording.messages[1].timeMs);
    // The times are summed in 64 bits: 200 + 0xFFFFFFFF is above the 32-bit range, so a 32-bit sum
    // would wrap here.
    EXPECT_EQ(200ull + 0xFFFFFFFFull, recording.messages[2].timeMs);
    EXPECT_EQ(200ull + 0xFFFFFFFFull + 1, recording.endTimeMs);
    EXPECT_EQ(RecordingEnd::Won, recording.end);
    const RecordedMessage& lines = recording.messages[1];
    ASSERT_EQ(3, lines.length);
    // messageBytes gives a pointer to the first byte of a read message, and the three bytes from
    // there must equal what was encoded.
    EXPECT_EQ(message({9, 9, 2}), std::vector<uint8_t>(messageBytes(recording, lines), messageBytes(recording, lines) + 3));
}

TEST(Recording, EachRecordCostsItsMessageAndTwoBytesAtTypicalPace) {
    // Deltas below 128 ms take one byte, below 16 s two: with the length
    // byte a record is its message plus 2 or 3 bytes.
    for (auto [delta, overhead] : {std::pair{0u, 2u}, {127u, 2u}, {128u, 3u}, {16383u, 3u}, {16384u, 4u}}) {
        std::vector<uint8_t> out;
        auto cells = message({1, 4, 0, 0, 1});
        // The overhead is the delta's varint plus the one length byte: 16384 needs three varint
        // bytes, hence 4.
        encodeRecordedMessage(delta, cells.data(), cells.size(), out);
        EXPECT_EQ(cells.size() + overhead, out.size()) << "delta " << delta;
    }
}

TEST(Recording, DamagedFilesAreRefusedOrReadUpToTheDamage) {
    const std::vector<uint8_t> good = wholeFile();
    const size_t header = headerSize();
    // cut keeps the first n bytes; withByte copies the whole file and overwrites one byte, so good
    // stays unchanged for every case.
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
    auto withByte = [&](size_t at, uint8_t value) {
        auto copy = good;
        copy[at] = value;
        return copy;
    };
    std::vector<uint8_t> randomTail = cut(header + 10);  // the first message whole
    // A fixed seed gives the same tail on every run, so the expected single message holds; the
    // tail only has to leave the first record whole and draw a warning.
    std::mt19937 random(7);
    for (int i = 0; i < 64; ++i) randomTail.push_back(uint8_t(random()));
    // A length byte pointing past the end: the second record's length says 200.
    std::vector<uint8_t> longLength = cut(header + 10);
    // Delta 5 and length 200, but only three message bytes follow.
    longLength.insert(longLength.end(), {0x05, 200, 9, 9, 2});
    std::vector<uint8_t> longVarint = cut(header);
    // Six varint bytes for a delta, one more than any 32-bit value needs, then a well-formed
    // length and message that must not be read.
    longVarint.insert(longVarint.end(), {0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 2, 1, 1});

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool readable;           // false: refused with an error
        size_t messages;         // messages read before the damage
        const char* inText;      // part of the error or warning
    };
    // Damage in the magic, the version or the header refuses the file. Damage among the records
    // still reads, keeping each message before it and giving a warning. A file shorter than the
    // magic counts as not a recording, not as cut short.
    const std::vector<Case> cases = {
        {"empty", {}, false, 0, "empty"},
        {"wrong magic", withByte(1, 'X'), false, 0, "not a game recording"},
        {"a text file", {'h', 'e', 'l', 'l', 'o', '\n', 'w', 'o', 'r', 'l', 'd'}, false, 0, "not a game recording"},
        {"newer version", withByte(9, 2), false, 0, "version 2"},
        {"cut inside the magic", cut(5), false, 0, "not a game recording"},
        {"cut inside the fixed header", cut(15), false, 0, "cut short"},
        {"cut inside a player's nick", cut(header - 2), false, 0, "cut short"},
        {"level out of range", withByte(19, 0), false, 0, "damaged"},
        {"a player numbered 0", withByte(21, 0), false, 0, "damaged"},
        {"header only", cut(header), true, 0, "no end record"},
        {"cut inside a record", cut(header + 5), true, 0, "cut short"},
        {"cut after two records", cut(header + 10 + 6), true, 2, "no end record"},
        {"cut inside the end record", cut(good.size() - 1), true, 3, "cut short"},
        {"a length field past the end", longLength, true, 1, "cut short"},
        {"a time of more than 32 bits", longVarint, true, 0, "damaged"},
        {"random bytes after a good prefix", randomTail, true, 1, ""},
        {"bytes after the end record", [&] { auto copy = good; copy.push_back(1); return copy; }(), true, 3, "stray"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording recording;
        std::string error;
        bool read = parseRecording(c.bytes.data(), c.bytes.size(), recording, error);
        ASSERT_EQ(c.readable, read) << error;
        if (!read) {
            EXPECT_NE(std::string::npos, error.find(c.inText)) << error;
            // A refusal's error is a single line.
            EXPECT_EQ(std::string::npos, error.find('\n'));
            continue;
        }
        EXPECT_EQ(c.messages, recording.messages.size());
        EXPECT_FALSE(recording.warning.empty());
        // For the random tail, inText is empty and find matches it at 0, so only the non-empty
        // warning check constrains that case.
        EXPECT_NE(std::string::npos, recording.warning.find(c.inText)) << recording.warning;
        // What was read is whole: every message lies inside the bytes kept.
        for (const RecordedMessage& m : recording.messages) {
            // offset is widened to size_t before the addition, so the sum is checked in that type.
            EXPECT_LE(size_t(m.offset) + m.length, recording.bytes.size());
        }
    }
}

TEST(Recording, AFileIsReadFromDiskAndAMissingOneNamesItsReason) {
    std::string path = testing::TempDir() + "recording_test.kobalrec";
    std::vector<uint8_t> file = wholeFile();
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    Recording recording;
    std::string error;
    ASSERT_TRUE(readRecordingFile(path.c_str(), recording, error)) << error;
    EXPECT_EQ(3u, recording.messages.size());
    // Once the file is removed, the same path produces the missing-file error next.
    std::remove(path.c_str());

    EXPECT_FALSE(readRecordingFile(path.c_str(), recording, error));
    // The error carries the system's text for a missing file.
    EXPECT_NE(std::string::npos, error.find("No such file")) << error;
    // Opening the directory itself must fail with an error that names the path.
    EXPECT_FALSE(readRecordingFile(testing::TempDir().c_str(), recording, error));  // a directory
    EXPECT_NE(std::string::npos, error.find(testing::TempDir())) << error;
}

TEST(RecordingDeathTest, EncodingAMessageOfAnImpossibleLengthIsAProgrammerError) {
    std::vector<uint8_t> out;
    uint8_t bytes[256] = {};
    // A one-byte message and a 256-byte one must both assert, since 256 cannot be stored in the
    // single length byte. An end record must carry a reason other than None.
    EXPECT_ASSERT_FAILS(encodeRecordedMessage(0, bytes, 1, out));
    EXPECT_ASSERT_FAILS(encodeRecordedMessage(0, bytes, 256, out));
    EXPECT_ASSERT_FAILS(encodeRecordingEnd(0, RecordingEnd::None, out));
}

}  // namespace
