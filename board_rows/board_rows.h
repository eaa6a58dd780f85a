// Cell and row operations on any Board: the own board, the server's mirrors
// of its players' boards and the bot's trial boards all move their rows with
// these. They touch only the cells: images, change lists and messages are the
// callers' business.
#pragma once

#include <cstdint>

#include "core/types.h"

// All 200 cells become EMPTY_CELL.
void emptyBoard(Board& board);
// Sets one cell; a position off the board changes nothing.
void setBoardCell(Board& board, int32_t column, int32_t row, uint8_t code);
// True when no cell of the row holds anything.
bool boardRowIsEmpty(const Board& board, int32_t row);
// The topmost row with all ten cells filled, or -1.
int32_t findFullBoardRow(const Board& board);
// Removes a row: rows 0..row-1 move down one, row 0 empties. A row off the
// board changes nothing.
void removeBoardRow(Board& board, int32_t row);
// Every row moves up one (row 0's cells are lost), row 19 empties.
void pushBoardRowsUp(Board& board);
