// The SDL window backend: real windows on screen, input from SDL, the
// monotonic clock.
//
// Each window's pixel frame (0x00BBGGRR) is its real content; the screen is a
// copy of it. endPaint and every exposure present the whole frame: it is
// wrapped as an SDL surface of format SDL_PIXELFORMAT_XBGR8888 (a packed
// 32-bit value, red in the lowest byte, the top byte ignored, so it is our
// Color exactly on any byte order) and blitted to the window surface, which
// converts to whatever the display uses. Window surfaces need no renderer, so
// this works on a bare X server such as Xvfb; the texture path of SDL's
// framebuffer is switched off to keep OpenGL out of it.
//
// Keys reach a window as on Windows: only those the window received itself
// (see translateKey), a key pressed or released with Alt as a system key
// (WM_SYSKEYDOWN, WM_SYSKEYUP, its text WM_SYSCHAR), the keypad after Num Lock.
//
// Timers run on the real clock and are checked whenever the queue is read;
// like Windows, a timer whose tick is still queued gets no second one, so a
// busy program sees one late tick rather than a backlog.
//
// Waiting (waitEvent, waitForActivity) sleeps in poll() on the X display
// connection (and the game's socket), up to the next timer's due time: the
// process sleeps until the X server has something for it, and at least once
// a second SDL gets a look (SDL_PUMP_INTERVAL_MS). SDL's own
// SDL_WaitEventTimeout is not used: while it blocks, SDL's X11 backend wakes
// itself by sending an event to a window of ours over a second display
// connection, and when that window is a dialog that has just been destroyed,
// the X server answers with BadWindow on a connection whose default error
// handler ends the process. Without an X connection to watch (another video
// driver) the wait falls back to naps of a few milliseconds.
#include <SDL.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "core/cp1252.h"
#include "platform/sdl/keymap.h"
#include "platform/sdl/x11_connection.h"
#include "platform/text.h"
#include "platform/window.h"
#include "platform/window_core/window_core.h"

namespace {

bool sdlReady = false;
Window* focusWindow = nullptr;  // the window that last gained the keyboard focus
int displayConnection = -1;     // descriptor of the X display connection; -1 not known yet
// What SDL last passed on from the X server, for the key events after it.
X11EventKind lastX11Event = X11EventKind::Other;
HeldModifiers lastX11KeyHeld;   // the modifiers held before it, when it was a key
SystemKeyState systemKeys;
bool lastKeyDownWasSystem = false;  // the text typed by it is then WM_SYSCHAR

// Windows' key message bits: repeat count 1 in the low word; bit 30 the key
// was already down (auto-repeat, and always on release); bit 31 a release.
constexpr intptr_t KEY_REPEAT_COUNT_ONE = 1;
constexpr intptr_t KEY_WAS_DOWN = intptr_t(1) << 30;
constexpr intptr_t KEY_RELEASED = intptr_t(1) << 31;
// Longest nap between two looks at the input when the display connection
// cannot be watched.
constexpr uint32_t WAIT_NAP_MS = 4;
// The longest rest while the display connection is watched, however long the
// caller would wait. Before each rest SDL reads the connection dry (its
// queue, Xlib's and the socket), and whatever the X server sends afterwards
// wakes the rest; key repeat is the X server's, so it comes that way too. But
// part of SDL's work is done only when its events are pumped, on SDL's own
// clock or from elsewhere, and nothing on the connection says when it is due:
// it resets the screen saver every 30 s, hands on focus changes it holds back
// for a moment after a video mode change, reads an input method's (IBus,
// Fcitx) answers from D-Bus, and turns a SIGINT or SIGTERM that arrived
// between the pump and the rest into a quit. A pump at least once a second
// keeps each of those within a second, at one wake-up a second in an idle
// window (the client's fall timer wakes it more often anyway).
constexpr uint32_t SDL_PUMP_INTERVAL_MS = 1000;

uint64_t monotonicMs() {
    static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count());
}

void presentFrame(Window* window) {
    if (window == nullptr || window->sdlWindow == nullptr) {
        return;
    }
    SDL_Surface* target = SDL_GetWindowSurface(window->sdlWindow);
    if (target == nullptr) {
        return;
    }
    Surface& frame = *window->frame;
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        frame.pixels.data(), frame.width, frame.height, 32, frame.width * int(sizeof(Color)),
        SDL_PIXELFORMAT_XBGR8888);
    if (source == nullptr) {
        return;
    }
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    SDL_BlitSurface(source, nullptr, target, nullptr);
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurface(window->sdlWindow);
}

