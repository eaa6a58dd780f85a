// Shared pieces of the replay's tests: recordings built with the format's own
// encoder (header, timed messages, end), the real kobalreplay run as a
// process, and PNG files read back.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/client_state.h"
#include "platform/surface.h"
#include "recording/recording.h"
#include "tests/support/system.h"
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

inline Recording parse(const Bytes& bytes) {
    Recording recording;
    std::string error;
    EXPECT_TRUE(parseRecording(bytes.data(), bytes.size(), recording, error)) << error;
    return recording;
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

// --- The program --------------------------------------------------------------------
struct ProgramRun {
    int status = -1;      // exit status; -1 when it did not end by itself
    std::string out;      // standard output
    std::string err;      // standard error
};

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs kobalreplay with args and no display, waiting at most timeoutMs.
inline ProgramRun runReplay(const std::vector<std::string>& args, int timeoutMs = 60000) {
    std::filesystem::path scratch = testsys::makeTemporaryDirectory("plumo-replay-run");
    std::filesystem::path outPath = scratch / "out", errPath = scratch / "err";
    std::vector<std::string> all = {KOBALREPLAY_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ProgramRun run;
    pid_t child = fork();
    if (child == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int waited = 0;
    int raw = 0;
    while (waitpid(child, &raw, WNOHANG) == 0) {
        if (waited >= timeoutMs) {
            kill(child, SIGKILL);
            waitpid(child, &raw, 0);
            raw = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        waited += 5;
    }
    if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
    run.out = readText(outPath);
    run.err = readText(errPath);
    std::filesystem::remove_all(scratch);
    return run;
}

inline int lineCount(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

// --- PNG ------------------------------------------------------------------------------
// The file's pixels as a surface (0x00BBGGRR); null when it is no PNG.
inline Surface* readPng(const std::filesystem::path& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return nullptr;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) return nullptr;
    Surface* surface = createSurface(int32_t(image.width), int32_t(image.height));
    for (size_t i = 0; i < surface->pixels.size(); ++i) {
        surface->pixels[i] = rgb[3 * i] | rgb[3 * i + 1] << 8 | rgb[3 * i + 2] << 16;
    }
    return surface;
}

// The first pixel where the area of a (at ax, ay) and of b (at bx, by)
// differ, as a message; empty when they are equal.
inline std::string compareArea(const Surface& a, int32_t ax, int32_t ay, const Surface& b, int32_t bx, int32_t by,
                               int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            Color pa = getPixel(a, ax + x, ay + y), pb = getPixel(b, bx + x, by + y);
            if (pa != pb) {
                std::ostringstream text;
                text << "differs at (" << x << ", " << y << "): " << std::hex << pa << " against " << pb;
                return text.str();
            }
        }
    }
    return "";
}

}  // namespace replaytest
