// Landing: cleared rows, attacks in both directions, the loss of a game, the
// fun-mode start patterns and the start of the own board.
#include <array>

#include "engine_fixture.h"

namespace {

// These are the two-byte messages the tests below expect on a loss, before each garbage row is
// added, and at the start of the own game.
const Bytes LOST = {0, 5};
const Bytes ROW_ADDED = {0, 10};
const Bytes BOARD_CLEARED = {0, 7};

class LandingTest : public EngineTest {
protected:
    // Each test starts inside a running game: playing, speed 5, and the fall timer at 500 ms, the
    // period the fall tests see for speed 5.
    void SetUp() override {
        EngineTest::SetUp();
        ClientState& s = clientState();
        s.playing = true;
        s.speedLevel = 5;
        setTimer(s.mainWindow, FALL_TIMER_ID, 500);
    }

    // Draws the falling piece into the image, as its spawn would have.
    static void drawPiece() {
        // The falling piece is not stored in the board, so drawBoardImage leaves it out. This
        // draws its cells with the piece type as their code.
        ClientState& s = clientState();
        const PieceState& p = s.currentPiece;
        for (const ShapeOffset& o : SHAPE_TABLE[p.type][p.rotation])
            drawCell(*s.ownBoardDc, p.type, p.x + o.dx, p.y + o.dy, 1, 1);
    }

    // The board as set up so far is shown, the piece falls at (x, y), the
    // window is valid and nothing has been sent yet.
    void prepare(int type, int x, int y, int rotation, int nextType = 1) {
        placePiece(type, x, y, rotation);
        clientState().nextPiece.type = nextType;
        drawBoardImage();
        drawPiece();
        validateWindow();
        // Reading the sent messages here drops those from the set-up, so a later sentMessages()
        // holds only what the landing sends.
        sentMessages();
    }

    // The drop key's sequence.
    static void dropAndLand() {
        // hardDrop records the move into the list and applyChanges sends and draws it.
        // lockAndContinue then reuses the same list.
        ChangeList list;
        hardDrop(list);
        applyChanges(list, Repaint::OwnBoard);
        lockAndContinue(list);
    }

    // The message that shows a newly spawned piece of this type.
    static Bytes spawnMessage(int type) {
        // A spawn appears as a cell-change message of the rotation-0 cells at the spawn place, in
        // table order, each with the type as its code.
        Bytes message{0, 4};
        for (const ShapeOffset& o : SHAPE_TABLE[type][0]) {
            message.push_back(uint8_t(SPAWN_X + o.dx));
            message.push_back(uint8_t(SPAWN_Y + o.dy));
            message.push_back(uint8_t(type));
        }
        return message;
    }

