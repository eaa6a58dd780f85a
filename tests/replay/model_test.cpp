// The replay model in-process: fades on the replay's clock, seeking back and
// jumping ahead land on the state that playing forward reaches, and the
// table follows joins, leaves and new games as a client's would.
#include <cstring>

#include "engine/board.h"
#include "opponents/opponent_table.h"
#include "replay/model.h"
#include "tests/replay/replay_fixture.h"
#include "tests/support/client_fixture.h"

namespace {

using namespace replaytest;

// What the table shows: per record its number, nick, scores, fade step and image.
struct Snapshot {
    std::vector<int32_t> players;
    std::vector<std::string> nicks;
    std::vector<int32_t> lines;
    std::vector<int32_t> gamesWon;
    std::vector<int32_t> fadeSteps;
    std::vector<std::vector<Color>> images;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot() {
    ClientState& s = clientState();
    Snapshot shot;
    for (int32_t i = 0; i < s.opponentCount; ++i) {
        const OpponentRecord& r = s.opponents[i];
        shot.players.push_back(r.playerId);
        shot.nicks.push_back(r.nick);
        shot.lines.push_back(r.lines);
        shot.gamesWon.push_back(r.gamesWon);
        shot.fadeSteps.push_back(r.fadeStep);
        shot.images.push_back(r.boardDc->pixels);
    }
    return shot;
}

bool isEmptyBoard(const Surface& image) {
    Surface* empty = createSurface(BOARD_IMAGE_WIDTH, BOARD_IMAGE_HEIGHT);
    paintEmptyBoardImage(*empty);
    bool same = empty->pixels == image.pixels;
    destroySurface(empty);
    return same;
}

class ReplayModelTest : public ::testing::Test {
protected:
    ReplayModel model;
    void SetUp() override { resetClientState(); }
    void TearDown() override {
        releaseReplay(model);
        resetClientState();
    }
    void load(const RecordingPlan& plan) { loadReplay(model, parse(encode(plan))); }
    static OpponentRecord& record(int32_t index) { return clientState().opponents[index]; }
};

TEST_F(ReplayModelTest, StartsWithTheHeadersPlayersAndLastsToTheEndOfTheLastFade) {
    load(twoPlayerGame());
    ASSERT_EQ(clientState().opponentCount, 2);
    EXPECT_EQ(record(0).playerId, 3);
    EXPECT_STREQ(record(1).nick, "Bert");
    EXPECT_EQ(record(1).gamesWon, 1);
    EXPECT_EQ(replayLengthMs(model), 4200u + 2000u);
    EXPECT_EQ(model.widestTable, 2);
}

// Lost at 4.2 s: a step every 50 ms of replay time, the last at 6.2 s.
TEST_F(ReplayModelTest, FadeStepsFollowTheReplayClock) {
    load(twoPlayerGame());
    advanceReplayTo(model, 4249);
    EXPECT_EQ(record(1).fadeStep, -1);
    EXPECT_EQ(imageCellCode(*record(1).boardDc, 3, 19), EMPTY_CELL);
    advanceReplayTo(model, 4250);
    EXPECT_EQ(record(1).fadeStep, 0);
    EXPECT_EQ(imageCellCode(*record(1).boardDc, 3, 19), GREY_CELL);
    advanceReplayTo(model, 4200 + 20 * 50);
    EXPECT_EQ(record(1).fadeStep, 19);
    advanceReplayTo(model, 6199);
    EXPECT_EQ(record(1).fadeStep, 38);
    EXPECT_FALSE(isEmptyBoard(*record(1).boardDc));
    advanceReplayTo(model, 6200);
    EXPECT_EQ(record(1).fadeStep, -1);
    EXPECT_TRUE(isEmptyBoard(*record(1).boardDc));
    EXPECT_EQ(record(0).fadeStep, -1);
    EXPECT_EQ(record(0).gamesWon, 1);
}

// Any path to a moment gives the same table: in one jump, in 7 ms steps,
// and back from the end.
TEST_F(ReplayModelTest, SeekingBackAndJumpingLandWhereStepsForwardDo) {
    load(twoPlayerGame());
    for (uint64_t at : {0ull, 1500ull, 2300ull, 2800ull, 4200ull, 4333ull, 5555ull}) {
        restartReplay(model);
        for (uint64_t t = 0; t < at; t += 7) advanceReplayTo(model, t);
        advanceReplayTo(model, at);
        Snapshot stepped = snapshot();

        restartReplay(model);
        advanceReplayTo(model, at);
        EXPECT_TRUE(snapshot() == stepped) << "jump to " << at;

        advanceReplayTo(model, replayLengthMs(model));
        advanceReplayTo(model, at);
        EXPECT_TRUE(snapshot() == stepped) << "back to " << at;
        EXPECT_EQ(model.nowMs, at);
    }
}

// A join widens the frames; a leave moves the records behind it down, and a
// fade running there goes on under its new place; a new game stops fades
// and counts rows anew.
TEST_F(ReplayModelTest, JoinsLeavesAndNewGamesChangeTheTableAsInTheClient) {
    RecordingPlan plan;
    plan.players = {{3, 0, "Anna"}, {5, 0, "Bert"}, {7, 2, "Cleo"}};
    plan.messages = {
        {0, newGame()},
        {100, cells(7, {{0, 0, 1}})},
        {300, rowsCleared(5, {19})},
        {500, joined(9, 4)},
        {501, nick(9, "Neu")},
        {1000, lost(7)},
        {1200, left(3)},
        {1250, lost(5)},
        {1400, newGame()},
        {1500, rowsCleared(9, {19, 18})},
    };
    plan.endMs = 4000;
    plan.reason = RecordingEnd::ServerStopped;
    load(plan);
    EXPECT_EQ(model.widestTable, 4);

    advanceReplayTo(model, 1300);
    ASSERT_EQ(clientState().opponentCount, 3);
    EXPECT_EQ(record(0).playerId, 5);
    EXPECT_EQ(record(0).lines, 1);
    EXPECT_EQ(record(1).playerId, 7);
    EXPECT_EQ(record(1).fadeStep, 5);  // steps at 1050 .. 1300
    EXPECT_EQ(record(2).playerId, 9);
    EXPECT_STREQ(record(2).nick, "Neu");
    EXPECT_EQ(record(2).gamesWon, 4);
    EXPECT_EQ(record(0).fadeStep, 0);

    // The new game at 1.4 s: fades stop where they were, rows count from 0.
    advanceReplayTo(model, 1400);
    Snapshot atNewGame = snapshot();
    EXPECT_EQ(atNewGame.fadeSteps, (std::vector<int32_t>{-1, -1, -1}));
    EXPECT_EQ(atNewGame.lines, (std::vector<int32_t>{0, 0, 0}));
    advanceReplayTo(model, 4000);
    Snapshot later = snapshot();
    EXPECT_EQ(later.images[0], atNewGame.images[0]);
    EXPECT_EQ(later.images[1], atNewGame.images[1]);
    EXPECT_EQ(later.lines[2], 2);
}

}  // namespace
