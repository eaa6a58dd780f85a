// Keyboard and mouse through the main window's procedure: the bytes each key
// sends, the movement keys on a running game, the buttons' press, hover and
// release, the click on an opponent's column, and the bot key.
#include <cstdlib>
#include <optional>

#include "platform/process.h"
#include "tests/support/program_stand_in.h"
#include "tests/ui/ui_fixture.h"

namespace {

constexpr intptr_t KEY_REPEATED = intptr_t(1) << 30;  // lParam of an auto-repeated key down

// Each helper calls the window procedure directly rather than posting to the queue, so the event
// has taken effect when the helper returns, and each expects the procedure to return 0 for it.
class InputTest : public UiTest {
protected:
    // The default lParam of 1 is a repeat count of one with bit 30 clear, as on a first press;
    // passing 1 | KEY_REPEATED makes the same key an auto-repeat.
    static void keyDown(uint32_t key, intptr_t lParam = 1) {
        EXPECT_EQ(windowProc(clientState().mainWindow, WM_KEYDOWN, key, lParam), 0);
    }
    static void keyUp(uint32_t key) {
        EXPECT_EQ(windowProc(clientState().mainWindow, WM_KEYUP, key, 0), 0);
    }
    // wParam is 0, so no button or modifier flags come with the point; pointParam packs x and y
    // into lParam.
    static void pointer(uint32_t code, int32_t x, int32_t y) {
        EXPECT_EQ(windowProc(clientState().mainWindow, code, 0, pointParam(x, y)), 0);
    }
    // Presses and releases the left button at the point.
    static void click(int32_t x, int32_t y) {
        pointer(WM_LBUTTONDOWN, x, y);
        pointer(WM_LBUTTONUP, x, y);
    }
    // Integer halves round toward zero: left 10 and right 15 give 12.
    static int32_t centerX(const Rect& r) { return (r.left + r.right) / 2; }
    static int filledCells() {
        int filled = 0;
        // The comparison adds 1 for every cell that is not EMPTY_CELL, so a landed piece of four
        // cells raises the count by 4.
        for (uint8_t cell : clientState().board.cells) filled += cell != EMPTY_CELL;
        return filled;
    }
    static int32_t centerY(const Rect& r) { return (r.top + r.bottom) / 2; }
};

// --- Keys --------------------------------------------------------------------------------

TEST_F(InputTest, KeysSendTheRequestsOfTheirCommandsAndNothingElse) {
    ClientState& s = clientState();
    struct Case {
        const char* what;
        std::vector<uint32_t> keys;
        bool paused;
        std::vector<Bytes> sent;
    };
    // These are the letters with no command: B starts a bot, C R Z reset, F M switch the mode, N S
    // start a game and P pauses. Seventeen letters remain, and the case expects none of them to
    // send anything.
    std::vector<uint32_t> otherLetters;
    for (uint32_t letter = 'A'; letter <= 'Z'; ++letter) {
        if (std::string("BCFMNPRSZ").find(char(letter)) == std::string::npos) otherLetters.push_back(letter);
    }
    std::vector<uint32_t> keypad;
    // The keypad digits VK_NUMPAD0 to VK_NUMPAD0 + 9 are expected to send nothing, unlike the
    // digits '1' to '9' on the main row.
    for (uint32_t key = VK_NUMPAD0; key <= VK_NUMPAD0 + 9; ++key) keypad.push_back(key);
    const Case cases[] = {
        {"Pause, P, F3", {VK_PAUSE, 'P', VK_F3}, false, {{0, 15}, {0, 15}, {0, 15}}},
        {"Pause, P, F3 while paused", {VK_PAUSE, 'P', VK_F3}, true, {{0, 16}, {0, 16}, {0, 16}}},
        {"Shift with P", {VK_SHIFT, 'P'}, false, {{0, 15}}},
        {"digits 1 to 9",
         {'1', '2', '3', '4', '5', '6', '7', '8', '9'},
         false,
         {{0, 12, 1}, {0, 12, 2}, {0, 12, 3}, {0, 12, 4}, {0, 12, 5}, {0, 12, 6}, {0, 12, 7}, {0, 12, 8}, {0, 12, 9}}},
        {"digit 0", {'0'}, false, {}},
        {"keypad digits", keypad, false, {}},
        {"C, R, Z", {'C', 'R', 'Z'}, false, {{0, 23}, {0, 23}, {0, 23}}},
        {"F, M", {'F', 'M'}, false, {{0, 11, 1}, {0, 11, 1}}},
        {"N, S, F2", {'N', 'S', VK_F2}, false, {{0, 2}, {0, 2}, {0, 2}}},
        {"the other letters", otherLetters, false, {}},
        {"movement keys without a game",
         {VK_SPACE, VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN, VK_PRIOR, VK_NEXT, VK_END, VK_HOME},
         false,
         {}},
        {"F1, F4, Escape, Return", {VK_F1, VK_F4, VK_ESCAPE, VK_RETURN}, false, {}},
    };
    // A copy taken once before all cases: no case may draw on the own board, because keys only
    // send requests and nothing here changes the board.
    Surface before = *s.ownBoardDc;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.paused = c.paused;
        validateWindow();
        // Shift is released after every case, so the Shift of the "Shift with P" case does not
        // carry over into later ones. Where no Shift went down, the release must send nothing
        // either.
        for (uint32_t key : c.keys) keyDown(key);
        keyUp(VK_SHIFT);
        // The cases run one after another, and each expects only its own requests: two pauses in
        // one case must not show up in the next case's list.
        EXPECT_EQ(sentMessages(), c.sent);
        EXPECT_EQ(updateRect(), NO_UPDATE);
        EXPECT_EQ(s.ownBoardDc->pixels, before.pixels) << "the own board is not drawn";
        // paused is set from the table and must come out unchanged, even after a Pause or Resume
        // request.
        EXPECT_EQ(s.paused, c.paused) << "only the server's answer changes it";
    }
}