    static bool fadeStarted() {
        ClientState& s = clientState();
        // A fade that has just started is active at step -1, with its timer running at
        // FADE_PERIOD_MS.
        return s.ownFadeActive && s.ownFadeStep == -1 &&
               headlessTimerPeriod(s.mainWindow, OWN_FADE_TIMER_ID) == FADE_PERIOD_MS;
    }
};

// The garbage row fillBottomRow makes from the generator state given, which
// is advanced past its draws (the client's generator is left as it was): one
// draw per column, a second for a filled column's colour, and for a full row
// one more for the cell emptied again.
std::array<int, BOARD_COLUMNS> predictGarbage(uint32_t& state) {
    ClientState& s = clientState();
    // The given state is swapped into the client's generator so that randomDraw can be used, and
    // the old state is restored afterwards. The caller's state is advanced, so a second call
    // predicts the next row.
    uint32_t saved = s.randomState;
    s.randomState = state;
    std::array<int, BOARD_COLUMNS> row;
    int filled = 0;
    for (int& code : row) {
        code = EMPTY_CELL;
        // A column is filled when its draw modulo 7 is 0, 1 or 2. With seed 1 the first draw is
        // 41, and 41 % 7 = 6, so column 0 stays empty after a single draw.
        if (randomDraw() % 7 < 3) {
            code = randomDraw() % 7;
            ++filled;
        }
    }
    // Only when all ten columns came out filled does one more draw pick the column to empty again,
    // so no garbage row is full.
    if (filled == BOARD_COLUMNS) row[size_t(randomDraw() % 10)] = EMPTY_CELL;
    state = s.randomState;
    s.randomState = saved;
    return row;
}

Bytes garbageMessage(const std::array<int, BOARD_COLUMNS>& row) {
    Bytes message{0, 4};
    for (int column = 0; column < BOARD_COLUMNS; ++column) {
        // Only filled cells appear in the message, all of them in row 19.
        if (row[size_t(column)] == EMPTY_CELL) continue;
        message.insert(message.end(), {uint8_t(column), 19, uint8_t(row[size_t(column)])});
    }
    // A row with no filled cell gives an empty message. The callers then leave it out of the
    // expected list, since an empty change list sends nothing.
    return message.size() > 2 ? message : Bytes{};
}

// --- Cleared rows ---------------------------------------------------------------------

TEST_F(LandingTest, RowsSeventeenAndNineteenClearedInOneLanding) {
    // Rows 17 and 19 lack only column 0, and row 18 also lacks column 5. So the bar dropped into
    // column 0, rows 16..19, completes rows 17 and 19 but not 18.
    fillRowExcept(17, {0});
    fillRowExcept(18, {0, 5});
    fillRowExcept(19, {0});
    setCell(6, 10, 4);
    prepare(0, -3, 5, 1);  // vertical bar in column 0, rows 5..8
    // A pixel no palette has, in the cell (3, 10): the image must move, not be redrawn.
    setPixel(*clientState().ownBoardDc, 1 + 16 * 3 + 7, 1 + 16 * 10 + 7, 0x00ABCDEF);
    // linesCleared starts at 3, so the landing's two rows must bring it to 5.
    clientState().linesCleared = 3;

    dropAndLand();

    // Wire order is the drop, the cleared rows 17 and 19, the count 2, then the next piece.
    EXPECT_EQ(sentMessages(), (std::vector<Bytes>{
                                  cellChanges({{0, 5, 7}, {0, 6, 7}, {0, 7, 7}, {0, 8, 7},
                                               {0, 16, 0}, {0, 17, 0}, {0, 18, 0}, {0, 19, 0}}),
                                  {0, 3, 17, 19},
                                  {0, 9, 2},
                                  spawnMessage(1),
                              }));
    EXPECT_EQ(clientState().linesCleared, 5);
    // Old row 18 (with the bar) is now row 19, old row 16 (the bar's top) row 18.
    for (int column = 0; column < BOARD_COLUMNS; ++column) {
        EXPECT_EQ(cell(column, 19), column == 0 ? 0 : column == 5 ? EMPTY_CELL : 3);
        EXPECT_EQ(cell(column, 18), column == 0 ? 0 : EMPTY_CELL);
    }
    // The cell at (6, 10) lies above both cleared rows, so it moves down two to row 12. The marked
    // pixel must travel with it.
    EXPECT_EQ(cell(6, 12), 4);
    EXPECT_EQ(getPixel(*clientState().ownBoardDc, 1 + 16 * 3 + 7, 1 + 16 * 12 + 7), 0x00ABCDEFu);
    // Resetting the marker to BOARD_GREY lets the image compare equal to the board again.
    setPixel(*clientState().ownBoardDc, 1 + 16 * 3 + 7, 1 + 16 * 12 + 7, BOARD_GREY);
    expectImageShowsBoard(true);
    EXPECT_EQ(updateRect(), TEST_WHOLE_WINDOW);
}

TEST_F(LandingTest, OneRowSendsLinesOnlyInFunMode) {
    struct Case {
        bool funMode;
        bool sendsLines;
    };
    // Each case runs once without and once with fun mode. A single cleared row sends {0, 3, 19}
    // either way, but the count {0, 9, 1} only in fun mode, which raises the message count from 3
    // to 4.
    for (Case c : {Case{false, false}, Case{true, true}}) {
        clearBoard();
        fillRowExcept(19, {4, 5});
        clientState().funMode = c.funMode;
        prepare(1, 2, 5, 0);  // square over columns 4 and 5
        dropAndLand();
        std::vector<Bytes> sent = sentMessages();
        ASSERT_GE(sent.size(), 3u);
        EXPECT_EQ(sent[1], (Bytes{0, 3, 19}));
        EXPECT_EQ(sent[2] == (Bytes{0, 9, 1}), c.sendsLines) << "fun mode " << c.funMode;
        EXPECT_EQ(sent.size(), c.sendsLines ? 4u : 3u);
        // Once row 19 is cleared, the square's upper half drops into row 19 and row 18 is left
        // empty.
        EXPECT_EQ(cell(4, 19), 1);
        EXPECT_EQ(cell(4, 18), EMPTY_CELL);
        expectImageShowsBoard(true);
    }
}

TEST_F(LandingTest, FourRowsSendLinesWithFour) {
    // Rows 16..19 lack only column 9. The bar at x 6 uses dx 3, so it fills column 9 in all four
    // rows and clears them in one landing.
    for (int row = 16; row < 20; ++row) fillRowExcept(row, {9});
    prepare(0, 6, 0, 1);  // vertical bar in column 9
    dropAndLand();
    std::vector<Bytes> sent = sentMessages();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[1], (Bytes{0, 3, 16, 17, 18, 19}));
    EXPECT_EQ(sent[2], (Bytes{0, 9, 4}));
    expectImageShowsBoard(true);
}

