// The SDL window backend on a real X display: painted frames reach SDL's
// window surface and the X server, an uncovered window shows its frame again,
// and what the X server delivers from xdotool arrives as window events with
// the right codes and coordinates.
//
// Runs under tests/sdl/run_under_xvfb.sh, on a private Xvfb. Input goes
// through the helpers of tools/lib/e2e.sh; the X server's copy of a window is
// read back with ImageMagick's import, a client of its own.
#include <gtest/gtest.h>

#include <SDL.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/surface.h"
#include "platform/window.h"
#include "platform/window_core/window_core.h"  // Window::sdlWindow: the SDL window behind a record
#include "tests/support/window_recorder.h"
#include "x11_window_id.h"

namespace {

// --- Shell tools -----------------------------------------------------------------------

std::string shellQuoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Standard output of a shell command that exits with status 0.
std::optional<std::string> commandOutput(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string output;
    char buffer[4096];
    size_t length;
    while ((length = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, length);
    }
    if (pclose(pipe) != 0) {
        return std::nullopt;
    }
    return output;
}

// Runs one helper of tools/lib/e2e.sh (e2e_key, e2e_type, e2e_click,
// e2e_close_window ...) with its arguments; true when it succeeded.
bool runE2eHelper(const std::vector<std::string>& words) {
    std::string command = "timeout -s KILL 30 bash -c 'source \"$0\" && \"$@\"' " +
                          shellQuoted(PLUMO_SOURCE_DIR "/tools/lib/e2e.sh");
    for (const std::string& word : words) {
        command += ' ' + shellQuoted(word);
    }
    return std::system(command.c_str()) == 0;
}

std::string xWindowText(Window* window) {
    return std::to_string(x11WindowId(window->sdlWindow));
}

// --- Pixels ----------------------------------------------------------------------------

constexpr Color NO_PIXEL = 0xFF000000;  // not a colour: top byte set

std::string colorText(Color color) {
    if (color == NO_PIXEL) {
        return "no pixel";
    }
    char text[32];
    std::snprintf(text, sizeof text, "rgb(%u,%u,%u)", color & 0xFF, color >> 8 & 0xFF, color >> 16 & 0xFF);
    return text;
}

struct ExpectedPixel {
    int32_t x;
    int32_t y;
    Color color;
};

// A pixel of SDL's window surface: what SDL last handed to the display.
Color windowSurfacePixel(Window* window, int32_t x, int32_t y) {
    SDL_Surface* surface = SDL_GetWindowSurface(window->sdlWindow);
    if (surface == nullptr || x < 0 || y < 0 || x >= surface->w || y >= surface->h) {
        return NO_PIXEL;
    }
    uint32_t value = 0;
    const uint8_t* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
    std::memcpy(&value, row + x * surface->format->BytesPerPixel, surface->format->BytesPerPixel);
    uint8_t red, green, blue;
    SDL_GetRGB(value, surface->format, &red, &green, &blue);
    return rgb(red, green, blue);
}

void expectWindowSurfaceShows(Window* window, const std::vector<ExpectedPixel>& expected) {
    for (const ExpectedPixel& pixel : expected) {
        EXPECT_EQ(colorText(windowSurfacePixel(window, pixel.x, pixel.y)), colorText(pixel.color))
            << "window surface at (" << pixel.x << ", " << pixel.y << ")";
    }
}

// A window's pixels as the X server holds them.
struct XCapture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Color> pixels;  // row-major; NO_PIXEL where import gave none

    Color at(int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && x < width && y < height ? pixels[size_t(y) * size_t(width) + size_t(x)]
                                                           : NO_PIXEL;
    }
};

// What import reads from the X server: a window's own pixels, or a part of
// the screen as it is seen, with whatever lies on top. (A window's own pixels
// are undefined where another window covers it.)
std::string windowSource(unsigned long xWindow) {
    return "-window " + std::to_string(xWindow);
}

std::string screenSource(const Rect& area) {
    return "-window root -crop " + std::to_string(area.right - area.left) + "x" +
           std::to_string(area.bottom - area.top) + "+" + std::to_string(area.left) + "+" +
           std::to_string(area.top) + " +repage";
}

