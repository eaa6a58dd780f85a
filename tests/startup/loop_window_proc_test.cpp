// The main window's procedure: closing, the fall timer and the painting.
#include <gtest/gtest.h>

#include "core/client_state.h"
#include "engine/board.h"
#include "platform/headless/headless.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "ui/layout.h"
#include "ui/window_proc.h"

namespace {

// WHITE differs from the board image's fill rgb(1, 2, 3), so a pixel that is still white after a
// paint shows the paint left it alone.
constexpr Color WHITE = rgb(255, 255, 255);

// Each test starts from reset client and headless state, with a main window sized by
// windowWidthFor(0) and windowHeight() and an own-board surface of one known colour, so copied
// board pixels are easy to tell from anything else.
class WindowProcTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetClientState();
        headlessReset();
        computeLayout();
        ClientState& s = clientState();
        s.mainWindow = createWindow("plumo v1.0", windowWidthFor(0), windowHeight(), windowProc);
        ASSERT_NE(s.mainWindow, nullptr);
        // 162 by 322 is the size setUpWindow gives the own board image in the start-connection
        // tests; filling it with rgb(1, 2, 3) marks every board pixel that reaches the frame.
        s.ownBoardDc = createSurface(162, 322);
        fillRect(*s.ownBoardDc, Rect{0, 0, 162, 322}, rgb(1, 2, 3));
        clearBoard();
    }
    void TearDown() override {
        ClientState& s = clientState();
        // The surface is destroyed before the resets, while s.ownBoardDc still points at it.
        destroySurface(s.ownBoardDc);
        headlessReset();
        resetClientState();
    }
    // Takes events until one with the code comes; false when the queue ran dry first.
    static bool takeUntil(uint32_t code) {
        WindowEvent event{};
        while (peekEvent(event)) {
            if (event.code == code) return true;
            // Events other than the wanted code go through dispatchEvent, so the window procedure
            // handles them; an unwanted WM_QUIT is dropped instead of dispatched.
            if (event.code != WM_QUIT) dispatchEvent(event);
        }
        return false;
    }
};

// Closing through the window procedure returns 0, clears s.mainWindow, leaves the headless layer
// with no window, and queues a WM_QUIT that takeUntil then finds.
TEST_F(WindowProcTest, CloseDestroysTheMainWindowAndQuits) {
    ClientState& s = clientState();
    EXPECT_EQ(windowProc(s.mainWindow, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(s.mainWindow, nullptr);
    EXPECT_EQ(headlessLastWindow(), nullptr);
    EXPECT_TRUE(takeUntil(WM_QUIT));
}

// The piece starts on row 5 and moves down one row only when playing is set and the id is
// FALL_TIMER_ID.
TEST_F(WindowProcTest, FallTimerStepsThePieceOnlyWhilePlaying) {
    ClientState& s = clientState();
    s.currentPiece = PieceState{0, 3, 5, 0};
    struct Case {
        bool playing;
        uint32_t timer;
        int32_t rowAfter;
    };
    const Case cases[] = {
        {false, FALL_TIMER_ID, 5},
        {true, OWN_FADE_TIMER_ID + 20, 5},  // no fade runs: not a fall step either
        {true, FALL_TIMER_ID, 6},
        {true, FALL_TIMER_ID, 7},
    };
    // The cases run in order on the same piece, so rows carry over: 5, still 5, then 5 to 6, then
    // 6 to 7.
    for (const Case& c : cases) {
        s.playing = c.playing;
        EXPECT_EQ(windowProc(s.mainWindow, WM_TIMER, c.timer, 0), 0);
        EXPECT_EQ(s.currentPiece.y, c.rowAfter) << "playing " << c.playing << " timer " << c.timer;
    }
}

// The board sits with its top-left at (left, 6): (left, 5) stays white and (left, 6) gets board
// colour. Only the overlap of the update area with the board, columns left to left + 9 and rows 6
// to 19, is copied.
TEST_F(WindowProcTest, PaintCopiesTheBoardInsideTheUpdateAreaOnlyAndErasesNothingElse) {
    ClientState& s = clientState();
    takeUntil(WM_QUIT);  // handles what the creation queued, the first paint included
    Surface& frame = *windowFrame(s.mainWindow);
    // Whitening the frame after the first paint means any board colour found later can only come
    // from the paint that follows invalidateRect.
    fillRect(frame, Rect{0, 0, frame.width, frame.height}, WHITE);

    int32_t left = boardLeft();
    // Right and bottom are exclusive: column left + 10 and row 20 stay white while (left + 9, 19)
    // gets board colour.
    const Rect update{left - 4, 2, left + 10, 20};
    invalidateRect(s.mainWindow, &update);
    EXPECT_EQ(windowProc(s.mainWindow, WM_PAINT, 0, 0), 0);

    EXPECT_EQ(getPixel(frame, left - 4, 2), WHITE) << "nothing is drawn between the columns";
    EXPECT_EQ(getPixel(frame, left, 5), WHITE) << "above the board";
    EXPECT_EQ(getPixel(frame, left, 6), rgb(1, 2, 3));
    EXPECT_EQ(getPixel(frame, left + 9, 19), rgb(1, 2, 3));
    EXPECT_EQ(getPixel(frame, left + 10, 19), WHITE) << "right of the update area";
    EXPECT_EQ(getPixel(frame, left + 9, 20), WHITE) << "below the update area";
    // Column left - 5 and row 1 lie just outside the update area's left and top edges.
    EXPECT_EQ(getPixel(frame, left - 5, 2), WHITE);
    EXPECT_EQ(getPixel(frame, left - 4, 1), WHITE);
    // Painting validated the area: a second paint event draws nothing.
    fillRect(frame, Rect{0, 0, frame.width, frame.height}, WHITE);
    EXPECT_EQ(windowProc(s.mainWindow, WM_PAINT, 0, 0), 0);
    EXPECT_EQ(getPixel(frame, left, 6), WHITE);
}

}  // namespace
