// The GDI window backend: a Win32 window per Window, the thread's message
// queue as the source of input, the performance counter as the clock.
//
// The window core stays the one truth, as in the other backends: its event
// queue, its update regions and paint cycle, its timer table. The native
// side only feeds it and shows it:
//
// - Messages are taken with PeekMessageW, translated (TranslateMessage makes
//   WM_CHAR and WM_SYSCHAR) and dispatched to nativeWindowProc, which turns
//   the ones the client knows into queued events and answers the rest
//   itself. Window procedures never run inside a native message: they run
//   when the program dispatches our event, so the order is the core's
//   (input, posted and timer events in arrival order; WM_PAINT only when
//   nothing else waits).
// - Painting: invalidateRect and beginPaint work on the core's update
//   region. The native region is not used for that: Windows makes a WM_PAINT
//   whenever its region is not empty, ahead of timers but after input,
//   whereas the client's paint has to come after everything queued, in the
//   core's order, also in the headless tests. The native WM_PAINT (the window
//   uncovered, restored, grown) only copies the frame to the screen, and
//   endPaint copies what the paint changed. The frame holds everything the
//   window shows, so the screen is always a copy of it.
// - Timers: the core's table, checked whenever the queue is read, and every
//   wait ends when the next one falls due. Native SetTimer would give the
//   same one-tick-not-a-backlog rule (WM_TIMER is made only when the queue is
//   empty), but it would also stand apart from the core's queue: a tick
//   already in the thread's queue survives KillTimer and a restart, ticks of
//   two timers come in an order Windows picks, and the tests of the window
//   layer, which drive the core's table with a virtual clock, would test
//   another mechanism than the one the game runs on. With the table the rules
//   are those of the SDL backend word for word: a timer whose tick still
//   waits gets no second one, killTimer takes back a waiting tick, and due
//   timers queue in due order.
// - Waiting (waitEvent, waitForActivity) is MsgWaitForMultipleObjectsEx on
//   the thread's input and the game's socket, up to the next timer.
//
// Keys are Windows' own: virtual-key codes and lParam bits as the system
// gives them, system keys (Alt) as WM_SYSKEYDOWN, the keypad after Num Lock.
// A window hears only of the keys pressed and released while it has the
// keyboard. System keys are not handed to DefWindowProcW (which would start
// the menu loop on a tapped Alt or F10 and swallow the next key, and beep at
// Alt+letter), except Alt+F4, which closes the window as everywhere.
//
// Our headers come first: windows.h defines the message and key codes as
// macros of the same values as platform/window.h's constants, which it
// would otherwise turn into numbers before they are declared.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/net.h"
#include "platform/window.h"
#include "platform/window_core/window_core.h"
#include "platform/windows/wide.h"

#include <winsock2.h>
#include <windows.h>

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"plumo window";
// A fixed-size top-level window with a title bar, a close box and a
// minimise box: the client sizes its windows itself.
constexpr DWORD WINDOW_STYLE = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD WINDOW_EX_STYLE = 0;
// Posted to the thread by the console's Ctrl+C handler, which runs on a
// thread of its own.
constexpr UINT CONSOLE_INTERRUPT_MESSAGE = WM_APP + 1;
// Longest rest while the socket cannot be watched (WSAEventSelect refused
// it): its bytes are then seen only by looking.
constexpr uint32_t WAIT_NAP_MS = 4;

bool gdiReady = false;
HINSTANCE instance = nullptr;
DWORD mainThreadId = 0;
// The window createWindow is showing: the activation that showing brings is
// the one the core queued for the new window already.
Window* windowBeingShown = nullptr;
// The first half of a character outside the Basic Multilingual Plane, which
// arrives as two WM_CHAR (or WM_SYSCHAR) messages.
struct PendingSurrogate {
    HWND window;
    UINT message;
    uint32_t unit;  // 0: none
};
PendingSurrogate pendingSurrogate{nullptr, 0, 0};
// Pixels converted for the screen, kept between calls.
std::vector<uint32_t> dibPixels;
// Signalled by the socket while a wait watches it.
WSAEVENT socketEvent = WSA_INVALID_EVENT;

