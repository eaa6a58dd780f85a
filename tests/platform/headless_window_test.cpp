// The headless window backend: queue order, paint cycle, closing, timers on
// the virtual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "tests/support/system.h"

namespace {

// One entry per call of recordingProc, in call order; the timer tests read the timer id from
// wParam and the delivery time from atMs.
struct Received {
    Window* window;
    uint32_t code;
    uintptr_t wParam;
    uint64_t atMs;  // clockMs() when the procedure saw it
};

// What the test procedure saw, and how it behaves.
std::vector<Received> received;
// When set, WM_DESTROY posts a quit with exit code 7, which the close test then expects as the
// WM_QUIT's wParam.
bool postQuitOnDestroy = false;
// While set, the update region is left as it is, so the backend keeps producing WM_PAINT; tests
// then take events one at a time, because drainCodes would not end.
bool ignorePaint = false;                 // return 0 for WM_PAINT without validating
Color paintFill = 0;                      // colour a paint fills the whole frame with
// When set, the paint handler fills a rectangle far larger than the frame; only the pixels inside
// the update rectangle change, which shows the clip that beginPaint sets.
bool paintFills = false;
Window* destroyAgainOnDestroy = nullptr;  // destroyWindow(this) from inside WM_DESTROY
// When set, WM_DESTROY tries to leave a timer and an invalidation behind; the destroy test expects
// neither to produce an event.
bool setTimerOnDestroy = false;

intptr_t recordingProc(Window* window, uint32_t code, uintptr_t wParam, intptr_t lParam) {
    // Recorded before any reaction, so even a call that recurses through destroyWindow shows up;
    // clockMs() is read at delivery, so atMs is the dispatch time, not the time the event was
    // queued.
    received.push_back(Received{window, code, wParam, clockMs()});
    switch (code) {
    case WM_DESTROY:
        if (destroyAgainOnDestroy == window) {
            // A nested destroy of the window already being destroyed; the test expects it to add
            // no second WM_DESTROY.
            destroyWindow(window);
        }
        if (setTimerOnDestroy) {
            setTimer(window, 99, 10);
            invalidateRect(window, nullptr);
        }
        if (postQuitOnDestroy) {
            postQuitMessage(7);
        }
        return 0;
    case WM_PAINT:
        if (ignorePaint) {
            return 0;
        }
        if (paintFills) {
            Rect update;
            // beginPaint fills update and hands out the frame clipped to it; after endPaint the
            // frame has no clip left.
            Surface* frame = beginPaint(window, update);
            fillRect(*frame, Rect{-100, -100, 10000, 10000}, paintFill);
            endPaint(window);
            return 0;
        }
        // Passing the paint on lets the default handling validate the region; once ignorePaint is
        // cleared, one such paint ends the repeats.
        return defaultWindowProc(window, code, wParam, lParam);
    case WM_CHAR:
        return intptr_t(wParam) + 1;  // lets sendEvent show the procedure's result
    default:
        return defaultWindowProc(window, code, wParam, lParam);
    }
}

// Dispatches everything queued (paints included) and returns the codes taken.
std::vector<uint32_t> drainCodes() {
    std::vector<uint32_t> codes;
    WindowEvent event;
    // Ends only when nothing is queued and nothing is invalid; a paint that leaves its region
    // invalid would come back on every peek.
    while (peekEvent(event)) {
        codes.push_back(event.code);
        dispatchEvent(event);
    }
    return codes;
}

// Keeps the WM_TIMER entries of received in dispatch order, so tests compare timer ids and tick
// times by position.
std::vector<Received> timerTicks() {
    std::vector<Received> ticks;
    for (const Received& entry : received) {
        if (entry.code == WM_TIMER) {
            ticks.push_back(entry);
        }
    }
    return ticks;
}

// Each test starts and ends with headlessReset, and SetUp clears every behaviour switch, so the
// windows, timers, queued events and clock mode of one test never reach the next.
class HeadlessWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // This also puts the clock back at 0 on the virtual clock, which lets the timer tests
        // expect absolute times such as 30 or 150.
        headlessReset();
        received.clear();
        postQuitOnDestroy = false;
        ignorePaint = false;
        paintFills = false;
        paintFill = 0;
        destroyAgainOnDestroy = nullptr;
        setTimerOnDestroy = false;
    }
    void TearDown() override { headlessReset(); }

    // A window whose creation events (activation, first paint) are handled.
    Window* settledWindow(int32_t width = 100, int32_t height = 80) {
        // The procedure is recordingProc, so every later event lands in received; the drain and
        // clear leave only what the test itself causes.
        Window* window = createWindow("plumo v1.0", width, height, recordingProc);
        drainCodes();
        received.clear();
        return window;
    }
};

