// The own board: shape table, palette, cell drawing, recorders and the one
// path (applyChanges) by which single-cell changes reach image and wire.
#include "engine/board.h"

#include "core/assert.h"
#include "core/client_state.h"
#include "board_rows/board_rows.h"
#include "platform/main_window.h"
#include "platform/surface.h"
#include "protocol/send.h"
#include "core/geometry.h"

const ShapeTable SHAPE_TABLE = {
    // 0: bar of four
    {{{1, 2}, {2, 2}, {3, 2}, {4, 2}},
     {{3, 0}, {3, 1}, {3, 2}, {3, 3}},
     {{1, 2}, {2, 2}, {3, 2}, {4, 2}},
     {{3, 0}, {3, 1}, {3, 2}, {3, 3}}},
    // 1: square
    {{{2, 3}, {3, 3}, {2, 2}, {3, 2}},
     {{2, 3}, {3, 3}, {2, 2}, {3, 2}},
     {{2, 3}, {3, 3}, {2, 2}, {3, 2}},
     {{2, 3}, {3, 3}, {2, 2}, {3, 2}}},
    // 2: T
    {{{2, 2}, {3, 2}, {4, 2}, {3, 3}},
     {{3, 2}, {3, 3}, {3, 4}, {4, 3}},
     {{3, 2}, {2, 3}, {3, 3}, {4, 3}},
     {{2, 3}, {3, 2}, {3, 3}, {3, 4}}},
    // 3: L
    {{{2, 2}, {3, 2}, {4, 2}, {2, 3}},
     {{3, 2}, {3, 3}, {3, 4}, {4, 4}},
     {{2, 3}, {3, 3}, {4, 2}, {4, 3}},
     {{2, 2}, {3, 2}, {3, 3}, {3, 4}}},
    // 4: J
    {{{2, 2}, {3, 2}, {4, 2}, {4, 3}},
     {{3, 2}, {3, 3}, {3, 4}, {4, 2}},
     {{2, 2}, {2, 3}, {3, 3}, {4, 3}},
     {{2, 4}, {3, 2}, {3, 3}, {3, 4}}},
    // 5: S
    {{{2, 3}, {3, 2}, {3, 3}, {4, 2}},
     {{3, 2}, {3, 3}, {4, 3}, {4, 4}},
     {{2, 3}, {3, 2}, {3, 3}, {4, 2}},
     {{3, 2}, {3, 3}, {4, 3}, {4, 4}}},
    // 6: Z
    {{{2, 2}, {3, 2}, {3, 3}, {4, 3}},
     {{3, 3}, {3, 4}, {4, 2}, {4, 3}},
     {{2, 2}, {3, 2}, {3, 3}, {4, 3}},
     {{3, 3}, {3, 4}, {4, 2}, {4, 3}}},
};

const Palette PALETTE = {
    {0x000000FA, 0x000000BC, 0x0000007D},  // 0 red
    {0x0000F000, 0x0000A800, 0x00007000},  // 1 green
    {0x00F08040, 0x00D86000, 0x007C4000},  // 2 blue
    {0x0000B0D0, 0x00008096, 0x00006070},  // 3 olive
    {0x00B0B000, 0x00808000, 0x00606000},  // 4 teal
    {0x00FA00FA, 0x00BC00BC, 0x007D007D},  // 5 magenta
    {0x00FA00BC, 0x00BC007D, 0x007D001F},  // 6 purple
    {BOARD_GREY, BOARD_GREY, BOARD_GREY},  // EMPTY_CELL: flat background
    {0x00FFFFFF, BOARD_GREY, 0x00808080},  // GREY_CELL
};

void drawCell(Surface& surface, int32_t code, int32_t column, int32_t row, int32_t originX, int32_t originY) {
    if (code < 0 || code >= CELL_CODES) return;
    const CellColors& colors = PALETTE[code];
    int32_t x = originX + CELL_SIZE * column;
    int32_t y = originY + CELL_SIZE * row;
    const int32_t last = CELL_SIZE - 1;

    // Light: the top row right to left, then the left column downwards.
    setPenColor(surface, colors.light);
    moveTo(surface, x + last, y);
    lineTo(surface, x, y);
    lineTo(surface, x, y + last);

    // Face: the inside, 14 x 14.
    setPenColor(surface, colors.face);
    setBrushColor(surface, colors.face);
    drawRectangle(surface, x + 1, y + 1, x + last, y + last);

    // Shadow: the bottom row left to right, then the right column upwards.
    setPenColor(surface, colors.shadow);
    moveTo(surface, x, y + last);
    lineTo(surface, x + last, y + last);
    lineTo(surface, x + last, y);
}

namespace {

// The cell area of a board image: x 1..160, y 1..320.
constexpr int32_t CELL_AREA_LEFT = 1;
constexpr int32_t CELL_AREA_TOP = 1;
constexpr int32_t CELL_AREA_WIDTH = BOARD_COLUMNS * CELL_SIZE;
constexpr int32_t CELL_AREA_HEIGHT = BOARD_ROWS * CELL_SIZE;

// Pixel y of the top of a cell row in a board image.
int32_t rowTop(int32_t row) {
    return CELL_AREA_TOP + CELL_SIZE * row;
}

bool isBoardRow(int32_t row) {
    return row >= 0 && row < BOARD_ROWS;
}

}  // namespace