TEST_F(LandingTest, FullTopRowIsEmptiedWithoutMovingTheImage) {
    // Row 0 is full and lockAndContinue runs without a drop. The row is emptied with {0, 3, 0},
    // and nothing shifts, so the cell (2, 1) stays where it is.
    fillRowExcept(0, {});
    setCell(2, 1, 5);
    drawBoardImage();
    clientState().nextPiece.type = 0;
    validateWindow();
    ChangeList list;
    lockAndContinue(list);
    std::vector<Bytes> sent = sentMessages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Bytes{0, 3, 0}));
    EXPECT_EQ(sent[1], spawnMessage(0));
    EXPECT_EQ(cell(2, 1), 5);
    for (int column = 0; column < BOARD_COLUMNS; ++column) EXPECT_EQ(cell(column, 0), EMPTY_CELL);
    expectImageShowsBoard(true);  // the new bar lies in the emptied row 0
}

// The 500 ms timer from SetUp lets 400 ms pass without a tick. The landing restarts the timer with
// speed 7's 200 ms period, so the next tick comes 200 ms after the landing, not at the old 500 ms
// mark.
TEST_F(LandingTest, LandingWithoutFullRowsRestartsTheFallTimerOnly) {
    ClientState& s = clientState();
    s.speedLevel = 7;  // 200 ms from the landing on
    headlessAdvance(400);
    EXPECT_EQ(dispatchTimers(), 0);
    prepare(2, 2, 10, 0);
    dropAndLand();
    std::vector<Bytes> sent = sentMessages();
    // Without full rows, only the drop and the spawn are sent.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], spawnMessage(1));
    EXPECT_EQ(headlessTimerPeriod(s.mainWindow, FALL_TIMER_ID), 200u);
    headlessAdvance(199);
    EXPECT_EQ(dispatchTimers(), 0) << "a full period after the landing";
    headlessAdvance(1);
    EXPECT_EQ(dispatchTimers(), 1);
}

// --- Garbage rows -----------------------------------------------------------------------

TEST_F(LandingTest, TwoPendingGarbageRowsArePushedInOneAfterTheOther) {
    ClientState& s = clientState();
    setCell(3, 19, 2);
    prepare(1, 2, 5, 0);
    s.pendingLines = 2;
    seedRandom(12345);
    // Both rows are predicted from seed 12345 in order, with the state carried from the first
    // prediction into the second, as the landing draws them.
    uint32_t state = s.randomState;
    std::array<int, BOARD_COLUMNS> first = predictGarbage(state);
    std::array<int, BOARD_COLUMNS> second = predictGarbage(state);

    dropAndLand();

    // The square drops to rows 18 and 19. Then each pending row sends ROW_ADDED followed by its
    // cells, and the spawn comes last.
    std::vector<Bytes> expected{cellChanges({{4, 8, 7}, {5, 8, 7}, {4, 7, 7}, {5, 7, 7},
                                             {4, 19, 1}, {5, 19, 1}, {4, 18, 1}, {5, 18, 1}}),
                                ROW_ADDED};
    if (!garbageMessage(first).empty()) expected.push_back(garbageMessage(first));
    expected.push_back(ROW_ADDED);
    if (!garbageMessage(second).empty()) expected.push_back(garbageMessage(second));
    expected.push_back(spawnMessage(1));
    EXPECT_EQ(sentMessages(), expected);

    EXPECT_EQ(s.pendingLines, 0);
    // Each push moves the board up one row. So the first garbage row ends in row 18, the second in
    // row 19, and the landed cells rise by two.
    for (int column = 0; column < BOARD_COLUMNS; ++column) {
        EXPECT_EQ(cell(column, 18), first[size_t(column)]) << column;
        EXPECT_EQ(cell(column, 19), second[size_t(column)]) << column;
    }
    EXPECT_EQ(cell(3, 17), 2) << "the landed stack moved up two rows";
    EXPECT_EQ(cell(4, 17), 1);
    EXPECT_EQ(cell(5, 16), 1);
    expectImageShowsBoard(true);
}