// --- Timers on the virtual clock ------------------------------------------------------

TEST_F(HeadlessWindow, TimersOfDifferentPeriodsFireInDueOrderTiesBySettingOrder) {
    Window* window = settledWindow();
    ASSERT_TRUE(setTimer(window, 1, 30));
    ASSERT_TRUE(setTimer(window, 2, 50));
    // Stepping 10 ms at a time and draining after each step dispatches every tick at its due time;
    // 15 steps reach 150 ms.
    for (int step = 0; step < 15; ++step) {
        headlessAdvance(10);
        drainCodes();
    }
    struct Tick {
        uint64_t atMs;
        uint32_t id;
    };
    // Timer 1 is due every 30 ms and timer 2 every 50 ms; at 150 both are due, and timer 1 comes
    // first because it was set first.
    const Tick expected[] = {{30, 1}, {50, 2}, {60, 1}, {90, 1}, {100, 2}, {120, 1}, {150, 1}, {150, 2}};
    std::vector<Received> ticks = timerTicks();
    ASSERT_EQ(ticks.size(), std::size(expected));
    for (size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_EQ(ticks[i].atMs, expected[i].atMs) << "tick " << i;
        EXPECT_EQ(ticks[i].wParam, expected[i].id) << "tick " << i;
        EXPECT_EQ(ticks[i].window, window);
    }
}

TEST_F(HeadlessWindow, OneLongAdvanceQueuesEveryExpiryInDueOrder) {
    Window* window = settledWindow();
    setTimer(window, 1, 30);
    setTimer(window, 2, 50);
    // Expiries at 30 (1), 50 (2), 60 (1), 90 (1) and 100 (2) are all queued by this single advance
    // before any dispatch; atMs would read 100 for each, so only the ids are compared.
    headlessAdvance(100);
    EXPECT_EQ(clockMs(), 100u);
    std::vector<uint32_t> ids;
    WindowEvent event;
    while (peekEvent(event)) {
        ASSERT_EQ(event.code, uint32_t(WM_TIMER));
        ids.push_back(uint32_t(event.wParam));
        dispatchEvent(event);
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 1, 1, 2}));
}

TEST_F(HeadlessWindow, TimerSetAgainRunsAtTheNewRhythmFromThatMoment) {
    Window* window = settledWindow();
    setTimer(window, 5, 100);
    for (int step = 0; step < 25; ++step) {
        headlessAdvance(10);
        drainCodes();
    }
    ASSERT_EQ(clockMs(), 250u);
    // Ticks at 100 and 200 come from the old period; setting the same id again at 250 restarts the
    // count from there, giving 290, 330 and 370, the old tick at 300 never comes, and the last
    // step ends at 380.
    ASSERT_TRUE(setTimer(window, 5, 40));
    EXPECT_EQ(headlessTimerPeriod(window, 5), 40u);
    for (int step = 0; step < 13; ++step) {
        headlessAdvance(10);
        drainCodes();
    }
    std::vector<uint64_t> times;
    for (const Received& tick : timerTicks()) {
        times.push_back(tick.atMs);
    }
    EXPECT_EQ(times, (std::vector<uint64_t>{100, 200, 290, 330, 370}));
}

TEST_F(HeadlessWindow, RestartAndKillDropTicksStillQueued) {
    Window* window = settledWindow();
    setTimer(window, 5, 100);
    headlessAdvance(300);  // three ticks of the old rhythm queued
    setTimer(window, 5, 1000);
    // Setting the same id again drops the three queued ticks, and the new period of 1000 counts
    // from 300, so nothing is due yet.
    EXPECT_TRUE(drainCodes().empty());

    setTimer(window, 6, 50);
    headlessAdvance(1000);  // a tick of 5 and twenty of 6
    // The clock is now 1300: timer 5 is due once, at 1300, and timer 6 at 350, 400 and so on up to
    // 1300, twenty times; killing 6 drops all its queued ticks, leaving one event.
    ASSERT_TRUE(killTimer(window, 6));
    std::vector<uint32_t> codes = drainCodes();
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(timerTicks().at(0).wParam, 5u);
}

