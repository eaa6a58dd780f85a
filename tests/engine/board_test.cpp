// Board, shape table, cell drawing, recorders and applyChanges.
#include <algorithm>
#include <set>
#include <utility>

#include "engine_fixture.h"
#include "tests/support/assert_death.h"

namespace {

// --- Random generator: the sequence peers and replays rely on -----------------

TEST(RandomSequence, SeedOneGivesTheKnownFirstDraws) {
    // Resetting the client state first keeps draws from earlier tests out of the sequence. After
    // seed 1 the draws must come out exactly as listed. The game-start test in the landing tests
    // relies on the first two of them, 41 and 18467.
    resetClientState();
    seedRandom(1);
    const int32_t expected[] = {41, 18467, 6334, 26500, 19169};
    for (int32_t value : expected) EXPECT_EQ(randomDraw(), value);
}

// --- Shape table --------------------------------------------------------------

// The stored order of the cells is wire-visible: it is the order of the
// entries the recorders produce. Pinned here entry by entry.
TEST(ShapeTableTest, HoldsEveryOffsetInItsStoredOrder) {
    // Each row of eight numbers holds four (dx, dy) pairs, one per cell, for the four rotations of
    // one type. Types with fewer distinct orientations repeat rows. Type 1 has the same offsets in
    // every rotation, and types 0, 5 and 6 repeat rotations 0 and 1 as 2 and 3.
    const int expected[SHAPE_TYPES][SHAPE_ROTATIONS][8] = {
        {{1, 2, 2, 2, 3, 2, 4, 2}, {3, 0, 3, 1, 3, 2, 3, 3}, {1, 2, 2, 2, 3, 2, 4, 2}, {3, 0, 3, 1, 3, 2, 3, 3}},
        {{2, 3, 3, 3, 2, 2, 3, 2}, {2, 3, 3, 3, 2, 2, 3, 2}, {2, 3, 3, 3, 2, 2, 3, 2}, {2, 3, 3, 3, 2, 2, 3, 2}},
        {{2, 2, 3, 2, 4, 2, 3, 3}, {3, 2, 3, 3, 3, 4, 4, 3}, {3, 2, 2, 3, 3, 3, 4, 3}, {2, 3, 3, 2, 3, 3, 3, 4}},
        {{2, 2, 3, 2, 4, 2, 2, 3}, {3, 2, 3, 3, 3, 4, 4, 4}, {2, 3, 3, 3, 4, 2, 4, 3}, {2, 2, 3, 2, 3, 3, 3, 4}},
        {{2, 2, 3, 2, 4, 2, 4, 3}, {3, 2, 3, 3, 3, 4, 4, 2}, {2, 2, 2, 3, 3, 3, 4, 3}, {2, 4, 3, 2, 3, 3, 3, 4}},
        {{2, 3, 3, 2, 3, 3, 4, 2}, {3, 2, 3, 3, 4, 3, 4, 4}, {2, 3, 3, 2, 3, 3, 4, 2}, {3, 2, 3, 3, 4, 3, 4, 4}},
        {{2, 2, 3, 2, 3, 3, 4, 3}, {3, 3, 3, 4, 4, 2, 4, 3}, {2, 2, 3, 2, 3, 3, 4, 3}, {3, 3, 3, 4, 4, 2, 4, 3}},
    };
    for (int type = 0; type < SHAPE_TYPES; ++type)
        for (int rotation = 0; rotation < SHAPE_ROTATIONS; ++rotation)
            for (int i = 0; i < SHAPE_CELLS; ++i) {
                // Cell i reads its dx from position 2 · i and its dy from 2 · i + 1. The streamed
                // type/rotation/index names the entry that differs.
                EXPECT_EQ(SHAPE_TABLE[type][rotation][i].dx, expected[type][rotation][2 * i])
                    << type << "/" << rotation << "/" << i;
                EXPECT_EQ(SHAPE_TABLE[type][rotation][i].dy, expected[type][rotation][2 * i + 1])
                    << type << "/" << rotation << "/" << i;
            }
}

// The cells of a rotation, moved so that the smallest dx and dy are 0.
std::set<std::pair<int, int>> normalised(std::set<std::pair<int, int>> cells) {
    // Both minima start at 99, above the table's offsets. Shifting every cell by the minima makes
    // two shapes compare equal when they differ only by a translation, which is all the rotation
    // check needs.
    int minX = 99, minY = 99;
    for (auto [x, y] : cells) minX = std::min(minX, x), minY = std::min(minY, y);
    std::set<std::pair<int, int>> result;
    for (auto [x, y] : cells) result.insert({x - minX, y - minY});
    return result;
}

// Example for the bar: rotation 0 offsets (1,2) to (4,2) turn into (2,-1) to (2,-4). These
// normalise to (0,0) to (0,3), the same set that rotation 1's offsets (3,0) to (3,3) give.
TEST(ShapeTableTest, EachRotationIsAQuarterTurnAnticlockwiseOfThePrevious) {
    for (int type = 0; type < SHAPE_TYPES; ++type) {
        for (int rotation = 0; rotation < SHAPE_ROTATIONS; ++rotation) {
            std::set<std::pair<int, int>> turned, next;
            for (const ShapeOffset& o : SHAPE_TABLE[type][rotation]) {
                // With y pointing down, anticlockwise on the screen takes (x, y) to (y, -x).
                turned.insert({o.dy, -o.dx});
            }
            // (rotation + 1) % 4 wraps rotation 3 back to 0, so the turn that closes the cycle is
            // checked too.
            for (const ShapeOffset& o : SHAPE_TABLE[type][(rotation + 1) % 4]) next.insert({o.dx, o.dy});
            EXPECT_EQ(normalised(turned), normalised(next)) << "type " << type << " rotation " << rotation;
            // The set drops duplicate offsets, so a size below 4 means two cells of that rotation
            // coincide.
            EXPECT_EQ(next.size(), 4u) << "four distinct cells";
        }
    }
}

// Adding SPAWN_X, the bar's lowest dx of 1 lands in column 3 and the square's dx 2..3 in columns
// 4..5, which makes SPAWN_X 2. Every other type spans columns 4..6. Rotation 0 uses only dy 2 and
// 3, so a piece at the spawn y of -2 used in the landing tests covers rows 0 and 1 only.
TEST(ShapeTableTest, SpawnRowsAndColumnsAsOtherPartsAssume) {
    for (int type = 0; type < SHAPE_TYPES; ++type) {
        int minColumn = 99, maxColumn = -99;
        for (const ShapeOffset& o : SHAPE_TABLE[type][0]) {
            EXPECT_TRUE(o.dy == 2 || o.dy == 3);
            minColumn = std::min(minColumn, SPAWN_X + o.dx);
            maxColumn = std::max(maxColumn, SPAWN_X + o.dx);
        }
        EXPECT_EQ(minColumn, type == 0 ? 3 : 4) << type;
        EXPECT_EQ(maxColumn, type == 1 ? 5 : 6) << type;
        for (int rotation = 0; rotation < SHAPE_ROTATIONS; ++rotation)
            for (const ShapeOffset& o : SHAPE_TABLE[type][rotation]) {
                // The offsets of every rotation must stay within dx 1..4 and dy 0..4.
                EXPECT_TRUE(o.dx >= 1 && o.dx <= 4);
                EXPECT_TRUE(o.dy >= 0 && o.dy <= 4);
            }
    }
}

// --- drawCell -------------------------------------------------------------------

constexpr Color SENTINEL = 0x00123456;

// The instantiation below parameterises this over each cell code from 0 to CELL_CODES - 1.
class DrawCellTest : public ::testing::TestWithParam<int> {};

// Every pixel of the 16 x 16 square, and nothing around it.
TEST_P(DrawCellTest, PaintsTheBevelledSquareExactly) {
    int code = GetParam();
    // The sentinel fill makes any pixel that drawCell touches outside its square show up as a
    // mismatch.
    Surface* surface = createSurface(40, 40);
    fillRect(*surface, Rect{0, 0, 40, 40}, SENTINEL);
    // Colours left over from earlier drawing must not matter.
    setPenColor(*surface, 0x00010203);
    setBrushColor(*surface, 0x00040506);
    // The last two arguments are a pixel origin, and each cell is 16 pixels wide. So 3 + 16 · 1 =
    // 19 and 2 + 16 · 1 = 18.
    drawCell(*surface, code, 1, 1, 3, 2);  // square at (19, 18)
    const CellColors& c = PALETTE[code];
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            int dx = x - 19, dy = y - 18;
            Color expected = SENTINEL;
            if (dx >= 0 && dx < 16 && dy >= 0 && dy < 16) {
                // Light is the whole top row plus the left column down to dy 14. Shadow is the
                // whole bottom row plus the right column from dy 1, and the rest is face. Light is
                // tested first, so corner (15, 0) is light. Corner (0, 15) is kept out of light by
                // dy <= 14, so it is shadow.
                bool lightPixel = dy == 0 || (dx == 0 && dy <= 14);
                bool shadowPixel = dy == 15 || (dx == 15 && dy >= 1);
                expected = lightPixel ? c.light : shadowPixel ? c.shadow : c.face;
            }
            // ASSERT stops at the first wrong pixel, so one bad code gives one failure rather than
            // hundreds.
            ASSERT_EQ(getPixel(*surface, x, y), expected) << "code " << code << " at " << x << "," << y;
        }
    }
    EXPECT_EQ(getPixel(*surface, 19 + 15, 18), c.light) << "top-right corner is light";
    EXPECT_EQ(getPixel(*surface, 19, 18 + 15), c.shadow) << "bottom-left corner is shadow";
    destroySurface(surface);
}

