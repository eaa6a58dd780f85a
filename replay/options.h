// kobalreplay's command line.
#pragma once

#include <cstdint>

#include "core/command_line.h"  // ParseOutcome

enum class ReplayOutput { Window, Png, Gif };

struct ReplayOptions {
    const char* file = nullptr;      // the recording
    ReplayOutput output = ReplayOutput::Window;
    const char* outPath = nullptr;   // --png or --gif
    bool atGiven = false;            // --at: the PNG's moment; else the end with every fade done
    uint64_t atMs = 0;
    int32_t fps = 10;                // --fps 1..50
    double speed = 1;                // --speed, > 0 and at most 64
};

// Parses argv; on a usage error prints one line "kobalreplay: ..." on stderr.
ParseOutcome parseReplayOptions(int argc, char** argv, ReplayOptions& options);

extern const char* const REPLAY_USAGE;
