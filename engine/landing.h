// Landing, line clearing, attacks in both directions, the loss of a game and
// the fun-mode start patterns; the start of the own board for a new game.
//
// Wire order of one landing: RowsCleared, Lines, per garbage row RowAdded then
// its CellChanges, one CellChanges per fun block, then the next piece's
// CellChanges, or Lost when a garbage row, a fun block or the next piece
// finds no room.
#pragma once

#include <cstdint>

#include "engine/board.h"

// --- Landing ----------------------------------------------------------------

// After every landing and at a game's start: removes and reports full rows,
// restarts the fall timer, inserts pending attacks and spawns the next piece
// into list (shown with a whole-window repaint), or loses the game.
void lockAndContinue(CellChange* list);
// Pending garbage rows, then pending fun blocks. False when the game was lost
// on the way (a fun block that finds no room leaves loseGame to the caller).
bool insertAttacks();
// Sends Lost, stops the fall, logs, repaints and starts the own fade-out.
// Does nothing unless a game is being played.
void loseGame();
// Stops the own board's fade-out where it is: step -1, its timer killed when
// it runs, not active.
void stopOwnFade();

// --- Rows of the Board --------------------------------------------------------

// The first row from the top without an EMPTY_CELL, or -1.
int32_t findFullRow();
// Removes row r: the rows above move down one, row 0 becomes empty.
void collapseRows(int32_t row);
// Moves every row up one and empties row 19; false (and nothing changed) when
// row 0 holds a filled cell.
bool pushBoardUp();
// Fills an empty bottom row with random garbage (never all ten cells) and
// records the filled cells; the list stays empty if row 19 was not empty.
void fillBottomRow(CellChange* list);

// --- Fun-mode start patterns ----------------------------------------------------

// Random colours in columns 0 and 9 of rows 10..19 (20 entries).
void funPatternSides(CellChange* list);
// 24 random cells in rows 15..19, each cell listed once with its last code.
void funPatternScatter(CellChange* list);

// --- Game start ---------------------------------------------------------------------

// The own board's part of a new game, after the handler has logged it and
// reset the opponents. First every per-game field of ClientState, all of
// them here: playing set; pendingLines, pendingFunBlocks and linesCleared 0;
// the own fade-out stopped (stopOwnFade); suspended clear, since a game that
// a Pause held is over. paused, gamesWon and the opponents are left alone.
// Then empties the Board and greys the image, repaints the window, sends
// BoardCleared, in fun mode lays and sends the two start patterns, draws the
// first preview (nextPiece) and calls lockAndContinue, which spawns
// currentPiece.
void startOwnGame();