TEST_F(HeadlessWindow, KilledTimerStopsAndIsNoLongerActive) {
    Window* window = settledWindow();
    setTimer(window, 34678, 500);
    EXPECT_TRUE(headlessTimerActive(window, 34678));
    EXPECT_EQ(headlessTimerPeriod(window, 34678), 500u);
    headlessAdvance(500);
    drainCodes();
    ASSERT_EQ(timerTicks().size(), 1u);

    // A kill succeeds only for a running timer; afterwards the timer reads as inactive with period
    // 0, and 5000 ms more add no tick.
    EXPECT_TRUE(killTimer(window, 34678));
    EXPECT_FALSE(killTimer(window, 34678));
    EXPECT_FALSE(headlessTimerActive(window, 34678));
    EXPECT_EQ(headlessTimerPeriod(window, 34678), 0u);
    headlessAdvance(5000);
    drainCodes();
    EXPECT_EQ(timerTicks().size(), 1u);
}

TEST_F(HeadlessWindow, ZeroPeriodIsRaisedToTheMinimumInsteadOfSpinning) {
    Window* window = settledWindow();
    // The period 0 is stored as 10, so 35 ms bring ticks at 10, 20 and 30: three events.
    ASSERT_TRUE(setTimer(window, 1, 0));
    EXPECT_EQ(headlessTimerPeriod(window, 1), 10u);
    headlessAdvance(35);
    EXPECT_EQ(drainCodes().size(), 3u);
}

TEST_F(HeadlessWindow, SleepAdvancesTheVirtualClockAndFiresTimers) {
    Window* window = settledWindow();
    setTimer(window, 34679, 50);
    EXPECT_EQ(clockMs(), 0u);
    // On the virtual clock sleepMs moves the clock by exactly the given amount and queues what
    // falls due: at 49 nothing, at 50 one tick.
    sleepMs(49);
    EXPECT_EQ(clockMs(), 49u);
    EXPECT_TRUE(drainCodes().empty());
    sleepMs(1);
    EXPECT_EQ(clockMs(), 50u);
    EXPECT_EQ(drainCodes(), (std::vector<uint32_t>{WM_TIMER}));
    EXPECT_EQ(timerTicks().at(0).wParam, 34679u);
}

TEST_F(HeadlessWindow, WaitEventJumpsToTheNextTimerAndFailsWhenNothingCanCome) {
    Window* window = createWindow("plumo v1.0", 100, 80, recordingProc);
    WindowEvent event;
    // What is there comes first, without moving the clock.
    ASSERT_TRUE(waitEvent(event));
    // The new window's activation and first paint are taken in that order; dispatching the paint
    // validates it, so it does not come back.
    EXPECT_EQ(event.code, WM_ACTIVATE);
    ASSERT_TRUE(waitEvent(event));
    EXPECT_EQ(event.code, WM_PAINT);
    dispatchEvent(event);
    EXPECT_EQ(clockMs(), 0u);

    setTimer(window, 3, 70);
    setTimer(window, 4, 200);
    // With nothing queued or invalid, waitEvent moves the virtual clock to the earliest due timer,
    // 70 for timer 3, not to timer 4's 200.
    ASSERT_TRUE(waitEvent(event));
    EXPECT_EQ(event.code, WM_TIMER);
    EXPECT_EQ(event.wParam, 3u);
    EXPECT_EQ(clockMs(), 70u);

    killTimer(window, 3);
    killTimer(window, 4);
    // No timer, no event and nothing invalid: waitEvent returns false rather than waiting for
    // ever.
    EXPECT_FALSE(waitEvent(event));
}

