// The opponent table: records, lookup, nicks, the window's width, and the
// mirror operations checked pixel for pixel on the records' real images.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "opponents/opponent_table.h"
#include "tests/support/client_fixture.h"

namespace {

// A window's client size.
struct Size {
    int32_t width;
    int32_t height;
    // The defaulted equality lets EXPECT_EQ compare two sizes directly.
    bool operator==(const Size&) const = default;
};

// Lets googletest print a Size in failure messages as "width x height".
std::ostream& operator<<(std::ostream& out, const Size& size) {
    return out << size.width << " x " << size.height;
}

// Fixture helpers that reach the client state's opponent records by index, draw a known pattern
// into a board image, and check an image against that pattern row by row.
class OpponentTable : public ClientTest {
protected:
    // The index is not checked: callers must keep it below opponentCount.
    static OpponentRecord& record(int32_t index) { return clientState().opponents[index]; }
    // Dereferences boardDc, so the record must already have its image.
    static Surface& image(int32_t index) { return *record(index).boardDc; }

    // A different code in every cell, so that any misplaced row shows.
    static int patternCode(int column, int row) { return (column + 3 * row) % SHAPE_TYPES; }
    // Fills every cell of the board with patternCode, so each cell's expected code can be computed
    // again from its column and row.
    static void drawPattern(Surface& image) {
        for (int row = 0; row < BOARD_ROWS; ++row)
            for (int column = 0; column < BOARD_COLUMNS; ++column)
                drawCell(image, patternCode(column, row), column, row, 1, 1);
    }

    // Every cell row shows the pattern's row sourceRow(row), or is empty for -1.
    static void expectRowsFrom(const Surface& image, const std::function<int(int)>& sourceRow) {
        for (int row = 0; row < BOARD_ROWS; ++row) {
            int source = sourceRow(row);
            for (int column = 0; column < BOARD_COLUMNS; ++column) {
                // A negative source row means the whole row must be EMPTY_CELL; otherwise column c
                // must show patternCode(c, source).
                int expected = source < 0 ? EMPTY_CELL : patternCode(column, source);
                EXPECT_EQ(imageCellCode(image, column, row), expected) << "cell (" << column << ", " << row << ")";
            }
        }
        // Every operation must also leave the image's frame black, whatever it did to the cells.
        EXPECT_TRUE(frameIsBlack(image));
    }

    static void expectEmptyImage(const Surface& image) {
        // A source of -1 for every row makes each cell expected to be empty.
        expectRowsFrom(image, [](int) { return -1; });
    }

    // Skips the first two bytes of the cellChanges message, leaving only the three-byte cell
    // triples that drawOpponentCells takes.
    static Bytes triples(std::initializer_list<CellChange> cells) {
        Bytes message = cellChanges(cells);
        return Bytes(message.begin() + 2, message.end());
    }

