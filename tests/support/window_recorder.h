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

// lParam bits of key events, as on Windows.
constexpr intptr_t KEY_WAS_DOWN = intptr_t(1) << 30;  // auto-repeat, and always on release
constexpr intptr_t KEY_RELEASED = intptr_t(1) << 31;
