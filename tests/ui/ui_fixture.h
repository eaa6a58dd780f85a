// Shared set-up of the window tests: the client fixture with the real window
// procedure, the layout measured with the client's font, the window sized for
// two opponents on the class background, opponents added to the real table,
// and pixel comparisons against reference renderings.
#pragma once

#include <cstring>
#include <string>

#include "opponents/opponent_table.h"
#include "tests/support/client_fixture.h"
#include "ui/layout.h"
#include "ui/window_proc.h"

constexpr Color WHITE = rgb(255, 255, 255);
constexpr Color BLACK = rgb(0, 0, 0);
constexpr Color MARKER = rgb(1, 2, 3);  // a colour painting never uses

class UiTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        ClientState& s = clientState();
        computeLayout();
        setWindowBackground(s.mainWindow, BACKGROUND_COLOR);
        ASSERT_TRUE(resizeWindowClient(s.mainWindow, windowWidthFor(2), windowHeight()));
        validateWindow();
    }
    WindowProc procedure() override { return windowProc; }

    // Adds an opponent to the table, named, with a board image all one colour.
    static void addOpponentRecord(int32_t playerId, const char* nick, Color boardColor) {
        ClientState& s = clientState();
        ASSERT_TRUE(addOpponent(playerId, 0));
        int32_t index = s.opponentCount - 1;
        setOpponentNick(index, reinterpret_cast<const uint8_t*>(nick), int32_t(std::strlen(nick)));
        fillRect(*s.opponents[index].boardDc, Rect{0, 0, BOARD_IMAGE_WIDTH, BOARD_IMAGE_HEIGHT}, boardColor);
    }
};

// The main window's pixels.
inline Surface& frame() {
    return *windowFrame(clientState().mainWindow);
}

// Invalidates the area (null: the whole window) and runs the paint event.
inline void paint(const Rect* area = nullptr) {
    ClientState& s = clientState();
    invalidateRect(s.mainWindow, area);
    EXPECT_EQ(windowProc(s.mainWindow, WM_PAINT, 0, 0), 0);
}

// A surface of the window's size, all background, for an expected picture.
struct Reference {
    Surface* surface;
    Reference() : surface(createSurface(frame().width, frame().height)) {
        fillRect(*surface, Rect{0, 0, surface->width, surface->height}, BACKGROUND_COLOR);
        setTextBackground(*surface, BACKGROUND_COLOR);
        setTextColor(*surface, BLACK);
    }
    ~Reference() { destroySurface(surface); }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;
    Surface& operator*() { return *surface; }
};

// Every pixel of the area is the same on both surfaces; a failure names the
// first pixel that differs and how many do.
inline void expectAreaMatches(const Surface& actual, const Surface& expected, const Rect& area,
                              const std::string& what) {
    int differing = 0;
    std::string first;
    for (int32_t y = area.top; y < area.bottom; ++y) {
        for (int32_t x = area.left; x < area.right; ++x) {
            if (getPixel(actual, x, y) == getPixel(expected, x, y)) continue;
            if (differing++ == 0) {
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        }
    }
    EXPECT_EQ(differing, 0) << what << ": first difference at " << first;
}

// Every pixel of the area has the colour.
inline bool areaIs(const Surface& surface, const Rect& area, Color color) {
    for (int32_t y = area.top; y < area.bottom; ++y)
        for (int32_t x = area.left; x < area.right; ++x)
            if (getPixel(surface, x, y) != color) return false;
    return true;
}