    // Reads the main window's client size, the part the opponent count is expected to drive.
    static Size windowSize() {
        ClientState& s = clientState();
        return Size{windowClientWidth(s.mainWindow), windowClientHeight(s.mainWindow)};
    }
};

// --- Records and lookup -----------------------------------------------------------

TEST_F(OpponentTable, NewRecordHasItsScoreAnEmptyNickAndAnEmptyBoard) {
    ClientState& s = clientState();
    // The id -1 is accepted, and the score 258 must come back unchanged, so a score beyond one
    // byte's range survives.
    EXPECT_TRUE(addOpponent(-1, 258));
    ASSERT_EQ(s.opponentCount, 1);
    const OpponentRecord& r = record(0);
    EXPECT_EQ(r.playerId, -1);
    EXPECT_EQ(r.gamesWon, 258);
    EXPECT_EQ(r.lines, 0);
    EXPECT_STREQ(r.nick, "");
    // A fadeStep of -1 together with fadeActive false is the idle state a new record starts in.
    EXPECT_EQ(r.fadeStep, -1);
    EXPECT_FALSE(r.fadeActive);
    ASSERT_NE(r.boardDc, nullptr);
    EXPECT_EQ(r.boardDc->width, BOARD_IMAGE_WIDTH);
    EXPECT_EQ(r.boardDc->height, BOARD_IMAGE_HEIGHT);
    expectEmptyImage(*r.boardDc);
}

TEST_F(OpponentTable, FindReturnsTheFirstRecordOfAnIdAndTheCountWhenNoneHasIt) {
    // findOpponent reports "not found" as the current count, so on an empty table the answer 0
    // looks like an index and must be checked against opponentCount.
    EXPECT_EQ(findOpponent(5), 0) << "empty table: 0 is the count, not a record";
    addOpponent(5, 10);
    addOpponent(-1, 20);
    addOpponent(5, 30);  // a second join of one id adds a second record
    EXPECT_EQ(clientState().opponentCount, 3);
    EXPECT_EQ(findOpponent(5), 0);
    EXPECT_EQ(findOpponent(-1), 1);
    // Id 7 is absent from three records, so the answer is the count, 3.
    EXPECT_EQ(findOpponent(7), 3);

    removeOpponent(0);
    // Removing index 0 shifts the later records down, so the id's other record, once at index 2,
    // now sits at index 1.
    ASSERT_EQ(findOpponent(5), 1);
    EXPECT_EQ(record(1).gamesWon, 30) << "after the first goes, the second record of the id answers";
    EXPECT_EQ(findOpponent(-1), 0);
}

// The stored nick keeps at most 15 bytes, and byte 15 is NUL after every call.
TEST_F(OpponentTable, NickIsCutTo15BytesAndEndsAtANul) {
    addOpponent(3, 0);
    struct Case {
        const char* text;
        int32_t length;
        const char* stored;
    };
    // For example, the 20-byte text keeps only its first 15 bytes, and a 16-byte text loses its
    // last byte.
    const Case cases[] = {
        {"ABCDEFGHIJKLMNOPQRST", 20, "ABCDEFGHIJKLMNO"},
        {"Anna", 4, "Anna"},
        {"ABCDEFGHIJKLMNO", 15, "ABCDEFGHIJKLMNO"},
        {"ABCDEFGHIJKLMNOP", 16, "ABCDEFGHIJKLMNO"},
        {"Bo", 2, "Bo"},  // after a full nick: nothing of the old one stays
        {"Ab\0cd", 5, "Ab"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        // setOpponentNick takes raw bytes with an explicit length, so the literal is passed as
        // bytes.
        setOpponentNick(0, reinterpret_cast<const uint8_t*>(c.text), c.length);
        // EXPECT_STREQ compares only up to the first NUL, so the "Ab\0cd" case checks only that
        // the embedded NUL ends the visible nick.
        EXPECT_STREQ(record(0).nick, c.stored) << "length " << c.length;
        // Byte 15 is checked after every case, including short nicks that follow a full one.
        EXPECT_EQ(record(0).nick[15], '\0');
    }
}

// Removal must move each later record together with its image pointer, not just the scores.
TEST_F(OpponentTable, RemovingFromTheMiddleMovesTheRecordsBehindWithTheirImages) {
    ClientState& s = clientState();
    for (int32_t id = 1; id <= 3; ++id) addOpponent(id, id * 10);
    // Record i gets code i at cell (i, 0), so a moved image can still be told apart after the
    // shift.
    for (int32_t index = 0; index < 3; ++index) drawCell(image(index), index, index, 0, 1, 1);
    Surface* first = record(0).boardDc;
    Surface* last = record(2).boardDc;

    removeOpponent(1);
    ASSERT_EQ(s.opponentCount, 2);
    EXPECT_EQ(record(0).playerId, 1);
    EXPECT_EQ(record(0).boardDc, first);
    EXPECT_EQ(record(1).playerId, 3);
    EXPECT_EQ(record(1).gamesWon, 30);
    EXPECT_EQ(record(1).boardDc, last);
    // The image that moved from index 2 to index 1 still shows code 2 at cell (2, 0).
    EXPECT_EQ(imageCellCode(image(1), 2, 0), 2);

    removeOpponent(1);  // the last: nothing moves
    ASSERT_EQ(s.opponentCount, 1);
    EXPECT_EQ(record(0).boardDc, first);
    EXPECT_EQ(imageCellCode(image(0), 0, 0), 0);

    removeOpponent(0);
    EXPECT_EQ(s.opponentCount, 0);
    EXPECT_EQ(findOpponent(1), 0);
    // Once the last record is gone, the window shrinks to the width for zero opponents.
    EXPECT_EQ(windowSize(), (Size{windowWidthFor(0), windowHeight()}));
}

TEST_F(OpponentTable, WindowWidthFollowsTheCountAndIsRepaintedWhole) {
    // Clears the pending update region, so updateRect afterwards shows only what the next add
    // invalidated.
    validateWindow();
    for (int32_t count = 1; count <= 3; ++count) {
        addOpponent(count, 0);
        Size size{windowWidthFor(count), windowHeight()};
        EXPECT_EQ(windowSize(), size) << count << " opponents";
        // Each add must invalidate the whole client area, not just the new board.
        EXPECT_EQ(updateRect(), (Rect{0, 0, size.width, size.height}));
        validateWindow();
    }
    // The last board fits: 156 + 168 + 2 * 166 + 162 = 818 of 828.
    EXPECT_EQ(windowSize().width, 828);
    // The right edge of the third board, at index 2, must lie inside the window.
    EXPECT_LE(opponentBoardArea(2).right, windowSize().width);

    removeOpponent(1);
    EXPECT_EQ(windowSize(), (Size{windowWidthFor(2), windowHeight()}));
    // A removal also resizes the window and invalidates all of it again.
    EXPECT_EQ(updateRect(), (Rect{0, 0, windowWidthFor(2), windowHeight()}));
}

TEST_F(OpponentTable, JoinBeyondTheBoundIsRefusedWithOneWarning) {
    ClientState& s = clientState();
    // The window is resized only at the last join: ninety resizes of frames
    // up to 15,000 pixels wide cost seconds and show nothing more.
    Window* window = s.mainWindow;
    // Without a main window, the adds below skip resizing, as the windowless test further down
    // also shows.
    s.mainWindow = nullptr;
    for (int32_t id = 0; id < MAX_OPPONENTS - 1; ++id) ASSERT_TRUE(addOpponent(id, 0));
    s.mainWindow = window;
    ASSERT_TRUE(addOpponent(MAX_OPPONENTS - 1, 0));
    EXPECT_EQ(windowSize().width, windowWidthFor(MAX_OPPONENTS));
    // Kept so the refused join can be shown not to touch the last record's image.
    Surface* lastImage = record(MAX_OPPONENTS - 1).boardDc;

    consoleCaptureBegin();
    // A join at full capacity returns false and prints exactly one warning line naming the player
    // and the bound.
    EXPECT_FALSE(addOpponent(120, 4));
    EXPECT_EQ(consoleCaptureEnd(),
              "Warnung: Spieler 120 kann nicht aufgenommen werden, es sind schon 90 Gegner da.\n");
    EXPECT_EQ(s.opponentCount, MAX_OPPONENTS);
    // The refused id is not in the table, so the lookup answers with the count, MAX_OPPONENTS.
    EXPECT_EQ(findOpponent(120), MAX_OPPONENTS);
    EXPECT_EQ(record(MAX_OPPONENTS - 1).boardDc, lastImage);
    EXPECT_EQ(windowSize().width, windowWidthFor(MAX_OPPONENTS));

    // A place freed is a place to join again.
    removeOpponent(0);
    // After one removal the count is MAX_OPPONENTS - 1, so the join succeeds and the new record
    // lands at the end.
    EXPECT_TRUE(addOpponent(120, 4));
    EXPECT_EQ(findOpponent(120), MAX_OPPONENTS - 1);
}

TEST_F(OpponentTable, WithoutAWindowTheTableWorksAndNoTimerStarts) {
    ClientState& s = clientState();
    Window* window = s.mainWindow;
    s.mainWindow = nullptr;
    EXPECT_TRUE(addOpponent(1, 0));
    EXPECT_TRUE(addOpponent(2, 0));
    // Without a window no fade timer can be set, so the record stays idle with fadeStep -1.
    startOpponentFade(1);
    EXPECT_FALSE(record(1).fadeActive);
    EXPECT_EQ(record(1).fadeStep, -1);
    removeOpponent(0);
    EXPECT_EQ(s.opponentCount, 1);
    s.mainWindow = window;
    // The window keeps the fixture's default size, because no add or remove touched it while it
    // was detached.
    EXPECT_EQ(windowSize(), (Size{TEST_WINDOW_WIDTH, TEST_WINDOW_HEIGHT}));
    // Fade timers are keyed by OPPONENT_FADE_TIMER_BASE plus the record index; after the removal,
    // the faded record would sit at index 0.
    EXPECT_FALSE(headlessTimerActive(window, OPPONENT_FADE_TIMER_BASE));
}

TEST_F(OpponentTable, ScoresResetAndGameResetKeepWhatTheyShould) {
    addOpponent(1, 4);
    addOpponent(2, 7);
    const uint8_t nick[] = {'Z', 'o', 'e'};
    setOpponentNick(1, nick, 3);
    const uint8_t rows[] = {19, 19};
    // Removing two rows gives the record 2 lines, so the game reset has something to clear.
    removeOpponentRows(1, rows, 2);
    drawCell(image(1), 5, 4, 4, 1, 1);

    // A game reset zeroes lines but must keep gamesWon, the nick and the board image.
    resetOpponentsForGame();
    EXPECT_EQ(record(1).lines, 0);
    EXPECT_EQ(record(1).gamesWon, 7);
    EXPECT_STREQ(record(1).nick, "Zoe");
    EXPECT_EQ(imageCellCode(image(1), 4, 4), 5);

    // Adds a line again so that resetOpponentScores is seen to clear lines as well as gamesWon.
    removeOpponentRows(1, rows, 1);
    resetOpponentScores();
    for (int32_t index = 0; index < 2; ++index) {
        EXPECT_EQ(record(index).gamesWon, 0);
        EXPECT_EQ(record(index).lines, 0);
    }
    EXPECT_STREQ(record(1).nick, "Zoe");
}

TEST_F(OpponentTable, ReleaseStopsFadesAndEmptiesTheTable) {
    ClientState& s = clientState();
    addOpponent(1, 0);
    addOpponent(2, 0);
    startOpponentFade(1);
    // The timer for the record at index 1 is OPPONENT_FADE_TIMER_BASE + 1.
    ASSERT_TRUE(headlessTimerActive(s.mainWindow, OPPONENT_FADE_TIMER_BASE + 1));

    releaseOpponents();
    EXPECT_EQ(s.opponents, nullptr);
    EXPECT_EQ(s.opponentCount, 0);
    EXPECT_FALSE(headlessTimerActive(s.mainWindow, OPPONENT_FADE_TIMER_BASE + 1));
    releaseOpponents();  // twice is harmless
    // The table is usable again after release: a new add re-creates the storage.
    EXPECT_TRUE(addOpponent(3, 0));
    EXPECT_EQ(s.opponentCount, 1);
}

// --- Mirror operations ------------------------------------------------------------

TEST_F(OpponentTable, CellsAreDrawnAndLeftoverBytesIgnored) {
    addOpponent(1, 0);
    addOpponent(2, 0);
    // Cell (3, 3) is first set to 2 and then to EMPTY_CELL, so triples are applied in order and
    // the later one wins.
    Bytes bytes = triples({{0, 0, 0}, {9, 19, 6}, {4, 7, GREY_CELL}, {3, 3, 2}, {3, 3, EMPTY_CELL}});
    bytes.push_back(5);
    bytes.push_back(5);  // two bytes of no triple
    drawOpponentCells(1, bytes.data(), int32_t(bytes.size()));

    for (int row = 0; row < BOARD_ROWS; ++row) {
        for (int column = 0; column < BOARD_COLUMNS; ++column) {
            int expected = EMPTY_CELL;
            if (column == 0 && row == 0) expected = 0;
            if (column == 9 && row == 19) expected = 6;
            if (column == 4 && row == 7) expected = GREY_CELL;
            EXPECT_EQ(imageCellCode(image(1), column, row), expected) << column << ", " << row;
        }
    }
    EXPECT_TRUE(frameIsBlack(image(1)));
    // Drawing into record 1 must leave record 0's image empty.
    expectEmptyImage(image(0));

    std::vector<Color> pixels = image(1).pixels;
    drawOpponentCells(1, bytes.data() + 3, 2);
    EXPECT_EQ(image(1).pixels, pixels) << "fewer than three bytes draw nothing";
}

// Triples with a column past 9, a row past 19, or a code outside the palette are dropped one by
// one, each warning with a count of 1 and leaving the pattern's pixels unchanged.
TEST_F(OpponentTable, TriplesOutsideTheBoardOrThePaletteAreSkipped) {
    addOpponent(9, 0);
    drawPattern(image(0));
    const std::vector<Color> pattern = image(0).pixels;
    const uint8_t bad[][3] = {
        {10, 0, 2}, {0xFF, 0, 2}, {0, 20, 2}, {0, 0xFF, 2}, {9, 0x80, 1},
        {0, 0, 9},  {0, 0, 0xFF}, {0x7F, 0x7F, 0x7F},
    };
    for (const auto& triple : bad) {
        SCOPED_TRACE(testing::Message() << int(triple[0]) << ", " << int(triple[1]) << ", " << int(triple[2]));
        consoleCaptureBegin();
        drawOpponentCells(0, triple, 3);
        EXPECT_EQ(consoleCaptureEnd(),
                  "Warnung: Feld\xC3\xA4nderungen au\xC3\x9f" "erhalb des Spielfelds von Spieler 9 verworfen (1).\n");
        EXPECT_EQ(image(0).pixels, pattern);
    }

    // A good triple behind bad ones is still drawn.
    const uint8_t mixed[] = {10, 0, 2, 1, 1, 5, 0, 0, 0xF0};
    consoleCaptureBegin();
    drawOpponentCells(0, mixed, 9);
    EXPECT_EQ(consoleCaptureEnd(),
              "Warnung: Feld\xC3\xA4nderungen au\xC3\x9f" "erhalb des Spielfelds von Spieler 9 verworfen (2).\n");
    EXPECT_EQ(imageCellCode(image(0), 1, 1), 5);
    EXPECT_TRUE(frameIsBlack(image(0)));
}

// Row numbers are applied one at a time to the current board, each removal adds one line, and
// numbers outside 0 to 19 are skipped with a warning.
TEST_F(OpponentTable, RemovedRowsLetTheRowsAboveFallAndCountAsLines) {
    struct Case {
        const char* name;
        std::vector<uint8_t> rows;
        std::function<int(int)> sourceRow;
        int32_t lines;
        bool warned;
    };
    // For example, in "18 then 19", removing 18 drops rows 0 to 17 by one, so row 19 then holds
    // the old 17 and removing it drops everything again: row r shows pattern row r - 2. In "5
    // twice", the second 5 removes what was row 4, so rows 2 to 5 show r - 2 while rows 6 and
    // below are untouched.
    const Case cases[] = {
        {"18 then 19", {18, 19}, [](int row) { return row >= 2 ? row - 2 : -1; }, 2, false},
        {"row 0", {0}, [](int row) { return row == 0 ? -1 : row; }, 1, false},
        {"row 19", {19}, [](int row) { return row - 1; }, 1, false},
        {"5 twice", {5, 5}, [](int row) { return row >= 6 ? row : row >= 2 ? row - 2 : -1; }, 2, false},
        {"none", {}, [](int row) { return row; }, 0, false},
        {"out of range", {20, 0xFF, 0x80, 0x7F}, [](int row) { return row; }, 0, true},
        {"bad then 19", {0xEC, 19}, [](int row) { return row - 1; }, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case adds a fresh record at index 0 and releases it at the end, so no case sees
        // another's board or line count.
        addOpponent(4, 0);
        drawPattern(image(0));
        consoleCaptureBegin();
        removeOpponentRows(0, c.rows.data(), int32_t(c.rows.size()));
        std::string log = consoleCaptureEnd();
        expectRowsFrom(image(0), c.sourceRow);
        EXPECT_EQ(record(0).lines, c.lines);
        // rfind with position 0 only matches at the start, so this tests whether the log begins
        // with the warning prefix.
        EXPECT_EQ(log.rfind("Warnung: Zeilennummern", 0) == 0, c.warned) << log;
        releaseOpponents();
    }
}

TEST_F(OpponentTable, PushedRowMovesEveryRowUpAndEmptiesTheBottom) {
    addOpponent(1, 0);
    addOpponent(2, 0);
    drawPattern(image(1));
    // A pushed row shifts every row up by one, empties the bottom row, leaves the line count
    // alone, and does not touch the other record.
    pushOpponentRow(1);
    expectRowsFrom(image(1), [](int row) { return row < BOARD_ROWS - 1 ? row + 1 : -1; });
    expectEmptyImage(image(0));
    EXPECT_EQ(record(1).lines, 0);
}

TEST_F(OpponentTable, ClearedBoardIsEmptyInsideABlackFrame) {
    addOpponent(1, 0);
    drawPattern(image(0));
    // The top pixel row of the frame is painted non-black, so clearing must restore the frame as
    // well as empty the cells.
    fillRect(image(0), Rect{0, 0, BOARD_IMAGE_WIDTH, 1}, rgb(9, 9, 9));  // even a damaged frame
    clearOpponentBoard(0);
    expectEmptyImage(image(0));
}

}  // namespace