TEST_F(HeadlessWindow, RealClockCoalescesTicksOfABusyProgram) {
    Window* window = settledWindow();
    // From here clockMs() follows real time; the GE checks allow sleeps that run longer than
    // asked.
    headlessUseRealClock(true);
    uint64_t start = clockMs();
    setTimer(window, 8, 10);
    sleepMs(60);  // several periods pass unseen
    EXPECT_GE(clockMs(), start + 60);
    // About six periods of 10 ms passed without a drain, yet only one WM_TIMER is queued: expiries
    // that are not taken in time merge into one.
    EXPECT_EQ(drainCodes(), (std::vector<uint32_t>{WM_TIMER}));

    WindowEvent event;
    ASSERT_TRUE(waitEvent(event));  // really waits for the next expiry
    EXPECT_EQ(event.code, WM_TIMER);
    // The next expiry falls at least 70 ms after start, one period beyond the 60 ms slept.
    EXPECT_GE(clockMs(), start + 70);
}

// --- Queue order and the paint cycle ----------------------------------------------------

TEST_F(HeadlessWindow, NewWindowIsActivatedThenPaintedWhole) {
    Window* window = createWindow("plumo v1.0", 100, 80, recordingProc);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(headlessLastWindow(), window);
    // A new window starts with its whole client area invalid and its frame white.
    EXPECT_EQ(headlessUpdateRect(window), (Rect{0, 0, 100, 80}));
    EXPECT_EQ(windowClientWidth(window), 100);
    EXPECT_EQ(windowClientHeight(window), 80);
    Surface* frame = windowFrame(window);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(getPixel(*frame, 0, 0), rgb(255, 255, 255));
    EXPECT_EQ(getPixel(*frame, 99, 79), rgb(255, 255, 255));

    EXPECT_EQ(drainCodes(), (std::vector<uint32_t>{WM_ACTIVATE, WM_PAINT}));
    // WM_ACTIVATE comes before the first paint, with wParam 1; after the paint the update
    // rectangle is empty again.
    EXPECT_EQ(received.at(0).wParam, 1u);
    EXPECT_EQ(headlessUpdateRect(window), (Rect{0, 0, 0, 0}));
}

TEST_F(HeadlessWindow, QueuedEventsComeBeforePaintAndPaintOnlyWhenQueueIsEmpty) {
    Window* window = settledWindow();
    // The window is made invalid before anything is queued, yet its paint comes last.
    invalidateRect(window, nullptr);
    headlessInject(window, WM_KEYDOWN, VK_LEFT, 0);
    headlessInject(window, WM_CHAR, 'a', 0);
    setTimer(window, 1, 10);
    // The timer falls due during this advance, after the character and before the mouse move is
    // injected, and keeps that place in the queue.
    headlessAdvance(10);
    headlessInject(window, WM_MOUSEMOVE, 0, pointParam(3, 4));

    WindowEvent event;
    std::vector<uint32_t> codes;
    while (peekEvent(event)) {
        codes.push_back(event.code);
        if (event.code == WM_KEYDOWN) {
            // Invalidating while events are queued does not overtake them.
            invalidateRect(window, nullptr);
        }
        dispatchEvent(event);
    }
    // Only one WM_PAINT: the invalidation made during WM_KEYDOWN joins the one already pending.
    EXPECT_EQ(codes, (std::vector<uint32_t>{WM_KEYDOWN, WM_CHAR, WM_TIMER, WM_MOUSEMOVE, WM_PAINT}));
}

TEST_F(HeadlessWindow, UnvalidatedPaintRepeats) {
    Window* window = settledWindow();
    ignorePaint = true;
    invalidateRect(window, nullptr);
    WindowEvent event;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(peekEvent(event));
        EXPECT_EQ(event.code, WM_PAINT);
        dispatchEvent(event);
    }
    ignorePaint = false;
    // ignorePaint is cleared, so this paint goes through defaultWindowProc and validates; no paint
    // follows.
    EXPECT_EQ(drainCodes(), (std::vector<uint32_t>{WM_PAINT}));
    EXPECT_FALSE(peekEvent(event));
}

