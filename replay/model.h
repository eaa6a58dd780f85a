// The replay of one recording: a clock in milliseconds of game time and a
// cursor into the recorded messages. The players are the client's opponent
// table (every player is shown as a client shows another player), filled
// from the recording's header and then changed by each message through the
// same function the client's dispatch uses.
//
// Fades run on the replay's clock, not on a window timer: a fade step for
// every 50 ms of game time after the loss, so a replay at any speed, and
// every frame of an animation, shows them as the game did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "recording/recording.h"

// A fade lasts 40 steps of 50 ms: what the players still saw after the end.
constexpr uint64_t REPLAY_FADE_TAIL_MS = 2000;

struct ReplayModel {
    Recording recording;
    uint64_t nowMs = 0;                // the replay clock: game time shown
    size_t next = 0;                   // first message not yet applied
    // Per record of the table, in the same order: when its next fade step is
    // due, or NO_FADE.
    std::vector<uint64_t> fadeDueMs;
    int32_t widestTable = 0;           // the most players shown at once over the whole replay
};

constexpr uint64_t NO_FADE = UINT64_MAX;

// The whole length shown: the game to its end plus the last fade.
uint64_t replayLengthMs(const ReplayModel& model);
// Takes the recording, measures its widest table and starts at time 0
// (the header's players, no message applied). Releases any former table.
void loadReplay(ReplayModel& model, Recording&& recording);
// Back to time 0: the table as the header gives it.
void restartReplay(ReplayModel& model);
// Moves the clock to ms (clamped to the length): forward applies every
// message and fade step up to ms in time order; backward starts again from
// the header and applies forward.
void advanceReplayTo(ReplayModel& model, uint64_t ms);
// Frees the table's images.
void releaseReplay(ReplayModel& model);
