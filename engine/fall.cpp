// The fall period of each speed level, and the fall tick, run on every
// FALL_TIMER_ID event (and once at once by the Level and Resume handling).
// The tick never restarts the timer itself: only a landing does, through
// lockAndContinue, with the period of the current level.
#include "engine/fall.h"

#include "core/client_state.h"
#include "engine/board.h"
#include "engine/landing.h"
#include "engine/piece.h"
#include "platform/main_window.h"

const int32_t levelDelayMs[SPEED_LEVEL_MAX + 1] = {
    0,  // no level 0
    1500, 1200, 900, 700, 500, 350, 200, 120, 80,
};

uint32_t fallDelayMs(int32_t speedLevel) {
    if (speedLevel < SPEED_LEVEL_MIN) speedLevel = SPEED_LEVEL_MIN;
    if (speedLevel > SPEED_LEVEL_MAX) speedLevel = SPEED_LEVEL_MAX;
    return uint32_t(levelDelayMs[speedLevel]);
}

void restartFallTimer() {
    ClientState& s = clientState();
    killMainWindowTimer(FALL_TIMER_ID);
    setMainWindowTimer(FALL_TIMER_ID, fallDelayMs(s.speedLevel));
}

void fallTick() {
    ClientState& s = clientState();
    if (!s.playing) return;
    ChangeList list;
    bool moved = stepDown(list);
    applyChanges(list, Repaint::OwnBoard);
    if (!moved) lockAndContinue(list);
}
