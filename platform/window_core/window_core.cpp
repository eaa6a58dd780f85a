// The shared half of the window backends: window records, the event queue,
// update regions, the paint cycle and the timer table, and the window
// functions whose whole work lies there. A library of its own that each
// backend links; it calls the backend's clock and window functions, which the
// program's one backend defines.
#include "platform/window_core/window_core.h"

#include <algorithm>

#include "platform/window.h"

namespace {

// Windows clamps shorter timer periods (also 0) to this minimum.
constexpr uint32_t TIMER_MINIMUM_MS = 10;
// Frames larger than this are refused rather than allocated.
constexpr int32_t WINDOW_MAXIMUM_SIDE = 16384;

// Bounding rectangle; an empty operand does not count.
Rect rectUnion(const Rect& a, const Rect& b) {
    // An empty operand contributes nothing, so adding {5,5,10,10} to an empty update region gives
    // {5,5,10,10} and not a box stretched to the origin such as {0,0,10,10}.
    if (isEmpty(a)) {
        return isEmpty(b) ? Rect{0, 0, 0, 0} : b;
    }
    if (isEmpty(b)) {
        return a;
    }
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// The client area always starts at the origin. Its size follows the current frame, so it changes
// once coreResize swaps frames.
Rect clientRect(const Window* window) {
    return Rect{0, 0, window->frame->width, window->frame->height};
}

// Both sides must lie in 1..WINDOW_MAXIMUM_SIDE. Zero and negative sizes are refused before any
// surface is allocated, so a frame holds at most 16384 x 16384 pixels.
bool coreValidClientSize(int32_t width, int32_t height) {
    return width > 0 && height > 0 && width <= WINDOW_MAXIMUM_SIDE && height <= WINDOW_MAXIMUM_SIDE;
}

// Removes only this window's WM_TIMER events whose wParam is this id. Other timers of the same
// window and all other events keep their place in the queue.
void coreDropTimerEvents(const Window* window, uint32_t id) {
    std::deque<WindowEvent>& queue = windowCore().queue;
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [window, id](const WindowEvent& event) {
                                   return event.window == window && event.code == WM_TIMER &&
                                          event.wParam == id;
                               }),
                queue.end());
}

// Takes every timer of the window out of the table but leaves WM_TIMER events already queued.
// coreBeginDestroy removes those afterwards with coreDropEvents.
void coreKillTimers(const Window* window) {
    std::vector<WindowTimer>& timers = windowCore().timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [window](const WindowTimer& timer) { return timer.window == window; }),
                 timers.end());
}

// Used to coalesce ticks: a timer that still has a tick waiting gets no second one. An event
// matches on window, WM_TIMER and id.
bool coreTimerEventQueued(const WindowTimer& timer) {
    const std::deque<WindowEvent>& queue = windowCore().queue;
    return std::any_of(queue.begin(), queue.end(), [&timer](const WindowEvent& event) {
        return event.window == timer.window && event.code == WM_TIMER && event.wParam == timer.id;
    });
}

}  // namespace

// A function-local static, built on first use, so every caller works on the same lists.
WindowCore& windowCore() {
    static WindowCore core;
    return core;
}

// --- Window list --------------------------------------------------------------

bool coreIsLive(const Window* window) {
    WindowCore& core = windowCore();
    // A linear search by address over live windows. A retired window has left this list, so it
    // counts as dead even though its memory still exists.
    return window != nullptr &&
           std::find(core.windows.begin(), core.windows.end(), window) != core.windows.end();
}

// A window inside its WM_DESTROY still counts as live for sending and painting. It refuses new
// events, timers, invalidation and resizes.
bool coreAcceptsEvents(const Window* window) {
    return coreIsLive(window) && !window->destroying;
}

Window* coreCreateWindow(int32_t width, int32_t height, WindowProc procedure) {
    WindowCore& core = windowCore();
    // A null procedure is refused along with bad sizes, because sendEvent and coreBeginDestroy
    // call the procedure without checking it.
    if (!coreValidClientSize(width, height) || procedure == nullptr) {
        return nullptr;
    }
    Window* window = new Window{};
    window->procedure = procedure;
    window->frame = createSurface(width, height);
    window->background = rgb(255, 255, 255);
    std::fill(window->frame->pixels.begin(), window->frame->pixels.end(), window->background);
    window->update = Rect{0, 0, 0, 0};
    // The window must be in the list before invalidateRect, which ignores windows that are not
    // live. Otherwise the update region would stay empty and no first WM_PAINT would come.
    core.windows.push_back(window);
    invalidateRect(window, nullptr);
    // WM_ACTIVATE with wParam 1 queues behind whatever is already waiting. The first paint follows
    // only once the queue is empty.
    core.queue.push_back(WindowEvent{window, WM_ACTIVATE, 1, 0});
    return window;
}