TEST_F(HeadlessWindow, UpdateRegionIsTheClippedBoundingRectangleOfInvalidations) {
    struct Case {
        const char* what;
        std::vector<Rect> invalidations;
        Rect expected;
    };
    // The client is 100 by 80; rectangles are left, top, right, bottom with right and bottom
    // exclusive, so {10, 10, 10, 20} has no width and adds nothing, and an empty region reads {0,
    // 0, 0, 0}.
    const Case cases[] = {
        {"one rectangle", {{10, 10, 20, 20}}, {10, 10, 20, 20}},
        {"union of two", {{10, 10, 20, 20}, {30, 5, 40, 15}}, {10, 5, 40, 20}},
        {"contained adds nothing", {{10, 10, 50, 50}, {20, 20, 30, 30}}, {10, 10, 50, 50}},
        {"clipped at top left", {{-5, -7, 10, 10}}, {0, 0, 10, 10}},
        {"clipped at bottom right", {{90, 70, 200, 200}}, {90, 70, 100, 80}},
        {"wholly outside", {{200, 200, 300, 300}}, {0, 0, 0, 0}},
        {"empty rectangle", {{10, 10, 10, 20}}, {0, 0, 0, 0}},
        {"inverted rectangle", {{20, 20, 10, 10}}, {0, 0, 0, 0}},
        {"outside plus inside", {{-50, -50, -10, -10}, {5, 6, 7, 8}}, {5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts over with a fresh window, so the invalidations of one case never add to
        // the next.
        headlessReset();
        Window* window = settledWindow();
        for (const Rect& rect : c.invalidations) {
            invalidateRect(window, &rect);
        }
        EXPECT_EQ(headlessUpdateRect(window), c.expected);
        Rect update{1, 2, 3, 4};
        // getUpdateRect reports whether the region is non-empty and overwrites update either way:
        // the {1, 2, 3, 4} it starts with is replaced even by an empty result.
        EXPECT_EQ(getUpdateRect(window, update), !(c.expected == Rect{0, 0, 0, 0}));
        EXPECT_EQ(update, c.expected);
    }
    // The last case's window is still there; a null rectangle invalidates the whole client area.
    Window* window = headlessLastWindow();
    invalidateRect(window, nullptr);
    EXPECT_EQ(headlessUpdateRect(window), (Rect{0, 0, 100, 80}));
}

TEST_F(HeadlessWindow, PaintValidatesAndDrawsOnlyInsideTheUpdateRectangle) {
    Window* window = settledWindow();
    Rect first{10, 10, 20, 20};
    Rect second{30, 30, 40, 40};
    // The two rectangles merge into their bounding rectangle {10, 10, 40, 40}, so the fill also
    // reaches the gap between them, such as 25,25 and 10,39.
    invalidateRect(window, &first);
    invalidateRect(window, &second);
    paintFills = true;
    paintFill = rgb(200, 0, 0);
    EXPECT_EQ(drainCodes(), (std::vector<uint32_t>{WM_PAINT}));

    const Surface& frame = *windowFrame(window);
    const Color white = rgb(255, 255, 255);
    struct Probe {
        int32_t x;
        int32_t y;
        Color expected;
    };
    const Probe probes[] = {
        {9, 9, white},        {10, 10, paintFill}, {25, 25, paintFill}, {39, 39, paintFill},
        {40, 39, white},      {39, 40, white},     {50, 5, white},      {0, 0, white},
        {99, 79, white},      {10, 39, paintFill}, {9, 20, white},
    };
    for (const Probe& probe : probes) {
        // 40,39 and 39,40 stay white because the right and bottom edges of the update rectangle
        // are exclusive.
        EXPECT_EQ(getPixel(frame, probe.x, probe.y), probe.expected) << probe.x << "," << probe.y;
    }
    // endPaint removed the clip, the region is validated and no paint remains queued.
    EXPECT_FALSE(frame.hasClip);
    Rect update;
    EXPECT_FALSE(getUpdateRect(window, update));
    WindowEvent event;
    EXPECT_FALSE(peekEvent(event));
}

TEST_F(HeadlessWindow, BeginPaintWithNothingInvalidDrawsNothing) {
    Window* window = settledWindow();
    Rect update{1, 1, 1, 1};
    // Nothing is invalid, so update comes back empty and the clip covers nothing: the fill below
    // changes no pixel.
    Surface* frame = beginPaint(window, update);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(update, (Rect{0, 0, 0, 0}));
    fillRect(*frame, Rect{0, 0, 100, 80}, rgb(0, 0, 255));
    endPaint(window);
    EXPECT_EQ(getPixel(*frame, 50, 40), rgb(255, 255, 255));
}

TEST_F(HeadlessWindow, BackgroundFillsTheFrameAndWhatAResizeAdds) {
    Window* window = settledWindow(40, 30);
    const Color background = rgb(236, 233, 216);
    // Setting the background refills the existing frame at once, not only on the next paint.
    setWindowBackground(window, background);
    Surface* frame = windowFrame(window);
    EXPECT_EQ(getPixel(*frame, 0, 0), background);
    EXPECT_EQ(getPixel(*frame, 39, 29), background);

    setPixel(*frame, 5, 5, rgb(1, 2, 3));
    setPixel(*frame, 39, 29, rgb(4, 5, 6));
    // A resize keeps old pixels where the old and new sizes overlap, fills what is new with the
    // background and invalidates the whole new client area; 39,29 lies outside the new height of
    // 20 and is lost.
    ASSERT_TRUE(resizeWindowClient(window, 60, 20));
    frame = windowFrame(window);
    EXPECT_EQ(windowClientWidth(window), 60);
    EXPECT_EQ(windowClientHeight(window), 20);
    EXPECT_EQ(getPixel(*frame, 5, 5), rgb(1, 2, 3));
    EXPECT_EQ(getPixel(*frame, 39, 19), background);
    EXPECT_EQ(getPixel(*frame, 40, 0), background);
    EXPECT_EQ(getPixel(*frame, 59, 19), background);
    EXPECT_EQ(headlessUpdateRect(window), (Rect{0, 0, 60, 20}));

    ASSERT_TRUE(resizeWindowClient(window, 60, 40));
    frame = windowFrame(window);
    EXPECT_EQ(getPixel(*frame, 5, 5), rgb(1, 2, 3));
    EXPECT_EQ(getPixel(*frame, 39, 29), background);  // the pixel cut off before stays gone

    // Zero or negative sizes are refused and the size stays 60 by 40; createWindow likewise
    // refuses a zero width and a null procedure.
    EXPECT_FALSE(resizeWindowClient(window, 0, 40));
    EXPECT_FALSE(resizeWindowClient(window, 60, -1));
    EXPECT_EQ(windowClientWidth(window), 60);
    EXPECT_EQ(createWindow("bad", 0, 10, recordingProc), nullptr);
    EXPECT_EQ(createWindow("bad", 10, 10, nullptr), nullptr);
}

// --- Closing and delivery ----------------------------------------------------------------

TEST_F(HeadlessWindow, CloseThroughDefaultHandlingDestroysAndQuitArrivesOnce) {
    Window* window = settledWindow();
    postQuitOnDestroy = true;
    // WM_CLOSE reaches the procedure's default branch, and defaultWindowProc destroys the window
    // within the same dispatch: WM_DESTROY arrives before dispatchEvent returns.
    headlessInject(window, WM_CLOSE, 0, 0);

    WindowEvent event;
    ASSERT_TRUE(peekEvent(event));
    EXPECT_EQ(event.code, WM_CLOSE);
    dispatchEvent(event);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].code, WM_CLOSE);
    EXPECT_EQ(received[1].code, WM_DESTROY);
    EXPECT_EQ(received[1].window, window);
    EXPECT_EQ(headlessLastWindow(), nullptr);

    ASSERT_TRUE(peekEvent(event));
    // The quit belongs to no window and carries the exit code 7 as wParam; dispatching it calls no
    // procedure and returns 0.
    EXPECT_EQ(event.code, WM_QUIT);
    EXPECT_EQ(event.window, nullptr);
    EXPECT_EQ(event.wParam, 7u);
    EXPECT_EQ(dispatchEvent(event), 0);
    EXPECT_EQ(received.size(), 2u);
    EXPECT_FALSE(peekEvent(event));
}