INSTANTIATE_TEST_SUITE_P(AllCodes, DrawCellTest, ::testing::Range(0, CELL_CODES));

TEST(DrawCellColours, EmptyIsFlatGreyAndGreyCellIsWhiteGreyDarkGrey) {
    // The empty cell uses one value for light, face and shadow, so it draws as a flat square with
    // no bevel. The grey cell has a distinct value in each role.
    EXPECT_EQ(PALETTE[EMPTY_CELL].light, 0x00B2B2B2u);
    EXPECT_EQ(PALETTE[EMPTY_CELL].face, 0x00B2B2B2u);
    EXPECT_EQ(PALETTE[EMPTY_CELL].shadow, 0x00B2B2B2u);
    EXPECT_EQ(PALETTE[GREY_CELL].light, 0x00FFFFFFu);
    EXPECT_EQ(PALETTE[GREY_CELL].face, 0x00B2B2B2u);
    EXPECT_EQ(PALETTE[GREY_CELL].shadow, 0x00808080u);
}

// The shape colours as red, green, blue: light, face, shadow per code. Colours
// are stored as 0x00BBGGRR, so a byte-order slip shows here.
TEST(DrawCellColours, ShapeColoursAsRedGreenBlue) {
    struct Shade { uint8_t red, green, blue; };
    // There is one row per shape code 0..6, holding light, face and shadow in that order. rgb()
    // packs each shade, so the comparison checks byte order as well as values.
    const Shade expected[7][3] = {
        {{250, 0, 0}, {188, 0, 0}, {125, 0, 0}},
        {{0, 240, 0}, {0, 168, 0}, {0, 112, 0}},
        {{64, 128, 240}, {0, 96, 216}, {0, 64, 124}},
        {{208, 176, 0}, {150, 128, 0}, {112, 96, 0}},
        {{0, 176, 176}, {0, 128, 128}, {0, 96, 96}},
        {{250, 0, 250}, {188, 0, 188}, {125, 0, 125}},
        {{188, 0, 250}, {125, 0, 188}, {31, 0, 125}},
    };
    for (int code = 0; code < 7; ++code) {
        SCOPED_TRACE(code);
        const Shade* e = expected[code];
        EXPECT_EQ(PALETTE[code].light, rgb(e[0].red, e[0].green, e[0].blue));
        EXPECT_EQ(PALETTE[code].face, rgb(e[1].red, e[1].green, e[1].blue));
        EXPECT_EQ(PALETTE[code].shadow, rgb(e[2].red, e[2].green, e[2].blue));
    }
}