void coreFreeWindow(Window* window) {
    destroySurface(window->frame);
    delete window;
}

// Drops the window's queued events and its list entry, then frees the record and its frame at
// once. Its procedure is not called and the window does not pass through retired.
void coreDiscardWindow(Window* window) {
    WindowCore& core = windowCore();
    coreDropEvents(window);
    core.windows.erase(std::remove(core.windows.begin(), core.windows.end(), window), core.windows.end());
    coreFreeWindow(window);
}

void coreDropEvents(const Window* window) {
    std::deque<WindowEvent>& queue = windowCore().queue;
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [window](const WindowEvent& event) { return event.window == window; }),
                queue.end());
}

bool coreBeginDestroy(Window* window) {
    // A second call during or after destruction returns false here, so each window gets WM_DESTROY
    // at most once.
    if (!coreAcceptsEvents(window)) {
        return false;
    }
    // Set before the procedure runs, so that anything it posts, invalidates or sets while handling
    // WM_DESTROY is refused. A nested destroy of the same window also returns false.
    window->destroying = true;
    window->procedure(window, WM_DESTROY, 0, 0);
    coreKillTimers(window);
    coreDropEvents(window);
    return true;
}

void coreFinishDestroy(Window* window) {
    WindowCore& core = windowCore();
    core.windows.erase(std::remove(core.windows.begin(), core.windows.end(), window),
                       core.windows.end());
    // The record waits in retired until coreFreeRetired, so its address cannot be reused by a new
    // window while an event taken for this one is still being handled.
    core.retired.push_back(window);
}

void coreFreeRetired() {
    WindowCore& core = windowCore();
    for (Window* window : core.retired) {
        coreFreeWindow(window);
    }
    core.retired.clear();
}

// No procedures are called. Live and retired windows are freed, and timerOrder restarts at 0.
void coreFreeAll() {
    WindowCore& core = windowCore();
    for (Window* window : core.windows) {
        coreFreeWindow(window);
    }
    core.windows.clear();
    coreFreeRetired();
    core.queue.clear();
    core.timers.clear();
    core.timerOrder = 0;
}

bool coreResize(Window* window, int32_t width, int32_t height) {
    if (!coreAcceptsEvents(window) || !coreValidClientSize(width, height)) {
        return false;
    }
    Surface* old = window->frame;
    Surface* frame = createSurface(width, height);
    std::fill(frame->pixels.begin(), frame->pixels.end(), window->background);
    // Keeps the overlapping top-left block. Resizing 100x50 to 80x60 gives keepWidth 80 and
    // keepHeight 50, so rows 50..59 keep only the background fill.
    int32_t keepWidth = std::min(width, old->width);
    int32_t keepHeight = std::min(height, old->height);
    for (int32_t y = 0; y < keepHeight; ++y) {
        // Each frame is indexed with its own width as the row stride, since the two widths differ.
        const Color* source = old->pixels.data() + size_t(y) * size_t(old->width);
        std::copy(source, source + keepWidth, frame->pixels.data() + size_t(y) * size_t(width));
    }
    window->frame = frame;
    destroySurface(old);
    // The old region was measured against the old size, so it is cleared first. invalidateRect
    // then marks the whole new client area.
    window->update = Rect{0, 0, 0, 0};
    invalidateRect(window, nullptr);
    return true;
}

// Returns 0 for an unknown or retired window, as windowClientHeight does.
int32_t windowClientWidth(const Window* window) {
    return coreIsLive(window) ? window->frame->width : 0;
}

int32_t windowClientHeight(const Window* window) {
    return coreIsLive(window) ? window->frame->height : 0;
}

// Works also while WM_DESTROY runs, since it checks coreIsLive rather than coreAcceptsEvents. It
// overwrites every drawn pixel with the color but invalidates nothing.
void setWindowBackground(Window* window, Color color) {
    if (!coreIsLive(window)) {
        return;
    }
    window->background = color;
    std::fill(window->frame->pixels.begin(), window->frame->pixels.end(), color);
}

Surface* windowFrame(Window* window) {
    return coreIsLive(window) ? window->frame : nullptr;
}

// --- Invalidation and paint cycle ----------------------------------------------------

void invalidateRect(Window* window, const Rect* rect) {
    if (!coreAcceptsEvents(window)) {
        return;
    }
    Rect area = rect != nullptr ? intersect(*rect, clientRect(window)) : clientRect(window);
    // The region stays one bounding box: invalidating {0,0,10,10} and then {50,50,60,60} on a
    // 100x100 window gives {0,0,60,60}, so the next paint also covers the area between them.
    window->update = rectUnion(window->update, area);
}