Window* windowOf(HWND hwnd) {
    return reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// --- The frame on screen ---------------------------------------------------------

// A frame pixel (0x00BBGGRR) as a 32-bit DIB pixel, which GDI reads as the
// bytes blue, green, red, unused: the DWORD 0x00RRGGBB.
uint32_t dibPixel(Color color) {
    return (color & 0x0000FF) << 16 | (color & 0x00FF00) | (color & 0xFF0000) >> 16;
}

// Copies an area of the frame to a device context of the window.
void blitFrame(HDC dc, const Surface& frame, const Rect& area) {
    Rect part = intersect(area, Rect{0, 0, frame.width, frame.height});
    if (isEmpty(part)) {
        return;
    }
    int32_t width = part.right - part.left;
    int32_t height = part.bottom - part.top;
    dibPixels.resize(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y) {
        const Color* source = frame.pixels.data() + size_t(part.top + y) * size_t(frame.width) + size_t(part.left);
        uint32_t* target = dibPixels.data() + size_t(y) * size_t(width);
        std::transform(source, source + width, target, dibPixel);
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down: the first row is the top one
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, part.left, part.top, DWORD(width), DWORD(height), 0, 0, 0, UINT(height),
                      dibPixels.data(), &info, DIB_RGB_COLORS);
}

// Shows an area of the frame now, outside a native WM_PAINT.
void presentFrame(Window* window, const Rect& area) {
    if (window == nullptr || window->gdiWindow == nullptr) {
        return;
    }
    HDC dc = GetDC(window->gdiWindow);
    if (dc == nullptr) {
        return;
    }
    blitFrame(dc, *window->frame, area);
    ReleaseDC(window->gdiWindow, dc);
}

Rect wholeFrame(const Window* window) {
    return Rect{0, 0, window->frame->width, window->frame->height};
}

// --- Window geometry -------------------------------------------------------------

// The outer size of a window whose client area has the given size.
SIZE outerSize(int32_t clientWidth, int32_t clientHeight) {
    RECT rect{0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&rect, WINDOW_STYLE, FALSE, WINDOW_EX_STYLE);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// --- Native messages to events ----------------------------------------------------

// Key messages carry a 32-bit lParam (repeat count, scan code, bit 30 the
// key was down before, bit 31 a release): kept as it is, without a sign.
intptr_t keyParam(LPARAM lParam) {
    return intptr_t(uint32_t(uintptr_t(lParam)));
}

// A pointer message's client coordinates, signed 16 bits each.
intptr_t pointerParam(LPARAM lParam) {
    return pointParam(int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam)));
}

