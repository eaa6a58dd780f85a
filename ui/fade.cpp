// The fade-out of a lost board, own or opponent's, one step per timer tick.
#include "ui/fade.h"

#include "core/client_state.h"
#include "core/geometry.h"
#include "engine/board.h"
#include "platform/main_window.h"

namespace {

constexpr int32_t FILL_STEPS = BOARD_ROWS;       // steps 0..19 stack grey cells from row 19 up
constexpr int32_t LAST_STEP = 2 * BOARD_ROWS - 1; // steps 20..39 wipe rows 0..19

// What one fade works on: the image, the step and flag it advances, its area.
struct FadingBoard {
    Surface* image;
    int32_t* step;
    bool* active;
    Rect area;
};

// The board a timer id names; false for an id that names none.
bool boardOfTimer(uint32_t timerId, FadingBoard& board) {
    ClientState& s = clientState();
    if (timerId == OWN_FADE_TIMER_ID) {
        board = FadingBoard{s.ownBoardDc, &s.ownFadeStep, &s.ownFadeActive, ownBoardArea()};
        return true;
    }
    if (timerId < OPPONENT_FADE_TIMER_BASE) return false;
    uint32_t index = timerId - OPPONENT_FADE_TIMER_BASE;
    if (index >= uint32_t(s.opponentCount)) return false;
    OpponentRecord& record = s.opponents[index];
    board = FadingBoard{record.boardDc, &record.fadeStep, &record.fadeActive,
                        opponentBoardArea(int32_t(index))};
    return true;
}

void drawStep(Surface& image, int32_t step) {
    if (step < FILL_STEPS) {
        for (int32_t column = 0; column < BOARD_COLUMNS; ++column) {
            drawCell(image, GREY_CELL, column, BOARD_ROWS - 1 - step, 1, 1);
        }
    } else if (step <= LAST_STEP) {
        paintImageRowGrey(image, step - FILL_STEPS);
    }
}

}  // namespace

void advanceFade(uint32_t timerId) {
    FadingBoard board;
    if (!boardOfTimer(timerId, board)) return;

    int32_t step = *board.step + 1;
    *board.step = step;
    if (board.image != nullptr) drawStep(*board.image, step);
    if (step >= LAST_STEP) {
        *board.step = -1;
        killMainWindowTimer(timerId);
        *board.active = false;
    }
    invalidateMainWindow(board.area);
}