// Only reads the region. The window stays invalid, so its paint event keeps coming.
bool getUpdateRect(Window* window, Rect& update) {
    if (!coreIsLive(window) || isEmpty(window->update)) {
        update = Rect{0, 0, 0, 0};
        return false;
    }
    update = window->update;
    return true;
}

// Validates and clips the frame to what was invalid. With nothing invalid the
// clip is empty, so nothing drawn in this paint reaches the frame.
Surface* beginPaint(Window* window, Rect& update) {
    if (!coreIsLive(window)) {
        update = Rect{0, 0, 0, 0};
        return nullptr;
    }
    // The return value is ignored: with nothing invalid, update becomes {0,0,0,0}, which gives an
    // empty clip.
    getUpdateRect(window, update);
    // Clearing the region here is what consumes the WM_PAINT. coreTakeEvent produces a paint again
    // for as long as the region is not empty.
    window->update = Rect{0, 0, 0, 0};
    // Remembers the validated area so that coreEndPaint can report what this paint covered.
    window->painting = update;
    setClipRect(*window->frame, &update);
    return window->frame;
}

// Lifts the clip set by beginPaint and returns the area that paint validated. It then resets that
// area, so a second call returns an empty rectangle.
Rect coreEndPaint(Window* window) {
    if (!coreIsLive(window)) {
        return Rect{0, 0, 0, 0};
    }
    setClipRect(*window->frame, nullptr);
    Rect painted = window->painting;
    window->painting = Rect{0, 0, 0, 0};
    return painted;
}

// --- Event queue ------------------------------------------------------------------

void postQuitMessage(int exitCode) {
    WindowCore& core = windowCore();
    // At most one WM_QUIT waits in the queue. A call while one is queued is ignored, so the first
    // exit code wins.
    bool queued = std::any_of(core.queue.begin(), core.queue.end(),
                              [](const WindowEvent& event) { return event.code == WM_QUIT; });
    if (!queued) {
        // The exit code travels in wParam, sign-extended through intptr_t, so a negative code
        // comes back when it is cast back.
        core.queue.push_back(WindowEvent{nullptr, WM_QUIT, uintptr_t(intptr_t(exitCode)), 0});
    }
}

void coreQueueEvent(Window* window, uint32_t code, uintptr_t wParam, intptr_t lParam) {
    // An event without a window is queued only if it is WM_QUIT. An event for a window is queued
    // only if that window accepts events.
    if (window == nullptr ? code == WM_QUIT : coreAcceptsEvents(window)) {
        windowCore().queue.push_back(WindowEvent{window, code, wParam, lParam});
    }
}

namespace {

// The first window (in creation order) with something to paint, or null.
Window* firstWindowToPaint() {
    for (Window* window : windowCore().windows) {
        // Windows being destroyed are skipped, so no WM_PAINT is made for them during WM_DESTROY.
        if (!window->destroying && !isEmpty(window->update)) {
            return window;
        }
    }
    return nullptr;
}

}  // namespace

bool coreTakeEvent(WindowEvent& event) {
    WindowCore& core = windowCore();
    // Queued events always come first. A paint is made up only when the queue is empty and is
    // removed from nowhere, so an unhandled paint returns on the next call.
    if (!core.queue.empty()) {
        event = core.queue.front();
        core.queue.pop_front();
        return true;
    }
    if (Window* window = firstWindowToPaint()) {
        event = WindowEvent{window, WM_PAINT, 0, 0};
        return true;
    }
    return false;
}

intptr_t sendEvent(Window* window, uint32_t code, uintptr_t wParam, intptr_t lParam) {
    if (!coreIsLive(window)) {
        return 0;
    }
    // Calls the procedure directly and bypasses the queue. An unknown or dead window yields 0
    // without a call.
    return window->procedure(window, code, wParam, lParam);
}

intptr_t dispatchEvent(const WindowEvent& event) {
    // WM_QUIT, or any event without a window, returns 0 without reaching a procedure.
    if (event.code == WM_QUIT || event.window == nullptr) {
        return 0;
    }
    return sendEvent(event.window, event.code, event.wParam, event.lParam);
}

intptr_t defaultWindowProc(Window* window, uint32_t code, uintptr_t wParam, intptr_t lParam) {
    (void)wParam;
    (void)lParam;
    // WM_CLOSE destroys through the backend's destroyWindow. WM_PAINT runs an empty
    // beginPaint/endPaint pair just to validate the region, so the paint does not repeat.
    if (code == WM_CLOSE) {
        destroyWindow(window);
    } else if (code == WM_PAINT) {
        Rect update;
        if (beginPaint(window, update) != nullptr) {
            endPaint(window);
        }
    }
    return 0;
}