// import's text format: a header "# ImageMagick pixel enumeration: W,H,255,srgb",
// then one line "x,y: (r,g,b)  #RRGGBB  name" per pixel.
std::optional<XCapture> captureFromXServer(const std::string& source) {
    std::optional<std::string> text =
        commandOutput("timeout -s KILL 20 import " + source + " -depth 8 txt:- 2>/dev/null");
    if (!text) {
        return std::nullopt;
    }
    std::istringstream lines(*text);
    std::string line;
    XCapture capture;
    if (!std::getline(lines, line) ||
        std::sscanf(line.c_str(), "# ImageMagick pixel enumeration: %d,%d", &capture.width,
                    &capture.height) != 2 ||
        capture.width <= 0 || capture.height <= 0) {
        return std::nullopt;
    }
    capture.pixels.assign(size_t(capture.width) * size_t(capture.height), NO_PIXEL);
    while (std::getline(lines, line)) {
        int x, y;
        unsigned red, green, blue;
        if (std::sscanf(line.c_str(), "%d,%d: (%u,%u,%u", &x, &y, &red, &green, &blue) == 5 && x >= 0 &&
            y >= 0 && x < capture.width && y < capture.height) {
            capture.pixels[size_t(y) * size_t(capture.width) + size_t(x)] =
                rgb(uint8_t(red), uint8_t(green), uint8_t(blue));
        }
    }
    return capture;
}

bool captureShows(const XCapture& capture, const std::vector<ExpectedPixel>& expected) {
    for (const ExpectedPixel& pixel : expected) {
        if (capture.at(pixel.x, pixel.y) != pixel.color) {
            return false;
        }
    }
    return true;
}

// Captures from the X server, dispatching events in between, until the
// capture shows the expected pixels or limitMs passed. The last capture, for
// the test to compare.
std::optional<XCapture> captureWhenShowing(const std::string& source,
                                           const std::vector<ExpectedPixel>& expected, uint64_t limitMs = 5000) {
    uint64_t endMs = clockMs() + limitMs;
    std::optional<XCapture> capture = captureFromXServer(source);
    while (!(capture && captureShows(*capture, expected)) && clockMs() < endMs) {
        pumpFor(50);
        capture = captureFromXServer(source);
    }
    return capture;
}

void expectXServerShows(const XCapture& capture, const std::vector<ExpectedPixel>& expected) {
    for (const ExpectedPixel& pixel : expected) {
        EXPECT_EQ(colorText(capture.at(pixel.x, pixel.y)), colorText(pixel.color))
            << "X server at (" << pixel.x << ", " << pixel.y << ")";
    }
}

constexpr Color RED = rgb(200, 10, 30);
constexpr Color BLUE = rgb(0, 0, 255);
constexpr Color GREEN = rgb(0, 255, 0);
constexpr Color GREY = rgb(128, 128, 128);
constexpr Color WHITE = rgb(255, 255, 255);

// --- Fixture ----------------------------------------------------------------------------

bool germanLayout = false;  // the X server's keyboard has the German layout

class SdlWindow : public RecordingWindowTest {
protected:
    // In a German layout ä has a key of its own, so xdotool types it with one
    // press. In the default US layout xdotool binds ä to a spare key code just
    // for the moment of the press, and SDL reads no text from that. Set before
    // SDL connects; it lasts because the wrapper's Xvfb never resets.
    static void SetUpTestSuite() {
        germanLayout = std::system("timeout -s KILL 20 setxkbmap de && "
                                   "setxkbmap -query | grep -q '^layout: *de$'") == 0;
    }
};

// --- Painting and exposure ----------------------------------------------------------------

