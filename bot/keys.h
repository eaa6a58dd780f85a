// The keys the bot presses: the client's movement keys, with the effect the
// client's keyboard gives them.
#pragma once

#include <cstdint>

#include "core/types.h"

enum class BotKey : uint8_t {
    Left,        // Left arrow: one column
    Right,       // Right arrow
    SlideLeft,   // Shift + Left arrow: to the wall
    SlideRight,  // Shift + Right arrow
    Rotate,      // Up arrow: a quarter turn
    Down,        // Down arrow: one row, or the landing when it rests
    Drop,        // Space: straight down and landed
};

const char* keyName(BotKey key);

// What the key does to a position on a board, without stamping it: true when
// the position changed (Drop moves it down to where it rests, Down is refused
// when it already rests).
bool keyMovesOn(const Board& board, PieceState& piece, BotKey key);

// Presses the key on the own falling piece as the client's key handling does:
// the movement operation into a ChangeList, applyChanges, and after a landing
// lockAndContinue with the same list. Nothing happens while no game is played.
void pressKey(BotKey key);