TEST_F(LandingTest, GarbageRowWhoseTenDrawsAllPassEmptiesOneCellAgain) {
    // Find a seed whose first row has ten filled columns.
    uint32_t seed = 1;
    // A seed qualifies when each of the ten columns passes its first draw. The draw after each
    // pass is the colour draw and is skipped here. The search gives up past ten million seeds.
    for (;; ++seed) {
        seedRandom(seed);
        int filled = 0;
        for (int column = 0; column < BOARD_COLUMNS; ++column) {
            if (randomDraw() % 7 >= 3) break;
            randomDraw();
            ++filled;
        }
        if (filled == BOARD_COLUMNS) break;
        ASSERT_LT(seed, 10000000u);
    }
    // Replaying the seed gives each column's colour from its second draw, and then the emptied
    // column from the next draw modulo 10.
    seedRandom(seed);
    std::array<int, BOARD_COLUMNS> codes{};
    for (int& code : codes) {
        randomDraw();
        code = randomDraw() % 7;
    }
    int emptied = randomDraw() % 10;

    seedRandom(seed);
    ChangeList list;
    fillBottomRow(list);
    // All ten columns are listed, the emptied one with EMPTY_CELL, and the row is not full
    // afterwards.
    ASSERT_EQ(listLength(list), 10);
    for (int column = 0; column < BOARD_COLUMNS; ++column) {
        int code = column == emptied ? EMPTY_CELL : codes[size_t(column)];
        EXPECT_EQ(list[column], (CellChange{column, 19, code}));
        EXPECT_EQ(cell(column, 19), code);
    }
    EXPECT_EQ(findFullRow(), -1);

    applyChanges(list, Repaint::OwnBoard);
    std::vector<Bytes> sent = sentMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 32u) << "the emptied cell is broadcast as code 7";
    // Byte 2 + 3 · emptied + 2 is the code of the emptied column's entry.
    EXPECT_EQ(sent[0][2 + 3 * emptied + 2], EMPTY_CELL);
    expectImageShowsBoard(false);
}

TEST_F(LandingTest, FillBottomRowLeavesAFilledRowAlone) {
    // Any filled cell in row 19 makes fillBottomRow return with no entries and no draw. So the
    // state keeps the value that seed 5 set.
    setCell(7, 19, 3);
    seedRandom(5);
    ChangeList list;
    fillBottomRow(list);
    EXPECT_EQ(listLength(list), 0);
    EXPECT_EQ(clientState().randomState, 5u) << "no draw";
    EXPECT_EQ(cell(7, 19), 3);
}