TEST_F(SdlWindow, PaintedFrameReachesTheWindowSurfaceAndTheXServer) {
    Window* window = openPaintedWindow("plumo paint \xE4", 120, 90, RED);  // title in Windows-1252
    ASSERT_NE(window, nullptr);
    unsigned long xWindow = x11WindowId(window->sdlWindow);
    ASSERT_NE(xWindow, 0u);

    EXPECT_STREQ(SDL_GetWindowTitle(window->sdlWindow), "plumo paint \xC3\xA4");
    std::optional<std::string> xTitle =
        commandOutput("xprop -id " + std::to_string(xWindow) + " -notype _NET_WM_NAME");
    ASSERT_TRUE(xTitle);
    EXPECT_EQ(*xTitle, "_NET_WM_NAME = \"plumo paint \xC3\xA4\"\n");
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window->sdlWindow, &width, &height);
    EXPECT_EQ(width, 120);
    EXPECT_EQ(height, 90);

    // A paint of part of the window: its fill is clipped to the update
    // rectangle, and only that rectangle changes on screen.
    paintColor = BLUE;
    Rect part{10, 20, 30, 40};
    invalidateRect(window, &part);
    ASSERT_TRUE(pumpUntilCode(WM_PAINT));

    const std::vector<ExpectedPixel> expected = {
        {10, 20, BLUE}, {29, 20, BLUE}, {10, 39, BLUE}, {29, 39, BLUE}, {15, 25, BLUE},  // inside
        {9, 20, RED},   {30, 39, RED},  {10, 19, RED},  {29, 40, RED},                   // just outside
        {0, 0, RED},    {119, 89, RED},                                                  // window corners
    };
    expectWindowSurfaceShows(window, expected);
    std::optional<XCapture> screen = captureWhenShowing(windowSource(xWindow), expected);
    ASSERT_TRUE(screen) << "import could not read the window";
    EXPECT_EQ(screen->width, 120);
    EXPECT_EQ(screen->height, 90);
    expectXServerShows(*screen, expected);
}

TEST_F(SdlWindow, UncoveredWindowShowsItsFrameAgain) {
    Window* window = openPaintedWindow("plumo covered", 120, 90, BLUE);
    ASSERT_NE(window, nullptr);
    int left = 0;
    int top = 0;
    SDL_GetWindowPosition(window->sdlWindow, &left, &top);
    const std::string onScreen = screenSource(Rect{left, top, left + 120, top + 90});
    const std::vector<ExpectedPixel> own = {{0, 0, BLUE}, {15, 25, BLUE}, {119, 89, BLUE}};
    std::optional<XCapture> screen = captureWhenShowing(onScreen, own);
    ASSERT_TRUE(screen) << "import could not read the screen";
    expectXServerShows(*screen, own);

    // Without a window manager every window opens at the screen's origin,
    // so the larger one hides all of the first.
    Window* cover = openPaintedWindow("plumo cover", 200, 200, GREEN);
    ASSERT_NE(cover, nullptr);
    int coverLeft = -1;
    int coverTop = -1;
    SDL_GetWindowPosition(cover->sdlWindow, &coverLeft, &coverTop);
    ASSERT_EQ(coverLeft, left);
    ASSERT_EQ(coverTop, top);
    const std::vector<ExpectedPixel> covered = {{0, 0, GREEN}, {15, 25, GREEN}, {119, 89, GREEN}};
    screen = captureWhenShowing(onScreen, covered);
    ASSERT_TRUE(screen);
    expectXServerShows(*screen, covered);

    // The X server keeps nothing of what was hidden: the window's pixels come
    // back only by presenting its frame again on the exposure.
    destroyWindow(cover);
    screen = captureWhenShowing(onScreen, own);
    ASSERT_TRUE(screen);
    expectXServerShows(*screen, own);
}

TEST_F(SdlWindow, ResizeKeepsThePictureAndShowsTheBackgroundInTheAddedArea) {
    Window* window = createWindow("plumo resize", 120, 90, recordingProc);
    ASSERT_NE(window, nullptr);
    setWindowBackground(window, GREY);
    paintColor = RED;
    ASSERT_TRUE(pumpUntilCode(WM_PAINT));
    unsigned long xWindow = x11WindowId(window->sdlWindow);
    ASSERT_NE(xWindow, 0u);

    // Wider and shorter: the columns from 120 on are new, the rows from 60 on are dropped.
    paintColor = std::nullopt;  // later paints leave the frame as it is
    ASSERT_TRUE(resizeWindowClient(window, 150, 60));
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window->sdlWindow, &width, &height);
    EXPECT_EQ(width, 150);
    EXPECT_EQ(height, 60);
    EXPECT_EQ(windowClientWidth(window), 150);
    EXPECT_EQ(windowClientHeight(window), 60);

    const std::vector<ExpectedPixel> expected = {
        {0, 0, RED}, {119, 59, RED}, {120, 0, GREY}, {149, 59, GREY},
    };
    expectWindowSurfaceShows(window, expected);
    std::optional<XCapture> screen = captureWhenShowing(windowSource(xWindow), expected);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->width, 150);
    EXPECT_EQ(screen->height, 60);
    expectXServerShows(*screen, expected);
}

