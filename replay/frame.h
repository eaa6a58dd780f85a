// One picture of the replay: every player's column side by side, as a
// client shows its opponents (board image, nick, rows, games won), and under
// them a line with the time, the speed and, when paused, "Pause".
#pragma once

#include <cstdint>
#include <string>

#include "platform/surface.h"
#include "replay/model.h"

// How the replay is being watched, for the status line.
struct ReplayView {
    double speed = 1;     // game time per wall time; 1/8..64 in the window
    bool paused = false;
};

// The frame's size for a model (its widest table; one column at least).
int32_t replayFrameWidth(const ReplayModel& model);
int32_t replayFrameHeight();
// x of player column index in the frame.
int32_t replayColumnLeft(int32_t index);
// "m:ss" of a time (whole seconds, rounded down); minutes go on past 59.
std::string formatReplayTime(uint64_t ms);
// "1x", "2x", "1/8x", "1.5x".
std::string formatReplaySpeed(double speed);
// "0:12 / 1:30   Tempo 2x" and "   Pause" when paused (Windows-1252).
std::string replayStatusText(const ReplayModel& model, const ReplayView& view);
// Paints the whole frame into surface, from its top-left corner; a surface
// of another size than the frame's shows what fits, on the background.
void paintReplayFrame(Surface& surface, const ReplayModel& model, const ReplayView& view);
