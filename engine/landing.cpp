// What follows a landing: full rows removed and reported as an attack,
// received attacks inserted, the next piece spawned or the game lost. Also
// the fun-mode start patterns and the own board's part of a new game.
#include "engine/landing.h"

#include "core/assert.h"
#include "core/client_state.h"
#include "core/random.h"
#include "board_rows/board_rows.h"
#include "engine/fall.h"
#include "engine/piece.h"
#include "platform/console.h"
#include "platform/main_window.h"
#include "protocol/send.h"
#include "core/geometry.h"

namespace {

// Appends {column, row, code} to a list of count entries, first removing an
// entry for the same cell, so each cell is listed once with its last code.
void listReplace(CellChange* list, int32_t& count, int32_t column, int32_t row, int32_t code) {
    for (int32_t i = 0; i < count; ++i) {
        if (list[i].column == column && list[i].row == row) {
            for (int32_t j = i; j + 1 < count; ++j) list[j] = list[j + 1];
            --count;
            break;
        }
    }
    list[count] = CellChange{column, row, code};
    ++count;
}

// Drops the pending fun blocks one by one on the highest point of the stack.
// False when a block finds the topmost filled cell in row 0.
bool dropFunBlocks() {
    ClientState& s = clientState();
    while (s.pendingFunBlocks > 0) {
        int32_t column = BOARD_COLUMNS - 1;
        int32_t row = BOARD_ROWS;  // an empty board: the block lands in row 19
        for (int32_t j = 0; j < BOARD_ROWS && row == BOARD_ROWS; ++j) {
            for (int32_t k = 0; k < BOARD_COLUMNS; ++k) {
                if (boardCell(s.board, k, j) != EMPTY_CELL) {
                    column = k;
                    row = j;
                    break;
                }
            }
        }
        if (row == 0) return false;
        boardCell(s.board, column, row - 1) = GREY_CELL;
        CellChange list[2] = {{column, row - 1, GREY_CELL}, {-1, 0, 0}};
        applyChanges(list, Repaint::OwnBoard);
        s.pendingFunBlocks -= 1;
    }
    return true;
}

}  // namespace

// --- Rows of the Board --------------------------------------------------------

int32_t findFullRow() {
    return findFullBoardRow(clientState().board);
}

void collapseRows(int32_t row) {
    removeBoardRow(clientState().board, row);
}

bool pushBoardUp() {
    ClientState& s = clientState();
    if (!boardRowIsEmpty(s.board, 0)) return false;
    pushBoardRowsUp(s.board);
    return true;
}

void fillBottomRow(CellChange* list) {
    ClientState& s = clientState();
    PLUMO_ASSERT(list != nullptr);
    const int32_t bottom = BOARD_ROWS - 1;
    int32_t count = 0;
    terminateList(list, 0);
    if (!boardRowIsEmpty(s.board, bottom)) return;
    // One draw per column, a second for the colour of a filled one.
    for (int32_t column = 0; column < BOARD_COLUMNS; ++column) {
        if (randomDraw() % 7 < 3) {
            int32_t code = randomDraw() % SHAPE_TYPES;
            boardCell(s.board, column, bottom) = uint8_t(code);
            list[count] = CellChange{column, bottom, code};
            ++count;
        }
    }
    // A garbage row is never full: all ten filled empties one again, whose
    // entry (the entry of column k is at index k) then carries EMPTY_CELL.
    if (count == BOARD_COLUMNS) {
        int32_t column = randomDraw() % BOARD_COLUMNS;
        boardCell(s.board, column, bottom) = EMPTY_CELL;
        list[column].code = EMPTY_CELL;
    }
    terminateList(list, count);
}

// --- Landing ------------------------------------------------------------------

void lockAndContinue(CellChange* list) {
    ClientState& s = clientState();
    // The list only ever carries the next piece: empty also when none comes.
    terminateList(list, 0);
    uint8_t rowsCleared[BOARD_ROWS];
    int32_t cleared = 0;
    // A removal leaves a full row fewer, so this ends after 20 at the most.
    for (int32_t row = findFullRow(); row >= 0; row = findFullRow()) {
        collapseRows(row);
        if (s.ownBoardDc != nullptr) imageRemoveRow(*s.ownBoardDc, row);
        rowsCleared[cleared] = uint8_t(row);
        ++cleared;
    }

    if (cleared > 0) {
        invalidateMainWindow(ownBoardArea());
        s.linesCleared += cleared;
        sendRowsCleared(rowsCleared, cleared);
        if (s.funMode || cleared > 1) sendLines(cleared);
    }

    // The next piece always gets a full period before its first tick.
    restartFallTimer();

    if (insertAttacks() && spawnPiece(list)) {
        applyChanges(list, Repaint::WholeWindow);
        return;
    }
    loseGame();
}

