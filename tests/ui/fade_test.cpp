// The fade-out of lost boards, driven as in the running client: the virtual
// clock moves 50 ms, the timers' events go through the window procedure.
#include <string>
#include <vector>

#include "opponents/opponent_table.h"
#include "tests/support/client_fixture.h"
#include "ui/fade.h"
#include "ui/window_proc.h"

namespace {

class Fade : public ClientTest {
protected:
    WindowProc procedure() override { return windowProc; }

    void SetUp() override {
        ClientTest::SetUp();
        for (int32_t id = 11; id <= 13; ++id) addOpponent(id, 0);
        // Something on every board, so that a fade has to cover it.
        drawSomething(*clientState().ownBoardDc);
        for (int32_t index = 0; index < 3; ++index) drawSomething(image(index));
        validateWindow();
    }

    static OpponentRecord& record(int32_t index) { return clientState().opponents[index]; }
    static Surface& image(int32_t index) { return *record(index).boardDc; }
    static uint32_t opponentTimer(int32_t index) { return OPPONENT_FADE_TIMER_BASE + uint32_t(index); }

    // One coloured cell in every row.
    static void drawSomething(Surface& image) {
        for (int row = 0; row < BOARD_ROWS; ++row) drawCell(image, row % SHAPE_TYPES, row % BOARD_COLUMNS, row, 1, 1);
    }

    // Lets ticks of time pass, 50 ms at a time, each followed by handing
    // every queued event but paints to the window procedure. Returns the
    // fade timer events handed on.
    static int tick(int ticks = 1) {
        int fadeEvents = 0;
        for (int i = 0; i < ticks; ++i) {
            headlessAdvance(FADE_PERIOD_MS);
            WindowEvent event;
            while (peekEvent(event) && event.code != WM_PAINT) {
                if (event.code == WM_TIMER && event.wParam >= OWN_FADE_TIMER_ID) ++fadeEvents;
                dispatchEvent(event);
            }
        }
        return fadeEvents;
    }

    // Rows 0..19 of an image: 'g' all grey cells, 'e' all flat empty, '?' anything else.
    static std::string rowKinds(const Surface& image) {
        std::string kinds;
        for (int row = 0; row < BOARD_ROWS; ++row) {
            bool grey = true, empty = true;
            for (int column = 0; column < BOARD_COLUMNS; ++column) {
                int code = imageCellCode(image, column, row);
                grey = grey && code == GREY_CELL;
                empty = empty && code == EMPTY_CELL;
            }
            kinds += grey ? 'g' : empty ? 'e' : '?';
        }
        return kinds;
    }

