// A window procedure that records every event it receives, and the pumps
// that dispatch the queue until one arrives: the tests of the window backends
// that show real windows (tests/sdl, tests/gdi) see their input through it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "platform/surface.h"
#include "platform/window.h"

inline std::vector<WindowEvent> received;  // every event the procedure saw, in order
inline std::optional<Color> paintColor;    // a paint fills all it may with it; none: draws nothing
inline bool quitOnDestroy = false;         // WM_DESTROY posts WM_QUIT with QUIT_CODE
constexpr int QUIT_CODE = 3;

inline intptr_t recordingProc(Window* window, uint32_t code, uintptr_t wParam, intptr_t lParam) {
    received.push_back(WindowEvent{window, code, wParam, lParam});
    if (code == WM_PAINT && paintColor) {
        Rect update;
        Surface* frame = beginPaint(window, update);
        fillRect(*frame, Rect{0, 0, 10000, 10000}, *paintColor);  // the clip keeps it to the update
        endPaint(window);
        return 0;
    }
    if (code == WM_DESTROY && quitOnDestroy) {
        postQuitMessage(QUIT_CODE);
        return 0;
    }
    return defaultWindowProc(window, code, wParam, lParam);
}

// Dispatches events until the procedure receives one that matches, for at
// most limitMs on the real clock. Only events received from now on count.
template <typename Match>
bool pumpUntil(Match match, uint64_t limitMs = 5000) {
    size_t next = received.size();
    uint64_t endMs = clockMs() + limitMs;
    while (clockMs() < endMs) {
        WindowEvent event;
        if (!peekEvent(event)) {
            sleepMs(5);
            continue;
        }
        dispatchEvent(event);
        for (; next < received.size(); ++next) {
            if (match(received[next])) {
                return true;
            }
        }
    }
    return false;
}

inline bool pumpUntilCode(uint32_t code) {
    return pumpUntil([code](const WindowEvent& event) { return event.code == code; });
}

inline void pumpFor(uint64_t ms) {
    pumpUntil([](const WindowEvent&) { return false; }, ms);
}

inline std::vector<const WindowEvent*> receivedWithCode(uint32_t code) {
    std::vector<const WindowEvent*> found;
    for (const WindowEvent& event : received) {
        if (event.code == code) {
            found.push_back(&event);
        }
    }
    return found;
}

// A key event as a window received it: its code and virtual key (or code point).
struct KeyEvent {
    uint32_t code;
    uintptr_t key;
    bool operator==(const KeyEvent& other) const { return code == other.code && key == other.key; }
};

inline std::ostream& operator<<(std::ostream& out, const KeyEvent& event) {
    const char* name = event.code == WM_KEYDOWN      ? "WM_KEYDOWN"
                       : event.code == WM_KEYUP      ? "WM_KEYUP"
                       : event.code == WM_CHAR       ? "WM_CHAR"
                       : event.code == WM_SYSKEYDOWN ? "WM_SYSKEYDOWN"
                       : event.code == WM_SYSKEYUP   ? "WM_SYSKEYUP"
                       : event.code == WM_SYSCHAR    ? "WM_SYSCHAR"
                                                     : "?";
    return out << name << " 0x" << std::hex << event.key << std::dec;
}

// The key and character events the window received, in order.
inline std::vector<KeyEvent> keyEventsOf(const Window* window) {
    std::vector<KeyEvent> events;
    for (const WindowEvent& event : received) {
        bool keyboard = event.code == WM_KEYDOWN || event.code == WM_KEYUP || event.code == WM_CHAR ||
                        event.code == WM_SYSKEYDOWN || event.code == WM_SYSKEYUP || event.code == WM_SYSCHAR;
        if (keyboard && event.window == window) {
            events.push_back(KeyEvent{event.code, event.wParam});
        }
    }
    return events;
}

// A test of a backend's real windows: the record cleared, the display open
// (the test program runs under a wrapper that gives it one), everything shut
// down after the test.
class RecordingWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        received.clear();
        paintColor = rgb(255, 255, 255);
        quitOnDestroy = false;
        ASSERT_TRUE(platformInit()) << "no display: run the program through its wrapper script";
    }

    void TearDown() override {
        platformShutdown();
    }

    // A window of the test procedure, created and painted once with color.
    // Null when it could not be created or no paint came.
    static Window* openPaintedWindow(const char* title, int32_t width, int32_t height, Color color) {
        paintColor = color;
        Window* window = createWindow(title, width, height, recordingProc);
        if (window == nullptr || !pumpUntilCode(WM_PAINT)) {
            return nullptr;
        }
        return window;
    }
};

