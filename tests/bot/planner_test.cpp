// The planner on fixed boards: what it reaches, what it prefers, and that its
// key paths are the keyboard's. The choices are those of the shipped weights
// (DEFAULT_WEIGHTS): a retuning that changes one should be looked at.
#include <algorithm>
#include <vector>

#include "bot/keys.h"
#include "bot_fixture.h"

namespace {

enum Shape { I = 0, O = 1, T = 2, L = 3, J = 4, S = 5, Z = 6 };

std::vector<Placement> placementsOf(const Board& board, int type) {
    std::vector<Placement> found(MAX_PLACEMENTS);
    found.resize(size_t(findPlacements(board, spawned(type), Moves::All, found.data(), MAX_PLACEMENTS)));
    return found;
}

Placement bestOf(const Board& board, int type, int nextType, const PlannerSettings& settings) {
    std::vector<Placement> ranked(MAX_PLACEMENTS);
    int count = rankPlacements(board, spawned(type), nextType, settings, ranked.data(), MAX_PLACEMENTS);
    EXPECT_GT(count, 0);
    return ranked[0];
}

// --- Choices ----------------------------------------------------------------------------

struct ClearCase {
    const char* name;
    Board board;
    int type;
    int rows;            // rows the best placement clears
    const char* cells;   // where it puts the piece
};

TEST(PlannerChoice, TakesTheObviousLineClear) {
    const ClearCase cases[] = {
        {"bar into a well four deep",
         boardFromRows({"XXXXXXXXX.", "XXXXXXXXX.", "XXXXXXXXX.", "XXXXXXXXX."}), I, 4,
         "(9,16) (9,17) (9,18) (9,19)"},
        {"square into a gap two wide",
         boardFromRows({"XXXX..XXXX", "XXXX..XXXX"}), O, 2, "(4,18) (4,19) (5,18) (5,19)"},
        {"T pointing down into a notch",
         boardFromRows({"..........", "XXX.XXXXXX"}), T, 1, "(2,18) (3,18) (3,19) (4,18)"},
        {"S upright closing two rows with its step",
         boardFromRows({"XXXXXX..XX", "XXXXXX..XX", "XXXXXXX.XX"}), S, 2, "(6,17) (6,18) (7,18) (7,19)"},
    };
    for (const ClearCase& c : cases) {
        Placement best = bestOf(c.board, c.type, O, SINGLE_PIECE);
        Landing landing;
        landPiece(c.board, best.rested, landing);
        EXPECT_EQ(landing.rowsCleared, c.rows) << c.name;
        EXPECT_EQ(cellsOf(best.rested), c.cells) << c.name;
    }
}

TEST(PlannerChoice, AvoidsAHoleWhereACleanPlacementExists) {
    const Board boards[] = {
        boardFromRows({"X.........", "XX...XX.XX"}),
        boardFromRows({"......X...", "XX..XXXX.X", "XXX.XXXXXX"}),
        boardFromRows({"X.X.X.X.X.", "XXXXXXXXX."}),
        boardFromRows({"XXXX......", "XXXXX.....", "XXXXXX..X."}),
    };
    int checked = 0;
    for (const Board& board : boards) {
        double before = holesOf(board);
        for (int type = 0; type < SHAPE_TYPES; ++type) {
            bool cleanExists = false;
            for (const Placement& p : placementsOf(board, type)) {
                Landing landing;
                landPiece(board, p.rested, landing);
                cleanExists = cleanExists || holesOf(landing.board) <= before;
            }
            if (!cleanExists) continue;
            ++checked;
            Placement best = bestOf(board, type, O, SINGLE_PIECE);
            Landing landing;
            landPiece(board, best.rested, landing);
            EXPECT_LE(holesOf(landing.board), before) << "piece " << type << " at " << cellsOf(best.rested);
        }
    }
    EXPECT_GT(checked, 20);  // most pieces have a clean place on these boards
}

// Alone, the bar goes to the right edge. With the S in the preview it goes
// into the well in column 6 instead: the S fits the edge, not the well, and
// then closes the bottom row.
TEST(PlannerChoice, UsesThePreviewWhereTheBestPairDiffersFromTheBestSingle) {
    const Board board = boardFromRows({
        "X.........",
        "X.........",
        "X.X.XX.X..",
        "XXXXXX.XX.",
    });
    Placement single = bestOf(board, I, S, SINGLE_PIECE);
    Placement paired = bestOf(board, I, S, WITH_PREVIEW);
    EXPECT_EQ(cellsOf(single.rested), "(9,16) (9,17) (9,18) (9,19)");
    EXPECT_EQ(cellsOf(paired.rested), "(6,16) (6,17) (6,18) (6,19)");

    Landing first;
    landPiece(board, paired.rested, first);
    EXPECT_EQ(first.rowsCleared, 0);
    Placement next = bestOf(first.board, S, -1, SINGLE_PIECE);
    Landing second;
    landPiece(first.board, next.rested, second);
    EXPECT_EQ(cellsOf(next.rested), "(8,17) (8,18) (9,18) (9,19)");
    EXPECT_EQ(second.rowsCleared, 1);
}

TEST(PlannerChoice, APlacementAfterWhichTheNextPieceCannotAppearLoses) {
    // Full but for a well in column 5 up to row 4: a bar stood upright on the
    // stack near the middle reaches row 0, where the next T appears.
    Board board;
    emptyBoard(board);
    for (int row = 4; row < BOARD_ROWS; ++row)
        for (int column = 0; column < BOARD_COLUMNS; ++column)
            if (column != 5) setBoardCell(board, column, row, 3);
    std::vector<Placement> ranked(MAX_PLACEMENTS);
    int count = rankPlacements(board, spawned(I), T, SINGLE_PIECE, ranked.data(), MAX_PLACEMENTS);
    int losing = 0;
    for (int i = 0; i < count; ++i) {
        Landing landing;
        landPiece(board, ranked[i].rested, landing);
        bool blocks = !pieceFitsOn(landing.board, T, SPAWN_X, SPAWN_Y, 0);
        EXPECT_EQ(ranked[i].score == LOSING_SCORE, blocks) << cellsOf(ranked[i].rested);
        losing += blocks;
    }
    EXPECT_GT(losing, 0);
    EXPECT_GT(ranked[0].score, LOSING_SCORE);
}

// --- Reach --------------------------------------------------------------------------------
// A roof over columns 7..9 of row 17, open below; the shaft in columns 5 and 6
// leads down to the cave.
const Board CAVE = boardFromRows({
    "XXXXX..XXX",
    "XXXXX.....",
    "XXXXX.....",
});

const char* const UNDER_THE_ROOF = "(8,18) (8,19) (9,18) (9,19)";

TEST(PlannerReach, ReachesAPlacementUnderAnOverhangByASlide) {
    std::vector<Placement> found = placementsOf(CAVE, O);
    auto cave = std::find_if(found.begin(), found.end(),
                             [](const Placement& p) { return cellsOf(p.rested) == UNDER_THE_ROOF; });
    ASSERT_NE(cave, found.end());

    BotKey keys[MAX_PATH_KEYS];
    int count = findPath(CAVE, spawned(O), cave->rested, keys, MAX_PATH_KEYS);
    ASSERT_GT(count, 0);
    EXPECT_EQ(count, cave->keyCount);
    // Down the shaft, then sideways under the roof, then the drop.
    EXPECT_EQ(keys[count - 1], BotKey::Drop);
    EXPECT_TRUE(std::count(keys, keys + count, BotKey::Down) > 0);
    BotKey sideways = keys[count - 2];
    EXPECT_TRUE(sideways == BotKey::SlideRight || sideways == BotKey::Right) << keyName(sideways);

    // It is also the best place there: it leaves no hole under the roof.
    EXPECT_EQ(cellsOf(bestOf(CAVE, O, I, WITH_PREVIEW).rested), UNDER_THE_ROOF);
}

TEST(PlannerReach, AClosedCaveIsNotOffered) {
    Board closed = CAVE;
    setBoardCell(closed, 5, 17, 3);  // the shaft is blocked at the roof's height
    setBoardCell(closed, 6, 17, 3);
    for (const Placement& p : placementsOf(closed, O)) {
        EXPECT_NE(cellsOf(p.rested), UNDER_THE_ROOF);
        EXPECT_LT(p.rested.y, 16) << cellsOf(p.rested);  // everything rests on the roof
    }
}

TEST(PlannerReach, EachRestingPlaceIsListedOnceWithItsShortestPath) {
    // On an empty board: 17 places for a bar, 9 for a square, 34 for a T.
    Board empty;
    emptyBoard(empty);
    const int expected[SHAPE_TYPES] = {17, 9, 34, 34, 34, 17, 17};
    for (int type = 0; type < SHAPE_TYPES; ++type) {
        std::vector<Placement> found = placementsOf(empty, type);
        EXPECT_EQ(int(found.size()), expected[type]) << "type " << type;
        for (size_t i = 0; i < found.size(); ++i)
            for (size_t j = i + 1; j < found.size(); ++j) EXPECT_FALSE(sameCells(found[i].rested, found[j].rested));
        // Spawned at columns 3..6, the square drops where it is: one key.
        if (type == O) {
            EXPECT_EQ(found[0].keyCount, 1);
        }
    }
}

// A maze (found by a search for long paths) in which the T reaches a place
// on the floor only with 64 keys and the Drop: one more than a path holds,
// so the bot could not be given the keys. Such a place is not offered; every
// place that is has its path.
TEST(PlannerReach, APlaceFurtherThanAPathHoldsIsNotOffered) {
    const Board maze = boardFromRows({
        ".XX..X.X..",
        "..........",
        ".XX.....XX",
        "XX.XXX....",
        ".X..XX....",
        ".X.XXXXX..",
        "XXX..X....",
        "...X..X..X",
        "..X.X.....",
        "XXX.X....X",
        "..X....XX.",
        ".XX...XXXX",
        "X.........",
        ".X..X..X..",
        "....XXXXX.",
        "...XX.....",
        "X........X",
        "X........X",
    });
    const PieceState deep{T, 1, 16, 2};
    const char* const DEEP = "(3,19) (4,18) (4,19) (5,19)";
    ASSERT_EQ(cellsOf(deep), DEEP);
    BotKey keys[2 * MAX_PATH_KEYS];
    EXPECT_EQ(findPath(maze, spawned(T), deep, keys, 2 * MAX_PATH_KEYS), MAX_PATH_KEYS + 1);
    EXPECT_EQ(findPath(maze, spawned(T), deep, keys, MAX_PATH_KEYS), -1);

    std::vector<Placement> found = placementsOf(maze, T);
    EXPECT_GT(found.size(), 10u);
    for (const Placement& p : found) {
        EXPECT_NE(cellsOf(p.rested), DEEP);
        EXPECT_LE(p.keyCount, MAX_PATH_KEYS) << cellsOf(p.rested);
        EXPECT_EQ(findPath(maze, spawned(T), p.rested, keys, MAX_PATH_KEYS), p.keyCount) << cellsOf(p.rested);
    }
}

// --- Paths are the keyboard's ------------------------------------------------------------

class PlannerKeys : public ClientTest {};

// Every placement's path, pressed on the own board through the key handling,
// stamps the piece exactly there; the last key lands it.
TEST_F(PlannerKeys, EveryPathPressedOnTheOwnBoardLandsWherePlanned) {
    ClientState& s = clientState();
    for (int type = 0; type < SHAPE_TYPES; ++type) {
        for (const Placement& p : placementsOf(CAVE, type)) {
            BotKey keys[MAX_PATH_KEYS];
            int count = findPath(CAVE, spawned(type), p.rested, keys, MAX_PATH_KEYS);
            ASSERT_EQ(count, p.keyCount) << cellsOf(p.rested);

            Landing expected;
            landPiece(CAVE, p.rested, expected);
            s.board = CAVE;
            s.currentPiece = spawned(type);
            s.nextPiece.type = O;
            s.playing = true;
            for (int i = 0; i < count; ++i) {
                Board before = s.board;
                pressKey(keys[i]);
                bool landed = std::memcmp(before.cells, s.board.cells, sizeof before.cells) != 0;
                EXPECT_EQ(landed, i == count - 1) << cellsOf(p.rested) << " key " << i << " " << keyName(keys[i]);
            }
            // The next piece has appeared on top: its four cells aside, the
            // Board is the planned landing.
            PieceState next = s.currentPiece;
            EXPECT_EQ(next.y, SPAWN_Y);
            EXPECT_EQ(std::memcmp(s.board.cells, expected.board.cells, sizeof s.board.cells), 0)
                << cellsOf(p.rested);
            sentMessages();
        }
    }
}

// The trial landing is the engine's landing: every full row goes, also one
// the piece does not touch (a board the planner may be given, though the
// game clears such rows before the next piece appears). Whether the next
// piece can appear is judged on that board.
TEST_F(PlannerKeys, TheTrialLandingRemovesEveryFullRowAsTheEngineDoes) {
    struct Case {
        const char* name;
        Board board;
        PieceState rested;
        int rows;  // rows the landing removes
    };
    const Case cases[] = {
        {"a full row under the piece, the piece completing none",
         boardFromRows({"X.........", "XXXXXXXXXX", "XXXX.XXXXX"}), PieceState{O, 5, 14, 0}, 1},
        {"a full row under the piece and one it completes",
         boardFromRows({"XXXX..XXXX", "XXXXXXXXXX", "XXXX.XXXXX"}), PieceState{O, 2, 14, 0}, 2},
        {"a full row over the piece: the rows above it move down, the piece's stay",
         boardFromRows({"XXXXXXXXXX", "X.........", "X.........", "X.........", "X........."}),
         PieceState{O, -1, 16, 0}, 1},
    };
    ClientState& s = clientState();
    for (const Case& c : cases) {
        Landing trial;
        landPiece(c.board, c.rested, trial);
        s.board = c.board;
        s.currentPiece = c.rested;
        s.nextPiece.type = T;
        s.playing = true;
        const int32_t linesBefore = s.linesCleared;
        pressKey(BotKey::Drop);
        EXPECT_EQ(std::memcmp(trial.board.cells, s.board.cells, sizeof s.board.cells), 0) << c.name;
        EXPECT_EQ(trial.rowsCleared, s.linesCleared - linesBefore) << c.name;
        EXPECT_EQ(trial.rowsCleared, c.rows) << c.name;
        sentMessages();
    }
}

TEST_F(PlannerKeys, PathsStartWhereverThePieceIsNow) {
    // Down in the shaft already, the square needs only the way in.
    PieceState start{O, 3, 14, 0};
    PieceState target{O, 6, 16, 0};
    BotKey keys[MAX_PATH_KEYS];
    int count = findPath(CAVE, start, target, keys, MAX_PATH_KEYS);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(keys[0], BotKey::Down);
    EXPECT_EQ(keys[1], BotKey::Down);
    EXPECT_EQ(keys[2], BotKey::SlideRight);
    EXPECT_EQ(keys[3], BotKey::Drop);
    // In the shaft it cannot get back onto the stack beside it.
    EXPECT_EQ(findPath(CAVE, start, PieceState{O, -2, 13, 0}, keys, MAX_PATH_KEYS), -1);
}

}  // namespace
