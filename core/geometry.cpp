/*
 * Derives every position and size of the main window from the measured caption rectangle and info
 * text height, so its results hold only once layout has filled those fields. The own board starts
 * right of the caption column, and opponents follow it at a fixed pitch.
 */
#include "core/geometry.h"

#include "core/client_state.h"

int32_t boardLeft() {
    ClientState& s = clientState();
    // right is an absolute x, so adding left leaves the same gap again past the caption: left 6
    // and right 100 give 106.
    return s.nextLabelRect.left + s.nextLabelRect.right;
}

int32_t previewCenterX() {
    ClientState& s = clientState();
    return s.nextLabelRect.left + (s.nextLabelRect.right - s.nextLabelRect.left) / 2;
}

int32_t opponentLeft(int32_t index) {
    // Opponent 0 starts 168 pixels right of the own board, and opponent 1 starts 334 pixels right
    // of it.
    return boardLeft() + FIRST_OPPONENT_OFFSET + OPPONENT_PITCH * index;
}

Rect previewBoxArea() {
    ClientState& s = clientState();
    int32_t left = previewCenterX() - PREVIEW_BOX_WIDTH / 2;
    // The box starts at the caption's bottom, centred: a centre at x 53 gives left 20.
    return Rect{left, s.nextLabelRect.bottom, left + PREVIEW_BOX_WIDTH, s.nextLabelRect.bottom + PREVIEW_BOX_HEIGHT};
}

Rect ownBoardArea() {
    int32_t left = boardLeft();
    return Rect{left, BOARD_TOP, left + BOARD_IMAGE_WIDTH, BOARD_TOP + BOARD_IMAGE_HEIGHT};
}

Rect opponentBoardArea(int32_t index) {
    int32_t left = opponentLeft(index);
    return Rect{left, BOARD_TOP, left + BOARD_IMAGE_WIDTH, BOARD_TOP + BOARD_IMAGE_HEIGHT};
}

Rect opponentColumnArea(int32_t index) {
    ClientState& s = clientState();
    int32_t left = opponentLeft(index);
    return Rect{left, BOARD_TOP, left + BOARD_IMAGE_WIDTH, INFO_TEXT_TOP + s.infoTextHeight};
}

Rect infoStripRect() {
    ClientState& s = clientState();
    return Rect{0, INFO_TEXT_TOP, windowWidthFor(s.opponentCount), INFO_TEXT_TOP + s.infoTextHeight};
}

int32_t windowWidthFor(int32_t opponentCount) {
    ClientState& s = clientState();
    int32_t width = s.nextLabelRect.right + 180;
    if (width < MIN_WINDOW_WIDTH) width = MIN_WINDOW_WIDTH;
    // A caption ending at 100 gives 280; two opponents make it 612.
    return width + OPPONENT_PITCH * opponentCount;
}

int32_t windowHeight() {
    ClientState& s = clientState();
    // That is 38 pixels below the bottom of the info strip.
    return s.infoTextHeight + 372;
}
