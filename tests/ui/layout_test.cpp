// The window layout: the worked examples of the arithmetic, the button stack
// for many line heights, window sizes, and the buttons' requests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/client_state.h"
#include "platform/console.h"
#include "platform/net.h"
#include "platform/text.h"
#include "platform/window.h"
#include "wire/wire.h"
#include "ui/layout.h"
#include "tests/support/system.h"

namespace {

class Layout : public testing::Test {
protected:
    // Client state is global, so each test starts from a reset to keep one test's layout, flags or
    // socket from carrying into the next.
    void SetUp() override { resetClientState(); }
};

// The expected vertical extent of one button row; tops and bottoms are compared separately from
// the horizontal edges.
struct Span {
    int32_t top;
    int32_t bottom;
};

TEST_F(Layout, LineHeight16GivesTheWorkedButtonRows) {
    placeLayout(100, 16, 48);
    ClientState& s = clientState();
    // With line height 16 each button is 16 + 6 = 22 high, and rows sit 26 apart, so row 0 starts
    // at 262 - 7 * 16 = 150 and row 6 ends at 328.
    const Span rows[] = {{150, 172}, {176, 198}, {202, 224}, {228, 250}, {254, 276}, {280, 302}, {306, 328}};
    // Rows 2 to 4 hold three digit buttons each (2-4, 5-7, 8-10); every other row holds a single
    // button, which is why the last index is first + 2 only there.
    const int firstOfRow[] = {0, 1, 2, 5, 8, 11, 12};
    for (int row = 0; row < 7; ++row) {
        int first = firstOfRow[row];
        int last = row >= 2 && row <= 4 ? first + 2 : first;
        for (int index = first; index <= last; ++index) {
            SCOPED_TRACE("button " + std::to_string(index));
            EXPECT_EQ(s.buttons[index].rect.top, rows[row].top);
            EXPECT_EQ(s.buttons[index].rect.bottom, rows[row].bottom);
        }
    }
    EXPECT_EQ(s.buttonTextHeight, 16);
    EXPECT_EQ(s.infoTextHeight, 48);
}

TEST_F(Layout, Caption100WideNeedsNoShift) {
    placeLayout(100, 16, 48);
    ClientState& s = clientState();
    // The caption starts at (6, 6), and its bottom is 6 plus the line height.
    EXPECT_EQ(s.nextLabelRect, (Rect{6, 6, 106, 22}));
    EXPECT_EQ(previewCenterX(), 56);
    // The board's left edge is the caption's left plus its right, 6 + 106 = 112; the column edge B
    // used for the buttons is 112 - 6 = 106.
    EXPECT_EQ(boardLeft(), 112);
    EXPECT_EQ(ownBoardArea(), (Rect{112, 6, 274, 328}));
    // The digit columns for B = 106: the first is (106 - 14) / 3 = 30 wide (6 to 36), the second
    // is (106 - 18) / 3 = 29 wide (40 to 69), and the third takes the rest up to B (73 to 106).
    const int32_t lefts[] = {6, 40, 73};
    const int32_t rights[] = {36, 69, 106};
    for (int index = 2; index <= 10; ++index) {
        SCOPED_TRACE("button " + std::to_string(index));
        EXPECT_EQ(s.buttons[index].rect.left, lefts[(index - 2) % 3]);
        EXPECT_EQ(s.buttons[index].rect.right, rights[(index - 2) % 3]);
    }
    for (int index : {0, 1, 11, 12}) {
        EXPECT_EQ(s.buttons[index].rect.left, 6);
        EXPECT_EQ(s.buttons[index].rect.right, 106);  // B, inclusive
    }
    // The width for no opponents is the board area's right, 274, plus 12; each opponent adds 166,
    // so two give 286 + 332 = 618.
    EXPECT_EQ(windowWidthFor(0), 286);
    EXPECT_EQ(windowWidthFor(2), 618);
}

TEST_F(Layout, NarrowCaptionMovesRightSoThePreviewStartsAtTheMargin) {
    placeLayout(40, 16, 48);
    ClientState& s = clientState();
    EXPECT_EQ(s.nextLabelRect, (Rect{18, 6, 58, 22}));
    EXPECT_EQ(previewCenterX() - 32, 6);
    EXPECT_EQ(boardLeft(), 76);
    // boardLeft + 174 would give only 250 here, so the width is held at 252.
    EXPECT_EQ(windowWidthFor(0), 252);  // the minimum
    EXPECT_EQ(windowWidthFor(1), 252 + 166);

    struct Case {
        int32_t captionWidth;
        int32_t boardLeft;
    };
    // A caption narrower than 64 starts at 38 - width / 2, so that the preview's centre minus 32
    // lands on 6. Width 41 gives a left of 18 and a right of 59, so the board starts at 77. Odd
    // widths land one pixel further right because the halving truncates. From width 64 on, the
    // left stays at 6 and the board moves with the width.
    const Case cases[] = {{0, 76}, {1, 77}, {40, 76}, {41, 77}, {62, 76}, {63, 77}, {64, 76}, {65, 77}, {66, 78}};
    for (const Case& c : cases) {
        SCOPED_TRACE("caption width " + std::to_string(c.captionWidth));
        placeLayout(c.captionWidth, 16, 48);
        EXPECT_EQ(boardLeft(), c.boardLeft);
        EXPECT_GE(previewCenterX() - 32, 6);
        EXPECT_EQ(s.nextLabelRect.right - s.nextLabelRect.left, c.captionWidth);
    }
}

TEST_F(Layout, ButtonStackEndsAt328ForEveryLineHeight) {
    ClientState& s = clientState();
    for (int32_t w = 1; w <= 40; ++w) {
        for (int32_t captionWidth : {30, 100, 171}) {
            SCOPED_TRACE("W " + std::to_string(w) + ", caption " + std::to_string(captionWidth));
            consoleCaptureBegin();
            // The info height is three lines; the empty console capture shows that placing the
            // layout prints nothing for any of these sizes.
            placeLayout(captionWidth, w, 3 * w);
            EXPECT_EQ(consoleCaptureEnd(), "");
            int32_t b = boardLeft() - 6;
            EXPECT_EQ(s.buttons[12].rect.bottom, 328);
            // Seven rows of w + 6 plus six gaps of 4 take 7w + 66, so the stack ending at 328 must
            // start at 262 - 7w.
            EXPECT_EQ(s.buttons[0].rect.top, 262 - 7 * w);
            for (int index = 0; index < BUTTON_COUNT; ++index) {
                const Button& button = s.buttons[index];
                EXPECT_EQ(button.rect.bottom - button.rect.top, w + 6);
                EXPECT_GE(button.rect.left, 6);
                EXPECT_LE(button.rect.right, b);
                EXPECT_FALSE(button.pressed);
                EXPECT_FALSE(button.hover);
                EXPECT_NE(button.onClick, nullptr);
            }
            // Digit rows: 4 pixels apart horizontally and vertically, last one ends at B.
            for (int index = 2; index <= 10; ++index) {
                const Rect& rect = s.buttons[index].rect;
                if ((index - 2) % 3 > 0) {
                    EXPECT_EQ(rect.left, s.buttons[index - 1].rect.right + 4);
                }
                if ((index - 2) % 3 == 2) {
                    EXPECT_EQ(rect.right, b);
                }
                if (index >= 5) {
                    EXPECT_EQ(rect.top, s.buttons[index - 3].rect.bottom + 4);
                }
            }
            // The first two digit columns use different divisors; the third column absorbs the
            // remainder so that it ends exactly at B.
            EXPECT_EQ(s.buttons[2].rect.right - s.buttons[2].rect.left, (b - 14) / 3);
            EXPECT_EQ(s.buttons[3].rect.right - s.buttons[3].rect.left, (b - 18) / 3);
        }
    }
}

TEST_F(Layout, ButtonLabelsInIndexOrder) {
    placeLayout(100, 16, 48);
    const char* labels[] = {"Start", "Pause", "1", "2", "3", "4", "5", "6", "7", "8", "9", "Modus", "Reset"};
    for (int index = 0; index < BUTTON_COUNT; ++index) {
        EXPECT_STREQ(clientState().buttons[index].label, labels[index]);
    }
}

TEST_F(Layout, WindowGrowsBy166PerOpponentAndBoardsFollowThePitch) {
    placeLayout(120, 18, 54);
    // The caption's right is 6 + 120 = 126 and the board starts at 132; 132 + 174 equals 126 +
    // 180.
    EXPECT_EQ(windowWidthFor(0), 126 + 180);
    for (int32_t n = 1; n <= 6; ++n) {
        EXPECT_EQ(windowWidthFor(n) - windowWidthFor(n - 1), 166);
    }
    EXPECT_EQ(opponentLeft(0), boardLeft() + 168);
    EXPECT_EQ(opponentLeft(1), boardLeft() + 168 + 166);
    EXPECT_EQ(opponentLeft(5) - opponentLeft(4), 166);
    // The height is the info text height plus 372, whatever the caption.
    EXPECT_EQ(windowHeight(), 54 + 372);
    // The width for n opponents holds the last opponent's board and the
    // height holds the info texts below the boards.
    for (int32_t n = 1; n <= 4; ++n) {
        EXPECT_GE(windowWidthFor(n), opponentLeft(n - 1) + 162);
    }
    EXPECT_GE(windowHeight(), 334 + clientState().infoTextHeight);
}

TEST_F(Layout, ComputedWithTheRealFont) {
    ASSERT_TRUE(textInit());
    computeLayout();
    ClientState& s = clientState();
    int32_t line = textLineHeight();
    // The literal is split so the hex escape ends there and the following letter is not read as
    // another hex digit.
    Rect caption = measureText("N\xE4" "chster Stein:", 0, 0);
    EXPECT_GT(caption.right, 0);
    EXPECT_EQ(s.buttonTextHeight, line);
    EXPECT_EQ(s.infoTextHeight, 3 * line);
    EXPECT_EQ(s.nextLabelRect.top, 6);
    EXPECT_EQ(s.nextLabelRect.bottom, 6 + line);
    EXPECT_EQ(s.nextLabelRect.right - s.nextLabelRect.left, caption.right);
    EXPECT_GE(previewCenterX() - 32, 6);
    EXPECT_EQ(s.buttons[12].rect.bottom, 328);
    // The status text (three lines below the preview) ends above the buttons.
    EXPECT_LE(s.nextLabelRect.bottom + 40 + 3 * line, s.buttons[0].rect.top);
    // Every label fits its button.
    for (const Button& button : s.buttons) {
        Rect label = measureText(button.label, 0, 0);
        // A strict comparison is used, so each label leaves at least one spare pixel inside its
        // button.
        EXPECT_LT(label.right, button.rect.right - button.rect.left) << button.label;
    }
}

// --- The buttons' requests, read from a real loopback connection -------------

class ButtonRequests : public Layout {
protected:
    void SetUp() override {
        Layout::SetUp();
        uint16_t port = 0;
        // Port 0 lets the system pick a free port, which is written back into port before the
        // client connects to it.
        listener = testsys::listenOnLoopback(0, port, 1);
        ASSERT_NE(listener, INVALID_SOCKET_HANDLE);
        ClientState& s = clientState();
        s.sock = socketOpen();
        ASSERT_TRUE(socketConnect(s.sock, "127.0.0.1", port));
        peer = testsys::acceptWithin(listener, 5000);
        ASSERT_NE(peer, INVALID_SOCKET_HANDLE);
        // The layout is placed after the connection is made, and it installs the onClick handlers
        // that the tests call.
        placeLayout(100, 16, 48);
    }
    void TearDown() override {
        ClientState& s = clientState();
        // Clearing the handle after closing it leaves no stale socket in the shared state.
        socketClose(s.sock);
        s.sock = INVALID_SOCKET_HANDLE;
        testsys::closeSocket(peer);
        testsys::closeSocket(listener);
    }
    // The next frame's message bytes.
    std::vector<uint8_t> receiveMessage() {
        uint8_t header[4];
        // Any short read yields an empty vector, which never equals an expected message, so a
        // dropped connection fails the comparison instead of hanging.
        if (!receiveExactly(header, 4)) return {};
        // The fourth header byte gives the body length; the body then starts with a 0 byte
        // followed by the message type.
        std::vector<uint8_t> message(header[3]);
        if (!receiveExactly(message.data(), int(message.size()))) return {};
        return message;
    }
    bool receiveExactly(uint8_t* buffer, int count) {
        int got = 0;
        // A receive may return fewer bytes than asked for, so it loops until count bytes have
        // arrived; zero or a negative result means the peer closed or an error occurred.
        while (got < count) {
            int n = testsys::receiveSome(peer, buffer + got, size_t(count - got));
            if (n <= 0) return false;
            got += int(n);
        }
        return true;
    }
    void click(int index) { clientState().buttons[index].onClick(index); }