TEST(DrawCellColours, EmptyOverAColouredCellLeavesNoBevel) {
    Surface* surface = createSurface(18, 18);
    // At column 0 with origin (1, 1) the cell covers pixels 1..16. Drawing EMPTY_CELL over code 5
    // must repaint all of them in BOARD_GREY and leave no bevel colour behind. Pixel (0, 0) lies
    // outside the cell and must keep the 0 the new surface starts with.
    drawCell(*surface, 5, 0, 0, 1, 1);
    drawCell(*surface, EMPTY_CELL, 0, 0, 1, 1);
    for (int y = 1; y < 17; ++y)
        for (int x = 1; x < 17; ++x) ASSERT_EQ(getPixel(*surface, x, y), BOARD_GREY);
    EXPECT_EQ(getPixel(*surface, 0, 0), 0u);
    destroySurface(surface);
}

TEST(DrawCellColours, ACodeOutsideThePaletteDrawsNothing) {
    Surface* surface = createSurface(18, 18);
    fillRect(*surface, Rect{0, 0, 18, 18}, SENTINEL);
    // -1 is below the palette, and 9 and 200 are expected to lie beyond it. None of the three may
    // change a pixel.
    for (int code : {-1, 9, 200}) drawCell(*surface, code, 0, 0, 1, 1);
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 18; ++x) ASSERT_EQ(getPixel(*surface, x, y), SENTINEL);
    destroySurface(surface);
}

