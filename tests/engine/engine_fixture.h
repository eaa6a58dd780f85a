// Shared set-up of the engine tests: the client fixture plus helpers that
// read and write the own Board.
#pragma once

#include "tests/support/client_fixture.h"

class EngineTest : public ClientTest {
protected:
    static void setCell(int column, int row, int code) {
        boardCell(clientState().board, column, row) = uint8_t(code);
    }
    static int cell(int column, int row) { return boardCell(clientState().board, column, row); }

    // Fills a row but for the listed columns, in colour 3.
    static void fillRowExcept(int row, std::initializer_list<int> holes) {
        for (int column = 0; column < BOARD_COLUMNS; ++column) {
            bool hole = false;
            for (int h : holes) hole = hole || h == column;
            setCell(column, row, hole ? EMPTY_CELL : 3);
        }
    }

    // Draws the whole Board into the image, as the engine keeps it.
    static void drawBoardImage() {
        ClientState& s = clientState();
        for (int column = 0; column < BOARD_COLUMNS; ++column)
            for (int row = 0; row < BOARD_ROWS; ++row) drawCell(*s.ownBoardDc, cell(column, row), column, row, 1, 1);
    }

    static void placePiece(int type, int x, int y, int rotation) {
        clientState().currentPiece = PieceState{type, x, y, rotation};
    }

};
