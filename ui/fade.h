// The fade-out of a lost board: 20 ticks that stack grey cells from the
// bottom row up to the top, then 20 ticks that wipe the rows flat grey from
// the top down, one step per 50 ms tick of the board's own timer. Only the
// board image changes; the Board and the server hear nothing of it.
//
// Timer ids name the boards: OWN_FADE_TIMER_ID the own board,
// OPPONENT_FADE_TIMER_BASE + i the opponent at index i. A fade is started by
// whoever saw the loss (loseGame, startOpponentFade) and stopped early by a
// new game (stopOwnFade through startOwnGame, resetOpponentsForGame).
#pragma once

#include <cstdint>

// One step of the fade that the timer id names: draws the step into the
// board's image, ends the fade after step 39 (step -1, timer stopped, not
// active) and invalidates the board's area. An id that names no board (an
// opponent index at or beyond opponentCount) is ignored.
void advanceFade(uint32_t timerId);
