// The fall tick: one step of the falling piece on the FALL_TIMER_ID event,
// and the fall timer's period per speed level.
#pragma once

#include <cstdint>

// Fall period
// The fall timer's period in milliseconds per speed level. Indexed by the
// level itself, 1..9; index 0 is no level and holds 0.
constexpr int SPEED_LEVEL_MIN = 1;
constexpr int SPEED_LEVEL_MAX = 9;
extern const int32_t levelDelayMs[SPEED_LEVEL_MAX + 1];
// levelDelayMs of a level limited to 1..9 (never the unused index 0).
uint32_t fallDelayMs(int32_t speedLevel);

// Fall tick
// Runs one fall step while a game is played: stepDown, applyChanges, and on a
// landing lockAndContinue. Does nothing while clientState().playing is clear.
void fallTick();
