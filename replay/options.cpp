/*
 * Parses the command line in one pass: each argument is matched against --help, --version and the
 * value options, and any other argument not starting with '-' becomes the recording's path. After
 * the loop it checks that a recording was named, that --at goes only with --png and that --fps and
 * --speed go only with --gif. Each usage error prints one line through usageError and returns
 * UsageError; --help and --version print their text and return Done. The file and output paths
 * point into argv and are not copied.
 */
#include "replay/options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "recording/recording.h"
#include "wire/wire.h"

// The text --help prints on stdout.
const char* const REPLAY_USAGE =
    "usage: kobalreplay FILE\n"
    "       kobalreplay FILE --png OUT.png [--at SECONDS]\n"
    "       kobalreplay FILE --gif OUT.gif [--fps N] [--speed X]\n"
    "\n"
    "Plays back a game that kobalserv --record wrote to FILE: every player's\n"
    "board, nick and scores as the players saw them, and the time.\n"
    "\n"
    "Without --png or --gif a window shows the game. Keys:\n"
    "  Space              pause, go on (at the end: from the start)\n"
    "  + and -            double and halve the speed (1/8x to 64x)\n"
    "  Right              10 seconds ahead\n"
    "  Home               from the start\n"
    "  Escape             end (as does closing the window)\n"
    "At the end the window stays on the last picture.\n"
    "\n"
    "  --png OUT.png      write one picture instead, with no display needed:\n"
    "                     by default the end, once every board has faded out\n"
    "  --at SECONDS       the picture's moment in the game (0.5 steps too); a\n"
    "                     moment past the end gives the end\n"
    "  --gif OUT.gif      write the whole game as an animation that loops,\n"
    "                     with no display needed\n"
    "  --fps N            the animation's frames per second, 1..50 (default 10)\n"
    "  --speed X          the animation's speed against the game's, above 0\n"
    "                     and at most 64 (default 1; 0.5 half as fast)\n"
    "  --help             this text\n"
    "  --version          the version of the game's protocol and recordings\n"
    "\n"
    "An option's value is the next word or follows '=' (--fps=25).\n"
    "\n"
    "Exit status: 0 when the window was closed or the file was written; 1 when\n"
    "FILE is no readable recording, or the picture cannot be written or the\n"
    "window not opened; 2 on a usage error. A recording damaged after some\n"
    "whole records is shown up to the damage, with one warning.\n";

namespace {

// format holds one %s that detail fills, so every message gets the same prefix and the same hint
// after it on one line.
void usageError(const char* format, const char* detail) {
    std::fprintf(stderr, "kobalreplay: ");
    std::fprintf(stderr, format, detail);
    std::fprintf(stderr, " (kobalreplay --help shows the options)\n");
}

}  // namespace

ParseOutcome parseReplayOptions(int argc, char** argv, ReplayOptions& options) {
    // Starts from the defaults, so a reused options object keeps nothing from an earlier parse.
    options = ReplayOptions{};
    bool fpsGiven = false;
    bool speedGiven = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = nullptr;
        long long number = 0;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(REPLAY_USAGE, stdout);
            return ParseOutcome::Done;
        } else if (std::strcmp(arg, "--version") == 0) {
            std::printf("kobalreplay %d.%d.%d (recordings up to version %d)\n", PROTOCOL_MAJOR, PROTOCOL_MINOR,
                        PROTOCOL_PATCH, int(RECORDING_VERSION));
            return ParseOutcome::Done;
        } else if ((value = optionValue(argc, argv, i, "--png")) != nullptr ||
                   (value = optionValue(argc, argv, i, "--gif")) != nullptr) {
            // Comparing five characters matches both '--png' and '--png=OUT.png'; any other
            // argument reaching this branch is --gif.
            bool png = std::strncmp(arg, "--png", 5) == 0;
            // A second --png or --gif, also the same option given twice, is refused.
            if (options.outPath != nullptr) {
                usageError("%s", "one of --png and --gif, once");
                return ParseOutcome::UsageError;
            }
            // An empty value, such as '--png=', is refused.
            if (*value == '\0') {
                usageError("%s needs the name of the file to write", png ? "--png" : "--gif");
                return ParseOutcome::UsageError;
            }
            options.output = png ? ReplayOutput::Png : ReplayOutput::Gif;
            options.outPath = value;
        } else if ((value = optionValue(argc, argv, i, "--at")) != nullptr) {
            double seconds = 0;
            // Seconds may be fractional, up to 4294967; the error text says 0 is accepted here,
            // while --speed must be above 0.
            if (!parseDecimalNumber(value, 0, 4294967.0, true, seconds)) {
                usageError("--at needs seconds from the start, 0 or more, not \"%s\"", value);
                return ParseOutcome::UsageError;
            }
            options.atGiven = true;
            // llround gives the nearest millisecond: --at 2.25 becomes 2250 ms.
            options.atMs = uint64_t(std::llround(seconds * 1000));
        } else if ((value = optionValue(argc, argv, i, "--fps")) != nullptr) {
            if (!parseWholeNumber(value, 1, 50, number)) {
                usageError("--fps needs a number 1..50, not \"%s\"", value);
                return ParseOutcome::UsageError;
            }
            // number is already checked to 1..50, so the narrowing cast keeps its value.
            options.fps = int32_t(number);
            fpsGiven = true;
        } else if ((value = optionValue(argc, argv, i, "--speed")) != nullptr) {
            // Parsed straight into options.speed; on failure the function returns before that
            // value is used.
            if (!parseDecimalNumber(value, 0, 64, false, options.speed)) {
                usageError("--speed needs a number above 0 and at most 64, not \"%s\"", value);
                return ParseOutcome::UsageError;
            }
            speedGiven = true;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            usageError("unknown option %s", arg);
            return ParseOutcome::UsageError;
        } else if (options.file != nullptr) {
            usageError("one recording only; \"%s\" is one too many", arg);
            return ParseOutcome::UsageError;
        } else {
            options.file = arg;
        }
    }
    if (options.file == nullptr) {
        usageError("%s", "the recording to play is missing");
        return ParseOutcome::UsageError;
    }
    // Checked after the loop, so options may come in any order, e.g. '--at 5 --png x.png'.
    if (options.atGiven && options.output != ReplayOutput::Png) {
        usageError("%s", "--at goes with --png");
        return ParseOutcome::UsageError;
    }
    if ((fpsGiven || speedGiven) && options.output != ReplayOutput::Gif) {
        // When both were given, the message names --fps.
        usageError("%s goes with --gif", fpsGiven ? "--fps" : "--speed");
        return ParseOutcome::UsageError;
    }
    return ParseOutcome::Run;
}