    // What a board shows after the given number of fade steps.
    static std::string afterSteps(int steps) {
        std::string kinds(BOARD_ROWS, '?');
        for (int step = 0; step < steps && step < 20; ++step) kinds[19 - step] = 'g';
        for (int step = 20; step < steps; ++step) kinds[step - 20] = 'e';
        return kinds;
    }
};

// One fade, own or opponent's: what each tick draws, where it invalidates,
// and how it ends.
TEST_F(Fade, RunsFortyTicksFromGreyCellsUpToAnEmptyBoard) {
    ClientState& s = clientState();
    struct Case {
        const char* name;
        uint32_t timer;
        Surface* image;
        int32_t* step;
        bool* active;
        Rect area;
    };
    const Case cases[] = {
        {"own", OWN_FADE_TIMER_ID, s.ownBoardDc, &s.ownFadeStep, &s.ownFadeActive, TEST_BOARD_AREA},
        // opponentLeft(2) = 156 + 168 + 2 * 166
        {"opponent 2", opponentTimer(2), &image(2), &record(2).fadeStep, &record(2).fadeActive,
         Rect{656, 6, 818, 328}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.timer == OWN_FADE_TIMER_ID) {
            s.playing = true;
            loseGame();
        } else {
            startOpponentFade(2);
        }
        validateWindow();
        EXPECT_EQ(*c.step, -1);
        EXPECT_TRUE(*c.active);
        EXPECT_EQ(headlessTimerPeriod(s.mainWindow, c.timer), FADE_PERIOD_MS);
        std::vector<Color> others = image(c.timer == OWN_FADE_TIMER_ID ? 2 : 0).pixels;

        const int checkpoints[] = {1, 20, 21, 39};
        int done = 0;
        for (int at : checkpoints) {
            EXPECT_EQ(tick(at - done), at - done);
            done = at;
            EXPECT_EQ(rowKinds(*c.image), afterSteps(at)) << "after " << at << " ticks";
            EXPECT_EQ(*c.step, at - 1);
            EXPECT_TRUE(*c.active);
            EXPECT_EQ(updateRect(), c.area) << "after " << at << " ticks";
            validateWindow();
        }

        EXPECT_EQ(tick(), 1);
        EXPECT_EQ(rowKinds(*c.image), std::string(BOARD_ROWS, 'e'));
        EXPECT_TRUE(frameIsBlack(*c.image));
        EXPECT_EQ(*c.step, -1);
        EXPECT_FALSE(*c.active);
        EXPECT_FALSE(headlessTimerActive(s.mainWindow, c.timer));
        EXPECT_EQ(updateRect(), c.area) << "the last tick shows its wipe too";

        validateWindow();
        EXPECT_EQ(tick(), 0);
        EXPECT_EQ(updateRect(), NO_UPDATE);
        EXPECT_EQ(image(c.timer == OWN_FADE_TIMER_ID ? 2 : 0).pixels, others) << "another board changed";
    }
    EXPECT_EQ(sentMessages(), (std::vector<Bytes>{{0, 5}})) << "only the own Lost, nothing of the fade";
}

TEST_F(Fade, TwoOpponentsFadeSideBySideEachAtItsOwnPace) {
    startOpponentFade(0);
    tick(3);
    startOpponentFade(1);
    tick(2);
    EXPECT_EQ(record(0).fadeStep, 4);
    EXPECT_EQ(record(1).fadeStep, 1);
    EXPECT_EQ(rowKinds(image(0)), afterSteps(5));
    EXPECT_EQ(rowKinds(image(1)), afterSteps(2));
    EXPECT_EQ(record(2).fadeStep, -1);

    // The first ends three ticks before the second.
    tick(35);
    EXPECT_FALSE(record(0).fadeActive);
    EXPECT_TRUE(record(1).fadeActive);
    EXPECT_EQ(tick(3), 3);
    EXPECT_FALSE(record(1).fadeActive);
    EXPECT_EQ(rowKinds(image(0)), std::string(BOARD_ROWS, 'e'));
    EXPECT_EQ(rowKinds(image(1)), std::string(BOARD_ROWS, 'e'));
}

TEST_F(Fade, RestartingARunningFadeStartsItFromTheFirstStep) {
    startOpponentFade(1);
    tick(5);
    startOpponentFade(1);
    EXPECT_EQ(record(1).fadeStep, -1);
    tick();
    EXPECT_EQ(record(1).fadeStep, 0);
}

// The records behind a removed one move down a place and take their fades
// with them: the timer follows the index, the step goes on.
TEST_F(Fade, FadeIsCarriedAcrossARemoval) {
    ClientState& s = clientState();
    startOpponentFade(1);
    startOpponentFade(2);
    tick(5);
    Surface* formerOne = record(1).boardDc;
    Surface* formerTwo = record(2).boardDc;

    removeOpponent(0);
    ASSERT_EQ(s.opponentCount, 2);
    EXPECT_EQ(record(0).boardDc, formerOne);
    EXPECT_EQ(record(1).boardDc, formerTwo);
    for (int32_t index = 0; index < 2; ++index) {
        EXPECT_EQ(record(index).fadeStep, 4);
        EXPECT_TRUE(record(index).fadeActive);
        EXPECT_TRUE(headlessTimerActive(s.mainWindow, opponentTimer(index)));
    }
    EXPECT_FALSE(headlessTimerActive(s.mainWindow, opponentTimer(2))) << "no timer left under the old last index";

    validateWindow();
    EXPECT_EQ(tick(), 2);
    EXPECT_EQ(rowKinds(*formerOne), afterSteps(6));
    EXPECT_EQ(rowKinds(*formerTwo), afterSteps(6));
    // Each board is invalidated at its new place: opponentLeft(0) .. opponentLeft(1) + 162.
    EXPECT_EQ(updateRect(), (Rect{324, 6, 652, 328}));

    tick(34);
    for (int32_t index = 0; index < 2; ++index) {
        EXPECT_FALSE(record(index).fadeActive);
        EXPECT_EQ(rowKinds(image(index)), std::string(BOARD_ROWS, 'e'));
    }
}

TEST_F(Fade, RemovedRecordsFadeStopsAndNoOtherBoardInheritsIt) {
    ClientState& s = clientState();
    startOpponentFade(1);
    tick(2);
    std::vector<Color> third = image(2).pixels;

    removeOpponent(1);
    EXPECT_FALSE(headlessTimerActive(s.mainWindow, opponentTimer(1)));
    EXPECT_FALSE(headlessTimerActive(s.mainWindow, opponentTimer(2)));
    EXPECT_EQ(tick(3), 0);
    EXPECT_EQ(image(1).pixels, third) << "the record that took index 1 does not fade";
}

// A new game stops every fade where it is.
TEST_F(Fade, NewGameStopsFadesMidway) {
    ClientState& s = clientState();
    s.playing = true;
    loseGame();
    startOpponentFade(0);
    startOpponentFade(2);
    tick(10);
    record(0).lines = 3;

    stopOwnFade();
    resetOpponentsForGame();
    EXPECT_EQ(s.ownFadeStep, -1);
    EXPECT_FALSE(s.ownFadeActive);
    EXPECT_FALSE(headlessTimerActive(s.mainWindow, OWN_FADE_TIMER_ID));
    for (int32_t index = 0; index < 3; ++index) {
        EXPECT_EQ(record(index).fadeStep, -1);
        EXPECT_FALSE(record(index).fadeActive);
        EXPECT_FALSE(headlessTimerActive(s.mainWindow, opponentTimer(index)));
        EXPECT_EQ(record(index).lines, 0);
    }

    std::vector<Color> own = s.ownBoardDc->pixels;
    std::vector<Color> first = image(0).pixels;
    validateWindow();
    EXPECT_EQ(tick(4), 0);
    EXPECT_EQ(s.ownBoardDc->pixels, own);
    EXPECT_EQ(image(0).pixels, first);
    EXPECT_EQ(updateRect(), NO_UPDATE);
}

TEST_F(Fade, TimerIdsThatNameNoBoardAreLeftAlone) {
    ClientState& s = clientState();
    std::vector<Color> own = s.ownBoardDc->pixels;
    // One past the last opponent; far above; the fall timer while not playing.
    for (uint32_t id : {opponentTimer(3), opponentTimer(200), FALL_TIMER_ID}) {
        EXPECT_EQ(windowProc(s.mainWindow, WM_TIMER, id, 0), 0);
        advanceFade(id);
    }
    EXPECT_EQ(s.ownFadeStep, -1);
    for (int32_t index = 0; index < 3; ++index) EXPECT_EQ(record(index).fadeStep, -1);
    EXPECT_EQ(s.ownBoardDc->pixels, own);
    EXPECT_EQ(updateRect(), NO_UPDATE);

    // The last opponent's id is handed on.
    EXPECT_EQ(windowProc(s.mainWindow, WM_TIMER, opponentTimer(2), 0), 0);
    EXPECT_EQ(record(2).fadeStep, 0);
}

}  // namespace