Window* windowFromSdlId(uint32_t sdlWindowId) {
    for (Window* window : windowCore().windows) {
        if (window->sdlWindowId == sdlWindowId && !window->destroying) {
            return window;
        }
    }
    return nullptr;
}

// Keyboard events go to the window they name, else to the focused one.
Window* keyboardTarget(uint32_t sdlWindowId) {
    Window* window = windowFromSdlId(sdlWindowId);
    if (window == nullptr && coreAcceptsEvents(focusWindow)) {
        window = focusWindow;
    }
    return window;
}

// Pointer events outside the client area are dropped: the client does not
// capture the pointer, so, as on Windows, a release outside is not seen.
void queuePointer(uint32_t sdlWindowId, uint32_t code, int32_t x, int32_t y) {
    Window* window = windowFromSdlId(sdlWindowId);
    if (window == nullptr || x < 0 || y < 0 || x >= window->frame->width || y >= window->frame->height) {
        return;
    }
    coreQueueEvent(window, code, 0, pointParam(x, y));
}

// One event (WM_CHAR or WM_SYSCHAR) per code point of UTF-8 text; malformed
// bytes are skipped.
void queueText(Window* window, uint32_t code, const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        uint32_t codePoint = 0;
        int length = 0;
        if (*p < 0x80) {
            codePoint = *p;
            length = 1;
        } else if ((*p & 0xE0) == 0xC0) {
            codePoint = *p & 0x1F;
            length = 2;
        } else if ((*p & 0xF0) == 0xE0) {
            codePoint = *p & 0x0F;
            length = 3;
        } else if ((*p & 0xF8) == 0xF0) {
            codePoint = *p & 0x07;
            length = 4;
        } else {
            ++p;
            continue;
        }
        int i = 1;
        for (; i < length && (p[i] & 0xC0) == 0x80; ++i) {
            codePoint = codePoint << 6 | (p[i] & 0x3F);
        }
        if (i < length) {
            p += i;  // truncated sequence
            continue;
        }
        p += length;
        coreQueueEvent(window, code, codePoint, 0);
    }
}

void translateWindowEvent(const SDL_WindowEvent& event) {
    Window* window = windowFromSdlId(event.windowID);
    if (window == nullptr) {
        return;
    }
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        coreQueueEvent(window, WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        focusWindow = window;
        coreQueueEvent(window, WM_ACTIVATE, 1, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        coreQueueEvent(window, WM_ACTIVATE, 0, 0);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        presentFrame(window);  // the frame holds everything the window shows
        break;
    default:
        break;
    }
}

// A key going down or up, queued for the window it reached. SDL brings its
// record of held keys up to date by key events of its own when the keyboard
// focus changes (a release of every held key on focus loss, a press of each
// modifier held on focus gain), and on X right after passing on the X event
// that made it do so: those reached no window and are dropped. On Windows a
// window never hears of keys pressed or released while another had the
// keyboard: a Shift released elsewhere stays down for the game, one held
// while its window gains the focus is news only at its next autorepeat.
// With another video driver every key event is passed on.
void translateKey(const SDL_KeyboardEvent& event) {
    bool pressed = event.type == SDL_KEYDOWN;
    HeldModifiers held;
    if (lastX11Event == X11EventKind::KeyboardResync) {
        return;
    }
    if (lastX11Event == X11EventKind::Key) {
        held = lastX11KeyHeld;  // the X server's word: AltGr is no Alt there
        lastX11Event = X11EventKind::Other;
    } else {
        held = heldBeforeSdlKey(event.keysym.sym, event.keysym.mod, pressed);
    }
    uint32_t key = virtualKeyFromSdl(event.keysym.sym, event.keysym.scancode, (event.keysym.mod & KMOD_NUM) != 0);
    uint32_t code = keyEventCode(systemKeys, key, pressed, held);
    Window* window = keyboardTarget(event.windowID);
    if (window == nullptr || key == 0) {
        return;
    }
    if (pressed) {
        lastKeyDownWasSystem = code == WM_SYSKEYDOWN;
        coreQueueEvent(window, code, key, KEY_REPEAT_COUNT_ONE | (event.repeat != 0 ? KEY_WAS_DOWN : 0));
    } else {
        coreQueueEvent(window, code, key, KEY_REPEAT_COUNT_ONE | KEY_WAS_DOWN | KEY_RELEASED);
    }
}

void translate(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT: {
        // Only a signal (SIGINT, SIGTERM) gets here: closing a window is
        // SDL_WINDOWEVENT_CLOSE. It closes the main window, the first one.
        WindowCore& core = windowCore();
        if (!core.windows.empty()) {
            coreQueueEvent(core.windows.front(), WM_CLOSE, 0, 0);
        } else {
            postQuitMessage(0);
        }
        break;
    }
    case SDL_WINDOWEVENT:
        translateWindowEvent(event.window);
        break;
    case SDL_SYSWMEVENT:
        if (event.syswm.msg != nullptr) {
            lastX11Event = classifyX11Event(*event.syswm.msg, lastX11KeyHeld);
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        translateKey(event.key);
        break;
    case SDL_TEXTINPUT: {
        Window* window = keyboardTarget(event.text.windowID);
        if (window != nullptr) {
            queueText(window, lastKeyDownWasSystem ? WM_SYSCHAR : WM_CHAR, event.text.text);
        }
        break;
    }
    case SDL_MOUSEMOTION:
        queuePointer(event.motion.windowID, WM_MOUSEMOVE, event.motion.x, event.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT) {
            queuePointer(event.button.windowID,
                         event.type == SDL_MOUSEBUTTONDOWN ? WM_LBUTTONDOWN : WM_LBUTTONUP,
                         event.button.x, event.button.y);
        }
        break;
    default:
        break;
    }
}

// The X display connection's descriptor, found through any window on the
// screen; -1 while there is none or the video driver is not X11. It stays
// the same for as long as SDL's video runs.
int displayDescriptor() {
    if (displayConnection >= 0 || !sdlReady) {
        return displayConnection;
    }
    for (Window* window : windowCore().windows) {
        if (window->sdlWindow != nullptr) {
            displayConnection = x11ConnectionDescriptor(window->sdlWindow);
            break;
        }
    }
    return displayConnection;
}

// Moves everything SDL has into the queue, then the timers that fell due.
void pumpInput() {
    if (sdlReady) {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            translate(event);
        }
    }
    coreQueueDueTimers(clockMs());
}

