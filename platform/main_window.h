// The client's one top-level window, clientState().mainWindow, for code that
// may run while it does not exist: before setUpWindow creates it, after
// WM_CLOSE or the shutdown let it go, and in tests, benchmarks and the bot's
// tools that run the game without one. Each call does nothing when there is
// no window; those that report a result report failure then.
//
// Code that runs only while the window exists (the window procedure's
// handlers, the start sequence after creating it) uses window.h directly.
#pragma once

#include <cstdint>

#include "core/types.h"

// Invalidation, never erasing (see invalidateRect)
void invalidateMainWindow(const Rect& area);
void invalidateWholeMainWindow();

// Timers of the main window; false without a window (or when setTimer fails).
bool setMainWindowTimer(uint32_t id, uint32_t periodMs);
void killMainWindowTimer(uint32_t id);

// Runs the main window's procedure for the event at once (sendEvent).
void sendMainWindowEvent(uint32_t code, uintptr_t wParam, intptr_t lParam);

// Resizes the client area (resizeWindowClient); true without a window, where
// there is nothing to resize.
bool resizeMainWindowClient(int32_t clientWidth, int32_t clientHeight);

// Forgets the window, then destroys it, so that nothing the destruction runs
// (WM_DESTROY) or anything after it touches the freed window.
void closeMainWindow();