// --- Input -----------------------------------------------------------------------------------

TEST_F(SdlWindow, KeysArriveAsKeyDownAndKeyUpWithVirtualKeyCodes) {
    Window* window = openPaintedWindow("plumo keys", 200, 100, WHITE);
    ASSERT_NE(window, nullptr);
    struct Key {
        const char* keysym;  // X name, as xdotool takes it
        uint32_t virtualKey;
    };
    const Key keys[] = {
        {"Left", VK_LEFT}, {"Down", VK_DOWN},   {"Return", VK_RETURN}, {"Escape", VK_ESCAPE},
        {"F2", VK_F2},     {"space", VK_SPACE}, {"a", 'A'},            {"5", '5'},
    };
    std::vector<std::string> command = {"e2e_key", xWindowText(window)};
    std::vector<uintptr_t> expected;
    for (const Key& key : keys) {
        command.push_back(key.keysym);
        expected.push_back(key.virtualKey);
    }
    received.clear();
    ASSERT_TRUE(runE2eHelper(command));
    ASSERT_TRUE(pumpUntil([](const WindowEvent& event) {
        return event.code == WM_KEYUP && event.wParam == '5';  // the last key
    }));

    std::vector<uintptr_t> downs;
    for (const WindowEvent* event : receivedWithCode(WM_KEYDOWN)) {
        downs.push_back(event->wParam);
        EXPECT_EQ(event->window, window);
        EXPECT_EQ(event->lParam & KEY_WAS_DOWN, 0) << "a first press, not a repeat: key " << event->wParam;
    }
    std::vector<uintptr_t> ups;
    for (const WindowEvent* event : receivedWithCode(WM_KEYUP)) {
        ups.push_back(event->wParam);
        EXPECT_EQ(event->lParam & (KEY_WAS_DOWN | KEY_RELEASED), KEY_WAS_DOWN | KEY_RELEASED)
            << "was down, released: key " << event->wParam;
    }
    EXPECT_EQ(downs, expected);
    EXPECT_EQ(ups, expected);
}

bool numLockOn() {
    return (SDL_GetModState() & KMOD_NUM) != 0;
}

// The X server's keys as xdotool names them: KP_Left and its kind are the
// keypad's keys without Num Lock, which xdotool presses as they are.
TEST_F(SdlWindow, KeypadKeysAreNavigationKeysWithoutNumLockAndKeypadDigitsWithIt) {
    Window* window = openPaintedWindow("plumo keypad", 200, 100, WHITE);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(runE2eHelper({"e2e_focus", xWindowText(window)}));
    pumpFor(100);
    if (numLockOn()) {  // left on by an earlier run on this display
        ASSERT_TRUE(runE2eHelper({"e2e_key", xWindowText(window), "Num_Lock"}));
        pumpFor(100);
    }
    ASSERT_FALSE(numLockOn());
    const std::vector<std::string> keypad = {"KP_Left", "KP_Up",    "KP_Right",  "KP_Down",
                                             "KP_Begin", "KP_Home", "KP_End",    "KP_Prior",
                                             "KP_Next",  "KP_Insert", "KP_Delete"};
    struct Run {
        const char* what;
        bool numLock;
        std::vector<uintptr_t> keys;
    };
    const Run runs[] = {
        {"without Num Lock",
         false,
         {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN, VK_CLEAR, VK_HOME, VK_END, VK_PRIOR, VK_NEXT, VK_INSERT, VK_DELETE}},
        {"with Num Lock",
         true,
         {VK_NUMPAD0 + 4, VK_NUMPAD0 + 8, VK_NUMPAD0 + 6, VK_NUMPAD0 + 2, VK_NUMPAD0 + 5, VK_NUMPAD0 + 7,
          VK_NUMPAD0 + 1, VK_NUMPAD0 + 9, VK_NUMPAD0 + 3, VK_NUMPAD0, VK_DECIMAL}},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.what);
        if (run.numLock) {
            ASSERT_TRUE(runE2eHelper({"e2e_key", xWindowText(window), "Num_Lock"}));
            ASSERT_TRUE(pumpUntil([](const WindowEvent& event) {
                return event.code == WM_KEYUP && event.wParam == VK_NUMLOCK;
            }));
            ASSERT_TRUE(numLockOn());
        }
        received.clear();
        std::vector<std::string> command = {"e2e_key", xWindowText(window)};
        command.insert(command.end(), keypad.begin(), keypad.end());
        ASSERT_TRUE(runE2eHelper(command));
        uintptr_t last = run.keys.back();
        ASSERT_TRUE(pumpUntil([last](const WindowEvent& event) {
            return event.code == WM_KEYUP && event.wParam == last;
        }));
        std::vector<uintptr_t> downs;
        for (const WindowEvent* event : receivedWithCode(WM_KEYDOWN)) downs.push_back(event->wParam);
        EXPECT_EQ(downs, run.keys);
    }
    ASSERT_TRUE(runE2eHelper({"e2e_key", xWindowText(window), "Num_Lock"}));  // as it was
    pumpFor(100);
    EXPECT_FALSE(numLockOn());
}