TEST_F(LandingTest, GarbageRowFindingTheTopRowFilledLosesTheGame) {
    ClientState& s = clientState();
    setCell(6, 1, 4);  // reaches row 0 with the first garbage row
    prepare(1, 2, 5, 0);
    // Three rows and two fun blocks are pending. The first push lifts (6, 1) into row 0, and the
    // next push finds row 0 filled, so the game is lost. pendingLines drops to 0 while the fun
    // blocks stay pending, and neither a second ROW_ADDED nor a spawn is sent.
    s.pendingLines = 3;
    s.pendingFunBlocks = 2;
    seedRandom(99);
    uint32_t state = s.randomState;
    std::array<int, BOARD_COLUMNS> first = predictGarbage(state);
    consoleCaptureBegin();
    dropAndLand();
    EXPECT_EQ(consoleCaptureEnd(), "Ich habe verloren... -_-\n");

    std::vector<Bytes> expected{cellChanges({{4, 8, 7}, {5, 8, 7}, {4, 7, 7}, {5, 7, 7},
                                             {4, 19, 1}, {5, 19, 1}, {4, 18, 1}, {5, 18, 1}}),
                                ROW_ADDED};
    if (!garbageMessage(first).empty()) expected.push_back(garbageMessage(first));
    expected.push_back(LOST);
    EXPECT_EQ(sentMessages(), expected);
    EXPECT_EQ(s.pendingLines, 0);
    EXPECT_EQ(s.pendingFunBlocks, 2);
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(cell(6, 0), 4);
    // Row 19 keeps the one garbage row that was added. The fall timer is stopped and the fade has
    // started.
    for (int column = 0; column < BOARD_COLUMNS; ++column) EXPECT_EQ(cell(column, 19), first[size_t(column)]);
    EXPECT_FALSE(headlessTimerActive(s.mainWindow, FALL_TIMER_ID));
    EXPECT_TRUE(fadeStarted());
    EXPECT_EQ(updateRect(), TEST_WHOLE_WINDOW);
    expectImageShowsBoard(false);
}

// --- Fun blocks ---------------------------------------------------------------------------

TEST_F(LandingTest, FunBlockLandsOnTheHighestLeftmostCell) {
    struct Case {
        const char* name;
        std::vector<CellChange> filled;
        CellChange block;
    };
    // The block goes one row above the highest filled cell, in the leftmost filled column of that
    // row. On an empty board it goes to (9, 19).
    const Case cases[] = {
        {"two cells share the top row", {{7, 5, 2}, {3, 5, 1}, {0, 9, 4}}, {3, 4, GREY_CELL}},
        {"only the bottom row", {{2, 19, 3}, {8, 19, 3}}, {2, 18, GREY_CELL}},
        {"an empty board", {}, {9, 19, GREY_CELL}},
        {"a grey cell counts as filled", {{5, 12, GREY_CELL}, {1, 13, 0}}, {5, 11, GREY_CELL}},
    };
    ClientState& s = clientState();
    for (const Case& c : cases) {
        clearBoard();
        for (const CellChange& f : c.filled) setCell(f.column, f.row, f.code);
        drawBoardImage();
        validateWindow();
        s.pendingFunBlocks = 1;
        EXPECT_TRUE(insertAttacks()) << c.name;
        EXPECT_EQ(s.pendingFunBlocks, 0) << c.name;
        EXPECT_EQ(cell(c.block.column, c.block.row), GREY_CELL) << c.name;
        // Each block is sent as a single-entry cell change and invalidates only the board area.
        EXPECT_EQ(sentMessages(), (std::vector<Bytes>{cellChanges({c.block})})) << c.name;
        EXPECT_EQ(updateRect(), TEST_BOARD_AREA) << c.name;
        expectImageShowsBoard(false);
    }
}

TEST_F(LandingTest, FunBlocksStackAfterGarbageRows) {
    ClientState& s = clientState();
    s.pendingLines = 1;
    s.pendingFunBlocks = 2;
    seedRandom(3);
    uint32_t state = s.randomState;
    // The garbage row lands in row 19 and is the highest filled row. So both blocks go into its
    // leftmost filled column, the first at row 18 and the second on top at row 17.
    std::array<int, BOARD_COLUMNS> garbage = predictGarbage(state);
    ASSERT_TRUE(insertAttacks());
    int column = -1;
    for (int k = 0; k < BOARD_COLUMNS && column < 0; ++k)
        if (garbage[size_t(k)] != EMPTY_CELL) column = k;
    ASSERT_GE(column, 0) << "seed 3 gives a garbage row with a filled cell";
    std::vector<Bytes> expected{ROW_ADDED, garbageMessage(garbage), cellChanges({{column, 18, GREY_CELL}}),
                                cellChanges({{column, 17, GREY_CELL}})};
    EXPECT_EQ(sentMessages(), expected);
}

