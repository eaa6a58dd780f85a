// The main-window calls for code that may run while there is no window: with
// none they change nothing and report failure; with one they act on it.
#include <gtest/gtest.h>

#include <vector>

#include "core/client_state.h"
#include "platform/headless/headless.h"
#include "platform/main_window.h"
#include "platform/window.h"

namespace {

std::vector<uint32_t> seen;         // codes the procedure received
bool knownAtDestroy = false;        // mainWindow still named the window during WM_DESTROY

intptr_t recordingProc(Window* window, uint32_t code, uintptr_t wParam, intptr_t lParam) {
    seen.push_back(code);
    if (code == WM_DESTROY) knownAtDestroy = clientState().mainWindow != nullptr;
    return defaultWindowProc(window, code, wParam, lParam);
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        headlessReset();
        resetClientState();
        seen.clear();
        knownAtDestroy = false;
    }
    void TearDown() override {
        closeMainWindow();
        headlessReset();
        resetClientState();
    }
};

TEST_F(MainWindowTest, WithoutAWindowEveryCallDoesNothing) {
    invalidateMainWindow(Rect{0, 0, 10, 10});
    invalidateWholeMainWindow();
    EXPECT_FALSE(setMainWindowTimer(1, 50));
    killMainWindowTimer(1);
    sendMainWindowEvent(WM_TIMER, 1, 0);
    EXPECT_TRUE(resizeMainWindowClient(300, 200));  // nothing to resize is no failure
    closeMainWindow();
    EXPECT_EQ(clientState().mainWindow, nullptr);
    EXPECT_EQ(headlessLastWindow(), nullptr);
}

TEST_F(MainWindowTest, WithAWindowEachCallReachesIt) {
    ClientState& s = clientState();
    s.mainWindow = createWindow("test", 100, 80, recordingProc);
    ASSERT_NE(s.mainWindow, nullptr);
    Window* window = s.mainWindow;
    WindowEvent event;
    while (peekEvent(event)) dispatchEvent(event);  // the first paint of a new window

    invalidateMainWindow(Rect{10, 20, 30, 40});
    EXPECT_EQ(headlessUpdateRect(window), (Rect{10, 20, 30, 40}));
    invalidateWholeMainWindow();
    EXPECT_EQ(headlessUpdateRect(window), (Rect{0, 0, 100, 80}));

    EXPECT_TRUE(setMainWindowTimer(7, 50));
    EXPECT_EQ(headlessTimerPeriod(window, 7), 50u);
    killMainWindowTimer(7);
    EXPECT_FALSE(headlessTimerActive(window, 7));

    seen.clear();
    sendMainWindowEvent(WM_TIMER, 7, 0);
    EXPECT_EQ(seen, (std::vector<uint32_t>{WM_TIMER}));

    EXPECT_TRUE(resizeMainWindowClient(140, 90));
    EXPECT_EQ(windowClientWidth(window), 140);
    EXPECT_EQ(windowClientHeight(window), 90);

    // Forgotten before the destruction runs WM_DESTROY.
    seen.clear();
    closeMainWindow();
    EXPECT_EQ(s.mainWindow, nullptr);
    EXPECT_EQ(seen, (std::vector<uint32_t>{WM_DESTROY}));
    EXPECT_FALSE(knownAtDestroy);
}

}  // namespace
