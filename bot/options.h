// kobalbot's command line.
#pragma once

#include <cstdint>

#include "core/command_line.h"   // ParseOutcome

struct BotOptions {
    const char* address;        // dotted IPv4 address of the server
    uint16_t port;              // SERVER_PORT unless --port
    char nick[16];              // Windows-1252, NUL-terminated; "Bot-<pid>" unless --nick
    int32_t nickLength;         // 1..15
    int32_t strength;           // 1..5
    double piecesPerSecond;     // --pps; 0: the strength's own rate
    bool seedGiven;             // --seed: the same pieces and choices on every run
    uint32_t seed;
    int32_t startPlayers;       // --start: start games once this many players are in; 0: never
    bool verbose;               // --verbose: log even when stdout is no terminal, one line per piece too
};

// Parses argv; on a usage error prints "kobalbot: ..." and a hint on stderr.
ParseOutcome parseBotOptions(int argc, char** argv, BotOptions& options);

extern const char* const BOT_USAGE;
