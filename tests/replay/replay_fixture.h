// Shared pieces of the replay's tests: the recordings of recordings.h read
// back, the real kobalreplay run as a process, and PNG files read back.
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
#include "tests/replay/recordings.h"
#include "tests/support/system.h"

namespace replaytest {

inline Recording parse(const Bytes& bytes) {
    Recording recording;
    std::string error;
    EXPECT_TRUE(parseRecording(bytes.data(), bytes.size(), recording, error)) << error;
    return recording;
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
