// Writes the replay tests' two-player game as a recording file, for the
// end-to-end tests that watch it in the real kobalreplay:
//
//     recording_writer FILE END_SECONDS
//
// END_SECONDS moves the end record (the game's length) later, so that a
// window has time to be watched.
#include <cstdio>
#include <cstdlib>

#include "tests/replay/recordings.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: recording_writer FILE END_SECONDS\n");
        return 2;
    }
    replaytest::RecordingPlan plan = replaytest::twoPlayerGame();
    plan.endMs = uint64_t(std::strtoul(argv[2], nullptr, 10)) * 1000;
    plan.reason = RecordingEnd::ServerStopped;
    replaytest::writeFile(argv[1], replaytest::encode(plan));
    return 0;
}