TEST_F(LandingTest, FunBlockWithTheTopRowFilledLosesAtTheLanding) {
    ClientState& s = clientState();
    setCell(8, 0, 6);
    s.pendingFunBlocks = 2;
    // With row 0 filled, insertAttacks returns false and sends nothing. It leaves the loss to its
    // caller, so playing is still true.
    EXPECT_FALSE(insertAttacks());
    EXPECT_TRUE(s.playing) << "the caller loses the game";
    EXPECT_TRUE(sentMessages().empty());

    clientState().nextPiece.type = 3;
    consoleCaptureBegin();
    ChangeList list;
    // lockAndContinue then takes the loss: it logs once, sends only LOST, leaves the list empty
    // and keeps the fun blocks pending.
    lockAndContinue(list);
    EXPECT_EQ(consoleCaptureEnd(), "Ich habe verloren... -_-\n");
    EXPECT_EQ(listLength(list), 0);
    EXPECT_EQ(sentMessages(), (std::vector<Bytes>{LOST}));
    EXPECT_EQ(s.pendingFunBlocks, 2);
    EXPECT_FALSE(s.playing);
    EXPECT_TRUE(fadeStarted());
}

// --- Spawn and loss -----------------------------------------------------------------------

TEST_F(LandingTest, SpawnThatDoesNotFitLosesWithAnEmptyList) {
    ClientState& s = clientState();
    for (int row = 1; row < BOARD_ROWS; ++row) fillRowExcept(row, {row % 10});
    prepare(1, 2, -2, 0, 4);  // the square rests on row 1 at the spawn place
    consoleCaptureBegin();
    ChangeList list;
    // The square cannot move, so the drop sends nothing. lockAndContinue makes type 4 current,
    // fails to place it, and sends LOST with an empty list.
    hardDrop(list);
    applyChanges(list, Repaint::OwnBoard);
    lockAndContinue(list);
    consoleCaptureEnd();
    EXPECT_EQ(listLength(list), 0);
    EXPECT_EQ(sentMessages(), (std::vector<Bytes>{LOST}));
    EXPECT_EQ(s.currentPiece.type, 4);
    EXPECT_FALSE(s.playing);
    expectImageShowsBoard(false);  // the failed piece is not drawn
}

TEST_F(LandingTest, LosingTwiceSendsAndLogsOnce) {
    ClientState& s = clientState();
    consoleCaptureBegin();
    // The second loseGame, 120 ms later, must neither log nor send again, and must leave the
    // running fade alone.
    loseGame();
    headlessAdvance(120);  // two fade steps' worth of time
    loseGame();
    EXPECT_EQ(consoleCaptureEnd(), "Ich habe verloren... -_-\n");
    EXPECT_EQ(sentMessages(), (std::vector<Bytes>{LOST}));
    EXPECT_FALSE(s.playing);
    EXPECT_FALSE(headlessTimerActive(s.mainWindow, FALL_TIMER_ID));
    EXPECT_TRUE(headlessTimerActive(s.mainWindow, OWN_FADE_TIMER_ID));
    int fadeTicks = 0;
    WindowEvent event;
    // Dispatching queued events up to the first paint counts the fade ticks that fell due in those
    // 120 ms. Two ticks means the fade kept its schedule from the first loss.
    while (peekEvent(event) && event.code != WM_PAINT) {
        if (event.code == WM_TIMER && event.wParam == OWN_FADE_TIMER_ID) ++fadeTicks;
        dispatchEvent(event);
    }
    EXPECT_EQ(fadeTicks, 2) << "the second loss did not restart the fade";
}

