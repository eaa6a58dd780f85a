// The GDI window backend in real Win32 windows (under wine on an Xvfb
// display, through tests/gdi/run_under_wine.sh): client sizes, the frame on
// screen, input that the system delivers (SendInput) arriving as window
// events, the main loop's rest on input, socket and timers, the close box,
// and the login dialog driven by keys.
//
// Pixels are read back from the window's device context: what the backend
// copied there is what the display is given.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialog.h"
#include "platform/net.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "platform/window_core/window_core.h"  // Window::gdiWindow: the native window behind a record
#include "startup/login_dialog.h"
#include "tests/support/window_recorder.h"

// After our headers: windows.h defines the message, key and dialog codes as
// macros of the same values as their constants.
#include <winsock2.h>
#include <windows.h>

namespace {

HWND nativeWindow(Window* window) {
    return window->gdiWindow;
}

// --- Pixels --------------------------------------------------------------------------

constexpr Color NO_PIXEL = 0xFF000000;  // not a colour: top byte set

std::string colorText(Color color) {
    if (color == NO_PIXEL) {
        return "no pixel";
    }
    char text[32];
    std::snprintf(text, sizeof text, "rgb(%u,%u,%u)", color & 0xFF, color >> 8 & 0xFF, color >> 16 & 0xFF);
    return text;
}

// A pixel of the window as GDI has it. A COLORREF is 0x00BBGGRR, as a Color.
Color screenPixel(Window* window, int32_t x, int32_t y) {
    HDC dc = GetDC(nativeWindow(window));
    COLORREF pixel = GetPixel(dc, x, y);
    ReleaseDC(nativeWindow(window), dc);
    return pixel == CLR_INVALID ? NO_PIXEL : Color(pixel);
}

struct ExpectedPixel {
    int32_t x;
    int32_t y;
    Color color;
};

void expectScreenShows(Window* window, const std::vector<ExpectedPixel>& expected) {
    for (const ExpectedPixel& pixel : expected) {
        EXPECT_EQ(colorText(screenPixel(window, pixel.x, pixel.y)), colorText(pixel.color))
            << "window at (" << pixel.x << ", " << pixel.y << ")";
    }
}

constexpr Color RED = rgb(200, 10, 30);  // red and blue differ: a swap shows
constexpr Color BLUE = rgb(20, 40, 250);
constexpr Color GREY = rgb(128, 128, 128);
constexpr Color WHITE = rgb(255, 255, 255);

// --- Native input -----------------------------------------------------------------------

INPUT keyInput(WORD virtualKey, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    if (virtualKey == VK_LEFT || virtualKey == VK_RIGHT || virtualKey == VK_UP || virtualKey == VK_DOWN) {
        input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;  // the arrow block, not the keypad
    }
    return input;
}

// Input as the keyboard and the mouse make it, to the foreground window.
bool sendInput(std::vector<INPUT> inputs) {
    return SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size();
}

// Each key pressed and released in turn.
bool tapKeys(const std::vector<WORD>& keys) {
    std::vector<INPUT> inputs;
    for (WORD key : keys) {
        inputs.push_back(keyInput(key, true));
        inputs.push_back(keyInput(key, false));
    }
    return sendInput(inputs);
}

// The keys pressed in order, then released the other way round (Alt+N).
bool chord(const std::vector<WORD>& keys) {
    std::vector<INPUT> inputs;
    for (WORD key : keys) {
        inputs.push_back(keyInput(key, true));
    }
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        inputs.push_back(keyInput(*key, false));
    }
    return sendInput(inputs);
}

// Text typed as characters of its own (VK_PACKET), UTF-16 code unit by unit.
bool typeUnicode(const std::wstring& text) {
    std::vector<INPUT> inputs;
    for (wchar_t unit : text) {
        for (bool down : {true, false}) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wScan = WORD(unit);
            input.ki.dwFlags = KEYEVENTF_UNICODE | (down ? 0 : KEYEVENTF_KEYUP);
            inputs.push_back(input);
        }
    }
    return sendInput(inputs);
}

