// A stand-in for a program the client starts (the server, a bot): a
// temporary directory put first on PATH, holding a copy of the test helper
// program_stand_in under that program's name (tests/support/
// program_stand_in.cpp), which prints "stand-in started with" and its
// arguments to standard output and writes them, one per line, to the file
// "started" beside it.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/system.h"

struct ProgramStandIn {
    std::filesystem::path directory;
    testsys::ScopedPathPrefix path;  // PATH is restored after the folder went

    explicit ProgramStandIn(const std::string& program)
        : directory(testsys::makeTemporaryDirectory("plumo-start")), path(directory) {
        std::filesystem::copy_file(PLUMO_STAND_IN_PATH, directory / (program + testsys::EXECUTABLE_SUFFIX));
    }
    ~ProgramStandIn() { testsys::removeSoon(directory); }
    ProgramStandIn(const ProgramStandIn&) = delete;
    ProgramStandIn& operator=(const ProgramStandIn&) = delete;

    // The arguments it was started with once it ran, waiting up to timeoutMs;
    // nothing if it never did.
    std::optional<std::vector<std::string>> arguments(int timeoutMs) const {
        return linesOf("started", timeoutMs);
    }
    // The arguments joined by spaces; "" if it never ran.
    std::string startedWith(int timeoutMs) const {
        std::optional<std::vector<std::string>> started = arguments(timeoutMs);
        std::string joined;
        for (const std::string& argument : started.value_or(std::vector<std::string>{})) {
            joined += (joined.empty() ? "" : " ") + argument;
        }
        return joined;
    }
    // True once a stand-in started with STAND_IN_STAY_MS has ended, waiting
    // up to timeoutMs.
    bool ended(int timeoutMs) const { return linesOf("ended", timeoutMs).has_value(); }
    // What its standard handles were ("input", "output", "error", and on
    // Windows "console") once it ran: null, file, pipe, terminal, other; yes
    // or no. Empty if it never ran.
    std::map<std::string, std::string> handles(int timeoutMs) const {
        std::map<std::string, std::string> kinds;
        if (!arguments(timeoutMs)) return kinds;
        for (const std::string& line : linesOf("handles", 0).value_or(std::vector<std::string>{})) {
            size_t blank = line.find(' ');
            if (blank != std::string::npos) kinds[line.substr(0, blank)] = line.substr(blank + 1);
        }
        return kinds;
    }

private:
    std::optional<std::vector<std::string>> linesOf(const char* name, int timeoutMs) const {
        std::filesystem::path record = directory / name;
        for (int waited = 0; waited <= timeoutMs; waited += 10) {
            std::ifstream in;
            if (std::filesystem::exists(record)) in.open(record, std::ios::binary);
            // On Windows the new name shows while the rename still holds the
            // file, and opening it then fails: look again, as for a missing file.
            if (in.is_open()) {
                std::vector<std::string> lines;
                std::string line;
                while (std::getline(in, line)) lines.push_back(line);
                return lines;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }
};