TEST_F(LandingTest, LandingWithEveryKindOfMessageKeepsTheWireOrder) {
    ClientState& s = clientState();
    fillRowExcept(18, {0});
    fillRowExcept(19, {0});
    // The bar at column 0, rows 0..3, falls to rows 16..19 and clears rows 18 and 19. One garbage
    // row and one fun block are pending.
    prepare(0, -3, 0, 1, 2);
    s.pendingLines = 1;
    s.pendingFunBlocks = 1;
    seedRandom(3);
    uint32_t state = s.randomState;
    std::array<int, BOARD_COLUMNS> garbage = predictGarbage(state);
    dropAndLand();
    std::vector<Bytes> sent = sentMessages();
    std::vector<Bytes> expected{
        cellChanges({{0, 0, 7}, {0, 1, 7}, {0, 2, 7}, {0, 3, 7}, {0, 16, 0}, {0, 17, 0}, {0, 18, 0}, {0, 19, 0}}),
        {0, 3, 18, 19},
        {0, 9, 2},
        ROW_ADDED,
    };
    if (!garbageMessage(garbage).empty()) expected.push_back(garbageMessage(garbage));
    // The fun block's place depends on the garbage row, so it is checked by size and code only: 2
    // + 3 bytes with GREY_CELL last. The spawn of type 2 follows it.
    ASSERT_EQ(sent.size(), expected.size() + 2);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(sent[i], expected[i]) << i;
    EXPECT_EQ(sent[expected.size()].size(), 5u) << "one fun block";
    EXPECT_EQ(sent[expected.size()][4], GREY_CELL);
    EXPECT_EQ(sent.back(), spawnMessage(2));
    expectImageShowsBoard(true);
}

// --- Fun-mode start patterns and the game start ----------------------------------------------

TEST_F(LandingTest, SidesPatternDrawsTwiceARowInOrder) {
    // Twenty draws modulo 7 give the colours, used alternately for column 0 and column 9, from row
    // 10 down to row 19.
    seedRandom(1);
    int draws[20];
    for (int& d : draws) d = randomDraw() % 7;
    seedRandom(1);
    ChangeList list;
    funPatternSides(list);
    ASSERT_EQ(listLength(list), 20);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(list[2 * i], (CellChange{0, 10 + i, draws[2 * i]}));
        EXPECT_EQ(list[2 * i + 1], (CellChange{9, 10 + i, draws[2 * i + 1]}));
        EXPECT_EQ(cell(0, 10 + i), draws[2 * i]);
        EXPECT_EQ(cell(9, 10 + i), draws[2 * i + 1]);
    }
    // Row 9, just above the pattern, stays empty.
    EXPECT_EQ(cell(0, 9), EMPTY_CELL);
}

TEST_F(LandingTest, ScatterListsEachCellOnceWithItsLastCode) {
    seedRandom(2024);
    std::vector<CellChange> order;  // the expected list, built from the draws
    // Each of the 24 picks takes three draws: column modulo 10, row 15 plus a draw modulo 5, and
    // code modulo 7, which is 72 draws in all. A cell picked again loses its earlier entry and is
    // appended with its new code, so the list orders cells by their last pick.
    for (int i = 0; i < 24; ++i) {
        int column = randomDraw() % 10;
        int row = 15 + randomDraw() % 5;
        int code = randomDraw() % 7;
        std::erase_if(order, [&](const CellChange& c) { return c.column == column && c.row == row; });
        order.push_back({column, row, code});
    }
    // This asserts that seed 2024 really repeats a cell, so the replacement case is exercised.
    ASSERT_LT(order.size(), 24u) << "the seed repeats a cell";
    seedRandom(2024);
    ChangeList list;
    funPatternScatter(list);
    EXPECT_EQ(entries(list), order);
    for (const CellChange& c : order) EXPECT_EQ(cell(c.column, c.row), c.code);
}

TEST_F(LandingTest, GameStartGreysTheBoardAndShowsTheFirstPiece) {
    ClientState& s = clientState();
    fillRowExcept(19, {3});  // left over from the last game
    drawBoardImage();
    s.pendingLines = 4;
    s.pendingFunBlocks = 1;
    s.linesCleared = 7;
    s.playing = false;
    killTimer(s.mainWindow, FALL_TIMER_ID);
    validateWindow();
    // With seed 1 the first draw, 41, gives the current type 41 % 7 = 6, and the second draw,
    // 18467, gives the next type 18467 % 7 = 1. The start sends BOARD_CLEARED and the spawn only.
    seedRandom(1);
    startOwnGame();
    EXPECT_TRUE(s.playing);
    EXPECT_EQ(s.pendingLines, 0);
    EXPECT_EQ(s.pendingFunBlocks, 0);
    EXPECT_EQ(s.linesCleared, 0);
    EXPECT_EQ(s.currentPiece.type, 41 % 7);
    EXPECT_EQ(s.nextPiece.type, 18467 % 7);
    EXPECT_EQ(sentMessages(), (std::vector<Bytes>{BOARD_CLEARED, spawnMessage(41 % 7)}));
    // After the start the fall timer runs again, at 500 ms.
    EXPECT_EQ(headlessTimerPeriod(s.mainWindow, FALL_TIMER_ID), 500u);
    EXPECT_EQ(updateRect(), TEST_WHOLE_WINDOW);
    expectImageShowsBoard(true);
}

