// The bot at play on the headless backend's virtual clock: the fall timer
// runs through the client's window procedure while the bot presses its keys,
// and the server's messages go through the bot's handler.
#include "bot/pace.h"
#include "bot/player.h"
#include "bot_fixture.h"
#include "engine/fall.h"
#include "ui/window_proc.h"

namespace {

class BotPlayerTest : public ClientTest {
protected:
    WindowProc procedure() override { return windowProc; }

    void SetUp() override {
        ClientTest::SetUp();
        consoleCaptureBegin();  // the client's and the bot's lines
        clientState().myPlayerId = 1;
        clientState().running = true;
        addOpponent(2, 0);
    }

    void TearDown() override {
        consoleCaptureEnd();
        ClientTest::TearDown();
    }

    void startBot(int strength, int level) {
        startBotPlayer(paceForStrength(strength), 12345, PieceLog::Off);
        clientState().speedLevel = level;
    }

    static void receive(std::initializer_list<uint8_t> message) {
        Bytes bytes(message);
        botHandleMessage(bytes.data(), int(bytes.size()));
    }

    // The bot's loop for ms milliseconds of virtual time: each millisecond the
    // timers that fell due, then one step. Returns the messages it sent.
    std::vector<Bytes> play(uint64_t ms) {
        std::vector<Bytes> sent;
        for (uint64_t t = 1; t <= ms; ++t) {
            headlessAdvance(1);
            dispatchTimers();
            botStep(clockMs());
            if (t % 20 == 0 || t == ms) {
                std::vector<Bytes> more = sentMessages();
                sent.insert(sent.end(), more.begin(), more.end());
            }
        }
        return sent;
    }

    static int count(const std::vector<Bytes>& messages, uint8_t opcode) {
        int n = 0;
        for (const Bytes& m : messages) n += m.size() >= 2 && m[1] == opcode;
        return n;
    }
};

const std::initializer_list<uint8_t> NEW_GAME_FROM_2 = {2, MSG_NEW_GAME};

struct PaceCase {
    int strength;
    double minimum;  // pieces per second
    double maximum;
};

TEST_F(BotPlayerTest, PlaysAtThePaceOfItsStrength) {
    const PaceCase cases[] = {
        {1, 0.4, 0.6},
        {3, 1.7, 2.3},
        {4, 3.0, 4.0},
        {5, 20.0, 1000.0},
    };
    for (const PaceCase& c : cases) {
        startBot(c.strength, 1);  // the slowest fall: the pace alone sets the rate
        receive(NEW_GAME_FROM_2);
        play(20000);
        double rate = botPlayer().piecesPlayed / 20.0;
        EXPECT_GE(rate, c.minimum) << "strength " << c.strength;
        EXPECT_LE(rate, c.maximum) << "strength " << c.strength;
        EXPECT_TRUE(clientState().playing) << "strength " << c.strength;
    }
}

// A minute of play at the fastest fall, for the middle and the strongest
// pace (one test each: a minute of planning is long under the sanitizers).
class BotAtTheFastestFall : public BotPlayerTest, public ::testing::WithParamInterface<int> {};

TEST_P(BotAtTheFastestFall, KeepsUp) {
    int strength = GetParam();
    startBot(strength, 9);
    receive(NEW_GAME_FROM_2);
    play(60000);
    EXPECT_TRUE(clientState().playing);
    // At 80 ms a row a piece left alone lands in under 2 s: the bot's own
    // drops make it faster than that.
    EXPECT_GT(botPlayer().piecesPlayed, 60);
    EXPECT_GT(clientState().linesCleared, 20);
}

INSTANTIATE_TEST_SUITE_P(Strengths, BotAtTheFastestFall, ::testing::Values(3, 5),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Strength" + std::to_string(info.param);
                         });