TEST_F(HeadlessWindow, QuitPostedTwiceBeforeBeingTakenArrivesOnce) {
    settledWindow();
    postQuitMessage(0);
    // Two posts before the quit is taken still yield a single WM_QUIT.
    postQuitMessage(0);
    EXPECT_EQ(drainCodes(), (std::vector<uint32_t>{WM_QUIT}));
}

TEST_F(HeadlessWindow, SendEventRunsTheProcedureAtOnce) {
    Window* window = settledWindow();
    headlessInject(window, WM_KEYDOWN, VK_UP, 0);
    // sendEvent calls the procedure directly and returns its result, 'x' plus 1, without going
    // through the queue.
    EXPECT_EQ(sendEvent(window, WM_CHAR, 'x', 0), intptr_t('x') + 1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].code, WM_CHAR);
    // The queued event is still there, behind nothing the send added.
    EXPECT_EQ(drainCodes(), (std::vector<uint32_t>{WM_KEYDOWN}));
}

TEST_F(HeadlessWindow, EventsForADestroyedWindowAreNeverDelivered) {
    Window* doomed = settledWindow();
    Window* other = settledWindow();
    headlessInject(doomed, WM_KEYDOWN, VK_LEFT, 0);
    headlessInject(other, WM_KEYDOWN, VK_RIGHT, 0);
    headlessInject(doomed, WM_CHAR, 'q', 0);
    setTimer(doomed, 1, 10);
    // The doomed window now has a key, a character, a timer and a paint pending, and the other
    // window one key.
    invalidateRect(doomed, nullptr);

    WindowEvent stale;
    ASSERT_TRUE(peekEvent(stale));  // taken but not yet dispatched
    ASSERT_EQ(stale.window, doomed);

    // Destroying sends WM_DESTROY at once, stops the window's timer and drops everything queued
    // for it.
    destroyWindow(doomed);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].code, WM_DESTROY);
    EXPECT_FALSE(headlessTimerActive(doomed, 1));
    received.clear();

    // The event taken before the destruction still names the window; dispatching it now reaches no
    // procedure and returns 0, as does sending to the dead window.
    EXPECT_EQ(dispatchEvent(stale), 0);
    EXPECT_EQ(sendEvent(doomed, WM_CHAR, 'z', 0), 0);
    // An event injected for the dead window is dropped, setting a timer fails, and 100 ms bring no
    // tick.
    headlessInject(doomed, WM_KEYUP, VK_LEFT, 0);
    EXPECT_FALSE(setTimer(doomed, 2, 10));
    headlessAdvance(100);
    EXPECT_EQ(drainCodes(), (std::vector<uint32_t>{WM_KEYDOWN}));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].window, other);
    // With the doomed window gone, the last window is the other one again.
    EXPECT_EQ(headlessLastWindow(), other);
}