bool clickAt(Window* window, int32_t x, int32_t y) {
    POINT point{x, y};
    if (!ClientToScreen(nativeWindow(window), &point) || !SetCursorPos(point.x, point.y)) {
        return false;
    }
    INPUT down{};
    down.type = INPUT_MOUSE;
    down.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    INPUT up = down;
    up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    return sendInput({down, up});
}

// Gives the window the keyboard, as a click on it would.
bool bringToFront(Window* window) {
    SetForegroundWindow(nativeWindow(window));
    pumpFor(100);
    return GetForegroundWindow() == nativeWindow(window) && GetFocus() == nativeWindow(window);
}

// --- Sockets ------------------------------------------------------------------------------

// A connected loopback pair: the client's end made as the game makes it
// (platform/net.h), the far end a plain Winsock socket.
struct SocketPair {
    SocketHandle client = INVALID_SOCKET_HANDLE;
    SOCKET server = INVALID_SOCKET;

    ~SocketPair() {
        socketClose(client);
        if (server != INVALID_SOCKET) closesocket(server);
    }
};

bool connectPair(SocketPair& pair) {
    pair.client = socketOpen();  // starts Winsock too
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (pair.client == INVALID_SOCKET_HANDLE || listener == INVALID_SOCKET ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        !socketConnect(pair.client, "127.0.0.1", ntohs(address.sin_port))) {
        if (listener != INVALID_SOCKET) closesocket(listener);
        return false;
    }
    pair.server = accept(listener, nullptr, nullptr);
    closesocket(listener);
    return pair.server != INVALID_SOCKET;
}

// Whether a recv on the socket waits (a blocking socket) rather than
// failing at once with WSAEWOULDBLOCK: with nothing to read it waits out
// the receive timeout.
bool recvBlocks(SocketHandle socket) {
    DWORD timeoutMs = 300;
    setsockopt(SOCKET(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
               sizeof timeoutMs);
    char byte;
    int result = recv(SOCKET(socket), &byte, 1, 0);
    int error = WSAGetLastError();
    DWORD none = 0;
    setsockopt(SOCKET(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&none), sizeof none);
    return result == SOCKET_ERROR && error == WSAETIMEDOUT;
}

// --- Fixture --------------------------------------------------------------------------------

using GdiWindow = RecordingWindowTest;

SIZE clientSize(Window* window) {
    RECT client{};
    GetClientRect(nativeWindow(window), &client);
    return SIZE{client.right - client.left, client.bottom - client.top};
}

// --- Windows and their frames ------------------------------------------------------------

TEST_F(GdiWindow, WindowHasTheClientSizeAndTheTitleAndResizesExactly) {
    Window* window = openPaintedWindow("plumo gdi \xE4\x80", 120, 90, RED);  // Windows-1252: ä €
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(IsWindowVisible(nativeWindow(window)));
    SIZE size = clientSize(window);
    EXPECT_EQ(size.cx, 120);
    EXPECT_EQ(size.cy, 90);
    wchar_t title[64] = L"";
    GetWindowTextW(nativeWindow(window), title, 64);
    EXPECT_EQ(std::wstring(title), std::wstring(L"plumo gdi \u00E4\u20AC"));

    // Larger than the screen (1024 x 768) too: the client area is the frame.
    struct Case {
        int32_t width;
        int32_t height;
    };
    for (Case c : {Case{150, 60}, Case{1400, 900}, Case{300, 200}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        ASSERT_TRUE(resizeWindowClient(window, c.width, c.height));
        size = clientSize(window);
        EXPECT_EQ(size.cx, c.width);
        EXPECT_EQ(size.cy, c.height);
        EXPECT_EQ(windowClientWidth(window), c.width);
        EXPECT_EQ(windowClientHeight(window), c.height);
    }
}

TEST_F(GdiWindow, CenteredWindowSitsInTheMiddleOfTheWorkArea) {
    Window* window = openPaintedWindow("plumo centre", 200, 100, WHITE);
    ASSERT_NE(window, nullptr);
    centerWindow(window);
    RECT frame{};
    ASSERT_TRUE(GetWindowRect(nativeWindow(window), &frame));
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(nativeWindow(window), MONITOR_DEFAULTTOPRIMARY), &monitor));
    const RECT& work = monitor.rcWork;
    EXPECT_LE(std::abs((frame.left - work.left) - (work.right - frame.right)), 1);
    EXPECT_LE(std::abs((frame.top - work.top) - (work.bottom - frame.bottom)), 1);
}