// Repeats are not filtered out: paused never changes here, so each of the three downs, two of them
// marked as repeats, sends one more Pause.
TEST_F(InputTest, AHeldKeyRepeatsItsCommandBeforeTheAnswerComes) {
    keyDown('P');
    keyDown('P', 1 | KEY_REPEATED);
    keyDown('P', 1 | KEY_REPEATED);
    EXPECT_EQ(sentMessages(), (std::vector<Bytes>{{0, 15}, {0, 15}, {0, 15}}));
}

TEST_F(InputTest, ShiftTurnsLeftAndRightIntoSlidesToTheWallUntilItIsReleased) {
    ClientState& s = clientState();
    s.playing = true;
    // The fields are type, x, y and rotation in that order, as the moves below show through x and
    // y.
    s.currentPiece = PieceState{1, 3, 5, 0};
    EXPECT_FALSE(s.shiftHeld);
    keyDown(VK_SHIFT);
    EXPECT_TRUE(s.shiftHeld);
    keyDown(VK_LEFT);
    // The whole slide goes out as a single CellChanges request, not one for each column crossed.
    EXPECT_EQ(sentMessages().size(), 1u) << "one CellChanges for the whole slide";
    int32_t wallX = s.currentPiece.x;
    // The piece cannot fit one column further left, and x below 2 shows it moved more than one
    // column from 3.
    EXPECT_FALSE(pieceFits(1, wallX - 1, 5, 0));
    EXPECT_LT(wallX, 2);

    keyDown(VK_RIGHT);
    EXPECT_EQ(sentMessages().size(), 1u);
    EXPECT_FALSE(pieceFits(1, s.currentPiece.x + 1, 5, 0)) << "at the right wall";
    int32_t rightWallX = s.currentPiece.x;

    keyUp(VK_SHIFT);
    EXPECT_FALSE(s.shiftHeld);
    keyDown(VK_LEFT);
    // With Shift up, Left moves a single column from the right wall.
    EXPECT_EQ(s.currentPiece.x, rightWallX - 1) << "one column once Shift is up";
    EXPECT_EQ(sentMessages().size(), 1u);
    expectImageShowsBoard(true);
}