// xdotool lets go of the modifiers before the key (alt+n releases Alt, then
// N), and of two modifiers the second first (alt+shift: Shift, then Alt).
TEST_F(SdlWindow, KeysPressedWithAltArriveAsSystemKeys) {
    Window* window = openPaintedWindow("plumo alt", 200, 100, WHITE);
    ASSERT_NE(window, nullptr);
    struct Case {
        const char* keys;
        std::vector<KeyEvent> events;
    };
    const Case cases[] = {
        {"alt+n",
         {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, 'N'}, {WM_SYSCHAR, 'n'}, {WM_KEYUP, VK_MENU}, {WM_KEYUP, 'N'}}},
        {"alt+Left", {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, VK_LEFT}, {WM_KEYUP, VK_MENU}, {WM_KEYUP, VK_LEFT}}},
        {"alt+shift",
         {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, VK_SHIFT}, {WM_SYSKEYUP, VK_SHIFT}, {WM_KEYUP, VK_MENU}}},
        {"alt", {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYUP, VK_MENU}}},
        {"F10", {{WM_SYSKEYDOWN, VK_F10}, {WM_SYSKEYUP, VK_F10}}},
        {"ctrl+alt+n",
         {{WM_KEYDOWN, VK_CONTROL},
          {WM_KEYDOWN, VK_MENU},
          {WM_KEYDOWN, 'N'},
          {WM_KEYUP, VK_CONTROL},
          {WM_KEYUP, VK_MENU},
          {WM_KEYUP, 'N'}}},
        {"n", {{WM_KEYDOWN, 'N'}, {WM_CHAR, 'n'}, {WM_KEYUP, 'N'}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        received.clear();
        ASSERT_TRUE(runE2eHelper({"e2e_key", xWindowText(window), c.keys}));
        expectKeyEventsArrive(window, c.events);
    }
}

// AltGr (the German layout's right Alt) is no Alt: it types, and the key
// typed with it is no system key.
TEST_F(SdlWindow, KeysTypedWithAltGrAreNoSystemKeys) {
    ASSERT_TRUE(germanLayout) << "setxkbmap de did not last (an X server without -noreset?)";
    Window* window = openPaintedWindow("plumo altgr", 200, 100, WHITE);
    ASSERT_NE(window, nullptr);
    received.clear();
    ASSERT_TRUE(runE2eHelper({"e2e_key", xWindowText(window), "ISO_Level3_Shift+q"}));
    ASSERT_TRUE(pumpUntil([](const WindowEvent& event) { return event.code == WM_KEYUP && event.wParam == 'Q'; }));
    std::vector<KeyEvent> events = keyEventsOf(window);
    auto has = [&events](KeyEvent wanted) {
        return std::find(events.begin(), events.end(), wanted) != events.end();
    };
    EXPECT_TRUE(has(KeyEvent{WM_KEYDOWN, 'Q'})) << ::testing::PrintToString(events);
    EXPECT_TRUE(has(KeyEvent{WM_CHAR, '@'})) << ::testing::PrintToString(events);
}