TEST_F(GdiWindow, PaintedFrameReachesTheWindowWithItsColours) {
    Window* window = openPaintedWindow("plumo paint", 120, 90, RED);
    ASSERT_NE(window, nullptr);
    expectScreenShows(window, {{0, 0, RED}, {119, 89, RED}, {60, 45, RED}});

    // A paint of part of the window: its fill is clipped to the update
    // rectangle, and only that rectangle changes on screen.
    paintColor = BLUE;
    Rect part{10, 20, 30, 40};
    invalidateRect(window, &part);
    ASSERT_TRUE(pumpUntilCode(WM_PAINT));
    expectScreenShows(window, {
                                  {10, 20, BLUE}, {29, 20, BLUE}, {10, 39, BLUE}, {29, 39, BLUE}, {15, 25, BLUE},
                                  {9, 20, RED},   {30, 39, RED},  {10, 19, RED},  {29, 40, RED},
                                  {0, 0, RED},    {119, 89, RED},
                              });
}

// What Windows asks to be drawn again (here: the whole client area, after
// something scribbled over it) is copied from the frame, without the
// window's procedure: its paint event comes only from its own invalidation.
TEST_F(GdiWindow, NativeRepaintShowsTheFrameWithoutAPaintEvent) {
    Window* window = openPaintedWindow("plumo expose", 120, 90, BLUE);
    ASSERT_NE(window, nullptr);
    HWND hwnd = nativeWindow(window);
    HDC dc = GetDC(hwnd);
    HBRUSH grey = CreateSolidBrush(GREY);
    RECT all{0, 0, 120, 90};
    FillRect(dc, &all, grey);
    DeleteObject(grey);
    ReleaseDC(hwnd, dc);
    ASSERT_EQ(colorText(screenPixel(window, 50, 50)), colorText(GREY));

    received.clear();
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateWindow(hwnd);
    expectScreenShows(window, {{0, 0, BLUE}, {50, 50, BLUE}, {119, 89, BLUE}});
    pumpFor(200);
    EXPECT_TRUE(receivedWithCode(WM_PAINT).empty());
}

// A grown window shows the old pixels where they were and the background
// in what the resize added.
TEST_F(GdiWindow, ResizeKeepsThePixelsAndShowsTheBackgroundInTheNewArea) {
    Window* window = openPaintedWindow("plumo resize", 120, 60, RED);
    ASSERT_NE(window, nullptr);
    setWindowBackground(window, GREY);  // fills the frame: painted red again below
    invalidateRect(window, nullptr);
    ASSERT_TRUE(pumpUntilCode(WM_PAINT));
    paintColor.reset();  // from now on a paint draws nothing: the frame shows as it is
    ASSERT_TRUE(resizeWindowClient(window, 150, 60));
    pumpFor(100);
    expectScreenShows(window, {{0, 0, RED}, {119, 59, RED}, {120, 0, GREY}, {149, 59, GREY}});
}

// --- Queue order -----------------------------------------------------------------------------