// Without a display SDL falls back to drivers whose windows nobody sees
// ("offscreen"; "dummy" and its "evdev" variant when SDL_VIDEODRIVER asks for
// them): a dialog there would wait for ever for input that cannot come. Those
// count as no display.
bool driverShowsWindows(const char* driver) {
    if (driver == nullptr) {
        return false;
    }
    for (const char* invisible : {"offscreen", "dummy", "evdev"}) {
        if (SDL_strcasecmp(driver, invisible) == 0) {
            return false;
        }
    }
    return true;
}

// Whether a Wayland client could find a compositor at all: through an open
// socket (WAYLAND_SOCKET), a socket path (WAYLAND_DISPLAY beginning with /),
// or a socket name under the runtime directory (XDG_RUNTIME_DIR, a path).
bool waylandReachable() {
    const char* socket = SDL_getenv("WAYLAND_SOCKET");
    const char* display = SDL_getenv("WAYLAND_DISPLAY");
    const char* runtimeDir = SDL_getenv("XDG_RUNTIME_DIR");
    return (socket != nullptr && *socket != 0) || (display != nullptr && display[0] == '/') ||
           (runtimeDir != nullptr && runtimeDir[0] == '/');
}

// SDL tries its video drivers in turn, Wayland among them. Where Wayland
// cannot be reached, the Wayland library says so on standard error in a line
// of its own ("error: XDG_RUNTIME_DIR is invalid or not set in the
// environment.") before the client's own warning about the missing display:
// so then SDL gets every other driver it has, in its own order, and Wayland
// is not tried. A driver the user names in SDL_VIDEODRIVER is left to SDL.
void skipUnreachableWayland() {
    const char* named = SDL_getenv("SDL_VIDEODRIVER");
    if ((named != nullptr && *named != 0) || waylandReachable()) {
        return;
    }
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* driver = SDL_GetVideoDriver(i);
        if (driver == nullptr || SDL_strcasecmp(driver, "wayland") == 0) {
            continue;
        }
        drivers += drivers.empty() ? "" : ",";
        drivers += driver;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

}  // namespace

// --- Backend lifetime -------------------------------------------------------------