TEST_F(HeadlessWindow, DestroyFromInsideDestroySendsOneDestroyAndLeavesNothingBehind) {
    Window* window = settledWindow();
    destroyAgainOnDestroy = window;
    setTimerOnDestroy = true;
    // The nested destroyWindow and the timer and invalidation made during WM_DESTROY leave no
    // trace: one WM_DESTROY, no timer, no events after 100 ms.
    destroyWindow(window);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].code, WM_DESTROY);
    EXPECT_FALSE(headlessTimerActive(window, 99));
    headlessAdvance(100);
    EXPECT_TRUE(drainCodes().empty());
    destroyWindow(window);  // a second destroy of the same window is ignored
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(HeadlessWindow, DialogAndMainWindowLiveSideBySide) {
    Window* main = settledWindow(200, 100);
    // The dialog's activation and first paint are pending; then the main window is invalidated
    // too.
    Window* dialog = createWindow("plumo v1.0", 50, 20, recordingProc);
    EXPECT_EQ(headlessLastWindow(), dialog);
    invalidateRect(main, nullptr);
    std::vector<uint32_t> codes = drainCodes();
    EXPECT_EQ(codes, (std::vector<uint32_t>{WM_ACTIVATE, WM_PAINT, WM_PAINT}));
    ASSERT_EQ(received.size(), 3u);
    // The one WM_ACTIVATE goes to the new dialog; the main window was settled earlier.
    EXPECT_EQ(received[0].window, dialog);
    // Paints go in creation order.
    EXPECT_EQ(received[1].window, main);
    EXPECT_EQ(received[2].window, dialog);
    // Closing the dialog through default handling destroys only it; the main window becomes the
    // last window again and keeps its size.
    headlessInject(dialog, WM_CLOSE, 0, 0);
    drainCodes();
    EXPECT_EQ(headlessLastWindow(), main);
    EXPECT_EQ(windowClientWidth(main), 200);
}