// Input from the system comes before a paint that was asked for earlier: the
// paint is made only when nothing else waits.
TEST_F(GdiWindow, PaintComesAfterTheInputThatWaits) {
    Window* window = openPaintedWindow("plumo order", 120, 90, WHITE);
    ASSERT_NE(window, nullptr);
    pumpFor(100);
    invalidateRect(window, nullptr);
    ASSERT_TRUE(PostMessageW(nativeWindow(window), WM_KEYDOWN, VK_F2, 1));  // a key that types nothing
    ASSERT_TRUE(PostMessageW(nativeWindow(window), WM_KEYUP, VK_F2, 0xC0000001));
    received.clear();
    ASSERT_TRUE(pumpUntilCode(WM_PAINT));
    std::vector<uint32_t> codes;
    for (const WindowEvent& event : received) codes.push_back(event.code);
    EXPECT_EQ(codes, (std::vector<uint32_t>{WM_KEYDOWN, WM_KEYUP, WM_PAINT}));
    EXPECT_EQ(received[1].lParam, intptr_t(0xC0000001)) << "a release's 32 bits, without a sign";
}

// --- Input -----------------------------------------------------------------------------------

TEST_F(GdiWindow, KeysArriveWithVirtualKeyCodesAndTheirFlags) {
    Window* window = openPaintedWindow("plumo keys", 200, 100, WHITE);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(bringToFront(window));
    const std::vector<WORD> keys = {VK_LEFT, VK_DOWN, VK_RETURN, VK_ESCAPE, VK_F2, VK_SPACE, 'A', '5'};
    received.clear();
    ASSERT_TRUE(tapKeys(keys));
    ASSERT_TRUE(pumpUntil([](const WindowEvent& event) { return event.code == WM_KEYUP && event.wParam == '5'; }));

    std::vector<uintptr_t> downs;
    for (const WindowEvent* event : receivedWithCode(WM_KEYDOWN)) {
        downs.push_back(event->wParam);
        EXPECT_EQ(event->window, window);
        EXPECT_EQ(event->lParam & (KEY_WAS_DOWN | KEY_RELEASED), 0) << "a first press: key " << event->wParam;
    }
    std::vector<uintptr_t> ups;
    for (const WindowEvent* event : receivedWithCode(WM_KEYUP)) {
        ups.push_back(event->wParam);
        EXPECT_EQ(event->lParam & (KEY_WAS_DOWN | KEY_RELEASED), KEY_WAS_DOWN | KEY_RELEASED)
            << "was down, released: key " << event->wParam;
    }
    EXPECT_EQ(downs, std::vector<uintptr_t>(keys.begin(), keys.end()));
    EXPECT_EQ(ups, std::vector<uintptr_t>(keys.begin(), keys.end()));
    std::vector<uintptr_t> characters;
    for (const WindowEvent* event : receivedWithCode(WM_CHAR)) characters.push_back(event->wParam);
    EXPECT_EQ(characters, (std::vector<uintptr_t>{'\r', 0x1B, ' ', 'a', '5'}));

    // A key held down: its second press is a repeat.
    received.clear();
    ASSERT_TRUE(sendInput({keyInput(VK_RIGHT, true), keyInput(VK_RIGHT, true), keyInput(VK_RIGHT, false)}));
    ASSERT_TRUE(pumpUntilCode(WM_KEYUP));
    std::vector<const WindowEvent*> presses = receivedWithCode(WM_KEYDOWN);
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[0]->lParam & KEY_WAS_DOWN, 0);
    EXPECT_EQ(presses[1]->lParam & KEY_WAS_DOWN, KEY_WAS_DOWN);
}