TEST_F(InputTest, MovementKeysMoveTurnDropAndLandThePieceWhilePlaying) {
    ClientState& s = clientState();
    s.playing = true;
    // The preview type is set here so that, after Space lands the current piece, the next falling
    // piece can be recognised as type 3.
    s.nextPiece.type = 3;
    s.currentPiece = PieceState{0, 3, 5, 0};

    keyDown(VK_UP);
    EXPECT_EQ(s.currentPiece.rotation, 1);
    keyDown(VK_RIGHT);
    EXPECT_EQ(s.currentPiece.x, 4);
    keyDown(VK_DOWN);
    EXPECT_EQ(s.currentPiece.y, 6);
    // Rotate, Right and Down each send one CellChanges request.
    EXPECT_EQ(sentMessages().size(), 3u) << "one CellChanges per move";
    expectImageShowsBoard(true);

    // Keys that are no movement keys, and a command key, move nothing.
    validateWindow();
    // Page Up, Page Down, End, Home and 'A' move nothing; only 'P' below sends, and it sends a
    // Pause.
    for (uint32_t key : {uint32_t(VK_PRIOR), uint32_t(VK_NEXT), uint32_t(VK_END), uint32_t(VK_HOME), uint32_t('A')})
        keyDown(key);
    keyDown('P');
    EXPECT_EQ(sentMessages(), (std::vector<Bytes>{{0, 15}})) << "Pause, and an empty movement step";
    EXPECT_EQ(updateRect(), NO_UPDATE);
    EXPECT_EQ(s.currentPiece.y, 6);

    // Space drops and lands at once: the drop, then the next piece.
    keyDown(VK_SPACE);
    // The first request carries the drop and the landing, the second the next piece appearing.
    // Both start with the same message code.
    std::vector<Bytes> sent = sentMessages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0][1], MSG_CELL_CHANGES);
    EXPECT_EQ(sent[1][1], MSG_CELL_CHANGES);
    EXPECT_EQ(s.currentPiece.type, 3) << "the preview became the falling piece";
    EXPECT_EQ(filledCells(), 4) << "the dropped piece lies in the Board";

    // Down lands only when the piece cannot move down.
    int steps = 0;
    // Down is pressed until a second piece of four cells lands. The cap of BOARD_ROWS + 4 presses
    // ends the loop even if it never lands.
    while (filledCells() == 4 && steps < BOARD_ROWS + 4) {
        keyDown(VK_DOWN);
        ++steps;
    }
    // More than two presses were needed, so Down moved the piece down several rows before it
    // landed, rather than landing it at once.
    EXPECT_GT(steps, 2);
    EXPECT_EQ(filledCells(), 8) << "the piece landed";
    EXPECT_EQ(s.currentPiece.y, SPAWN_Y) << "and the next one came";
}

// Keys pressed with Alt come as system keys, which the window leaves to the
// platform's default handling: through the backend's queue they command
// nothing, move nothing and leave Shift as it was.
TEST_F(InputTest, SystemKeysCommandMoveAndShiftNothing) {
    ClientState& s = clientState();
    s.playing = true;
    s.currentPiece = PieceState{1, 3, 5, 0};
    WindowEvent event;
    while (peekEvent(event) && event.code != WM_PAINT) dispatchEvent(event);  // the window's activation
    validateWindow();
    Surface before = *s.ownBoardDc;
    // Alt itself comes first, then every command, movement and Shift key of the other tests, then
    // F10.
    const uint32_t keys[] = {VK_MENU, 'N', 'S', VK_F2, 'P', VK_PAUSE, VK_F3, 'C', 'R', 'Z', 'F', 'M', '5',
                             VK_SHIFT, VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_SPACE, VK_F10};
    // Each key becomes three queued events: down, character and up. The up carries bit 30, which a
    // release sets.
    for (uint32_t key : keys) {
        headlessInject(s.mainWindow, WM_SYSKEYDOWN, key, 1);
        headlessInject(s.mainWindow, WM_SYSCHAR, key, 1);
        headlessInject(s.mainWindow, WM_SYSKEYUP, key, 1 | KEY_REPEATED);
    }
    int dispatched = 0;
    while (peekEvent(event) && event.code != WM_PAINT) {
        EXPECT_EQ(dispatchEvent(event), 0);
        ++dispatched;
    }
    // Three events for every key must reach the procedure, and each must return 0.
    EXPECT_EQ(dispatched, 3 * int(std::size(keys)));
    EXPECT_EQ(sentMessages(), std::vector<Bytes>{});
    EXPECT_EQ(s.currentPiece.x, 3);
    EXPECT_EQ(s.currentPiece.y, 5);
    EXPECT_EQ(s.currentPiece.rotation, 0);
    EXPECT_FALSE(s.shiftHeld);
    EXPECT_EQ(updateRect(), NO_UPDATE);
    EXPECT_EQ(s.ownBoardDc->pixels, before.pixels);

    // Nor does a system key release a Shift that went down as a key.
    keyDown(VK_SHIFT);
    // Shift went down as an ordinary key, so this system key up must not release it.
    headlessInject(s.mainWindow, WM_SYSKEYUP, VK_SHIFT, 1 | KEY_REPEATED);
    while (peekEvent(event) && event.code != WM_PAINT) dispatchEvent(event);
    EXPECT_TRUE(s.shiftHeld);
}

