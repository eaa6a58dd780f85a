/*
 * Forwards each main-window request to the matching window.h call on clientState().mainWindow,
 * reading that pointer afresh on every call, so a window not yet created or already closed is seen
 * as null.
 */
#include "platform/main_window.h"

#include "core/client_state.h"
#include "platform/window.h"

void invalidateMainWindow(const Rect& area) {
    ClientState& s = clientState();
    if (s.mainWindow != nullptr) invalidateRect(s.mainWindow, &area);
}

void invalidateWholeMainWindow() {
    ClientState& s = clientState();
    if (s.mainWindow != nullptr) invalidateRect(s.mainWindow, nullptr);
}

bool setMainWindowTimer(uint32_t id, uint32_t periodMs) {
    ClientState& s = clientState();
    // The && skips setTimer when there is no window, so the result is false then.
    return s.mainWindow != nullptr && setTimer(s.mainWindow, id, periodMs);
}

void killMainWindowTimer(uint32_t id) {
    ClientState& s = clientState();
    if (s.mainWindow != nullptr) killTimer(s.mainWindow, id);
}

void sendMainWindowEvent(uint32_t code, uintptr_t wParam, intptr_t lParam) {
    ClientState& s = clientState();
    if (s.mainWindow != nullptr) sendEvent(s.mainWindow, code, wParam, lParam);
}

bool resizeMainWindowClient(int32_t clientWidth, int32_t clientHeight) {
    ClientState& s = clientState();
    // The || returns true before resizeWindowClient is reached when there is no window.
    return s.mainWindow == nullptr || resizeWindowClient(s.mainWindow, clientWidth, clientHeight);
}

void closeMainWindow() {
    ClientState& s = clientState();
    if (s.mainWindow == nullptr) return;
    Window* window = s.mainWindow;
    s.mainWindow = nullptr;
    destroyWindow(window);
}