bool isHighSurrogate(uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// WM_CHAR and WM_SYSCHAR bring UTF-16 code units; the event carries a code
// point. A surrogate pair becomes one event; a half without its partner is
// dropped.
void queueCharacter(Window* window, HWND hwnd, UINT message, WPARAM wParam) {
    uint32_t unit = uint32_t(wParam) & 0xFFFF;
    uint32_t code = message == WM_SYSCHAR ? WM_SYSCHAR : WM_CHAR;
    PendingSurrogate pending = pendingSurrogate;
    pendingSurrogate = PendingSurrogate{nullptr, 0, 0};
    if (isHighSurrogate(unit)) {
        pendingSurrogate = PendingSurrogate{hwnd, message, unit};
        return;
    }
    if (isLowSurrogate(unit)) {
        if (pending.unit != 0 && pending.window == hwnd && pending.message == message) {
            uint32_t codePoint = 0x10000 + ((pending.unit - 0xD800) << 10) + (unit - 0xDC00);
            coreQueueEvent(window, code, codePoint, 0);
        }
        return;
    }
    coreQueueEvent(window, code, unit, 0);
}

// The window procedure of every window of the class. Events go to the core's
// queue; what the client does not take is Windows' default.
LRESULT CALLBACK nativeWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* window = windowOf(hwnd);
    if (window == nullptr) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        if (dc != nullptr) {
            blitFrame(dc, *window->frame,
                      Rect{paint.rcPaint.left, paint.rcPaint.top, paint.rcPaint.right, paint.rcPaint.bottom});
        }
        EndPaint(hwnd, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;  // the frame covers the whole client area
    case WM_GETMINMAXINFO: {
        // Windows keeps a window within about the screen's size; the client
        // area has to be the frame's size whatever the screen.
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        SIZE outer = outerSize(window->frame->width, window->frame->height);
        limits->ptMaxTrackSize.x = std::max(limits->ptMaxTrackSize.x, outer.cx);
        limits->ptMaxTrackSize.y = std::max(limits->ptMaxTrackSize.y, outer.cy);
        return 0;
    }
    case WM_ACTIVATE:
        if (!(window == windowBeingShown && LOWORD(wParam) != WA_INACTIVE)) {
            coreQueueEvent(window, WM_ACTIVATE, LOWORD(wParam) != WA_INACTIVE ? 1 : 0, 0);
        }
        break;  // the default gives the activated window the keyboard focus
    case WM_CLOSE:
        // The close box, Alt+F4, the taskbar: the window's procedure decides.
        coreQueueEvent(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
        coreQueueEvent(window, message, wParam, keyParam(lParam));
        return 0;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        coreQueueEvent(window, message, wParam, keyParam(lParam));
        if (message == WM_SYSKEYDOWN && wParam == VK_F4) {
            break;  // Alt+F4: the default makes it a WM_CLOSE
        }
        return 0;
    case WM_CHAR:
    case WM_SYSCHAR:
        queueCharacter(window, hwnd, message, wParam);
        return 0;
    case WM_UNICHAR:
        // A whole code point at once (some input methods): TRUE for the
        // question whether the window takes these.
        if (wParam != UNICODE_NOCHAR) {
            coreQueueEvent(window, WM_CHAR, wParam, 0);
        }
        return TRUE;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        coreQueueEvent(window, message, 0, pointerParam(lParam));
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Ctrl+C or Ctrl+Break in the console, on a thread of the system's: the main
// loop is told through the thread's queue, and closes the main window as on
// Linux for SIGINT. The console closing itself is left to the default, which
// ends the process.
BOOL WINAPI consoleInterrupt(DWORD kind) {
    if (kind != CTRL_C_EVENT && kind != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    return PostThreadMessageW(mainThreadId, CONSOLE_INTERRUPT_MESSAGE, 0, 0);
}

// A thread message (no window): the console's interrupt, or a WM_QUIT.
void handleThreadMessage(const MSG& message) {
    if (message.message == WM_QUIT) {
        postQuitMessage(int(message.wParam));
    } else if (message.message == CONSOLE_INTERRUPT_MESSAGE) {
        // It closes the main window, the first one.
        WindowCore& core = windowCore();
        if (!core.windows.empty()) {
            coreQueueEvent(core.windows.front(), WM_CLOSE, 0, 0);
        } else {
            postQuitMessage(0);
        }
    }
}

// Moves every message of the thread into the core's queue, then the timers
// that fell due.
void pumpInput() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.hwnd == nullptr) {
            handleThreadMessage(message);
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    coreQueueDueTimers(clockMs());
}

// Rests until the thread has input or a message, the socket (when watched)
// is signalled, or timeoutMs passed (WAIT_UNBOUNDED: however long).
void waitForMessages(HANDLE socketSignal, uint32_t timeoutMs) {
    DWORD count = socketSignal != nullptr ? 1 : 0;
    DWORD timeout = timeoutMs == WAIT_UNBOUNDED ? INFINITE : DWORD(timeoutMs);
    MsgWaitForMultipleObjectsEx(count, socketSignal != nullptr ? &socketSignal : nullptr, timeout, QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
}

// Watches the socket for something to read or its end: its event is
// signalled from then on. WSAEventSelect makes the socket non-blocking for
// as long as it watches; unwatchSocket makes it blocking again.
bool watchSocket(SocketHandle socket) {
    if (socketEvent == WSA_INVALID_EVENT) {
        socketEvent = WSACreateEvent();
        if (socketEvent == WSA_INVALID_EVENT) {
            return false;
        }
    }
    WSAResetEvent(socketEvent);
    return WSAEventSelect(SOCKET(socket), socketEvent, FD_READ | FD_CLOSE) == 0;
}

// The client's socket is a blocking one (platform/net.h): the selection is
// taken back and the blocking mode restored before the caller sees it again.
void unwatchSocket(SocketHandle socket) {
    WSAEventSelect(SOCKET(socket), nullptr, 0);
    u_long nonBlocking = 0;
    ioctlsocket(SOCKET(socket), FIONBIO, &nonBlocking);
    WSAResetEvent(socketEvent);
}

}  // namespace

// --- Backend lifetime -------------------------------------------------------------

// Registers the window class and makes sure a window can exist: a session
// without a desktop to show it, and wine without a display, refuse one.
bool platformInit() {
    if (gdiReady) {
        return true;
    }
    instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = nativeWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = nullptr;  // the frame paints every pixel
    windowClass.lpszClassName = WINDOW_CLASS;
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return false;
    }
    HWND probe = CreateWindowExW(WINDOW_EX_STYLE, WINDOW_CLASS, L"", WINDOW_STYLE, 0, 0, 1, 1, nullptr, nullptr,
                                 instance, nullptr);
    if (probe == nullptr) {
        UnregisterClassW(WINDOW_CLASS, instance);
        return false;
    }
    DestroyWindow(probe);
    mainThreadId = GetCurrentThreadId();
    SetConsoleCtrlHandler(consoleInterrupt, TRUE);
    pendingSurrogate = PendingSurrogate{nullptr, 0, 0};
    gdiReady = true;
    return true;
}

void platformShutdown() {
    for (Window* window : windowCore().windows) {
        if (window->gdiWindow != nullptr) {
            SetWindowLongPtrW(window->gdiWindow, GWLP_USERDATA, 0);
            DestroyWindow(window->gdiWindow);
            window->gdiWindow = nullptr;
        }
    }
    coreFreeAll();
    if (gdiReady) {
        SetConsoleCtrlHandler(consoleInterrupt, FALSE);
        // What the windows left in the thread's queue goes with them.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        UnregisterClassW(WINDOW_CLASS, instance);
        gdiReady = false;
    }
    if (socketEvent != WSA_INVALID_EVENT) {
        WSACloseEvent(socketEvent);
        socketEvent = WSA_INVALID_EVENT;
    }
    dibPixels = std::vector<uint32_t>();
}

// --- Windows ------------------------------------------------------------------------

Window* createWindow(const char* title, int32_t clientWidth, int32_t clientHeight, WindowProc procedure) {
    if (!platformInit()) {
        return nullptr;
    }
    Window* window = coreCreateWindow(clientWidth, clientHeight, procedure);
    if (window == nullptr) {
        return nullptr;
    }
    SIZE outer = outerSize(clientWidth, clientHeight);
    std::wstring wideTitle = title != nullptr ? cp1252ToWide(title, std::char_traits<char>::length(title)) : L"";
    HWND hwnd = CreateWindowExW(WINDOW_EX_STYLE, WINDOW_CLASS, wideTitle.c_str(), WINDOW_STYLE,
                                CW_USEDEFAULT, CW_USEDEFAULT, outer.cx, outer.cy, nullptr, nullptr, instance,
                                nullptr);
    if (hwnd == nullptr) {
        coreDiscardWindow(window);
        return nullptr;
    }
    // Known to the native procedure from here on; created hidden, so that
    // nothing of it was shown or activated before.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    window->gdiWindow = hwnd;
    // The size again, now that WM_GETMINMAXINFO knows the window: a client
    // area larger than the screen keeps its size too.
    SetWindowPos(hwnd, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    windowBeingShown = window;
    ShowWindow(hwnd, SW_SHOW);
    windowBeingShown = nullptr;
    presentFrame(window, wholeFrame(window));
    return window;
}

void destroyWindow(Window* window) {
    if (!coreBeginDestroy(window)) {
        return;
    }
    if (HWND hwnd = window->gdiWindow) {
        // Forgotten first: what DestroyWindow sends (deactivation, focus)
        // is Windows' business alone.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        window->gdiWindow = nullptr;
        if (pendingSurrogate.window == hwnd) {
            pendingSurrogate = PendingSurrogate{nullptr, 0, 0};
        }
        DestroyWindow(hwnd);
    }
    coreFinishDestroy(window);
}

bool resizeWindowClient(Window* window, int32_t clientWidth, int32_t clientHeight) {
    if (!coreResize(window, clientWidth, clientHeight)) {
        return false;
    }
    // What the window gains, Windows asks to be painted (native WM_PAINT:
    // the frame's background there); the rest it shows already. The core
    // has made the whole area invalid for the procedure's paint anyway.
    if (window->gdiWindow != nullptr) {
        SIZE outer = outerSize(clientWidth, clientHeight);
        SetWindowPos(window->gdiWindow, nullptr, 0, 0, outer.cx, outer.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return true;
}

// Centred on the work area (the screen without the taskbar) of the monitor
// the window is on, its title bar kept on the screen.
void centerWindow(Window* window) {
    if (!coreIsLive(window) || window->gdiWindow == nullptr) {
        return;
    }
    RECT frame;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetWindowRect(window->gdiWindow, &frame) ||
        !GetMonitorInfoW(MonitorFromWindow(window->gdiWindow, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        return;
    }
    const RECT& work = monitor.rcWork;
    LONG width = frame.right - frame.left;
    LONG height = frame.bottom - frame.top;
    LONG x = std::max(work.left, work.left + (work.right - work.left - width) / 2);
    LONG y = std::max(work.top, work.top + (work.bottom - work.top - height) / 2);
    SetWindowPos(window->gdiWindow, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// --- Event queue --------------------------------------------------------------------

bool peekEvent(WindowEvent& event) {
    coreFreeRetired();
    pumpInput();
    return coreTakeEvent(event);
}

bool waitEvent(WindowEvent& event) {
    for (;;) {
        if (peekEvent(event)) {
            return true;
        }
        WindowCore& core = windowCore();
        if (core.windows.empty() && core.timers.empty()) {
            return false;  // no window and no timer: nothing can ever come
        }
        waitForActivity(INVALID_SOCKET_HANDLE, WAIT_UNBOUNDED);
    }
}

// The socket is looked at once more after the watch began: its event is
// signalled for bytes already there too (FD_READ is level-triggered), but
// the look makes the rest end for them, for the far end's close and for an
// error whatever the event records, and it is the only look when the socket
// could not be watched.
void waitForActivity(SocketHandle socket, uint32_t maxMs) {
    pumpInput();
    if (coreEventWaiting()) {
        return;
    }
    uint32_t timeoutMs = coreWaitLimit(maxMs, clockMs());
    if (timeoutMs == 0) {
        return;
    }
    if (socket == INVALID_SOCKET_HANDLE) {
        waitForMessages(nullptr, timeoutMs);
        return;
    }
    bool watched = watchSocket(socket);
    if (socketPoll(socket) != 0) {
        timeoutMs = 0;  // bytes, the end or an error: the caller reads it now
    } else if (!watched) {
        timeoutMs = std::min(timeoutMs, WAIT_NAP_MS);
    }
    if (timeoutMs > 0) {
        waitForMessages(watched ? socketEvent : nullptr, timeoutMs);
    }
    if (watched) {
        unwatchSocket(socket);
    }
}

// --- Painting -----------------------------------------------------------------------

void endPaint(Window* window) {
    if (!coreIsLive(window)) {
        return;
    }
    presentFrame(window, coreEndPaint(window));
}

// --- Clock ----------------------------------------------------------------------------

// Milliseconds of the performance counter since the first call.
uint64_t clockMs() {
    static const int64_t frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return int64_t(value.QuadPart);
    }();
    static const int64_t start = [] {
        LARGE_INTEGER value;
        QueryPerformanceCounter(&value);
        return int64_t(value.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    int64_t ticks = int64_t(now.QuadPart) - start;
    return uint64_t(ticks / frequency * 1000 + ticks % frequency * 1000 / frequency);
}

void sleepMs(uint32_t ms) {
    Sleep(ms);
}