// Keys with Alt are system keys, and a system key starts no menu of
// Windows': the key after a tapped Alt or F10 still reaches the window.
TEST_F(GdiWindow, KeysWithAltAreSystemKeysAndOpenNoMenu) {
    Window* window = openPaintedWindow("plumo alt", 200, 100, WHITE);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(bringToFront(window));
    struct Case {
        const char* what;
        std::vector<INPUT> inputs;
        std::vector<KeyEvent> events;
    };
    const Case cases[] = {
        {"alt+n",
         {keyInput(VK_MENU, true), keyInput('N', true), keyInput('N', false), keyInput(VK_MENU, false)},
         {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, 'N'}, {WM_SYSCHAR, 'n'}, {WM_SYSKEYUP, 'N'}, {WM_KEYUP, VK_MENU}}},
        {"alt, then left",
         {keyInput(VK_MENU, true), keyInput(VK_MENU, false), keyInput(VK_LEFT, true), keyInput(VK_LEFT, false)},
         {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYUP, VK_MENU}, {WM_KEYDOWN, VK_LEFT}, {WM_KEYUP, VK_LEFT}}},
        {"F10, then left",
         {keyInput(VK_F10, true), keyInput(VK_F10, false), keyInput(VK_LEFT, true), keyInput(VK_LEFT, false)},
         {{WM_SYSKEYDOWN, VK_F10}, {WM_SYSKEYUP, VK_F10}, {WM_KEYDOWN, VK_LEFT}, {WM_KEYUP, VK_LEFT}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        received.clear();
        ASSERT_TRUE(sendInput(c.inputs));
        expectKeyEventsArrive(window, c.events);
    }
}

// Characters arrive as code points: a pair of surrogates is one character,
// a half without its partner none.
TEST_F(GdiWindow, CharactersArriveAsCodePoints) {
    Window* window = openPaintedWindow("plumo text", 200, 100, WHITE);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(bringToFront(window));
    received.clear();
    ASSERT_TRUE(typeUnicode(L"a\u00E4\u20AC\U0001F600Z"));
    ASSERT_TRUE(pumpUntil([](const WindowEvent& event) { return event.code == WM_CHAR && event.wParam == 'Z'; }));
    std::vector<uintptr_t> characters;
    for (const WindowEvent* event : receivedWithCode(WM_CHAR)) {
        characters.push_back(event->wParam);
        EXPECT_EQ(event->window, window);
    }
    EXPECT_EQ(characters, (std::vector<uintptr_t>{'a', 0xE4, 0x20AC, 0x1F600, 'Z'}));

    // Halves on their own, as a broken input method might send them.
    HWND hwnd = nativeWindow(window);
    received.clear();
    for (WPARAM unit : {WPARAM(0xDE00), WPARAM(0xD83D), WPARAM('x'), WPARAM(0xD83D), WPARAM(0xDE01), WPARAM('Y')}) {
        ASSERT_TRUE(PostMessageW(hwnd, WM_CHAR, unit, 1));
    }
    ASSERT_TRUE(PostMessageW(hwnd, WM_SYSCHAR, 'n', 1));
    ASSERT_TRUE(pumpUntilCode(WM_SYSCHAR));
    characters.clear();
    for (const WindowEvent* event : receivedWithCode(WM_CHAR)) characters.push_back(event->wParam);
    EXPECT_EQ(characters, (std::vector<uintptr_t>{'x', 0x1F601, 'Y'}));
    EXPECT_EQ(receivedWithCode(WM_SYSCHAR)[0]->wParam, uintptr_t('n'));
}

TEST_F(GdiWindow, LeftClickArrivesWithClientCoordinates) {
    Window* window = openPaintedWindow("plumo click", 200, 100, WHITE);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(bringToFront(window));
    struct Point {
        int32_t x;
        int32_t y;
    };
    for (Point point : {Point{40, 30}, Point{0, 0}, Point{199, 99}}) {
        SCOPED_TRACE("click at (" + std::to_string(point.x) + ", " + std::to_string(point.y) + ")");
        received.clear();
        ASSERT_TRUE(clickAt(window, point.x, point.y));
        ASSERT_TRUE(pumpUntilCode(WM_LBUTTONUP));
        std::vector<const WindowEvent*> downs = receivedWithCode(WM_LBUTTONDOWN);
        std::vector<const WindowEvent*> ups = receivedWithCode(WM_LBUTTONUP);
        ASSERT_EQ(downs.size(), 1u);
        ASSERT_EQ(ups.size(), 1u);
        EXPECT_EQ(downs[0]->lParam, pointParam(point.x, point.y));
        EXPECT_EQ(ups[0]->lParam, pointParam(point.x, point.y));
        EXPECT_EQ(downs[0]->window, window);
        EXPECT_FALSE(receivedWithCode(WM_MOUSEMOVE).empty()) << "the pointer came there";
    }
}

