// Recordings for the replay's tests, built with the format's own encoder:
// messages as the server relays them, a plan of timed messages and the
// game most tests watch. No test framework here: the e2e tests' writer
// (tests/support/recording_writer.cpp) uses it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "recording/recording.h"
#include "wire/wire.h"

namespace replaytest {

using Bytes = std::vector<uint8_t>;

// --- Messages as the server relays them: sender, opcode, payload ------------------
inline Bytes message(int32_t sender, uint8_t opcode, Bytes payload = {}) {
    Bytes bytes{uint8_t(int8_t(sender)), opcode};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}
struct Cell {
    int32_t column;
    int32_t row;
    int32_t code;
};
inline Bytes cells(int32_t sender, std::initializer_list<Cell> list) {
    Bytes payload;
    for (const Cell& c : list) {
        payload.push_back(uint8_t(c.column));
        payload.push_back(uint8_t(c.row));
        payload.push_back(uint8_t(c.code));
    }
    return message(sender, MSG_CELL_CHANGES, payload);
}
inline Bytes rowsCleared(int32_t sender, Bytes rows) { return message(sender, MSG_ROWS_CLEARED, rows); }
inline Bytes rowAdded(int32_t sender) { return message(sender, MSG_ROW_ADDED); }
inline Bytes lost(int32_t sender) { return message(sender, MSG_LOST); }
inline Bytes won(int32_t sender) { return message(sender, MSG_WON); }
inline Bytes newGame() { return message(0, MSG_NEW_GAME); }
inline Bytes left(int32_t sender) { return message(sender, MSG_PLAYER_LEFT); }
inline Bytes joined(int32_t sender, int32_t gamesWon = 0) {
    return message(sender, MSG_PLAYER_JOINED, {uint8_t(gamesWon >> 8), uint8_t(gamesWon)});
}
inline Bytes nick(int32_t sender, const std::string& name) {
    return message(sender, MSG_NICK, Bytes(name.begin(), name.end()));
}

// --- Recordings ---------------------------------------------------------------------
struct TimedMessage {
    uint64_t timeMs;
    Bytes bytes;
};

struct RecordingPlan {
    std::vector<RecordedPlayer> players;
    std::vector<TimedMessage> messages;  // in time order
    bool ended = true;                   // an end record
    uint64_t endMs = 0;                  // its time (at least the last message's)
    RecordingEnd reason = RecordingEnd::Won;
};

inline Bytes encode(const RecordingPlan& plan) {
    RecordingHeader header;
    header.startedUnixMs = 1'800'000'000'000ull;
    header.mode = 0;
    header.level = 5;
    header.players = plan.players;
    Bytes out;
    encodeRecordingHeader(header, out);
    uint64_t last = 0;
    for (const TimedMessage& m : plan.messages) {
        encodeRecordedMessage(uint32_t(m.timeMs - last), m.bytes.data(), m.bytes.size(), out);
        last = m.timeMs;
    }
    if (plan.ended) encodeRecordingEnd(uint32_t(std::max(plan.endMs, last) - last), plan.reason, out);
    return out;
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Two players, "Anna" (3) and "Bert" (5, one game won before): cells on
// both boards, a cleared row and an attack row, then Bert loses and Anna
// wins at 6.4 s.
inline RecordingPlan twoPlayerGame() {
    RecordingPlan plan;
    plan.players = {{3, 0, "Anna"}, {5, 1, "Bert"}};
    plan.messages = {
        {0, newGame()},
        {400, cells(3, {{4, 0, 2}, {5, 0, 2}, {4, 1, 2}, {5, 1, 2}})},
        {900, cells(3, {{4, 0, 7}, {5, 0, 7}, {4, 1, 7}, {5, 1, 7}, {4, 18, 2}, {5, 18, 2}, {4, 19, 2}, {5, 19, 2}})},
        {1500, cells(5, {{0, 19, 1}, {1, 19, 1}, {2, 19, 1}, {3, 19, 1}, {9, 18, 6}})},
        {2100, cells(3, {{0, 19, 3}, {1, 19, 3}, {2, 19, 3}, {3, 19, 3}, {6, 19, 4}, {7, 19, 4}, {8, 19, 4}, {9, 19, 4}})},
        {2300, rowsCleared(3, {19})},
        {2800, rowAdded(5)},
        {2801, cells(5, {{0, 19, 8}, {1, 19, 8}, {2, 19, 8}, {4, 19, 8}, {5, 19, 8}})},
        {4000, cells(5, {{7, 0, 5}, {8, 0, 5}, {7, 1, 5}, {8, 1, 5}})},
        {4200, lost(5)},
        {4200, won(3)},
    };
    plan.endMs = 4200;
    return plan;
}

}  // namespace replaytest