TEST_F(BotPlayerTest, NoKeysWhilePausedAndOnAgainAfterResume) {
    startBot(3, 5);
    receive(NEW_GAME_FROM_2);
    EXPECT_GT(count(play(3000), MSG_CELL_CHANGES), 0);

    receive({2, MSG_PAUSE});
    Board board = clientState().board;
    PieceState piece = clientState().currentPiece;
    EXPECT_TRUE(play(5000).empty());
    EXPECT_EQ(std::memcmp(board.cells, clientState().board.cells, sizeof board.cells), 0);
    EXPECT_EQ(clientState().currentPiece.y, piece.y);

    receive({2, MSG_RESUME});
    int before = botPlayer().piecesPlayed;
    EXPECT_GT(count(play(3000), MSG_CELL_CHANGES), 0);
    EXPECT_GT(botPlayer().piecesPlayed, before + 3);
}

TEST_F(BotPlayerTest, ANewGameInTheMiddleOfAPieceStartsAfresh) {
    startBot(3, 5);
    receive(NEW_GAME_FROM_2);
    play(5230);
    ASSERT_GT(botPlayer().piecesPlayed, 5);
    receive(NEW_GAME_FROM_2);
    EXPECT_EQ(botPlayer().piecesPlayed, 0);
    std::vector<Bytes> sent = play(3000);
    EXPECT_EQ(count(sent, MSG_BOARD_CLEARED), 1);  // the new game's own report
    EXPECT_GE(botPlayer().piecesPlayed, 5);
    EXPECT_TRUE(clientState().playing);
}

TEST_F(BotPlayerTest, AfterItsLossItWaitsForTheNextGame) {
    startBot(5, 5);
    receive(NEW_GAME_FROM_2);
    // 24 garbage rows at once: the board cannot take them at the next landing.
    for (int i = 0; i < 6; ++i) receive({2, MSG_LINES, 4});
    ClientState& s = clientState();
    std::vector<Bytes> sent = play(3000);
    ASSERT_FALSE(s.playing);
    EXPECT_EQ(count(sent, MSG_LOST), 1);
    EXPECT_EQ(count(play(3000), MSG_CELL_CHANGES), 0);

    receive(NEW_GAME_FROM_2);
    EXPECT_TRUE(s.playing);
    EXPECT_GT(count(play(3000), MSG_CELL_CHANGES), 0);
}

TEST_F(BotPlayerTest, PlaysOnWithGarbageAndFunBlocksInFunMode) {
    startBot(5, 7);
    receive({0, MSG_MODE, 1});
    receive(NEW_GAME_FROM_2);
    int rowsAdded = 0;
    for (int round = 0; round < 10; ++round) {
        receive({2, MSG_LINES, 1});  // one fun block
        receive({2, MSG_LINES, 3});  // three lines in fun mode: three garbage rows
        rowsAdded += count(play(1500), MSG_ROW_ADDED);
    }
    EXPECT_EQ(rowsAdded, 30);
    EXPECT_TRUE(clientState().playing);
}

TEST_F(BotPlayerTest, LeavesWhenEveryoneElseHasGone) {
    startBot(3, 5);
    receive({3, MSG_PLAYER_JOINED, 0, 0});
    receive({2, MSG_PLAYER_LEFT});
    EXPECT_TRUE(clientState().running);
    receive({3, MSG_PLAYER_LEFT});
    EXPECT_FALSE(clientState().running);
}

struct TimingCase {
    const char* name;
    Pace pace;
    int32_t keys;
    uint32_t fallTimeMs;
    uint32_t think;
    uint32_t interval;
};

TEST(BotPace, KeysFillThePiecesShareAndStayAheadOfTheFall) {
    const Pace two{2.0, 100, 0, true, 12};
    const TimingCase cases[] = {
        {"think fills the rest of 500 ms", two, 4, 30000, 200, 100},
        {"many keys come closer together", two, 11, 30000, 0, 50},
        {"one key: all of it is thinking", two, 1, 30000, 500, 100},
        {"a short fall squeezes both", two, 4, 250, 50, 25},
        {"full speed: no thinking", paceForStrength(STRENGTH_MAX), 6, 30000, 0, 4},
        {"full speed is not slowed further by a short fall", paceForStrength(STRENGTH_MAX), 6, 10, 0, 4},
    };
    for (const TimingCase& c : cases) {
        KeyTiming timing = timeKeys(c.pace, c.keys, c.fallTimeMs);
        EXPECT_EQ(timing.thinkMs, c.think) << c.name;
        EXPECT_EQ(timing.intervalMs, c.interval) << c.name;
    }
}

}  // namespace
