// Watching a replay in a window: the frames of replay/frame.h at the
// recording's pace, with keys to pause, change the speed and jump.
//
//   Space        pause / go on (at the end: from the start)
//   + -          double / halve the speed, 1/8x .. 64x (both keyboard parts)
//   Right        10 s ahead
//   Home         from the start
//   Escape       end (as does closing the window)
//
// At the end the replay stays on its last frame, paused. Each key's effect
// is also one console line, so that a log shows what was watched.
//
// One viewer at a time: the window procedure reaches it through a pointer
// set by openReplayViewer.
#pragma once

#include <cstdint>

#include "platform/window.h"
#include "replay/frame.h"
#include "replay/model.h"

constexpr int32_t REPLAY_MIN_SPEED_EXPONENT = -3;  // 1/8x
constexpr int32_t REPLAY_MAX_SPEED_EXPONENT = 6;   // 64x
constexpr uint64_t REPLAY_JUMP_MS = 10000;
constexpr uint32_t REPLAY_TICK_TIMER_ID = 1;
constexpr uint32_t REPLAY_TICK_MS = 20;

struct ReplayViewer {
    ReplayModel* model = nullptr;
    ReplayView view;
    int32_t speedExponent = 0;    // speed = 2^speedExponent
    double exactMs = 0;           // the replay clock with its fractions
    uint64_t lastClockMs = 0;     // clockMs() when the clock was last moved on
    Window* window = nullptr;
    bool ended = false;           // Escape or the window closed
};

// Opens the window titled title, as large as the model's frames, with the
// replay at its start; false when no window can be made.
bool openReplayViewer(ReplayViewer& viewer, ReplayModel& model, const char* title);
// Handles every event that is waiting, without waiting for more (tests).
void pumpReplayViewer(ReplayViewer& viewer);
// The loop: events and the clock until the viewer ends. Destroys the window.
void runReplayViewer(ReplayViewer& viewer);
// Lets go of the window when it is still there.
void closeReplayViewer(ReplayViewer& viewer);
