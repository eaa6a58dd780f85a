// Shared set-up of the bot's tests: boards drawn as text, and the client
// fixture whose own Board the bot plays on.
#pragma once

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "bot/evaluate.h"
#include "bot/planner.h"
#include "core/types.h"
#include "board_rows/board_rows.h"
#include "tests/support/client_fixture.h"

// A board from its lowest rows, top to bottom, one string of ten per row:
// 'X' filled, anything else empty. The last string is row 19.
inline Board boardFromRows(std::initializer_list<const char*> rows) {
    Board board;
    emptyBoard(board);
    int row = BOARD_ROWS - int(rows.size());
    for (const char* text : rows) {
        for (int column = 0; column < BOARD_COLUMNS; ++column) {
            if (text[column] == 'X') setBoardCell(board, column, row, 3);
        }
        ++row;
    }
    return board;
}

// The cells of a position, for messages: "(c,r) (c,r) ...", sorted.
inline std::string cellsOf(const PieceState& piece) {
    std::string cells[SHAPE_CELLS];
    int i = 0;
    for (const ShapeOffset& offset : SHAPE_TABLE[piece.type][piece.rotation]) {
        cells[i++] = "(" + std::to_string(piece.x + offset.dx) + "," + std::to_string(piece.y + offset.dy) + ")";
    }
    std::sort(cells, cells + SHAPE_CELLS);
    return cells[0] + " " + cells[1] + " " + cells[2] + " " + cells[3];
}

inline PieceState spawned(int type) {
    return PieceState{type, SPAWN_X, SPAWN_Y, 0};
}

inline double holesOf(const Board& board) {
    double features[FEATURE_COUNT];
    boardFeatures(board, features);
    return features[FEATURE_HOLES];
}

constexpr PlannerSettings SINGLE_PIECE{&DEFAULT_WEIGHTS, false, 0};
constexpr PlannerSettings WITH_PREVIEW{&DEFAULT_WEIGHTS, true, MAX_PLACEMENTS};
