// The replay window in-process on the headless backend: its virtual clock
// drives the tick timer, keys are injected as the SDL backend delivers them,
// and the window's frame is read back after the paint.
#include "platform/console.h"
#include "platform/headless/headless.h"
#include "platform/text.h"
#include "replay/frame.h"
#include "replay/viewer.h"
#include "tests/replay/replay_fixture.h"
#include "ui/layout.h"

namespace {

using namespace replaytest;

class ReplayWindow : public ::testing::Test {
protected:
    ReplayModel model;
    ReplayViewer viewer;

    void SetUp() override {
        resetClientState();
        headlessReset();
        ASSERT_TRUE(platformInit());
        ASSERT_TRUE(textInit());
        computeLayout();
        RecordingPlan plan = twoPlayerGame();
        plan.endMs = 60000;  // a minute, long enough for jumps
        plan.reason = RecordingEnd::ServerStopped;
        loadReplay(model, parse(encode(plan)));
        consoleCaptureBegin();
        ASSERT_TRUE(openReplayViewer(viewer, model, "game.kobalrec"));
        pumpReplayViewer(viewer);
    }
    void TearDown() override {
        consoleCaptureEnd();
        closeReplayViewer(viewer);
        releaseReplay(model);
        headlessReset();
        resetClientState();
    }

    void key(uint32_t virtualKey) {
        headlessInject(viewer.window, WM_KEYDOWN, virtualKey, 0);
        pumpReplayViewer(viewer);
    }
    void wait(uint64_t ms) {
        headlessAdvance(ms);
        pumpReplayViewer(viewer);
    }
    // What the window shows is the frame of the viewer's state.
    void expectShown() {
        Surface* expected = createSurface(replayFrameWidth(model), replayFrameHeight());
        paintReplayFrame(*expected, model, viewer.view);
        EXPECT_TRUE(windowFrame(viewer.window)->pixels == expected->pixels)
            << "shown: " << replayStatusText(model, viewer.view);
        destroySurface(expected);
    }
};

TEST_F(ReplayWindow, PlaysAtTheGamesPaceAndShowsEachMoment) {
    EXPECT_EQ(windowClientWidth(viewer.window), replayFrameWidth(model));
    wait(2500);
    EXPECT_EQ(model.nowMs, 2500u);
    expectShown();
    EXPECT_EQ(replayStatusText(model, viewer.view), "0:02 / 1:02   Tempo 1x");
}

TEST_F(ReplayWindow, SpaceHoldsTheClockAndStartsItAgain) {
    wait(1000);
    key(VK_SPACE);
    EXPECT_TRUE(viewer.view.paused);
    wait(5000);
    EXPECT_EQ(model.nowMs, 1000u);
    expectShown();
    EXPECT_NE(replayStatusText(model, viewer.view).find("Pause"), std::string::npos);
    key(VK_SPACE);
    wait(500);
    EXPECT_EQ(model.nowMs, 1500u);
    expectShown();
}

// Both keyboard parts' + and -: each press doubles or halves, within 1/8x..64x,
// and the time watched before a change counts at the old speed.
TEST_F(ReplayWindow, PlusAndMinusDoubleAndHalveTheSpeed) {
    key(VK_OEM_PLUS);
    EXPECT_EQ(viewer.view.speed, 2);
    wait(1000);
    EXPECT_EQ(model.nowMs, 2000u);
    key(VK_ADD);
    wait(1000);
    EXPECT_EQ(model.nowMs, 6000u);
    EXPECT_NE(replayStatusText(model, viewer.view).find("Tempo 4x"), std::string::npos);
    expectShown();
    key(VK_OEM_MINUS);
    key(VK_SUBTRACT);
    key(VK_SUBTRACT);
    EXPECT_EQ(viewer.view.speed, 0.5);
    wait(1000);
    EXPECT_EQ(model.nowMs, 6500u);
    EXPECT_NE(replayStatusText(model, viewer.view).find("Tempo 1/2x"), std::string::npos);

    for (int i = 0; i < 12; ++i) key(VK_OEM_MINUS);
    EXPECT_EQ(viewer.view.speed, 0.125);
    for (int i = 0; i < 12; ++i) key(VK_OEM_PLUS);
    EXPECT_EQ(viewer.view.speed, 64);
}

TEST_F(ReplayWindow, RightJumpsTenSecondsAndStopsAtTheEndHomeStartsAgain) {
    wait(1000);
    key(VK_RIGHT);
    EXPECT_EQ(model.nowMs, 11000u);
    expectShown();
    for (int i = 0; i < 6; ++i) key(VK_RIGHT);
    EXPECT_EQ(model.nowMs, replayLengthMs(model));
    EXPECT_TRUE(viewer.view.paused);
    wait(1000);
    EXPECT_EQ(model.nowMs, replayLengthMs(model));
    expectShown();

    key(VK_HOME);
    EXPECT_EQ(model.nowMs, 0u);
    EXPECT_FALSE(viewer.view.paused);
    wait(300);
    EXPECT_EQ(model.nowMs, 300u);
}

// Playing to the end pauses on the last frame; Space there starts again.
TEST_F(ReplayWindow, TheEndPausesOnTheLastFrame) {
    key(VK_OEM_PLUS);
    for (int i = 0; i < 5; ++i) key(VK_OEM_PLUS);  // 64x: the minute in about a second
    wait(2000);
    EXPECT_EQ(model.nowMs, replayLengthMs(model));
    EXPECT_TRUE(viewer.view.paused);
    expectShown();
    key(VK_SPACE);
    EXPECT_FALSE(viewer.view.paused);
    EXPECT_EQ(model.nowMs, 0u);
}

// Space in the moment between the last tick and the end still pauses: the
// end it reaches is not taken for an end already shown.
TEST_F(ReplayWindow, SpaceAsTheEndComesBetweenTwoTicksPauses) {
    for (int i = 0; i < 6; ++i) key(VK_OEM_PLUS);  // 64x: 1.28 s of game a tick
    wait(960);
    ASSERT_LT(model.nowMs, replayLengthMs(model));
    headlessAdvance(REPLAY_TICK_MS - 5);  // past the end at 64x, before the next tick
    key(VK_SPACE);
    EXPECT_TRUE(viewer.view.paused);
    EXPECT_EQ(model.nowMs, replayLengthMs(model));
    expectShown();
}

TEST_F(ReplayWindow, EscapeAndClosingEnd) {
    key(VK_ESCAPE);
    EXPECT_TRUE(viewer.ended);
    viewer.ended = false;
    headlessInject(viewer.window, WM_CLOSE, 0, 0);
    pumpReplayViewer(viewer);
    EXPECT_TRUE(viewer.ended);
}

}  // namespace