// --- Board operations -----------------------------------------------------------------

TEST(BoardOps, ClearBoardEmptiesAllCellsAndStampUsesColumnMajorLayout) {
    resetClientState();
    ClientState& s = clientState();
    // Filling every cell with 3 first shows that clearBoard resets each cell, rather than finding
    // the cells already empty.
    for (uint8_t& c : s.board.cells) c = 3;
    clearBoard();
    for (uint8_t c : s.board.cells) ASSERT_EQ(c, EMPTY_CELL);
    stampPiece(4, 5, 10, 3);  // J rotation 3: (2,4) (3,2) (3,3) (3,4)
    // Cells are stored column-major with 20 rows per column, at index 20 · column + row. Offset
    // (2, 4) from (5, 10) is cell (7, 14), which is index 154.
    EXPECT_EQ(s.board.cells[20 * 7 + 14], 4);
    EXPECT_EQ(s.board.cells[20 * 8 + 12], 4);
    EXPECT_EQ(s.board.cells[20 * 8 + 13], 4);
    EXPECT_EQ(s.board.cells[20 * 8 + 14], 4);
    int filled = 0;
    for (uint8_t c : s.board.cells) filled += c != EMPTY_CELL;
    // Exactly four filled cells means stampPiece wrote nothing beyond the piece.
    EXPECT_EQ(filled, 4);
}

// --- Recorders ------------------------------------------------------------------------

using Recorders = EngineTest;

// The bar in rotation 0 at (2, 5) covers (3, 7) to (6, 7), and recordErase lists those four with
// code 7, the empty code. After x becomes 3 the piece covers (4, 7) to (7, 7). recordPiece cancels
// the three erase entries it covers again and adds (7, 7) with code 0, so count falls from 4 to 2.
TEST_F(Recorders, BarMovedOneColumnRightGivesTwoEntries) {
    placePiece(0, 2, 5, 0);
    ChangeList list;
    int32_t count = 0;
    recordErase(count, list);
    EXPECT_EQ(count, 4);
    clientState().currentPiece.x = 3;
    recordPiece(count, list);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(entries(list), (std::vector<CellChange>{{3, 7, 7}, {7, 7, 0}}));
    // A negative column marks the end of the list, directly after the last live entry.
    EXPECT_LT(list[2].column, 0);
}

