// Painting copies every board image to its place in the window.
#include "opponents/opponent_table.h"
#include "tests/support/client_fixture.h"
#include "ui/layout.h"
#include "ui/window_proc.h"

namespace {

class Paint : public ClientTest {
protected:
    WindowProc procedure() override { return windowProc; }

    // The frame shows the image 1:1 with its top-left corner at (left, 6).
    static void expectImageAt(const Surface& frame, const Surface& image, int32_t left) {
        int32_t wrong = 0;
        for (int32_t y = 0; y < BOARD_IMAGE_HEIGHT; ++y)
            for (int32_t x = 0; x < BOARD_IMAGE_WIDTH; ++x)
                wrong += getPixel(frame, left + x, BOARD_TOP + y) != getPixel(image, x, y);
        EXPECT_EQ(wrong, 0) << "pixels differing from the image at x " << left;
    }
};

TEST_F(Paint, EveryOpponentsImageAppearsBesideTheOwnBoard) {
    ClientState& s = clientState();
    addOpponent(1, 0);
    addOpponent(2, 0);
    drawCell(*s.ownBoardDc, 1, 0, 0, 1, 1);
    drawCell(*s.opponents[0].boardDc, 4, 9, 19, 1, 1);
    drawCell(*s.opponents[1].boardDc, 2, 0, 0, 1, 1);

    EXPECT_EQ(windowProc(s.mainWindow, WM_PAINT, 0, 0), 0);
    const Surface& frame = *windowFrame(s.mainWindow);
    expectImageAt(frame, *s.ownBoardDc, 156);
    expectImageAt(frame, *s.opponents[0].boardDc, 324);  // opponentLeft(0)
    expectImageAt(frame, *s.opponents[1].boardDc, 490);  // opponentLeft(1)
    // The gaps between the boards are background.
    EXPECT_EQ(getPixel(frame, 320, 100), BACKGROUND_COLOR);
    EXPECT_EQ(getPixel(frame, 487, 100), BACKGROUND_COLOR);
    EXPECT_EQ(getPixel(frame, 653, 100), BACKGROUND_COLOR);
}

}  // namespace
