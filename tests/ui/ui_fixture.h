// Shared set-up of the window tests: the client fixture with the real window
// procedure, the layout measured with the client's font, the window sized for
// two opponents on the class background, opponent records made directly in
// ClientState, and pixel comparisons against reference renderings.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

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
    void TearDown() override {
        ClientState& s = clientState();
        for (int32_t i = 0; i < s.opponentCount; ++i) destroySurface(s.opponents[i].boardDc);
        std::free(s.opponents);
        s.opponents = nullptr;
        s.opponentCount = 0;
        ClientTest::TearDown();
    }
    WindowProc procedure() override { return windowProc; }

    // Appends an opponent record whose board image is all one colour.
    static void addOpponentRecord(int32_t playerId, const char* nick, Color boardColor) {
        ClientState& s = clientState();
        s.opponents = static_cast<OpponentRecord*>(
            std::realloc(s.opponents, sizeof(OpponentRecord) * size_t(s.opponentCount + 1)));
        OpponentRecord& record = s.opponents[s.opponentCount++];
        std::memset(&record, 0, sizeof record);
        record.playerId = playerId;
        std::strncpy(record.nick, nick, sizeof record.nick - 1);
        record.fadeStep = -1;
        record.boardDc = createSurface(BOARD_IMAGE_WIDTH, BOARD_IMAGE_HEIGHT);
        fillRect(*record.boardDc, Rect{0, 0, BOARD_IMAGE_WIDTH, BOARD_IMAGE_HEIGHT}, boardColor);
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