// --- Timers -------------------------------------------------------------------------

WindowTimer* coreFindTimer(const Window* window, uint32_t id) {
    for (WindowTimer& timer : windowCore().timers) {
        // Timers are keyed by window and id together, so the same id on two windows makes two
        // timers.
        if (timer.window == window && timer.id == id) {
            return &timer;
        }
    }
    return nullptr;
}

// Starts a timer, or restarts it with the new period: the next expiry is one
// period from now, and a tick of the old rhythm still queued is dropped.
bool setTimer(Window* window, uint32_t id, uint32_t periodMs) {
    WindowCore& core = windowCore();
    if (!coreAcceptsEvents(window)) {
        return false;
    }
    // Periods below 10 ms, including 0, become 10 ms.
    periodMs = std::max(periodMs, TIMER_MINIMUM_MS);
    WindowTimer* timer = coreFindTimer(window, id);
    if (timer == nullptr) {
        core.timers.push_back(WindowTimer{window, id, 0, 0, 0});
        // The pointer comes from back() after push_back, because push_back may move the vector's
        // storage.
        timer = &core.timers.back();
    } else {
        coreDropTimerEvents(window, id);
    }
    timer->periodMs = periodMs;
    // The timer falls due one full period from the backend's clock now, not from its old schedule.
    timer->dueMs = clockMs() + periodMs;
    // A fresh order makes a restarted timer lose ties to timers set before it.
    timer->order = ++core.timerOrder;
    return true;
}

// Stops a timer; a tick of it still queued is dropped too, so that no
// WM_TIMER arrives after killTimer returned.
bool killTimer(Window* window, uint32_t id) {
    WindowCore& core = windowCore();
    WindowTimer* timer = coreFindTimer(window, id);
    if (timer == nullptr) {
        return false;
    }
    // The index comes from the pointer difference, because coreFindTimer returns an element's
    // address.
    core.timers.erase(core.timers.begin() + (timer - core.timers.data()));
    coreDropTimerEvents(window, id);
    return true;
}

WindowTimer* coreFirstDue(uint64_t limitMs) {
    WindowTimer* first = nullptr;
    for (WindowTimer& timer : windowCore().timers) {
        // Only timers due by limitMs qualify. Among them the earliest due time wins, and on equal
        // due times the lower order, meaning set earlier, wins.
        if (timer.dueMs <= limitMs &&
            (first == nullptr || timer.dueMs < first->dueMs ||
             (timer.dueMs == first->dueMs && timer.order < first->order))) {
            first = &timer;
        }
    }
    return first;
}

bool coreNextDue(uint64_t& dueMs) {
    WindowCore& core = windowCore();
    if (core.timers.empty()) {
        return false;
    }
    // Takes the minimum due time over all timers, past or not. With no timers it returns false,
    // and coreWaitLimit then leaves maxMs unchanged.
    dueMs = UINT64_MAX;
    for (const WindowTimer& timer : core.timers) {
        dueMs = std::min(dueMs, timer.dueMs);
    }
    return true;
}

void coreQueueDueTimers(uint64_t nowMs) {
    // The loop ends because each pass moves the chosen timer's due time past nowMs, so each timer
    // is picked at most once per call.
    while (WindowTimer* timer = coreFirstDue(nowMs)) {
        if (!coreTimerEventQueued(*timer)) {
            windowCore().queue.push_back(WindowEvent{timer->window, WM_TIMER, timer->id, 0});
        }
        timer->dueMs += timer->periodMs;
        // Example: period 100, due 1000, now 1350. dueMs becomes 1100, which is still not after
        // now, so it becomes 1350 + 100 - (250 % 100) = 1400, the next point of the old 1000,
        // 1100, ... rhythm. Only one tick was queued.
        if (timer->dueMs <= nowMs) {
            timer->dueMs = nowMs + timer->periodMs - (nowMs - timer->dueMs) % timer->periodMs;
        }
    }
}

// --- Waiting ------------------------------------------------------------------------------

bool coreEventWaiting() {
    // Uses the same test as coreTakeEvent, so true means the next coreTakeEvent call yields an
    // event.
    return !windowCore().queue.empty() || firstWindowToPaint() != nullptr;
}

uint32_t coreWaitLimit(uint32_t maxMs, uint64_t nowMs) {
    uint64_t dueMs = 0;
    if (coreNextDue(dueMs)) {
        // Example: maxMs 500, now 1000 and earliest due 1200 give 200, while an overdue timer
        // gives 0. The min also keeps the result within uint32_t.
        uint64_t untilDueMs = dueMs > nowMs ? dueMs - nowMs : 0;
        maxMs = uint32_t(std::min<uint64_t>(maxMs, untilDueMs));
    }
    return maxMs;
}
