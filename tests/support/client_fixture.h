// Shared set-up of the client's tests: a fresh ClientState, a headless main
// window, the own board image with its black frame, and a socket pair whose
// far end shows the exact frames the client sends. The opponent table is
// released after every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/client_state.h"
#include "core/random.h"
#include "engine/board.h"
#include "engine/landing.h"
#include "engine/piece.h"
#include "opponents/opponent_table.h"
#include "platform/console.h"
#include "platform/headless/headless.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "wire/wire.h"
#include "core/geometry.h"
#include "tests/support/system.h"

using Bytes = std::vector<uint8_t>;

constexpr int32_t TEST_WINDOW_WIDTH = 640;
constexpr int32_t TEST_WINDOW_HEIGHT = 480;
// nextLabelRect {6, 6, 150, 20} puts the own board at x = 6 + 150.
constexpr Rect TEST_BOARD_AREA = {156, 6, 318, 328};
constexpr Rect TEST_WHOLE_WINDOW = {0, 0, TEST_WINDOW_WIDTH, TEST_WINDOW_HEIGHT};
constexpr Rect NO_UPDATE = {0, 0, 0, 0};

inline intptr_t plainWindowProc(Window* window, uint32_t code, uintptr_t wParam, intptr_t lParam) {
    return defaultWindowProc(window, code, wParam, lParam);
}

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetClientState();
        headlessReset();
        ASSERT_TRUE(platformInit());
        ClientState& s = clientState();
        s.nextLabelRect = Rect{6, 6, 150, 20};
        s.mainWindow = createWindow("client", TEST_WINDOW_WIDTH, TEST_WINDOW_HEIGHT, procedure());
        ASSERT_NE(s.mainWindow, nullptr);
        s.ownBoardDc = createSurface(BOARD_IMAGE_WIDTH, BOARD_IMAGE_HEIGHT);
        paintEmptyBoardImage(*s.ownBoardDc);
        ASSERT_TRUE(testsys::connectedPair(s.sock, peer));
        clearBoard();
        seedRandom(1);
    }

    void TearDown() override {
        ClientState& s = clientState();
        testsys::closeSocket(s.sock);
        testsys::closeSocket(peer);
        destroySurface(s.ownBoardDc);
        releaseOpponents();
        headlessReset();
        resetClientState();
    }

    virtual WindowProc procedure() { return plainWindowProc; }

    // Every frame sent since the last call, as its message bytes; a frame
    // header must announce exactly the bytes that follow it.
    std::vector<Bytes> sentMessages() {
        Bytes raw = testsys::receiveAvailable(peer);
        std::vector<Bytes> messages;
        size_t at = 0;
        while (at < raw.size()) {
            EXPECT_LE(at + 4, raw.size()) << "truncated frame header";
            if (at + 4 > raw.size()) break;
            EXPECT_EQ(raw[at], 0);
            EXPECT_EQ(raw[at + 1], 0);
            EXPECT_EQ(raw[at + 2], 0);
            size_t length = raw[at + 3];
            EXPECT_LE(at + 4 + length, raw.size()) << "truncated message";
            if (at + 4 + length > raw.size()) break;
            messages.emplace_back(raw.begin() + long(at + 4), raw.begin() + long(at + 4 + length));
            at += 4 + length;
        }
        return messages;
    }

    // Validates the window's update region, as a paint would.
    void validateWindow() {
        Rect update;
        if (getUpdateRect(clientState().mainWindow, update)) {
            beginPaint(clientState().mainWindow, update);
            endPaint(clientState().mainWindow);
        }
    }

    // Takes every queued event but paints; returns the fall timer events.
    static int dispatchTimers() {
        int ticks = 0;
        WindowEvent event;
        while (peekEvent(event) && event.code != WM_PAINT) {
            if (event.code == WM_TIMER && event.wParam == FALL_TIMER_ID) ++ticks;
            dispatchEvent(event);
        }
        return ticks;
    }

    Rect updateRect() { return headlessUpdateRect(clientState().mainWindow); }

    SocketHandle peer = INVALID_SOCKET_HANDLE;
};


// The code whose drawn cell the surface shows with its top-left corner at
// (x, y), or -1 when the 16 x 16 square matches no palette entry pixel for pixel.
inline int cellCodeAt(const Surface& surface, int x, int y) {
    for (int code = 0; code < CELL_CODES; ++code) {
        const CellColors& c = PALETTE[code];
        bool same = true;
        for (int dy = 0; dy < CELL_SIZE && same; ++dy) {
            for (int dx = 0; dx < CELL_SIZE && same; ++dx) {
                Color expected = c.face;
                if (dy == 0 || (dx == 0 && dy < 15)) expected = c.light;
                if (dy == 15 || (dx == 15 && dy > 0)) expected = c.shadow;
                same = getPixel(surface, x + dx, y + dy) == expected;
            }
        }
        if (same) return code;
    }
    return -1;
}

// The code of the cell a board image shows at (column, row), or -1.
inline int imageCellCode(const Surface& image, int column, int row) {
    return cellCodeAt(image, 1 + CELL_SIZE * column, 1 + CELL_SIZE * row);
}

// True when the frame of a board image is black all round.
inline bool frameIsBlack(const Surface& image) {
    for (int x = 0; x < BOARD_IMAGE_WIDTH; ++x)
        if (getPixel(image, x, 0) != 0 || getPixel(image, x, BOARD_IMAGE_HEIGHT - 1) != 0) return false;
    for (int y = 0; y < BOARD_IMAGE_HEIGHT; ++y)
        if (getPixel(image, 0, y) != 0 || getPixel(image, BOARD_IMAGE_WIDTH - 1, y) != 0) return false;
    return true;
}

// The image shows every Board cell, and the falling piece when asked to,
// pixel for pixel, inside an untouched frame.
inline void expectImageShowsBoard(bool withPiece) {
    ClientState& s = clientState();
    int expected[BOARD_COLUMNS][BOARD_ROWS];
    for (int column = 0; column < BOARD_COLUMNS; ++column)
        for (int row = 0; row < BOARD_ROWS; ++row) expected[column][row] = boardCell(s.board, column, row);
    if (withPiece) {
        const PieceState& p = s.currentPiece;
        for (const ShapeOffset& o : SHAPE_TABLE[p.type][p.rotation]) expected[p.x + o.dx][p.y + o.dy] = p.type;
    }
    for (int column = 0; column < BOARD_COLUMNS; ++column)
        for (int row = 0; row < BOARD_ROWS; ++row)
            EXPECT_EQ(imageCellCode(*s.ownBoardDc, column, row), expected[column][row])
                << "cell (" << column << ", " << row << ")";
    EXPECT_TRUE(frameIsBlack(*s.ownBoardDc));
}

// The message bytes of a CellChanges with these triples.
inline Bytes cellChanges(std::initializer_list<CellChange> cells) {
    Bytes message{0, 4};
    for (const CellChange& c : cells) {
        message.push_back(uint8_t(c.column));
        message.push_back(uint8_t(c.row));
        message.push_back(uint8_t(c.code));
    }
    return message;
}

// Entries of a list up to its terminator.
inline std::vector<CellChange> entries(const CellChange* list) {
    return std::vector<CellChange>(list, list + listLength(list));
}

inline bool operator==(const CellChange& a, const CellChange& b) {
    return a.column == b.column && a.row == b.row && a.code == b.code;
}

inline std::ostream& operator<<(std::ostream& out, const CellChange& c) {
    return out << "{" << c.column << ", " << c.row << ", " << c.code << "}";
}