// Shift is down until this window sees it go up: losing and regaining the
// focus in between changes nothing (the Shift may have been released in
// another window).
TEST_F(InputTest, ShiftStaysDownAcrossAFocusChangeUntilTheWindowSeesItGoUp) {
    ClientState& s = clientState();
    s.playing = true;
    s.currentPiece = PieceState{1, 3, 5, 0};
    keyDown(VK_SHIFT);
    // WM_ACTIVATE with wParam 0 and then 1: the window loses the focus and gets it back.
    headlessInject(s.mainWindow, WM_ACTIVATE, 0, 0);
    headlessInject(s.mainWindow, WM_ACTIVATE, 1, 0);
    WindowEvent event;
    while (peekEvent(event) && event.code != WM_PAINT) dispatchEvent(event);
    EXPECT_TRUE(s.shiftHeld);
    keyDown(VK_LEFT);
    EXPECT_FALSE(pieceFits(1, s.currentPiece.x - 1, 5, 0)) << "slid to the left wall";
    keyUp(VK_SHIFT);
    EXPECT_FALSE(s.shiftHeld);
}

// --- The bot key ---------------------------------------------------------------------------

TEST_F(InputTest, KeyBStartsABotWithTheServerAddressAsItsOnlyArgument) {
    ClientState& s = clientState();
    // strdup allocates the address, so std::free releases it at the end. The pointer is then
    // cleared so that no freed address stays in the client state.
    s.serverAddress = strdup("127.0.0.5");
    {
        // While bot is in scope, a program named kobalbot can be started and the arguments it got
        // can be read. Once the scope ends, the second press finds none.
        ProgramStandIn bot("kobalbot");
        consoleCaptureBegin();
        keyDown('B');
        EXPECT_EQ(consoleCaptureEnd(), "Versuche, einen Bot-Prozess zu starten.\n");
        EXPECT_EQ(bot.arguments(5000), (std::vector<std::string>{"127.0.0.5"}));
    }
    // No bot anywhere: the same line, nothing else, nothing sent.
    consoleCaptureBegin();
    keyDown('B');
    EXPECT_EQ(consoleCaptureEnd(), "Versuche, einen Bot-Prozess zu starten.\n");
    // When no bot can be started, the same console line is printed, and no request goes to the
    // server.
    EXPECT_TRUE(sentMessages().empty());
    std::free(s.serverAddress);
    s.serverAddress = nullptr;
}

// --- Buttons ---------------------------------------------------------------------------------