    SocketHandle listener = INVALID_SOCKET_HANDLE;
    SocketHandle peer = INVALID_SOCKET_HANDLE;
};

TEST_F(ButtonRequests, EachButtonSendsItsRequest) {
    click(0);
    EXPECT_EQ(receiveMessage(), (std::vector<uint8_t>{0, MSG_NEW_GAME}));
    click(1);
    EXPECT_EQ(receiveMessage(), (std::vector<uint8_t>{0, MSG_PAUSE}));
    for (int index = 2; index <= 10; ++index) {
        click(index);
        // Digit buttons 2 to 10 request levels 1 to 9 as the third byte.
        EXPECT_EQ(receiveMessage(), (std::vector<uint8_t>{0, MSG_LEVEL, uint8_t(index - 1)}));
    }
    click(11);
    std::vector<uint8_t> mode = receiveMessage();
    // Only the type of the mode request is checked; the assertion keeps mode[1] within bounds.
    ASSERT_GE(mode.size(), 2u);
    EXPECT_EQ(mode[1], MSG_MODE);
    click(12);
    EXPECT_EQ(receiveMessage(), (std::vector<uint8_t>{0, MSG_RESET_SCORES}));
}

TEST_F(ButtonRequests, PauseButtonAsksToResumeWhilePaused) {
    // While paused, the same button sends a resume request instead of a pause request.
    clientState().paused = true;
    click(1);
    EXPECT_EQ(receiveMessage(), (std::vector<uint8_t>{0, MSG_RESUME}));
}

}  // namespace
