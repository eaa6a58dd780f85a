// A stand-in for a program the client starts (the server, a bot): a
// temporary directory put first on PATH, holding an executable of that name
// that prints "stand-in started with" and its arguments to standard output
// and writes them, one per line, to the file "started" beside it.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct ProgramStandIn {
    std::filesystem::path directory;
    std::string savedPath;

    explicit ProgramStandIn(const std::string& program) {
        char pattern[] = "/tmp/plumo-start-XXXXXX";
        directory = mkdtemp(pattern);
        std::filesystem::path script = directory / program;
        std::ofstream(script) << "#!/bin/sh\n"
                                 "here=$(dirname \"$0\")\n"
                                 "echo \"stand-in started with $*\"\n"
                                 "printf '%s\\n' \"$@\" > \"$here/started.part\"\n"
                                 "mv \"$here/started.part\" \"$here/started\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        savedPath = path != nullptr ? path : "";
        setenv("PATH", (directory.string() + ":" + savedPath).c_str(), 1);
    }
    ~ProgramStandIn() {
        setenv("PATH", savedPath.c_str(), 1);
        std::filesystem::remove_all(directory);
    }
    ProgramStandIn(const ProgramStandIn&) = delete;
    ProgramStandIn& operator=(const ProgramStandIn&) = delete;

    // The arguments it was started with once it ran, waiting up to timeoutMs;
    // nothing if it never did.
    std::optional<std::vector<std::string>> arguments(int timeoutMs) const {
        std::filesystem::path record = directory / "started";
        for (int waited = 0; waited <= timeoutMs; waited += 10) {
            if (std::filesystem::exists(record)) {
                std::ifstream in(record);
                std::vector<std::string> lines;
                std::string line;
                while (std::getline(in, line)) lines.push_back(line);
                return lines;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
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
};