// One table of pointer sequences on the buttons: after each step, the Start
// button's state and whether its rectangle was invalidated; at the end, the
// requests sent.
TEST_F(InputTest, ButtonsFireOnlyWhenReleasedOverTheButtonThePressStartedOn) {
    ClientState& s = clientState();
    // Only Start's pressed and hover flags are followed step by step. Pause and level 5 appear
    // just as targets for the pointer.
    const Rect start = s.buttons[0].rect;
    const Rect pause = s.buttons[1].rect;
    const Rect five = s.buttons[6].rect;
    const int32_t x = centerX(start);
    const int32_t y = centerY(start);
    const int32_t offX = boardLeft() + 20;  // over the own board: no button, no opponent
    struct Step {
        uint32_t code;
        int32_t x;
        int32_t y;
        bool pressed;   // Start's state after the step
        bool hover;
        bool redrawn;   // Start's rectangle invalidated by the step
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<Bytes> sent;
    };
    // In "release outside the window unseen", the last release is at a point off Start, yet it
    // fires Start, because the pointer was last seen over Start while pressed. "One pixel right of
    // the edge" shows that right and bottom are the last pixels inside.
    const Case cases[] = {
        {"click", {{WM_LBUTTONDOWN, x, y, true, true, true}, {WM_LBUTTONUP, x, y, false, false, true}}, {{0, 2}}},
        {"press, move off, release",
         {{WM_LBUTTONDOWN, x, y, true, true, true},
          {WM_MOUSEMOVE, offX, y, true, false, true},
          {WM_MOUSEMOVE, offX + 5, y, true, false, false},
          {WM_LBUTTONUP, offX, y, false, false, false}},
         {}},
        {"press, move off, move back, release",
         {{WM_LBUTTONDOWN, x, y, true, true, true},
          {WM_MOUSEMOVE, offX, y, true, false, true},
          {WM_MOUSEMOVE, x + 1, y, true, true, true},
          {WM_MOUSEMOVE, x + 2, y, true, true, false},
          {WM_LBUTTONUP, x, y, false, false, true}},
         {{0, 2}}},
        {"press on Start, release over Pause",
         {{WM_LBUTTONDOWN, x, y, true, true, true},
          {WM_MOUSEMOVE, x, centerY(pause), true, false, true},
          {WM_LBUTTONUP, x, centerY(pause), false, false, false}},
         {}},
        {"release outside the window unseen: the next release inside completes it",
         {{WM_LBUTTONDOWN, x, y, true, true, true},
          {WM_MOUSEMOVE, x, 0, true, false, true},
          {WM_MOUSEMOVE, x, y, true, true, true},
          {WM_LBUTTONUP, offX, 200, false, false, true}},
         {{0, 2}}},
        {"moving over a button without pressing",
         {{WM_MOUSEMOVE, x, y, false, false, false}, {WM_LBUTTONUP, x, y, false, false, false}},
         {}},
        {"all four edges are inside",
         {{WM_LBUTTONDOWN, start.right, start.bottom, true, true, true},
          {WM_MOUSEMOVE, start.left, start.top, true, true, false},
          {WM_LBUTTONUP, start.left, start.top, false, false, true}},
         {{0, 2}}},
        {"one pixel right of the edge is outside",
         {{WM_LBUTTONDOWN, start.right + 1, y, false, false, false},
          {WM_LBUTTONUP, start.right + 1, y, false, false, false}},
         {}},
        {"between two buttons",
         {{WM_LBUTTONDOWN, x, start.bottom + 2, false, false, false},
          {WM_LBUTTONUP, x, start.bottom + 2, false, false, false}},
         {}},
        {"level button 5, as the key 5",
         {{WM_LBUTTONDOWN, centerX(five), centerY(five), false, false, false},
          {WM_LBUTTONUP, centerX(five), centerY(five), false, false, false}},
         {{0, 12, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int number = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE("step " + std::to_string(++number));
            // Validating before each step makes updateRect show only what that step invalidated. A
            // move that leaves the hover state as it was redraws nothing.
            validateWindow();
            pointer(step.code, step.x, step.y);
            EXPECT_EQ(s.buttons[0].pressed, step.pressed);
            EXPECT_EQ(s.buttons[0].hover, step.hover);
            Rect update = updateRect();
            // A step counts as having redrawn Start only when the update rectangle covers Start's
            // whole rectangle.
            EXPECT_EQ(update.left <= start.left && update.right >= start.right && update.top <= start.top &&
                          update.bottom >= start.bottom,
                      step.redrawn);
        }
        EXPECT_EQ(sentMessages(), c.sent);
        // After every sequence, including the release over Start, no button is left pressed or
        // hovered, so the next case starts from the normal state.
        for (const Button& button : s.buttons) {
            EXPECT_FALSE(button.pressed || button.hover) << button.label;
        }
    }
}

TEST_F(InputTest, AButtonShownPressedIsPaintedInvertedAndNormalAfterTheRelease) {
    ClientState& s = clientState();
    const Rect start = s.buttons[0].rect;
    const int32_t insideFace = start.left + 2;  // left of the label, inside the outline
    // While pressed, the button is painted inverted: its face is black and its outline corner
    // white. After the release it goes back to a white face and a black corner.
    pointer(WM_LBUTTONDOWN, centerX(start), centerY(start));
    paint(&start);
    EXPECT_EQ(getPixel(frame(), insideFace, start.top + 1), BLACK);
    EXPECT_EQ(getPixel(frame(), start.left, start.top), WHITE);
    pointer(WM_LBUTTONUP, centerX(start), centerY(start));
    paint(&start);
    EXPECT_EQ(getPixel(frame(), insideFace, start.top + 1), WHITE);
    EXPECT_EQ(getPixel(frame(), start.left, start.top), BLACK);
}

// --- Opponents -------------------------------------------------------------------------------

// A press on an opponent's column, from the board's top (y 6) to the last row
// of its info text (y 334 + infoTextHeight) over the x range of its board
// image, asks the server to remove that player.
TEST_F(InputTest, APressOnAnOpponentsColumnRequestsItsRemoval) {
    ClientState& s = clientState();
    addOpponentRecord(7, "Bea", WHITE);
    // The player number -3 is sent as its low byte, 0xFD. With the nick empty, the console line
    // has two spaces between its words.
    addOpponentRecord(-3, "", WHITE);  // no nick yet; the number's low byte goes out
    // The control byte 0x1B in the nick is printed as '?' on the console.
    addOpponentRecord(12, "B\x1B[2Jx", WHITE);
    // Each board's column spans 162 pixels, left0 to left0 + 161; left0 + 162 falls in the gap
    // before the next board.
    const int32_t left0 = opponentLeft(0);
    // The column runs down through this last pixel of the info text; last + 1 is outside it.
    const int32_t last = INFO_TEXT_TOP + s.infoTextHeight;
    struct Case {
        int32_t x;
        int32_t y;
        int opponent;  // -1: nobody
    };
    const Case cases[] = {
        {left0, BOARD_TOP, 0},
        {left0 + 161, last, 0},
        {left0 + 80, 331, 0},            // the gap between board and info text
        {left0 + 162, 100, -1},          // the gap between two boards
        {left0 - 1, 100, -1},            // the gap after the own board
        {left0, BOARD_TOP - 1, -1},
        {left0, last + 1, -1},
        {opponentLeft(1), 100, 1},
        {opponentLeft(1) + 161, last, 1},
        {opponentLeft(2) + 10, 200, 2},
        {boardLeft() + 10, 100, -1},     // the own board
    };
    const char* const lines[] = {"Versuche, Bea zu killen.\n", "Versuche,  zu killen.\n",
                                 "Versuche, B?[2Jx zu killen.\n"};
    // The index of the hit opponent selects both the expected console line and the number byte of
    // the request {0, 14, number}.
    const uint8_t numbers[] = {7, 0xFD, 12};
    for (const Case& c : cases) {
        SCOPED_TRACE("press at " + std::to_string(c.x) + ", " + std::to_string(c.y));
        validateWindow();
        consoleCaptureBegin();
        click(c.x, c.y);
        std::string console = consoleCaptureEnd();
        if (c.opponent < 0) {
            EXPECT_EQ(console, "");
            EXPECT_TRUE(sentMessages().empty());
        } else {
            EXPECT_EQ(console, lines[c.opponent]);
            EXPECT_EQ(sentMessages(), (std::vector<Bytes>{{0, 14, numbers[c.opponent]}}));
        }
        // A press only sends a request. The window is not redrawn, and the opponent count stays at
        // 3 below, because removal waits for the server.
        EXPECT_EQ(updateRect(), NO_UPDATE) << "nothing changes until the server answers";
    }
    EXPECT_EQ(s.opponentCount, 3);
}

}  // namespace