TEST_F(LandingTest, FunStartWhoseScatterCompletesARowClearsItAtOnce) {
    ClientState& s = clientState();
    s.funMode = true;
    // A seed whose two patterns complete a row; the patterns use the first
    // 20 + 72 draws of the game start.
    uint32_t seed = 1;
    ChangeList scratch;
    // The search stops at the first seed whose two patterns leave a full row, and gives up past
    // ten million seeds.
    for (;; ++seed) {
        clearBoard();
        seedRandom(seed);
        funPatternSides(scratch);
        funPatternScatter(scratch);
        if (findFullRow() >= 0) break;
        ASSERT_LT(seed, 10000000u);
    }
    int fullRow = findFullRow();
    clearBoard();
    seedRandom(seed);
    startOwnGame();
    std::vector<Bytes> sent = sentMessages();
    // The expected messages are BOARD_CLEARED, then the sides pattern with 20 entries (2 + 60
    // bytes), then the scatter. After them come the cleared rows starting at the full row found,
    // the count of removed rows, and the spawn.
    ASSERT_GE(sent.size(), 6u);
    EXPECT_EQ(sent[0], BOARD_CLEARED);
    EXPECT_EQ(sent[1].size(), 2u + 3 * 20);
    EXPECT_EQ(sent[2][1], MSG_CELL_CHANGES);
    EXPECT_EQ(sent[3][1], MSG_ROWS_CLEARED);
    EXPECT_EQ(sent[3][2], fullRow);
    int removed = int(sent[3].size()) - 2;
    EXPECT_EQ(sent[4], (Bytes{0, 9, uint8_t(removed)}));
    EXPECT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[5][1], MSG_CELL_CHANGES);
    // The start reset linesCleared to 0, so it now equals the rows of this one clearing.
    EXPECT_EQ(s.linesCleared, removed);
    EXPECT_EQ(findFullRow(), -1);
    expectImageShowsBoard(true);
}

// --- Rows of the Board --------------------------------------------------------------------

TEST_F(LandingTest, RowOperationsMoveTheRightRows) {
    // Row r holds code r % 7 in column r % 10. Row 12 is then filled, with a grey cell at column 4
    // to show that grey counts toward a full row.
    for (int row = 0; row < BOARD_ROWS; ++row) setCell(row % 10, row, row % 7);
    fillRowExcept(12, {});
    setCell(4, 12, GREY_CELL);
    EXPECT_EQ(findFullRow(), 12);
    // collapseRows(12) drops row 12, moves rows 0..11 down one and empties row 0. Row r then shows
    // what row r - 1 held, and row 13 below stays as it was.
    collapseRows(12);
    EXPECT_EQ(findFullRow(), -1);
    for (int row = 1; row <= 12; ++row) EXPECT_EQ(cell((row - 1) % 10, row), (row - 1) % 7) << row;
    EXPECT_EQ(cell(3, 13), 13 % 7);
    for (int column = 0; column < BOARD_COLUMNS; ++column) EXPECT_EQ(cell(column, 0), EMPTY_CELL);

    // pushBoardUp moves every row up one and empties row 19. Row 0 takes row 1's cell at column 0,
    // and old row 19's cell at column 9 rises to row 18.
    EXPECT_TRUE(pushBoardUp());
    EXPECT_EQ(cell(0, 0), 0);
    EXPECT_EQ(cell(9, 19), EMPTY_CELL);
    EXPECT_EQ(cell(9, 18), 19 % 7);
    // Row 0 is now filled, so the second push is refused and the board keeps its contents.
    EXPECT_FALSE(pushBoardUp());
    EXPECT_EQ(cell(0, 0), 0) << "a refused push changes nothing";
    EXPECT_EQ(cell(9, 18), 19 % 7);
}

// --- The fall tick ------------------------------------------------------------------------------

}  // namespace
