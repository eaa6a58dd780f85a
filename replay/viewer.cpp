/*
 * Runs the interactive replay window. The one open viewer is registered in activeViewer so the
 * window procedure can find it. A repeating timer calls moveClock, which turns wall time into game
 * time at the chosen speed and advances the model; keys pause, change the speed, jump ahead or
 * restart, and painting draws the model's current state into the window's update area.
 * openReplayViewer must succeed before runReplayViewer, which pumps events until Escape, a close
 * or a quit and then closes the viewer.
 */
#include "replay/viewer.h"

#include <algorithm>
#include <cmath>

#include "core/assert.h"
#include "platform/console.h"
#include "ui/layout.h"

namespace {

// Set by openReplayViewer and cleared by closeReplayViewer; messages for any other window go to
// the default procedure.
ReplayViewer* activeViewer = nullptr;

void showFrame(ReplayViewer& viewer) {
    // Invalidates the whole window; the drawing happens later, on WM_PAINT.
    invalidateRect(viewer.window, nullptr);
}

// The clock: wall time since the last call, times the speed, unless paused.
// The end pauses the replay on its last frame.
void moveClock(ReplayViewer& viewer) {
    ReplayModel& model = *viewer.model;
    uint64_t now = clockMs();
    // lastClockMs moves on even while paused, so time spent paused is not played all at once on
    // resume.
    uint64_t elapsed = now - viewer.lastClockMs;
    viewer.lastClockMs = now;
    if (viewer.view.paused) return;
    uint64_t length = replayLengthMs(model);
    // exactMs keeps fractions between ticks: at speed 0.125 an elapsed 10 ms adds 1.25 ms, and the
    // quarter carries to the next tick instead of being lost when the model takes whole
    // milliseconds.
    viewer.exactMs = std::min(viewer.exactMs + double(elapsed) * viewer.view.speed, double(length));
    uint64_t before = model.nowMs;
    advanceReplayTo(model, uint64_t(viewer.exactMs));
    // Pausing at the end makes later ticks return early, so the end line is printed once.
    if (model.nowMs >= length) {
        viewer.view.paused = true;
        consolePrintf("Ende bei %s\n", formatReplayTime(model.nowMs).c_str());
        showFrame(viewer);
    } else if (model.nowMs != before) {
        showFrame(viewer);
    }
}

void jumpTo(ReplayViewer& viewer, uint64_t ms) {
    ReplayModel& model = *viewer.model;
    advanceReplayTo(model, ms);
    // exactMs follows the clamped model clock and the wall clock restarts, so the next tick adds
    // no time from before the jump.
    viewer.exactMs = double(model.nowMs);
    viewer.lastClockMs = clockMs();
    showFrame(viewer);
}

void setSpeed(ReplayViewer& viewer, int32_t exponent) {
    // Speed is 2 to the exponent (-3 gives 0.125); at a limit the exponent stays put and only the
    // line and the repaint repeat.
    if (exponent < REPLAY_MIN_SPEED_EXPONENT) exponent = REPLAY_MIN_SPEED_EXPONENT;
    if (exponent > REPLAY_MAX_SPEED_EXPONENT) exponent = REPLAY_MAX_SPEED_EXPONENT;
    // Time watched so far counts at the old speed.
    moveClock(viewer);
    viewer.speedExponent = exponent;
    viewer.view.speed = std::ldexp(1.0, exponent);
    consolePrintf("Tempo %s\n", formatReplaySpeed(viewer.view.speed).c_str());
    showFrame(viewer);
}

void onKey(ReplayViewer& viewer, uint32_t key) {
    ReplayModel& model = *viewer.model;
    switch (key) {
    case VK_SPACE: {
        // What the user saw decides: the clock may reach the end (and pause
        // there) only now, between two ticks, and that Space still pauses.
        bool wasPaused = viewer.view.paused;
        moveClock(viewer);
        // wasPaused at the end means the user saw the final frame, so Space restarts from 0 and
        // plays. If the end was reached only in the moveClock above, wasPaused is false and the
        // replay stays paused, as the key asked.
        if (wasPaused && model.nowMs >= replayLengthMs(model)) {
            jumpTo(viewer, 0);
            consolePrintf("Von vorn\n");
        }
        viewer.view.paused = !wasPaused;
        // Restarting the wall clock keeps the time spent paused out of the next tick.
        viewer.lastClockMs = clockMs();
        consolePrintf("%s bei %s\n", viewer.view.paused ? "Pause" : "Weiter", formatReplayTime(model.nowMs).c_str());
        showFrame(viewer);
        break;
    }
    case VK_ADD:
    case VK_OEM_PLUS: setSpeed(viewer, viewer.speedExponent + 1); break;
    case VK_SUBTRACT:
    case VK_OEM_MINUS: setSpeed(viewer, viewer.speedExponent - 1); break;
    case VK_RIGHT:
        // The clock is brought up to date first, so the jump counts from what is on screen now;
        // jumpTo clamps a jump past the end to the length, which then pauses.
        moveClock(viewer);
        jumpTo(viewer, model.nowMs + REPLAY_JUMP_MS);
        consolePrintf("Sprung auf %s\n", formatReplayTime(model.nowMs).c_str());
        if (model.nowMs >= replayLengthMs(model)) viewer.view.paused = true;
        break;
    case VK_HOME:
        jumpTo(viewer, 0);
        // Home always resumes playing, even from a pause.
        viewer.view.paused = false;
        consolePrintf("Von vorn\n");
        break;
    case VK_ESCAPE: viewer.ended = true; break;
    default: break;
    }
}

void paint(ReplayViewer& viewer) {
    Rect update;
    // Nothing is drawn when there is no update rectangle; a null surface from beginPaint still
    // gets its endPaint.
    if (!getUpdateRect(viewer.window, update)) return;
    Surface* frame = beginPaint(viewer.window, update);
    if (frame != nullptr) paintReplayFrame(*frame, *viewer.model, viewer.view);
    endPaint(viewer.window);
}

intptr_t viewerProc(Window* window, uint32_t code, uintptr_t wParam, intptr_t lParam) {
    ReplayViewer* viewer = activeViewer;
    if (viewer == nullptr || viewer->window != window) return defaultWindowProc(window, code, wParam, lParam);
    switch (code) {
    case WM_KEYDOWN: onKey(*viewer, uint32_t(wParam)); return 0;
    case WM_TIMER:
        if (wParam == REPLAY_TICK_TIMER_ID) moveClock(*viewer);
        return 0;
    case WM_PAINT: paint(*viewer); return 0;
    case WM_CLOSE: viewer->ended = true; return 0;
    default: return defaultWindowProc(window, code, wParam, lParam);
    }
}

}  // namespace