// A window hears only of the keys pressed and released while it has the
// keyboard: nothing of a Shift released after the focus went elsewhere, nor
// of one already held when the focus comes back.
TEST_F(SdlWindow, KeysHeldAcrossAFocusChangeReachOnlyTheWindowThatHadTheKeyboard) {
    Window* first = openPaintedWindow("plumo first", 200, 100, WHITE);
    ASSERT_NE(first, nullptr);
    Window* second = openPaintedWindow("plumo second", 200, 100, WHITE);
    ASSERT_NE(second, nullptr);
    auto settle = [] { pumpFor(300); };

    ASSERT_TRUE(runE2eHelper({"e2e_focus", xWindowText(first)}));
    received.clear();
    ASSERT_TRUE(runE2eHelper({"xdotool", "keydown", "shift"}));
    settle();
    ASSERT_TRUE(runE2eHelper({"e2e_focus", xWindowText(second)}));
    settle();
    ASSERT_TRUE(runE2eHelper({"xdotool", "keyup", "shift"}));
    settle();
    EXPECT_EQ(keyEventsOf(first), (std::vector<KeyEvent>{{WM_KEYDOWN, VK_SHIFT}}))
        << "no release of Shift for the window that lost the keyboard";
    EXPECT_EQ(keyEventsOf(second), (std::vector<KeyEvent>{{WM_KEYUP, VK_SHIFT}}))
        << "the release it received, and no press of the Shift it found held";

    received.clear();
    ASSERT_TRUE(runE2eHelper({"xdotool", "keydown", "shift"}));
    settle();
    ASSERT_TRUE(runE2eHelper({"e2e_focus", xWindowText(first)}));
    settle();
    ASSERT_TRUE(runE2eHelper({"xdotool", "key", "a"}));
    ASSERT_TRUE(runE2eHelper({"xdotool", "keyup", "shift"}));
    ASSERT_TRUE(pumpUntil([first](const WindowEvent& event) {
        return event.window == first && event.code == WM_KEYUP && event.wParam == VK_SHIFT;
    }));
    settle();
    EXPECT_EQ(keyEventsOf(second), (std::vector<KeyEvent>{{WM_KEYDOWN, VK_SHIFT}}));
    EXPECT_EQ(keyEventsOf(first),
              (std::vector<KeyEvent>{{WM_KEYDOWN, 'A'}, {WM_CHAR, 'A'}, {WM_KEYUP, 'A'}, {WM_KEYUP, VK_SHIFT}}))
        << "A typed with the Shift held since before the focus came";
}

TEST_F(SdlWindow, TypedTextArrivesAsCodePoints) {
    ASSERT_TRUE(germanLayout) << "setxkbmap de did not last (an X server without -noreset?)";
    Window* window = openPaintedWindow("plumo text", 200, 100, WHITE);
    ASSERT_NE(window, nullptr);
    received.clear();
    ASSERT_TRUE(runE2eHelper({"e2e_type", xWindowText(window), "a\xC3\xA4Z"}));
    ASSERT_TRUE(pumpUntil([](const WindowEvent& event) {
        return event.code == WM_CHAR && event.wParam == 'Z';  // the last character
    }));
    std::vector<uintptr_t> characters;
    for (const WindowEvent* event : receivedWithCode(WM_CHAR)) {
        characters.push_back(event->wParam);
        EXPECT_EQ(event->window, window);
    }
    EXPECT_EQ(characters, (std::vector<uintptr_t>{'a', 0xE4, 'Z'}));
}

TEST_F(SdlWindow, LeftClickArrivesWithClientCoordinates) {
    Window* window = openPaintedWindow("plumo click", 200, 100, WHITE);
    ASSERT_NE(window, nullptr);
    struct Point {
        int32_t x;
        int32_t y;
    };
    for (Point point : {Point{40, 30}, Point{0, 0}, Point{199, 99}}) {
        SCOPED_TRACE("click at (" + std::to_string(point.x) + ", " + std::to_string(point.y) + ")");
        received.clear();
        ASSERT_TRUE(runE2eHelper(
            {"e2e_click", xWindowText(window), std::to_string(point.x), std::to_string(point.y)}));
        ASSERT_TRUE(pumpUntilCode(WM_LBUTTONUP));
        std::vector<const WindowEvent*> downs = receivedWithCode(WM_LBUTTONDOWN);
        std::vector<const WindowEvent*> ups = receivedWithCode(WM_LBUTTONUP);
        ASSERT_EQ(downs.size(), 1u);
        ASSERT_EQ(ups.size(), 1u);
        EXPECT_EQ(downs[0]->lParam, pointParam(point.x, point.y));
        EXPECT_EQ(ups[0]->lParam, pointParam(point.x, point.y));
        EXPECT_EQ(downs[0]->window, window);
    }
}

// --- Timers and closing --------------------------------------------------------------------