std::vector<uintptr_t> activationsOf(const Window* window) {
    std::vector<uintptr_t> activations;
    for (const WindowEvent& event : received) {
        if (event.code == WM_ACTIVATE && event.window == window) activations.push_back(event.wParam);
    }
    return activations;
}

// A new window hears once that it is active; switching windows deactivates
// one and activates the other.
TEST_F(GdiWindow, ActivationArrivesOncePerChange) {
    Window* first = openPaintedWindow("plumo first", 200, 100, WHITE);
    ASSERT_NE(first, nullptr);
    pumpFor(200);
    EXPECT_EQ(activationsOf(first), (std::vector<uintptr_t>{1}));
    Window* second = openPaintedWindow("plumo second", 200, 100, WHITE);
    ASSERT_NE(second, nullptr);
    pumpFor(200);
    EXPECT_EQ(activationsOf(first), (std::vector<uintptr_t>{1, 0}));
    EXPECT_EQ(activationsOf(second), (std::vector<uintptr_t>{1}));
    received.clear();
    ASSERT_TRUE(bringToFront(first));
    pumpFor(100);
    EXPECT_EQ(activationsOf(first), (std::vector<uintptr_t>{1}));
    EXPECT_EQ(activationsOf(second), (std::vector<uintptr_t>{0}));
}

// --- Timers, waiting and closing ---------------------------------------------------------------

TEST_F(GdiWindow, TimerTicksOnTheRealClockThroughWaitEvent) {
    Window* window = openPaintedWindow("plumo timer", 120, 90, WHITE);
    ASSERT_NE(window, nullptr);
    expectTimerTicksThroughWaitEvent(window);
}

// A program that does not read its queue for a while gets one tick, not
// one for every period it missed; a stopped timer's waiting tick goes too.
TEST_F(GdiWindow, ABusyProgramGetsOneTickAndAStoppedTimerNone) {
    Window* window = openPaintedWindow("plumo busy", 120, 90, WHITE);
    ASSERT_NE(window, nullptr);
    pumpFor(100);
    ASSERT_TRUE(setTimer(window, 5, 50));
    Sleep(400);  // eight periods
    received.clear();
    WindowEvent event{};
    while (peekEvent(event)) dispatchEvent(event);
    EXPECT_EQ(receivedWithCode(WM_TIMER).size(), 1u);

    ASSERT_TRUE(PostMessageW(nativeWindow(window), WM_KEYDOWN, 'K', 1));
    Sleep(60);
    ASSERT_TRUE(peekEvent(event));  // the key; the tick that fell due waits behind it
    EXPECT_EQ(event.code, WM_KEYDOWN);
    ASSERT_TRUE(killTimer(window, 5));
    received.clear();
    pumpFor(100);
    EXPECT_TRUE(receivedWithCode(WM_TIMER).empty());
}

// The main loop's rest: it wakes for the thread's input, for bytes on the
// socket and for a timer, and otherwise stays asleep up to its limit.
TEST_F(GdiWindow, WaitForActivityWakesForInputTheSocketAndTimersAndOtherwiseSleeps) {
    Window* window = openPaintedWindow("plumo wait", 120, 90, WHITE);
    ASSERT_NE(window, nullptr);
    pumpFor(300);  // whatever the window's appearance brought
    constexpr uint32_t LONG_MS = 5000;

    EXPECT_LT(restsOver(500), 20) << "nothing happens: the wait sleeps";

    // A key that comes while it sleeps, from another thread.
    HWND hwnd = nativeWindow(window);
    std::thread typist([hwnd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        PostMessageW(hwnd, WM_KEYDOWN, 'A', 1);
    });
    uint64_t startMs = clockMs();
    waitForActivity(INVALID_SOCKET_HANDLE, 3 * LONG_MS);
    uint64_t waitedMs = clockMs() - startMs;
    typist.join();
    EXPECT_GE(waitedMs, 150u);
    EXPECT_LT(waitedMs, 1500u) << "a message wakes it";
    ASSERT_TRUE(pumpUntilCode(WM_KEYDOWN));

    expectRestsEndForATimer(window);
}

