// What each of the 13 buttons asks of the server when it is clicked.
#include "tests/support/client_fixture.h"
#include "ui/layout.h"

namespace {

using ButtonsTest = ClientTest;

TEST_F(ButtonsTest, EachButtonSendsItsRequest) {
    placeLayout(100, 16, 48);
    ClientState& s = clientState();
    const std::vector<Bytes> expected = {
        {0, 2},                                          // Start: NewGame
        {0, 15},                                         // Pause (not paused yet)
        {0, 12, 1}, {0, 12, 2}, {0, 12, 3}, {0, 12, 4},  // "1" .. "9": Level 1..9
        {0, 12, 5}, {0, 12, 6}, {0, 12, 7}, {0, 12, 8}, {0, 12, 9},
        {0, 11, 1},                                      // Modus: fun on (old server)
        {0, 23},                                         // Reset: ResetScores
    };
    for (int32_t index = 0; index < BUTTON_COUNT; ++index) {
        ASSERT_NE(s.buttons[index].onClick, nullptr);
        s.buttons[index].onClick(index);
        EXPECT_EQ(sentMessages(), std::vector<Bytes>{expected[size_t(index)]}) << "button " << index;
    }
}

TEST_F(ButtonsTest, PauseButtonAsksForResumeWhilePausedAndModusCyclesOnANewServer) {
    placeLayout(100, 16, 48);
    ClientState& s = clientState();
    s.paused = true;
    s.buttons[1].onClick(1);
    s.serverVersionLevel = 2;
    s.speedMode = true;
    s.buttons[11].onClick(11);
    EXPECT_EQ(sentMessages(), (std::vector<Bytes>{{0, 16}, {0, 11, 3}}));
}

}  // namespace
