// The main window's procedure: every event of the window passes here and is
// handed on; what no case takes goes to the platform's default handling.
#include "ui/window_proc.h"

#include "core/client_state.h"
#include "engine/fall.h"
#include "platform/main_window.h"
#include "ui/fade.h"
#include "ui/input.h"
#include "ui/paint.h"

namespace {

// A pointer event's position: x in the low 16 bits, y in the next 16, both
// unsigned.
int32_t pointerX(intptr_t lParam) {
    return int32_t(uint32_t(lParam) & 0xFFFF);
}

int32_t pointerY(intptr_t lParam) {
    return int32_t((uint32_t(lParam) >> 16) & 0xFFFF);
}

}  // namespace

intptr_t windowProc(Window* window, uint32_t code, uintptr_t wParam, intptr_t lParam) {
    ClientState& s = clientState();
    switch (code) {
    case WM_PAINT:
        paintWindow(window);
        return 0;
    case WM_CLOSE:
        // Forgotten before it is freed, so that the shutdown does not touch it again.
        closeMainWindow();
        return 0;
    case WM_DESTROY:
        postQuitMessage(0);
        return 0;

    // Keyboard
    case WM_KEYDOWN:
        handleKeyDown(uint32_t(wParam));
        return 0;
    case WM_KEYUP:
        handleKeyUp(uint32_t(wParam));
        return 0;

    // Timers
    case WM_TIMER:
        if (wParam == FALL_TIMER_ID && s.playing) {
            fallTick();
            return 0;
        }
        // The own fade and one fade per opponent: 34679 .. 34679 + opponentCount.
        if (wParam >= OWN_FADE_TIMER_ID && wParam <= OWN_FADE_TIMER_ID + uintptr_t(s.opponentCount)) {
            advanceFade(uint32_t(wParam));
            return 0;
        }
        break;

    // Mouse
    case WM_MOUSEMOVE:
        handlePointerMove(pointerX(lParam), pointerY(lParam));
        return 0;
    case WM_LBUTTONDOWN:
        handleLeftButtonDown(pointerX(lParam), pointerY(lParam));
        return 0;
    case WM_LBUTTONUP:
        handleLeftButtonUp();
        return 0;

    default:
        break;
    }
    return defaultWindowProc(window, code, wParam, lParam);
}