// Bytes that arrive during the rest, bytes already there, and the far end
// closing all end it; afterwards the socket is blocking again, as the game
// keeps it.
TEST_F(GdiWindow, WaitForActivityWakesForTheSocketAndLeavesItBlocking) {
    Window* window = openPaintedWindow("plumo socket", 120, 90, WHITE);
    ASSERT_NE(window, nullptr);
    pumpFor(300);
    SocketPair pair;
    ASSERT_TRUE(connectPair(pair));
    constexpr uint32_t LONG_MS = 5000;

    SOCKET server = pair.server;
    std::thread writer([server] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        send(server, "x", 1, 0);
    });
    uint64_t startMs = clockMs();
    waitForActivity(pair.client, LONG_MS);
    uint64_t waitedMs = clockMs() - startMs;
    writer.join();
    EXPECT_GE(waitedMs, 150u);
    EXPECT_LT(waitedMs, 2000u) << "bytes on the socket wake it";
    EXPECT_EQ(socketPoll(pair.client), 1);

    // The byte is still unread: the rest returns at once.
    startMs = clockMs();
    waitForActivity(pair.client, LONG_MS);
    EXPECT_LT(clockMs() - startMs, 1000u) << "bytes already there end it";
    uint8_t byte = 0;
    EXPECT_EQ(socketReceive(pair.client, &byte, 1), 1);
    EXPECT_EQ(byte, 'x');

    EXPECT_TRUE(recvBlocks(pair.client)) << "the socket is blocking again";

    // Nothing comes: the rest lasts its limit.
    startMs = clockMs();
    waitForActivity(pair.client, 300);
    EXPECT_GE(clockMs() - startMs, 250u);

    closesocket(pair.server);
    pair.server = INVALID_SOCKET;
    startMs = clockMs();
    waitForActivity(pair.client, LONG_MS);
    EXPECT_LT(clockMs() - startMs, 2000u) << "the far end's close wakes it";
    EXPECT_EQ(socketReceive(pair.client, &byte, 1), 0);
}

// The recording procedure, except that it keeps its window open on WM_CLOSE.
intptr_t keepOpenProc(Window* window, uint32_t code, uintptr_t wParam, intptr_t lParam) {
    if (code == WM_CLOSE) {
        received.push_back(WindowEvent{window, code, wParam, lParam});
        return 0;
    }
    return recordingProc(window, code, wParam, lParam);
}

// The close box asks the window's procedure: one that keeps its window
// open keeps it; the default procedure destroys it.
TEST_F(GdiWindow, CloseBoxAsksTheProcedureWhoseDefaultDestroysAndQuits) {
    quitOnDestroy = true;
    Window* window = createWindow("plumo close", 120, 90, keepOpenProc);
    ASSERT_NE(window, nullptr);
    HWND hwnd = nativeWindow(window);
    ASSERT_TRUE(PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0));  // what the close box sends
    ASSERT_TRUE(pumpUntilCode(WM_CLOSE));
    pumpFor(200);
    EXPECT_TRUE(IsWindow(hwnd)) << "kept open by its procedure";
    EXPECT_NE(windowFrame(window), nullptr);
    EXPECT_TRUE(receivedWithCode(WM_DESTROY).empty());
    destroyWindow(window);

    window = openPaintedWindow("plumo close", 120, 90, WHITE);
    ASSERT_NE(window, nullptr);
    hwnd = nativeWindow(window);
    received.clear();
    ASSERT_TRUE(PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0));  // what the close box sends
    ASSERT_TRUE(pumpUntilCode(WM_DESTROY));
    EXPECT_FALSE(IsWindow(hwnd)) << "the native window is gone";
    // WM_CLOSE goes to the default procedure, which destroys the window at once.
    expectClosedDestroyedAndQuit(window);
}