bool platformInit() {
    if (sdlReady) {
        return true;
    }
    // Closing the last window is the program's business (WM_CLOSE), not a quit.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // No pointer capture while a button is held, as in the client's design.
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    // Window surfaces straight to the display, not through an OpenGL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    skipUnreachableWayland();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
        return false;
    }
    if (!driverShowsWindows(SDL_GetCurrentVideoDriver())) {
        SDL_Quit();
        return false;
    }
    // The X events behind SDL's, to tell which key events a window received.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    SDL_StartTextInput();
    lastX11Event = X11EventKind::Other;
    systemKeys = SystemKeyState{};
    lastKeyDownWasSystem = false;
    sdlReady = true;
    return true;
}

void platformShutdown() {
    for (Window* window : windowCore().windows) {
        if (window->sdlWindow != nullptr) {
            SDL_DestroyWindow(window->sdlWindow);
        }
    }
    coreFreeAll();
    focusWindow = nullptr;
    displayConnection = -1;
    if (sdlReady) {
        SDL_StopTextInput();
        SDL_Quit();
        sdlReady = false;
    }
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
    std::string utf8Title = title != nullptr ? cp1252ToUtf8(title, std::char_traits<char>::length(title)) : "";
    window->sdlWindow = SDL_CreateWindow(utf8Title.c_str(), 0, 0, clientWidth, clientHeight, SDL_WINDOW_SHOWN);
    if (window->sdlWindow == nullptr) {
        coreDiscardWindow(window);
        return nullptr;
    }
    window->sdlWindowId = SDL_GetWindowID(window->sdlWindow);
    presentFrame(window);
    return window;
}

void destroyWindow(Window* window) {
    if (!coreBeginDestroy(window)) {
        return;
    }
    if (focusWindow == window) {
        focusWindow = nullptr;
    }
    if (window->sdlWindow != nullptr) {
        SDL_DestroyWindow(window->sdlWindow);
        window->sdlWindow = nullptr;
        window->sdlWindowId = 0;
    }
    coreFinishDestroy(window);
}

bool resizeWindowClient(Window* window, int32_t clientWidth, int32_t clientHeight) {
    if (!coreResize(window, clientWidth, clientHeight)) {
        return false;
    }
    SDL_SetWindowSize(window->sdlWindow, clientWidth, clientHeight);
    presentFrame(window);
    return true;
}

void centerWindow(Window* window) {
    if (coreIsLive(window) && window->sdlWindow != nullptr) {
        SDL_SetWindowPosition(window->sdlWindow, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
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
        if (!sdlReady && windowCore().timers.empty()) {
            return false;  // no display and no timer: nothing can ever come
        }
        waitForActivity(INVALID_SOCKET_HANDLE, WAIT_UNBOUNDED);
    }
}

// Sleeps until one of the descriptors has something to read (or its end, or
// an error) or timeoutMs passed (WAIT_UNBOUNDED: until then, however long);
// negative descriptors are left out, so with none it is a plain sleep. A
// signal ends the sleep early.
static void waitForDescriptors(int first, int second, uint32_t timeoutMs) {
    pollfd entries[2];
    nfds_t count = 0;
    for (int descriptor : {first, second}) {
        if (descriptor >= 0) {
            entries[count++] = pollfd{descriptor, POLLIN, 0};
        }
    }
    int pollTimeout = timeoutMs == WAIT_UNBOUNDED ? -1 : int(std::min<uint32_t>(timeoutMs, INT32_MAX));
    ::poll(entries, count, pollTimeout);
}

// SDL reads the display connection dry while it pumps (Xlib's queue
// included), so whatever the X server sends after that wakes the poll.
void waitForActivity(SocketHandle socket, uint32_t maxMs) {
    pumpInput();
    if (coreEventWaiting()) {
        return;
    }
    uint32_t timeoutMs = coreWaitLimit(maxMs, clockMs());
    int display = displayDescriptor();
    // Input is seen only by looking when the connection cannot be watched.
    timeoutMs = std::min(timeoutMs, display < 0 ? WAIT_NAP_MS : SDL_PUMP_INTERVAL_MS);
    waitForDescriptors(socket, display, timeoutMs);
}

// --- Invalidation and painting --------------------------------------------------------

void endPaint(Window* window) {
    if (!coreIsLive(window)) {
        return;
    }
    coreEndPaint(window);
    presentFrame(window);
}

// --- Timers and clock -------------------------------------------------------------------

uint64_t clockMs() {
    return monotonicMs();
}

void sleepMs(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
