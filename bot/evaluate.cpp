// Board features in one pass per column (a Board is stored column by column)
// and one per row for the row transitions.
#include "bot/evaluate.h"

#include <cstring>

#include "engine/board.h"
#include "board_rows/board_rows.h"

// Tuned offline with bot_strength --tune (the cross-entropy method on games
// with one garbage row every 8 pieces), starting from the weights Thiery and
// Scherrer published for these eight features (-12.63, 6.60, -9.22, -19.77,
// -13.08, -10.49, -1.61, -24.04): on 50 new seeds the tuned ones survive 282
// pieces a game against 259. Without garbage both outlive the 100,000 rows.
const Weights DEFAULT_WEIGHTS = {{
    -17.77,  // landing height
    -0.18,   // eroded cells
    -17.07,  // row transitions
    -23.22,  // column transitions
    -10.89,  // holes
    -9.44,   // well sums
    -0.72,   // hole depth
    -48.93,  // rows with holes
}};

namespace {

bool filled(const Board& board, int32_t column, int32_t row) {
    return board.cells[column * BOARD_ROWS + row] != EMPTY_CELL;
}

// A column outside the board counts as a filled wall.
bool filledOrWall(const Board& board, int32_t column, int32_t row) {
    return column < 0 || column >= BOARD_COLUMNS || filled(board, column, row);
}

}  // namespace

void landPiece(const Board& before, const PieceState& rested, Landing& landing) {
    landing.board = before;
    stampPieceOn(landing.board, rested.type, rested.x, rested.y, rested.rotation);

    int32_t top = BOARD_ROWS;
    int32_t bottom = -1;
    for (const ShapeOffset& offset : SHAPE_TABLE[rested.type][rested.rotation]) {
        int32_t row = rested.y + offset.dy;
        if (row < top) top = row;
        if (row > bottom) bottom = row;
    }
    landing.landingHeight = ((BOARD_ROWS - top) + (BOARD_ROWS - bottom)) / 2.0;

    // Every full row goes, as in the engine's landing. On the own board only
    // rows of the piece can be full, but the board planned on may be any.
    // Removing from the top keeps the rows below, the piece's among them,
    // where they are.
    landing.rowsCleared = 0;
    int32_t pieceCellsCleared = 0;
    for (int32_t row = 0; row < BOARD_ROWS; ++row) {
        bool full = true;
        for (int32_t column = 0; column < BOARD_COLUMNS && full; ++column) full = filled(landing.board, column, row);
        if (!full) continue;
        landing.rowsCleared += 1;
        for (const ShapeOffset& offset : SHAPE_TABLE[rested.type][rested.rotation]) {
            if (rested.y + offset.dy == row) pieceCellsCleared += 1;
        }
        removeBoardRow(landing.board, row);
    }
    landing.erodedCells = landing.rowsCleared * pieceCellsCleared;
}

void boardFeatures(const Board& board, double features[FEATURE_COUNT]) {
    std::memset(features, 0, sizeof(double) * FEATURE_COUNT);
    int32_t columnTransitions = 0;
    int32_t holes = 0;
    int32_t holeDepth = 0;
    int32_t wellSums = 0;
    bool rowHasHole[BOARD_ROWS] = {};

    for (int32_t column = 0; column < BOARD_COLUMNS; ++column) {
        // Open cells above the column's surface: runs of well cells.
        int32_t row = 0;
        int32_t well = 0;
        for (; row < BOARD_ROWS && !filled(board, column, row); ++row) {
            if (filledOrWall(board, column - 1, row) && filledOrWall(board, column + 1, row)) {
                well += 1;
                wellSums += well;
            } else {
                well = 0;
            }
        }
        // Below the surface: transitions, holes and how deep they lie.
        // The surface: open cells above a filled cell or the floor.
        if (row > 0) columnTransitions += 1;
        int32_t filledAbove = 0;
        bool previousFilled = true;
        for (; row < BOARD_ROWS; ++row) {
            bool here = filled(board, column, row);
            if (here != previousFilled) columnTransitions += 1;
            previousFilled = here;
            if (here) {
                filledAbove += 1;
            } else {
                holes += 1;
                holeDepth += filledAbove;
                rowHasHole[row] = true;
            }
        }
        if (!previousFilled) columnTransitions += 1;  // the floor counts as filled
    }

    int32_t rowTransitions = 0;
    int32_t rowsWithHoles = 0;
    for (int32_t row = 0; row < BOARD_ROWS; ++row) {
        bool previous = true;  // the left wall
        for (int32_t column = 0; column < BOARD_COLUMNS; ++column) {
            bool here = filled(board, column, row);
            if (here != previous) rowTransitions += 1;
            previous = here;
        }
        if (!previous) rowTransitions += 1;  // the right wall
        if (rowHasHole[row]) rowsWithHoles += 1;
    }

    features[FEATURE_ROW_TRANSITIONS] = rowTransitions;
    features[FEATURE_COLUMN_TRANSITIONS] = columnTransitions;
    features[FEATURE_HOLES] = holes;
    features[FEATURE_WELL_SUMS] = wellSums;
    features[FEATURE_HOLE_DEPTH] = holeDepth;
    features[FEATURE_ROWS_WITH_HOLES] = rowsWithHoles;
}

double pieceScore(const Landing& landing, const Weights& weights) {
    return weights.of[FEATURE_LANDING_HEIGHT] * landing.landingHeight +
           weights.of[FEATURE_ERODED_CELLS] * landing.erodedCells;
}

double boardScore(const Board& board, const Weights& weights) {
    double features[FEATURE_COUNT];
    boardFeatures(board, features);
    double score = 0;
    for (int32_t i = FEATURE_ROW_TRANSITIONS; i < FEATURE_COUNT; ++i) score += weights.of[i] * features[i];
    return score;
}