// For every type, erasing and redrawing a piece in place cancels all four pairs, leaving only the
// terminator in slot 0.
TEST_F(Recorders, UnchangedPositionCancelsEverything) {
    for (int type = 0; type < SHAPE_TYPES; ++type) {
        placePiece(type, 3, 4, type % 4);
        ChangeList list;
        int32_t count = 0;
        recordErase(count, list);
        recordPiece(count, list);
        EXPECT_EQ(count, 0) << type;
        EXPECT_LT(list[0].column, 0) << type;
    }
}

TEST_F(Recorders, EraseSkipsCellsAboveTheTopAndKeepsOrder) {
    // Vertical bar at y -2: rows -2, -1, 0, 1 in column 5.
    placePiece(0, 2, -2, 1);
    ChangeList list;
    int32_t count = 0;
    // Rows -2 and -1 lie above the board, so only rows 0 and 1 are recorded, in table order.
    recordErase(count, list);
    EXPECT_EQ(entries(list), (std::vector<CellChange>{{5, 0, 7}, {5, 1, 7}}));
    EXPECT_EQ(count, 2);
}

TEST_F(Recorders, EraseThenPieceListsGivenUpCellsThenNewCellsInTableOrder) {
    // T rotation 0 at (1, 3): (3,5) (4,5) (5,5) (4,6); turned to rotation 1: (4,5) (4,6) (4,7) (5,6).
    placePiece(2, 1, 3, 0);
    ChangeList list;
    int32_t count = 0;
    recordErase(count, list);
    clientState().currentPiece.rotation = 1;
    recordPiece(count, list);
    // The shared cells (4, 5) and (4, 6) cancel. The given-up cells stay in erase order, and the
    // new ones follow in the order of the rotation-1 offsets.
    EXPECT_EQ(entries(list), (std::vector<CellChange>{{3, 5, 7}, {5, 5, 7}, {4, 7, 2}, {5, 6, 2}}));
}

TEST_F(Recorders, AppendBehindExistingEntries) {
    ChangeList list;
    list[0] = {9, 19, 8};
    // A count of 1 tells the recorder that slot 0 is taken, so the square's four entries start at
    // slot 1.
    int32_t count = 1;
    placePiece(1, 0, 0, 0);  // square at (2,3) (3,3) (2,2) (3,2)
    recordPiece(count, list);
    EXPECT_EQ(entries(list), (std::vector<CellChange>{{9, 19, 8}, {2, 3, 1}, {3, 3, 1}, {2, 2, 1}, {3, 2, 1}}));
}

// A missing list or one without room for a piece is a caller's mistake.
TEST_F(Recorders, NoListOrNoRoomTripsTheAssert) {
    placePiece(1, 0, 0, 0);
    int32_t none = 0;
    EXPECT_ASSERT_FAILS(recordErase(none, nullptr));
    EXPECT_ASSERT_FAILS(recordPiece(none, nullptr));
    EXPECT_ASSERT_FAILS(lockAndContinue(nullptr));
    ChangeList list;
    // At this count four entry slots still remain, yet the test expects the assert, so recordPiece
    // needs more room than the four entries alone.
    int32_t full = CHANGE_LIST_CAPACITY - SHAPE_CELLS;
    EXPECT_ASSERT_FAILS(recordPiece(full, list));
}

// --- applyChanges ---------------------------------------------------------------------

using ApplyChanges = EngineTest;

TEST_F(ApplyChanges, BarMoveSendsEightBytesDrawsAndInvalidatesTheBoardArea) {
    placePiece(0, 2, 5, 0);
    drawBoardImage();
    // drawBoardImage draws only stored cells, and the falling piece is not stored. So its four
    // cells are drawn into the image here, as its spawn would have done.
    for (int column = 3; column <= 6; ++column) drawCell(*clientState().ownBoardDc, 0, column, 7, 1, 1);
    // Validating first means updateRect shows only what applyChanges invalidates.
    validateWindow();
    ChangeList list;
    moveSideways(DIRECTION_RIGHT, list);
    applyChanges(list, Repaint::OwnBoard);

    // The message is 0 and code 4, then one column, row, code triple per entry: (3, 7, 7) and then
    // (7, 7, 0).
    EXPECT_EQ(sentMessages(), (std::vector<Bytes>{{0, 4, 3, 7, 7, 7, 7, 0}}));
    expectImageShowsBoard(true);
    EXPECT_EQ(imageCellCode(*clientState().ownBoardDc, 3, 7), EMPTY_CELL);
    EXPECT_EQ(imageCellCode(*clientState().ownBoardDc, 7, 7), 0);
    EXPECT_EQ(updateRect(), TEST_BOARD_AREA);
}

