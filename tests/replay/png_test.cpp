// kobalreplay --png on crafted recordings: each player's column in the
// picture is, pixel for pixel, the column the client paints for an opponent
// whose board the opponents layer mirrored from the same messages.
#include <cstring>
#include <functional>

#include "engine/board.h"
#include "opponents/opponent_table.h"
#include "platform/text.h"
#include "replay/frame.h"
#include "tests/replay/replay_fixture.h"
#include "tests/support/client_fixture.h"
#include "ui/layout.h"
#include "ui/paint.h"

namespace {

using namespace replaytest;

class ReplayPng : public ::testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override {
        resetClientState();
        ASSERT_TRUE(textInit());
        computeLayout();
        dir = testsys::makeTemporaryDirectory("plumo-replay-png");
    }
    void TearDown() override {
        releaseOpponents();
        resetClientState();
        std::filesystem::remove_all(dir);
    }

    // The picture kobalreplay makes of plan with extra arguments.
    Surface* picture(const RecordingPlan& plan, std::vector<std::string> extra) {
        writeFile(dir / "game.kobalrec", encode(plan));
        std::vector<std::string> args = {(dir / "game.kobalrec").string(), "--png", (dir / "shot.png").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        ProgramRun run = runReplay(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return readPng(dir / "shot.png");
    }

    static void addPlayer(int32_t number, int32_t gamesWon, const char* name) {
        ASSERT_TRUE(addOpponent(number, gamesWon));
        setOpponentNick(clientState().opponentCount - 1, reinterpret_cast<const uint8_t*>(name),
                        int32_t(std::strlen(name)));
    }
    static OpponentRecord& record(int32_t index) { return clientState().opponents[index]; }
    static void draw(int32_t index, const Bytes& message) {
        drawOpponentCells(index, message.data() + 2, int32_t(message.size()) - 2);
    }

    // Column index of shot against the same column painted from the table.
    static void expectColumn(const Surface& shot, int32_t index) {
        Surface* expected = createSurface(shot.width, shot.height);
        fillRect(*expected, Rect{0, 0, shot.width, shot.height}, BACKGROUND_COLOR);
        setTextBackground(*expected, BACKGROUND_COLOR);
        setTextColor(*expected, rgb(0, 0, 0));
        paintOpponentColumnAt(*expected, index, replayColumnLeft(index), BOARD_TOP);
        int32_t height = INFO_TEXT_TOP + clientState().infoTextHeight - BOARD_TOP;
        EXPECT_EQ(compareArea(shot, replayColumnLeft(index), BOARD_TOP, *expected, replayColumnLeft(index),
                              BOARD_TOP, INFO_ERASE_WIDTH, height),
                  "")
            << "column " << index;
        destroySurface(expected);
    }
};

// Mid-game: cells drawn and erased, a cleared row moving Anna's board down
// and counting, an attack row pushing Bert's board up, the nicks and the
// games won from the header.
TEST_F(ReplayPng, MidGameColumnsAreTheMirroredBoardsWithTheirInfoTexts) {
    RecordingPlan plan = twoPlayerGame();
    Surface* shot = picture(plan, {"--at", "3"});
    ASSERT_NE(shot, nullptr);

    addPlayer(3, 0, "Anna");
    addPlayer(5, 1, "Bert");
    for (const TimedMessage& m : plan.messages) {
        if (m.timeMs > 3000) break;
        int32_t index = m.bytes[0] == 3 ? 0 : 1;
        switch (m.bytes[1]) {
        case MSG_CELL_CHANGES: draw(index, m.bytes); break;
        case MSG_ROWS_CLEARED: removeOpponentRows(index, m.bytes.data() + 2, int32_t(m.bytes.size()) - 2); break;
        case MSG_ROW_ADDED: pushOpponentRow(index); break;
        default: break;
        }
    }
    ASSERT_EQ(record(0).lines, 1);
    expectColumn(*shot, 0);
    expectColumn(*shot, 1);

    // And read from the picture alone: Anna's O piece moved down a row with
    // the clear, Bert's attack row sits below his pushed-up row.
    auto cellAt = [&](int32_t index, int column, int row) {
        return cellCodeAt(*shot, replayColumnLeft(index) + 1 + CELL_SIZE * column, BOARD_TOP + 1 + CELL_SIZE * row);
    };
    EXPECT_EQ(cellAt(0, 4, 19), 2);
    EXPECT_EQ(cellAt(0, 0, 19), EMPTY_CELL);
    EXPECT_EQ(cellAt(1, 0, 18), 1);
    EXPECT_EQ(cellAt(1, 9, 17), 6);
    EXPECT_EQ(cellAt(1, 0, 19), 8);
    EXPECT_EQ(cellAt(1, 3, 19), EMPTY_CELL);
    destroySurface(shot);
}

// The default picture is the end once every fade is over: the loser's board
// wiped to the empty board, the winner's board as it was, the win counted.
TEST_F(ReplayPng, DefaultPictureIsTheEndWithTheLosersFadeFinished) {
    RecordingPlan plan = twoPlayerGame();
    Surface* shot = picture(plan, {});
    ASSERT_NE(shot, nullptr);

    addPlayer(3, 0, "Anna");
    addPlayer(5, 1, "Bert");
    for (const TimedMessage& m : plan.messages) {
        int32_t index = m.bytes[0] == 3 ? 0 : 1;
        if (m.bytes[1] == MSG_CELL_CHANGES) draw(index, m.bytes);
        if (m.bytes[1] == MSG_ROWS_CLEARED) removeOpponentRows(index, m.bytes.data() + 2, 1);
        if (m.bytes[1] == MSG_ROW_ADDED) pushOpponentRow(index);
    }
    record(0).gamesWon = 1;
    paintEmptyBoardImage(*record(1).boardDc);
    // A new game resets the rows of every record; this one has only the one
    // NewGame at its start, so the rows cleared still count.
    expectColumn(*shot, 0);
    expectColumn(*shot, 1);
    destroySurface(shot);
}

// Half way through the fade: the lower rows stacked grey, the upper ones not yet.
TEST_F(ReplayPng, FadeRunsOnGameTime) {
    RecordingPlan plan = twoPlayerGame();
    // Lost at 4.2 s; 10 steps of 50 ms later rows 19..10 are grey cells.
    Surface* shot = picture(plan, {"--at", "4.7"});
    ASSERT_NE(shot, nullptr);
    auto cellAt = [&](int column, int row) {
        return cellCodeAt(*shot, replayColumnLeft(1) + 1 + CELL_SIZE * column, BOARD_TOP + 1 + CELL_SIZE * row);
    };
    for (int row = 10; row < BOARD_ROWS; ++row) EXPECT_EQ(cellAt(3, row), GREY_CELL) << "row " << row;
    EXPECT_EQ(cellAt(7, 0), 5);
    EXPECT_EQ(cellAt(3, 9), EMPTY_CELL);
    destroySurface(shot);
}

}  // namespace