bool openReplayViewer(ReplayViewer& viewer, ReplayModel& model, const char* title) {
    // activeViewer is a single global, so only one viewer may be open at a time.
    PLUMO_ASSERT(activeViewer == nullptr);
    viewer = ReplayViewer{};
    viewer.model = &model;
    // Rewinds the model if it had been advanced; messages stamped 0 are applied.
    advanceReplayTo(model, 0);
    // viewerProc compares the window too, so messages that arrive before viewer.window is set go
    // to the default procedure.
    activeViewer = &viewer;
    viewer.window = createWindow(title, replayFrameWidth(model), replayFrameHeight(), viewerProc);
    if (viewer.window == nullptr) {
        activeViewer = nullptr;
        return false;
    }
    setWindowBackground(viewer.window, BACKGROUND_COLOR);
    // Without the tick timer the clock would never move, so opening fails and the window is closed
    // again.
    if (!setTimer(viewer.window, REPLAY_TICK_TIMER_ID, REPLAY_TICK_MS)) {
        closeReplayViewer(viewer);
        return false;
    }
    viewer.lastClockMs = clockMs();
    showFrame(viewer);
    return true;
}

void pumpReplayViewer(ReplayViewer& viewer) {
    WindowEvent event{};
    // Stops as soon as a handled event sets ended, leaving later events in the queue.
    while (!viewer.ended && peekEvent(event)) {
        if (event.code == WM_QUIT) {
            viewer.ended = true;
            break;
        }
        dispatchEvent(event);
    }
}

void runReplayViewer(ReplayViewer& viewer) {
    while (!viewer.ended) {
        pumpReplayViewer(viewer);
        // Blocks until a window event or timer arrives; no socket is watched.
        if (!viewer.ended) waitForActivity(INVALID_SOCKET_HANDLE, WAIT_UNBOUNDED);
    }
    closeReplayViewer(viewer);
}

void closeReplayViewer(ReplayViewer& viewer) {
    // Clearing viewer.window before destroyWindow makes viewerProc hand any messages sent during
    // destruction to the default procedure, and makes a second close do nothing.
    if (viewer.window != nullptr) {
        Window* window = viewer.window;
        viewer.window = nullptr;
        destroyWindow(window);
    }
    activeViewer = nullptr;
}