// With an empty list no message goes out and OwnBoard invalidates nothing. WholeWindow still
// invalidates the whole window.
TEST_F(ApplyChanges, EmptyListDoesNothingUnlessTheWholeWindowIsAsked) {
    validateWindow();
    ChangeList list;
    terminateList(list, 0);
    applyChanges(list, Repaint::OwnBoard);
    EXPECT_TRUE(sentMessages().empty());
    EXPECT_EQ(updateRect(), NO_UPDATE);

    applyChanges(list, Repaint::WholeWindow);
    EXPECT_TRUE(sentMessages().empty());
    EXPECT_EQ(updateRect(), TEST_WHOLE_WINDOW);
    expectImageShowsBoard(false);
}

TEST_F(ApplyChanges, TwentyFourEntriesMakeASeventyFourByteMessage) {
    ChangeList list;
    // Entry i has column i % 10, row 10 + i / 10 and code i % 9, so rows 10 to 12 and codes 0 to 8
    // all appear.
    for (int i = 0; i < 24; ++i) list[i] = {i % 10, 10 + i / 10, i % 9};
    terminateList(list, 24);
    applyChanges(list, Repaint::OwnBoard);
    std::vector<Bytes> sent = sentMessages();
    ASSERT_EQ(sent.size(), 1u);
    // 2 header bytes plus 3 · 24 gives 74. The last triple, at bytes 71..73, is entry 23: column
    // 3, row 12, code 5.
    ASSERT_EQ(sent[0].size(), 74u);
    EXPECT_EQ(sent[0][71], 3);
    EXPECT_EQ(sent[0][72], 12);
    EXPECT_EQ(sent[0][73], 23 % 9);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(imageCellCode(*clientState().ownBoardDc, i % 10, 10 + i / 10), i % 9);
}

TEST_F(ApplyChanges, OverlongListIsNotSentButStillDrawn) {
    // 84 entries fit a frame exactly (254 bytes); 85 do not (257 bytes).
    std::vector<CellChange> list(86);
    // Entry i goes to column i % 10, row i / 10, with code 5. Slot 84 first holds the terminator,
    // giving 84 entries. Later the vector's 86th slot takes the terminator, so 85 entries are
    // live.
    for (int i = 0; i < 85; ++i) list[size_t(i)] = {i % 10, i / 10, 5};
    list[84].column = -1;
    applyChanges(list.data(), Repaint::OwnBoard);
    std::vector<Bytes> sent = sentMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 254u);

    list[84] = {4, 8, 5};
    list[85].column = -1;
    validateWindow();
    // The warning text is compared exactly, including the size 2 + 3 · 85 = 257.
    consoleCaptureBegin();
    applyChanges(list.data(), Repaint::OwnBoard);
    std::string console = consoleCaptureEnd();
    EXPECT_EQ(console, "Warnung: Das empfangene Kommando ist zu gross (257 Bytes). "
                       "Die Daten wurden nicht uebermittelt.\n");
    // An oversized list is still applied locally. All 85 cells show code 5 and the board area is
    // invalidated; only the send is dropped.
    EXPECT_TRUE(sentMessages().empty());
    for (int i = 0; i < 85; ++i) EXPECT_EQ(imageCellCode(*clientState().ownBoardDc, i % 10, i / 10), 5);
    EXPECT_EQ(updateRect(), TEST_BOARD_AREA);
}

}  // namespace