// Alt+F4 asks the window's procedure, as the close box does.
TEST_F(GdiWindow, AltF4AsksTheProcedureToClose) {
    Window* window = createWindow("plumo alt f4", 120, 90, keepOpenProc);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(bringToFront(window));
    received.clear();
    ASSERT_TRUE(chord({VK_MENU, VK_F4}));
    ASSERT_TRUE(pumpUntilCode(WM_CLOSE));
    std::vector<KeyEvent> keys = keyEventsOf(window);
    ASSERT_GE(keys.size(), 2u);
    EXPECT_EQ(keys[0], (KeyEvent{WM_SYSKEYDOWN, VK_MENU}));
    EXPECT_EQ(keys[1], (KeyEvent{WM_SYSKEYDOWN, VK_F4}));
    pumpFor(200);
    EXPECT_TRUE(IsWindow(nativeWindow(window))) << "kept open by its procedure";
}

// --- The login dialog ----------------------------------------------------------------------

// A working directory of the test's own, with a settings file holding a nick.
class GdiLoginDialog : public GdiWindow {
protected:
    void SetUp() override {
        GdiWindow::SetUp();
        previous = std::filesystem::current_path();
        directory = std::filesystem::temp_directory_path() /
                    ("plumo-gdi-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(directory);
        std::filesystem::current_path(directory);
        std::ofstream settings("plumo.conf", std::ios::binary);
        settings.write("\x03\x00\x00\x00" "alt" "\x00\x00\x00\x00", 11);
    }

    void TearDown() override {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(directory);
        GdiWindow::TearDown();
    }

    std::filesystem::path previous;
    std::filesystem::path directory;
};

std::string dialogResult(Window* dialog) {
    char* text = reinterpret_cast<char*>(runDialog(dialog));
    std::string result = text != nullptr ? text : "(none)";
    std::free(text);
    return result;
}

// The stored nick is preloaded and selected, so typing replaces it; Enter
// confirms; the close box ends the dialog without a result.
TEST_F(GdiLoginDialog, TypingReplacesThePreloadedNickEnterConfirmsTheCloseBoxCancels) {
    ASSERT_TRUE(loginDialogsCanShow());
    Window* dialog = createLoginDialog(LoginDialogKind::Nick);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(bringToFront(dialog));
    ASSERT_TRUE(tapKeys({'N', 'E', 'U', VK_RETURN}));
    EXPECT_EQ(dialogResult(dialog), "neu");

    dialog = createLoginDialog(LoginDialogKind::Nick);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(bringToFront(dialog));
    ASSERT_TRUE(tapKeys({VK_RETURN}));
    EXPECT_EQ(dialogResult(dialog), "alt") << "the preloaded nick as it was";

    dialog = createLoginDialog(LoginDialogKind::Nick);
    ASSERT_NE(dialog, nullptr);
    HWND hwnd = nativeWindow(dialog);
    ASSERT_TRUE(PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0));
    EXPECT_EQ(dialogResult(dialog), "(none)");
    EXPECT_FALSE(IsWindow(hwnd));
}

// --- Without a display ------------------------------------------------------------------------

// Run by the wrapper a second time without DISPLAY: wine then has no window
// to give, and the backend says so instead of handing out windows nobody sees.
TEST(GdiNoDisplay, PlatformInitFailsAndNoWindowIsMade) {
    if (std::getenv("PLUMO_GDI_NO_DISPLAY") == nullptr) {
        GTEST_SKIP() << "run by run_under_wine.sh without a display";
    }
    EXPECT_FALSE(platformInit());
    EXPECT_EQ(createWindow("plumo none", 100, 100, recordingProc), nullptr);
    WindowEvent event{};
    EXPECT_FALSE(waitEvent(event)) << "nothing can ever come";
}

}  // namespace
