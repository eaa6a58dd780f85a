// Movement of the falling piece. The piece is not part of the Board while it
// falls, so fit tests never collide with the piece itself.
//
// The rules live in the position functions (…On), which know nothing of the
// falling piece; the operations on clientState().currentPiece wrap them with
// the recorders, so the own piece and a trial position move alike.
#include "engine/piece.h"

#include "core/assert.h"
#include "core/client_state.h"
#include "core/random.h"

namespace {

// Starts a list afresh: no entries, terminated.
int32_t startList(CellChange* list) {
    terminateList(list, 0);
    return 0;
}

bool fits(const Board& board, const PieceState& piece) {
    return pieceFitsOn(board, piece.type, piece.x, piece.y, piece.rotation);
}

// Records a move of the falling piece: the erase of where it was, then, when
// move changed the position, the piece where it is now; a refused move
// leaves the list empty.
template <typename Move>
bool recordMove(CellChange* list, Move move) {
    ClientState& s = clientState();
    int32_t count = startList(list);
    recordErase(count, list);
    if (!move(s.board, s.currentPiece)) {
        startList(list);
        return false;
    }
    recordPiece(count, list);
    return true;
}

}  // namespace

// --- Positions on any Board ------------------------------------------------------

bool pieceFitsOn(const Board& board, int32_t type, int32_t x, int32_t y, int32_t rotation, bool* aboveTop) {
    PLUMO_ASSERT(type >= 0 && type < SHAPE_TYPES);
    PLUMO_ASSERT(rotation >= 0 && rotation < SHAPE_ROTATIONS);
    if (aboveTop != nullptr) *aboveTop = false;
    for (const ShapeOffset& offset : SHAPE_TABLE[type][rotation]) {
        int32_t column = x + offset.dx;
        int32_t row = y + offset.dy;
        bool fails = column < 0 || column >= BOARD_COLUMNS || row < 0 || row >= BOARD_ROWS ||
                     board.cells[column * BOARD_ROWS + row] != EMPTY_CELL;
        if (fails) {
            if (aboveTop != nullptr) *aboveTop = row < 0;
            return false;
        }
    }
    return true;
}

bool shiftPieceOn(const Board& board, PieceState& piece, Direction direction) {
    PieceState moved = piece;
    moved.x += direction;
    if (!fits(board, moved)) return false;
    piece = moved;
    return true;
}

bool slidePieceOn(const Board& board, PieceState& piece, Direction direction) {
    int32_t x = piece.x;
    while (pieceFitsOn(board, piece.type, x + direction, piece.y, piece.rotation)) x += direction;
    if (x == piece.x) return false;
    piece.x = x;
    return true;
}

bool turnPieceOn(const Board& board, PieceState& piece) {
    int32_t rotation = (piece.rotation + 1) % SHAPE_ROTATIONS;
    // A turn that only sticks out above the top row is pushed down; the rows
    // of every cell grow with y, so this ends after at most two more rows.
    for (int32_t y = piece.y;; ++y) {
        bool aboveTop = false;
        if (pieceFitsOn(board, piece.type, piece.x, y, rotation, &aboveTop)) {
            piece.y = y;
            piece.rotation = rotation;
            return true;
        }
        if (!aboveTop) return false;
    }
}

bool lowerPieceOn(const Board& board, PieceState& piece) {
    PieceState moved = piece;
    moved.y += 1;
    if (!fits(board, moved)) return false;
    piece = moved;
    return true;
}

void dropPieceOn(const Board& board, PieceState& piece) {
    while (pieceFitsOn(board, piece.type, piece.x, piece.y + 1, piece.rotation)) piece.y += 1;
}

// --- The falling piece ----------------------------------------------------------

bool pieceFits(int32_t type, int32_t x, int32_t y, int32_t rotation, bool* aboveTop) {
    return pieceFitsOn(clientState().board, type, x, y, rotation, aboveTop);
}

bool spawnPiece(CellChange* list) {
    ClientState& s = clientState();
    int32_t count = startList(list);
    s.currentPiece = s.nextPiece;
    s.currentPiece.rotation = 0;
    s.currentPiece.x = SPAWN_X;
    s.currentPiece.y = SPAWN_Y;
    // The preview is drawn before the fit test, also for a spawn that fails.
    s.nextPiece.type = randomDraw() % SHAPE_TYPES;

    const PieceState& piece = s.currentPiece;
    if (!pieceFits(piece.type, piece.x, piece.y, piece.rotation)) return false;
    recordPiece(count, list);
    return true;
}

void moveSideways(Direction direction, CellChange* list) {
    recordMove(list, [direction](const Board& board, PieceState& piece) {
        return shiftPieceOn(board, piece, direction);
    });
}

void slideToWall(Direction direction, CellChange* list) {
    recordMove(list, [direction](const Board& board, PieceState& piece) {
        return slidePieceOn(board, piece, direction);
    });
}

void rotatePiece(CellChange* list) {
    recordMove(list, turnPieceOn);
}

bool stepDown(CellChange* list) {
    ClientState& s = clientState();
    if (recordMove(list, lowerPieceOn)) return true;
    const PieceState& piece = s.currentPiece;
    stampPiece(piece.type, piece.x, piece.y, piece.rotation);
    return false;
}

void hardDrop(CellChange* list) {
    ClientState& s = clientState();
    PieceState& piece = s.currentPiece;
    int32_t count = startList(list);
    recordErase(count, list);
    dropPieceOn(s.board, piece);
    recordPiece(count, list);
    stampPiece(piece.type, piece.x, piece.y, piece.rotation);
}
