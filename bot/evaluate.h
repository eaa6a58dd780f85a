// How good a board is: the bot's scoring of trial boards.
//
// A placement's score is the weighted sum of two kinds of features: those of
// the piece as it landed (its landing height, the cells of it that vanished
// with cleared rows) and those of the board it leaves (transitions, holes,
// wells). Higher is better. The weights were tuned offline with the strength
// program (bench/bot_strength.cpp).
#pragma once

#include <cstdint>

#include "core/types.h"

enum Feature : int32_t {
    FEATURE_LANDING_HEIGHT,      // middle height of the landed piece, in rows from the floor
    FEATURE_ERODED_CELLS,        // rows cleared x the piece's own cells among them
    FEATURE_ROW_TRANSITIONS,     // filled/empty changes along each row, the walls filled
    FEATURE_COLUMN_TRANSITIONS,  // filled/empty changes down each column, the floor filled
    FEATURE_HOLES,               // empty cells with a filled cell above them
    FEATURE_WELL_SUMS,           // each open well of depth d counts 1 + 2 + .. + d
    FEATURE_HOLE_DEPTH,          // filled cells above the holes, summed over the holes
    FEATURE_ROWS_WITH_HOLES,     // rows that hold at least one hole
    FEATURE_COUNT
};

struct Weights {
    double of[FEATURE_COUNT];
};

// The weights the bot plays with.
extern const Weights DEFAULT_WEIGHTS;

// A piece put on a trial board: the board after the piece and the rows it
// completed, and what the piece itself scores.
struct Landing {
    Board board;            // the rows it completed removed
    int32_t rowsCleared;    // 0..4 on a board the game leaves; also counts rows that were full before
    int32_t erodedCells;    // rowsCleared x the piece's cells in them
    double landingHeight;   // (lowest + highest cell height) / 2, heights 1..20 from the floor
};

// Stamps the resting piece into a copy of before and removes every full row,
// as the landing of the own piece does.
void landPiece(const Board& before, const PieceState& rested, Landing& landing);

// The board features (FEATURE_ROW_TRANSITIONS onwards); the piece features stay 0.
void boardFeatures(const Board& board, double features[FEATURE_COUNT]);
// The weighted piece features of a landing.
double pieceScore(const Landing& landing, const Weights& weights);
// The weighted board features.
double boardScore(const Board& board, const Weights& weights);