TEST_F(HeadlessWindow, ResetDropsEverythingWithoutCallingProcedures) {
    Window* window = settledWindow();
    setTimer(window, 1, 10);
    headlessInject(window, WM_KEYDOWN, VK_SPACE, 0);
    headlessAdvance(100);
    postQuitMessage(0);
    headlessUseRealClock(true);
    // headlessReset drops windows, timers, queued events and the posted quit, and returns to the
    // virtual clock at 0, without sending WM_DESTROY to any procedure.
    headlessReset();
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(headlessLastWindow(), nullptr);
    EXPECT_EQ(clockMs(), 0u);
    sleepMs(5);
    EXPECT_EQ(clockMs(), 5u);  // back on the virtual clock
    WindowEvent event;
    EXPECT_FALSE(peekEvent(event));
}

// --- The main loop's rest ------------------------------------------------------------------

// Real clock: waitForActivity sleeps until what the loop waits for is there:
// a queued event, a paint, bytes on the socket, a timer due, or maxMs.
TEST_F(HeadlessWindow, WaitForActivityWakesForEventsPaintsTheSocketAndTimers) {
    Window* window = settledWindow();
    headlessUseRealClock(true);
    SocketHandle pair[2];
    // A connected pair of sockets: pair[0] is the one waited on, and pair[1] writes into it.
    ASSERT_TRUE(testsys::connectedPair(pair[0], pair[1]));
    // A limit far above the 1000 ms checks, so a short wait shows that something other than maxMs
    // woke the call.
    constexpr uint32_t LONG_MS = 5000;

    uint64_t start = clockMs();
    headlessInject(window, WM_KEYDOWN, VK_SPACE, 0);
    waitForActivity(pair[0], LONG_MS);
    EXPECT_LT(clockMs() - start, 1000u) << "an event is waiting";
    EXPECT_EQ(drainCodes(), (std::vector<uint32_t>{WM_KEYDOWN}));

    start = clockMs();
    invalidateRect(window, nullptr);
    waitForActivity(pair[0], LONG_MS);
    EXPECT_LT(clockMs() - start, 1000u) << "a paint is waiting";
    drainCodes();

    start = clockMs();
    // The byte is sent from a second thread 100 ms later, so waitForActivity must sleep and then
    // wake for readable data; the lower bound of 90 sits a little below that sleep.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const uint8_t byte = 'x';
        ASSERT_TRUE(testsys::sendAll(pair[1], &byte, 1));
    });
    waitForActivity(pair[0], LONG_MS);
    uint64_t waited = clockMs() - start;
    writer.join();
    EXPECT_GE(waited, 90u) << "slept until the byte came";
    EXPECT_LT(waited, 1000u) << "woke for the byte";
    uint8_t byte;
    // Reading the byte back leaves the socket empty; left unread, it would wake the timer wait
    // below at once.
    ASSERT_EQ(testsys::receiveSome(pair[0], &byte, 1), 1);

    start = clockMs();
    setTimer(window, 5, 80);
    waitForActivity(pair[0], LONG_MS);
    waited = clockMs() - start;
    EXPECT_GE(waited, 80u) << "slept until the timer fell due";
    EXPECT_LT(waited, 1000u);
    EXPECT_EQ(drainCodes(), (std::vector<uint32_t>{WM_TIMER}));
    // The timer is killed so the last wait has nothing to wake for but maxMs.
    killTimer(window, 5);

    start = clockMs();
    // INVALID_SOCKET_HANDLE gives no socket to watch, so only the 60 ms limit ends the wait.
    waitForActivity(INVALID_SOCKET_HANDLE, 60);
    waited = clockMs() - start;
    EXPECT_GE(waited, 60u) << "nothing to wait for: maxMs";
    EXPECT_LT(waited, 1000u);
    testsys::closeSocket(pair[0]);
    testsys::closeSocket(pair[1]);
}

TEST_F(HeadlessWindow, WaitForActivityOnTheVirtualClockReturnsAtOnceAndLeavesTheClock) {
    Window* window = settledWindow();
    setTimer(window, 5, 80);
    auto start = std::chrono::steady_clock::now();
    // On the virtual clock nothing advances by itself: the call returns at once, leaves the clock
    // at 0 and queues no tick for the 80 ms timer.
    waitForActivity(INVALID_SOCKET_HANDLE, 5000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(clockMs(), 0u);
    EXPECT_TRUE(drainCodes().empty());
}

}  // namespace