bool insertAttacks() {
    ClientState& s = clientState();
    while (s.pendingLines > 0) {
        if (!pushBoardUp()) {
            loseGame();
            s.pendingLines = 0;
            return false;
        }
        if (s.ownBoardDc != nullptr) imagePushUp(*s.ownBoardDc);
        invalidateMainWindow(ownBoardArea());
        sendRowAdded();
        ChangeList garbage;
        fillBottomRow(garbage);
        applyChanges(garbage, Repaint::OwnBoard);
        s.pendingLines -= 1;
    }
    return dropFunBlocks();
}

void loseGame() {
    ClientState& s = clientState();
    if (!s.playing) return;
    sendLost();
    s.playing = false;
    killMainWindowTimer(FALL_TIMER_ID);
    consolePrintf("Ich habe verloren... -_-\n");
    invalidateWholeMainWindow();
    s.ownFadeStep = -1;
    setMainWindowTimer(OWN_FADE_TIMER_ID, FADE_PERIOD_MS);
    s.ownFadeActive = true;
}

void stopOwnFade() {
    ClientState& s = clientState();
    s.ownFadeStep = -1;
    if (s.ownFadeActive) killMainWindowTimer(OWN_FADE_TIMER_ID);
    s.ownFadeActive = false;
}

// --- Fun-mode start patterns ----------------------------------------------------

void funPatternSides(CellChange* list) {
    ClientState& s = clientState();
    PLUMO_ASSERT(list != nullptr);
    int32_t count = 0;
    for (int32_t row = BOARD_ROWS / 2; row < BOARD_ROWS; ++row) {
        int32_t left = randomDraw() % SHAPE_TYPES;
        boardCell(s.board, 0, row) = uint8_t(left);
        int32_t right = randomDraw() % SHAPE_TYPES;
        boardCell(s.board, BOARD_COLUMNS - 1, row) = uint8_t(right);
        list[count++] = CellChange{0, row, left};
        list[count++] = CellChange{BOARD_COLUMNS - 1, row, right};
    }
    terminateList(list, count);
}

void funPatternScatter(CellChange* list) {
    ClientState& s = clientState();
    PLUMO_ASSERT(list != nullptr);
    constexpr int SCATTER_CELLS = 24;
    constexpr int32_t SCATTER_TOP_ROW = 15;
    int32_t count = 0;
    for (int i = 0; i < SCATTER_CELLS; ++i) {
        int32_t column = randomDraw() % BOARD_COLUMNS;
        int32_t row = SCATTER_TOP_ROW + randomDraw() % (BOARD_ROWS - SCATTER_TOP_ROW);
        int32_t code = randomDraw() % SHAPE_TYPES;
        boardCell(s.board, column, row) = uint8_t(code);
        listReplace(list, count, column, row, code);
    }
    terminateList(list, count);
}

// --- Game start ---------------------------------------------------------------------

namespace {

// Every per-game field of ClientState at a game's start, in this one place
// (the Board, nextPiece and currentPiece follow in startOwnGame).
void resetGameState() {
    ClientState& s = clientState();
    s.playing = true;
    s.pendingLines = 0;
    s.pendingFunBlocks = 0;
    s.linesCleared = 0;
    stopOwnFade();
    // A game that a Pause holds is over: the new one runs (also while the
    // pause lasts), and a later Resume has no old game to bring back, which
    // would otherwise revive this one after it is lost.
    s.suspended = false;
}

}  // namespace

void startOwnGame() {
    ClientState& s = clientState();
    resetGameState();

    clearBoard();
    if (s.ownBoardDc != nullptr) paintEmptyBoardImage(*s.ownBoardDc);
    invalidateWholeMainWindow();
    sendBoardCleared();

    ChangeList list;
    if (s.funMode) {
        funPatternSides(list);
        applyChanges(list, Repaint::OwnBoard);
        funPatternScatter(list);
        applyChanges(list, Repaint::OwnBoard);
    }
    s.nextPiece.type = randomDraw() % SHAPE_TYPES;
    lockAndContinue(list);
}
