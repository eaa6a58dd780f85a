// Small plain records shared across the client's subsystems.
#pragma once

#include <cstdint>

#include "core/constants.h"

// Colour as 0x00BBGGRR: red in the lowest byte.
using Color = uint32_t;

constexpr Color rgb(uint8_t red, uint8_t green, uint8_t blue) {
    return Color(red) | (Color(green) << 8) | (Color(blue) << 16);
}
// The components of a Color, for where pixels leave in another layout
// (SDL's, PNG's and GIF's RGB).
constexpr uint8_t redOf(Color color) { return uint8_t(color & 0xFF); }
constexpr uint8_t greenOf(Color color) { return uint8_t(color >> 8 & 0xFF); }
constexpr uint8_t blueOf(Color color) { return uint8_t(color >> 16 & 0xFF); }

// A rectangle in pixels. Two conventions, each with its own tests below:
// every rectangle excludes its right and bottom edges (contains, overlaps),
// except Button.rect, which includes all four (containsInclusive).
struct Rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

inline bool operator==(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// True when the rectangle covers no pixel.
inline bool isEmpty(const Rect& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// The pixels both rectangles cover. When they share none the result is
// empty (right = left or bottom = top), never inverted.
inline Rect intersect(const Rect& a, const Rect& b) {
    Rect r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
           a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// True when the pixel (x, y) lies inside (right and bottom exclusive).
inline bool contains(const Rect& r, int32_t x, int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// True when the rectangles share at least one pixel (right and bottom exclusive).
inline bool overlaps(const Rect& a, const Rect& b) {
    return !isEmpty(intersect(a, b));
}

// True when the pixel (x, y) lies inside, all four edges included (Button.rect).
inline bool containsInclusive(const Rect& r, int32_t x, int32_t y) {
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// True when the rectangles share at least one pixel with all four edges of
// both included. Read as exclusive rectangles: they overlap or touch, one
// ending where the other begins.
inline bool overlapsInclusive(const Rect& a, const Rect& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// The connection to the game server, opened and used by platform/net.h and
// held in ClientState: a POSIX descriptor, or on Windows a Winsock SOCKET
// (an unsigned pointer-sized handle whose invalid value is all ones).
#if defined(_WIN32)
using SocketHandle = uintptr_t;
constexpr SocketHandle INVALID_SOCKET_HANDLE = ~uintptr_t(0);
#else
using SocketHandle = int;
constexpr SocketHandle INVALID_SOCKET_HANDLE = -1;
#endif

// Cell codes of a board: 0..6 a shape colour, EMPTY_CELL, GREY_CELL.
constexpr uint8_t EMPTY_CELL = 7;
constexpr uint8_t GREY_CELL = 8;
constexpr int CELL_CODES = 9;   // codes 0..CELL_CODES - 1

// 200 cell codes stored column by column: column k, row j is cells[20 * k + j].
struct Board {
    uint8_t cells[BOARD_COLUMNS * BOARD_ROWS];
};

inline uint8_t& boardCell(Board& board, int column, int row) {
    return board.cells[column * BOARD_ROWS + row];
}

// One cell of the own board that changes to a new code.
struct CellChange {
    int32_t column;  // 0..9; negative in the terminator of a change list
    int32_t row;     // 0..19
    int32_t code;    // 0..8
};

// The falling piece or the preview; cell i lies at (x + dx(i), y + dy(i)).
struct PieceState {
    int32_t type;     // shape 0..6, also its colour code
    int32_t x;        // column of the shape box's origin
    int32_t y;        // row of the shape box's origin (-2 at spawn)
    int32_t rotation; // 0..3, each step a quarter turn anticlockwise
};

// One push button of the window's left column.
struct Button {
    bool pressed;              // left button went down on it and is not yet released
    bool hover;                // drawn inverted: pressed and the pointer is over it
    Rect rect;                 // all four edges inclusive for hit tests (containsInclusive)
    char label[8];             // Windows-1252, NUL-terminated
    void (*onClick)(int32_t);  // called with the button's index on a release over it
};

constexpr int BUTTON_COUNT = 13;