TEST_F(SdlWindow, TimerTicksOnTheRealClockThroughWaitEvent) {
    Window* window = openPaintedWindow("plumo timer", 120, 90, WHITE);
    ASSERT_NE(window, nullptr);
    expectTimerTicksThroughWaitEvent(window);
}

// The main loop's rest sleeps in the display connection and the socket: it
// wakes for what the X server sends, for bytes on the socket and for a timer,
// and otherwise stays asleep up to its limit.
TEST_F(SdlWindow, WaitForActivityWakesForTheXServerTheSocketAndTimersAndOtherwiseSleeps) {
    Window* window = openPaintedWindow("plumo wait", 120, 90, WHITE);
    ASSERT_NE(window, nullptr);
    pumpFor(300);  // whatever the window's appearance brought
    constexpr uint32_t LONG_MS = 5000;

    EXPECT_LT(restsOver(500), 20) << "nothing happens: the wait sleeps";

    // A key typed while it sleeps.
    std::string xWindow = xWindowText(window);
    int64_t typedAtMs = 0;
    bool typed = false;
    std::thread typist([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        typed = runE2eHelper({"e2e_key", xWindow, "a"});
        typedAtMs = int64_t(clockMs());
    });
    waitForActivity(INVALID_SOCKET_HANDLE, 3 * LONG_MS);
    int64_t wokeAtMs = int64_t(clockMs());
    typist.join();
    ASSERT_TRUE(typed);
    EXPECT_LT(wokeAtMs - typedAtMs, 1000) << "a key from the X server wakes it";
    ASSERT_TRUE(pumpUntilCode(WM_KEYUP));

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(::write(pair[1], "x", 1), 1);
    uint64_t startMs = clockMs();
    waitForActivity(pair[0], LONG_MS);
    EXPECT_LT(clockMs() - startMs, 2000u) << "bytes on the socket wake it";
    ::close(pair[0]);
    ::close(pair[1]);

    // Until the timer ticks; what else the X server still sends (the focus
    // that came with the key) may wake it earlier.
    expectRestsEndForATimer(window);
}

// A rest the caller leaves unbounded, with an open window and the game's
// socket: it ends for SDL's own pump at most once a second and otherwise
// sleeps until the byte comes. The rests are counted against what could have
// ended them, so a slow machine only raises the bound.
TEST_F(SdlWindow, AnUnboundedRestWakesForSdlsPumpAtMostOnceASecondAndForTheSocket) {
    Window* window = openPaintedWindow("plumo rest", 120, 90, WHITE);
    ASSERT_NE(window, nullptr);
    pumpFor(300);  // whatever the window's appearance brought
    constexpr uint64_t PUMP_INTERVAL_MS = 1000;

    // Nothing at all to wake it: the rest still ends, for SDL's pump.
    waitForActivity(INVALID_SOCKET_HANDLE, WAIT_UNBOUNDED);

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    uint64_t startMs = clockMs();
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        EXPECT_EQ(::write(pair[1], "x", 1), 1);
    });
    int rests = 0;
    pollfd readable{pair[0], POLLIN, 0};
    do {
        waitForActivity(pair[0], WAIT_UNBOUNDED);
        ++rests;
        WindowEvent event;
        while (peekEvent(event)) dispatchEvent(event);
    } while (::poll(&readable, 1, 0) == 0);
    uint64_t elapsedMs = clockMs() - startMs;
    writer.join();
    // A rest per pump interval, the one the byte ended, and one for the
    // clock's whole milliseconds.
    EXPECT_LE(uint64_t(rests), elapsedMs / PUMP_INTERVAL_MS + 2) << "over " << elapsedMs << " ms";
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST_F(SdlWindow, CloseBoxClosesDestroysAndQuits) {
    quitOnDestroy = true;
    Window* window = openPaintedWindow("plumo close", 120, 90, WHITE);
    ASSERT_NE(window, nullptr);
    std::string xWindow = xWindowText(window);
    received.clear();
    ASSERT_TRUE(runE2eHelper({"e2e_close_window", xWindow}));
    ASSERT_TRUE(pumpUntilCode(WM_DESTROY));
    // WM_CLOSE goes to the default procedure, which destroys the window at once.
    expectClosedDestroyedAndQuit(window);
    EXPECT_TRUE(runE2eHelper({"e2e_wait_window_gone", xWindow, "5"})) << "the X window is gone";
}

}  // namespace
