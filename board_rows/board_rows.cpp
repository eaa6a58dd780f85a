/*
 * Implements the header's cell and row operations on a Board stored column by column: the cell at
 * (column, row) sits at index column * BOARD_ROWS + row, so a column's rows are contiguous and row
 * 0 is the top. Reads go through the local cellOf and writes through boardCell. The row moves copy
 * cell by cell inside each column.
 */
#include "board_rows/board_rows.h"

namespace {

bool onBoard(int32_t column, int32_t row) {
    return column >= 0 && column < BOARD_COLUMNS && row >= 0 && row < BOARD_ROWS;
}

// No range check here, unlike setBoardCell: each caller in this file keeps column and row on the
// board.
uint8_t cellOf(const Board& board, int32_t column, int32_t row) {
    return board.cells[column * BOARD_ROWS + row];
}

}  // namespace

void emptyBoard(Board& board) {
    for (uint8_t& cell : board.cells) cell = EMPTY_CELL;
}

void setBoardCell(Board& board, int32_t column, int32_t row, uint8_t code) {
    if (onBoard(column, row)) boardCell(board, column, row) = code;
}

bool boardRowIsEmpty(const Board& board, int32_t row) {
    for (int32_t column = 0; column < BOARD_COLUMNS; ++column) {
        if (cellOf(board, column, row) != EMPTY_CELL) return false;
    }
    return true;
}

int32_t findFullBoardRow(const Board& board) {
    for (int32_t row = 0; row < BOARD_ROWS; ++row) {
        bool full = true;
        // The full test in the loop condition stops at the first empty cell. Scanning from row 0
        // yields the topmost full row: with rows 17 and 19 full, 17 is returned.
        for (int32_t column = 0; column < BOARD_COLUMNS && full; ++column) {
            full = cellOf(board, column, row) != EMPTY_CELL;
        }
        if (full) return row;
    }
    return -1;
}

void removeBoardRow(Board& board, int32_t row) {
    if (row < 0 || row >= BOARD_ROWS) return;
    // Columns are contiguous in memory: each column's rows 0..row-1 slide down one.
    for (int32_t column = 0; column < BOARD_COLUMNS; ++column) {
        // j runs downward so each cell is read before it is overwritten. For row 5: cell 5 takes
        // 4, 4 takes 3, and so on until 1 takes 0.
        for (int32_t j = row; j >= 1; --j) boardCell(board, column, j) = cellOf(board, column, j - 1);
        boardCell(board, column, 0) = EMPTY_CELL;
    }
}

void pushBoardRowsUp(Board& board) {
    for (int32_t column = 0; column < BOARD_COLUMNS; ++column) {
        // j runs upward so each cell is read before it is overwritten, and the old row 0 is
        // overwritten first.
        for (int32_t j = 0; j + 1 < BOARD_ROWS; ++j) boardCell(board, column, j) = cellOf(board, column, j + 1);
        boardCell(board, column, BOARD_ROWS - 1) = EMPTY_CELL;
    }
}
