// The part of the window layer that both backends share: window records, the
// event queue, update regions, the paint cycle and the timer table.
//
// Seen by the backends only: the layers above use platform/window.h.
// Each backend adds its clock, its source of input and, for SDL and GDI, the
// window on screen; the shared functions call the backend's public functions
// (destroyWindow, endPaint, clockMs) where the backends differ.
//
// Queue order, as on Windows: posted, input and timer events in the order they
// were queued; WM_QUIT in its place among them; a WM_PAINT is produced only
// when nothing else is queued, for the first window (in creation order) whose
// update region is not empty. A paint event is not consumed until the window
// validates its region (beginPaint), so an unhandled paint repeats.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/surface.h"
#include "platform/window.h"

struct SDL_Window;
struct HWND__;  // what a Windows HWND points to

struct Window {
    WindowProc procedure;
    Surface* frame;          // the client area's pixels, 0x00BBGGRR
    Color background;        // class background: fills the frame and what a resize adds
    Rect update;             // bounding rectangle of the invalid area; empty when valid
    Rect painting;           // from beginPaint to endPaint: the area the paint may change
    bool destroying;         // WM_DESTROY sent or being sent: no new events or timers
    SDL_Window* sdlWindow;   // SDL backend: the window on screen; null otherwise
    uint32_t sdlWindowId;    // SDL backend: the id its events carry
    HWND__* gdiWindow;       // GDI backend: the window on screen; null otherwise
};

struct WindowTimer {
    Window* window;
    uint32_t id;
    uint32_t periodMs;
    uint64_t dueMs;   // clock time of the next expiry
    uint64_t order;   // when it was (last) set: breaks ties between equal due times
};

// Lifetime: from the first window to platformShutdown or headlessReset.
struct WindowCore {
    std::vector<Window*> windows;     // live windows, in creation order
    std::vector<Window*> retired;     // destroyed windows, freed at the next queue read
    std::deque<WindowEvent> queue;    // posted, input and timer events
    std::vector<WindowTimer> timers;  // running timers of live windows
    uint64_t timerOrder;              // counter behind WindowTimer::order
};

// The one window core of the process.
WindowCore& windowCore();

// Window list
// True for a window that exists (also while its WM_DESTROY runs).
bool coreIsLive(const Window* window);
// Live and not being destroyed: may receive new events and timers.
bool coreAcceptsEvents(const Window* window);
// The record of a new window: white frame, whole area invalid, WM_ACTIVATE(1)
// queued. Null for a size that cannot be a window.
Window* coreCreateWindow(int32_t width, int32_t height, WindowProc procedure);
// Frees the record and its frame at once; the caller has taken it off every list.
void coreFreeWindow(Window* window);
// Takes back a record of coreCreateWindow whose window on screen could not
// be made: no WM_DESTROY, since the procedure never saw the window.
void coreDiscardWindow(Window* window);
// Drops the queued events of a window.
void coreDropEvents(const Window* window);
// First half of destroying: WM_DESTROY to the procedure, then the window's
// timers and queued events go (also those the procedure made while handling
// WM_DESTROY). False when the window is unknown or already being destroyed.
bool coreBeginDestroy(Window* window);
// Second half, after the backend has let go of its own resources: the window
// leaves the list. Its memory is kept until the next queue read, so that an
// event already taken for it is recognised as stale rather than delivered to
// a new window that happens to get the same address.
void coreFinishDestroy(Window* window);
// Frees the windows destroyed since the last queue read.
void coreFreeRetired();
// Drops every window without calling procedures, every event and timer.
void coreFreeAll();
// A new frame of the new size keeps the overlapping pixels; the rest is
// filled with the background. The whole client area becomes invalid.
bool coreResize(Window* window, int32_t width, int32_t height);

// Paint cycle
// Lifts the clip that the paint's beginPaint set and returns the area that
// paint may have changed (empty without a paint in progress): what a backend
// with a screen then shows.
Rect coreEndPaint(Window* window);

// Event queue
// Appends an event for a window that accepts events, or a WM_QUIT (window null).
void coreQueueEvent(Window* window, uint32_t code, uintptr_t wParam, intptr_t lParam);
// The next queued event, else a paint event; false when there is neither.
bool coreTakeEvent(WindowEvent& event);

// Timers
// The running timer of a window with that id; null when there is none.
WindowTimer* coreFindTimer(const Window* window, uint32_t id);
// The timer that falls due first (ties: the one set first), if it is due by
// limitMs; null otherwise.
WindowTimer* coreFirstDue(uint64_t limitMs);
// The earliest due time of all timers; false when no timer runs.
bool coreNextDue(uint64_t& dueMs);
// Real clock: every timer due by now queues one WM_TIMER, in due order,
// unless a tick of it is still waiting in the queue (as on Windows, a busy
// program gets one tick, not a backlog). Expiries that passed unseen are
// skipped; the rhythm goes on from the schedule.
void coreQueueDueTimers(uint64_t nowMs);

// Waiting
// True when the next queue read yields an event: one is queued, or a window
// has something to paint.
bool coreEventWaiting();
// maxMs, cut to the time until the next timer falls due (0 when one is due).
uint32_t coreWaitLimit(uint32_t maxMs, uint64_t nowMs);