void paintEmptyBoardImage(Surface& image) {
    setPenColor(image, BOARD_FRAME_COLOR);
    setBrushColor(image, BOARD_GREY);
    drawRectangle(image, 0, 0, BOARD_IMAGE_WIDTH, BOARD_IMAGE_HEIGHT);
}

void paintImageRowGrey(Surface& image, int32_t row) {
    if (!isBoardRow(row)) return;
    setPenColor(image, BOARD_GREY);
    setBrushColor(image, BOARD_GREY);
    drawRectangle(image, CELL_AREA_LEFT, rowTop(row), CELL_AREA_LEFT + CELL_AREA_WIDTH, rowTop(row) + CELL_SIZE);
}

void imageRemoveRow(Surface& image, int32_t row) {
    if (!isBoardRow(row)) return;
    copyBlock(image, CELL_AREA_LEFT, rowTop(1), CELL_AREA_WIDTH, CELL_SIZE * row, image, CELL_AREA_LEFT,
              CELL_AREA_TOP);
    paintImageRowGrey(image, 0);
}

void imagePushUp(Surface& image) {
    copyBlock(image, CELL_AREA_LEFT, CELL_AREA_TOP, CELL_AREA_WIDTH, CELL_AREA_HEIGHT - CELL_SIZE, image,
              CELL_AREA_LEFT, rowTop(1));
    paintImageRowGrey(image, BOARD_ROWS - 1);
}

void clearBoard() {
    emptyBoard(clientState().board);
}

void stampPieceOn(Board& board, int32_t type, int32_t x, int32_t y, int32_t rotation) {
    PLUMO_ASSERT(type >= 0 && type < SHAPE_TYPES);
    PLUMO_ASSERT(rotation >= 0 && rotation < SHAPE_ROTATIONS);
    for (const ShapeOffset& offset : SHAPE_TABLE[type][rotation]) {
        boardCell(board, x + offset.dx, y + offset.dy) = uint8_t(type);
    }
}

void stampPiece(int32_t type, int32_t x, int32_t y, int32_t rotation) {
    stampPieceOn(clientState().board, type, x, y, rotation);
}

void terminateList(CellChange* list, int32_t count) {
    PLUMO_ASSERT(list != nullptr);
    PLUMO_ASSERT(count >= 0 && count < CHANGE_LIST_CAPACITY);
    list[count].column = -1;
}

int32_t listLength(const CellChange* list) {
    PLUMO_ASSERT(list != nullptr);
    int32_t count = 0;
    while (list[count].column >= 0) ++count;
    return count;
}

void recordErase(int32_t& count, CellChange* list) {
    ClientState& s = clientState();
    PLUMO_ASSERT(list != nullptr);
    PLUMO_ASSERT(count >= 0 && count + SHAPE_CELLS < CHANGE_LIST_CAPACITY);
    const PieceState& piece = s.currentPiece;
    for (const ShapeOffset& offset : SHAPE_TABLE[piece.type][piece.rotation]) {
        int32_t column = piece.x + offset.dx;
        int32_t row = piece.y + offset.dy;
        list[count] = CellChange{column, row, EMPTY_CELL};
        // A cell outside the board to the left or above is written but not
        // counted, so the next entry (or the terminator) overwrites it.
        if (column >= 0 && row >= 0) ++count;
    }
    terminateList(list, count);
}

void recordPiece(int32_t& count, CellChange* list) {
    ClientState& s = clientState();
    PLUMO_ASSERT(list != nullptr);
    PLUMO_ASSERT(count >= 0 && count + SHAPE_CELLS < CHANGE_LIST_CAPACITY);
    const PieceState& piece = s.currentPiece;
    // Entries that were there on entry and not yet cancelled lie in
    // [0, earlier); this call's own appends lie behind them.
    int32_t earlier = count;
    for (const ShapeOffset& offset : SHAPE_TABLE[piece.type][piece.rotation]) {
        int32_t column = piece.x + offset.dx;
        int32_t row = piece.y + offset.dy;
        int32_t found = -1;
        for (int32_t i = 0; i < earlier; ++i) {
            if (list[i].column == column && list[i].row == row) {
                found = i;
                break;
            }
        }
        if (found >= 0) {
            // The image already shows this cell in the piece's colour.
            for (int32_t i = found; i + 1 < count; ++i) list[i] = list[i + 1];
            --count;
            --earlier;
        } else {
            list[count] = CellChange{column, row, piece.type};
            ++count;
        }
    }
    terminateList(list, count);
}

void applyChanges(const CellChange* list, Repaint repaint) {
    ClientState& s = clientState();
    int32_t count = listLength(list);

    if (count > 0) {
        sendCellChanges(list, count);

        if (s.ownBoardDc != nullptr) {
            for (int32_t i = 0; i < count; ++i) {
                drawCell(*s.ownBoardDc, list[i].code, list[i].column, list[i].row, 1, 1);
            }
        }
    }

    if (repaint == Repaint::WholeWindow) {
        invalidateWholeMainWindow();
    } else if (count > 0) {
        invalidateMainWindow(ownBoardArea());
    }
}
