// The fall tick: one step of the falling piece on the FALL_TIMER_ID event,
// and the fall timer's period per speed level.
#pragma once

#include <cstdint>

#include "core/constants.h"

// Fall period
// The fall timer's period in milliseconds per speed level. Indexed by the
// level itself, SPEED_LEVEL_MIN..SPEED_LEVEL_MAX (core/constants.h); index 0
// is no level and holds 0.
extern const int32_t levelDelayMs[SPEED_LEVEL_MAX + 1];
// levelDelayMs of a level limited to 1..9 (never the unused index 0).
uint32_t fallDelayMs(int32_t speedLevel);

// Stops the fall timer and starts it again with the period of speedLevel,
// so the next tick comes a full period from now. Nothing without a window.
void restartFallTimer();

// Fall tick
// Runs one fall step while a game is played: stepDown, applyChanges, and on a
// landing lockAndContinue. Does nothing while clientState().playing is clear.
void fallTick();