// --- Checks both backends with real windows make -----------------------------------

// A timer of the window ticks on the real clock through waitEvent, twice,
// each tick no earlier than its due time.
inline void expectTimerTicksThroughWaitEvent(Window* window) {
    constexpr uint32_t TIMER_ID = 34678;
    constexpr uint32_t PERIOD_MS = 40;
    uint64_t startMs = clockMs();
    ASSERT_TRUE(setTimer(window, TIMER_ID, PERIOD_MS));
    for (uint64_t tick = 1; tick <= 2; ++tick) {
        WindowEvent event{};
        do {
            ASSERT_TRUE(waitEvent(event));
            dispatchEvent(event);
        } while (event.code != WM_TIMER);
        EXPECT_EQ(event.window, window);
        EXPECT_EQ(event.wParam, TIMER_ID);
        EXPECT_GE(clockMs() - startMs, tick * PERIOD_MS) << "tick " << tick;
    }
    EXPECT_TRUE(killTimer(window, TIMER_ID));
}

// The main loop's rests (each bounded to a second) over ms of the real
// clock, with the queue emptied after each: how many there were.
inline int restsOver(uint64_t ms) {
    int rests = 0;
    uint64_t endMs = clockMs() + ms;
    while (clockMs() < endMs) {
        waitForActivity(INVALID_SOCKET_HANDLE, 1000);
        ++rests;
        WindowEvent event;
        while (peekEvent(event)) dispatchEvent(event);
    }
    return rests;
}

// Rests of five seconds each end when a timer of 100 ms ticks, not long
// after, and only a few times before.
inline void expectRestsEndForATimer(Window* window) {
    constexpr uint32_t LONG_MS = 5000;
    uint64_t startMs = clockMs();
    ASSERT_TRUE(setTimer(window, 7, 100));
    bool ticked = false;
    int rests = 0;
    while (!ticked && clockMs() - startMs < 2 * LONG_MS) {
        waitForActivity(INVALID_SOCKET_HANDLE, LONG_MS);
        ++rests;
        WindowEvent event;
        while (peekEvent(event)) {
            ticked = ticked || event.code == WM_TIMER;
            dispatchEvent(event);
        }
    }
    uint64_t waitedMs = clockMs() - startMs;
    EXPECT_TRUE(ticked);
    EXPECT_GE(waitedMs, 100u);
    EXPECT_LT(waitedMs, 2000u) << "the timer's due time wakes it";
    EXPECT_LT(rests, 10);
    killTimer(window, 7);
}

// After a close with the default procedure and quitOnDestroy, from the
// moment received was cleared: WM_CLOSE then WM_DESTROY were the window's
// last events, its record is gone, and the next event is the WM_QUIT.
inline void expectClosedDestroyedAndQuit(Window* window) {
    std::vector<uint32_t> codes;
    for (const WindowEvent& event : received) {
        EXPECT_EQ(event.window, window);
        codes.push_back(event.code);
    }
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes[codes.size() - 2], WM_CLOSE);
    EXPECT_EQ(codes.back(), WM_DESTROY);
    EXPECT_EQ(windowFrame(window), nullptr) << "the window record is gone";

    WindowEvent event{};
    ASSERT_TRUE(waitEvent(event));
    EXPECT_EQ(event.code, WM_QUIT);
    EXPECT_EQ(event.wParam, uintptr_t(QUIT_CODE));
}

// Dispatches until the last of the expected key events arrives (and a
// little longer, for any that should not come), then compares what the
// window received since received was cleared.
inline void expectKeyEventsArrive(const Window* window, const std::vector<KeyEvent>& events) {
    ASSERT_FALSE(events.empty());
    KeyEvent last = events.back();
    ASSERT_TRUE(pumpUntil([last](const WindowEvent& event) {
        return event.code == last.code && event.wParam == last.key;
    })) << ::testing::PrintToString(keyEventsOf(window));
    pumpFor(50);
    EXPECT_EQ(keyEventsOf(window), events);
}

// lParam bits of key events, as on Windows.
constexpr intptr_t KEY_WAS_DOWN = intptr_t(1) << 30;  // auto-repeat, and always on release
constexpr intptr_t KEY_RELEASED = intptr_t(1) << 31;
