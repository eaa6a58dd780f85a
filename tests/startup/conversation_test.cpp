// Conversations with a scripted server over real loopback TCP, in front of
// the client's own receive pass, message handling and window procedure
// (headless backend, virtual clock).
#include <gtest/gtest.h>

#include "core/client_state.h"
#include "core/random.h"
#include "opponents/opponent_table.h"
#include "platform/console.h"
#include "platform/headless/headless.h"
#include "platform/window.h"
#include "protocol/receive.h"
#include "wire/wire.h"
#include "startup/start_sequence.h"
#include "tests/startup/start_fixture.h"

using namespace startfix;

namespace {

class ConversationTest : public ::testing::Test {
protected:
    void SetUp() override {
        startConnected(server);
        seedRandom(1);
    }
    void TearDown() override {
        shutDown();
        headlessReset();
        resetClientState();
    }
    // The server says something; the client takes it in one receive pass
    // and handles every window event it caused. Returns the console lines.
    std::string say(std::initializer_list<Bytes> messages) {
        Bytes bytes;
        for (const Bytes& message : messages) {
            Bytes framed = frame(message);
            bytes.insert(bytes.end(), framed.begin(), framed.end());
        }
        server.write(bytes);
        consoleCaptureBegin();
        EXPECT_TRUE(receivePass(received, handleMessage));
        drainEvents();
        return consoleCaptureEnd();
    }
    // Lets virtual time pass, handling every timer event on the way.
    std::string wait(uint32_t ms) {
        consoleCaptureBegin();
        for (uint32_t step = 0; step < ms; step += 10) {
            headlessAdvance(10);
            drainEvents();
        }
        return consoleCaptureEnd();
    }
    static void drainEvents() {
        WindowEvent event;
        while (peekEvent(event)) dispatchEvent(event);
    }
    // The messages the client sent since the last call.
    std::vector<Bytes> heard() {
        std::vector<Bytes> messages;
        for (;;) {
            Bytes header = server.read(4, 50);
            if (header.size() < 4) break;
            messages.push_back(server.read(header[3], 1000));
        }
        return messages;
    }

    Listener server;
    ReceiveBuffer received;
};

TEST_F(ConversationTest, AGameWithAnOpponentFromJoinToLoss) {
    ClientState& s = clientState();
    EXPECT_EQ(say({{2, MSG_YOU_ARE}, {0, MSG_VERSION, 1, 0, 2}, {5, MSG_PLAYER_JOINED, 0, 3}, {5, MSG_NICK, 'B', 'e', 'a'}}),
              "Ich bin Spieler 2.\n"
              "Spieler 5 ist dem Spiel beigetreten.\n"
              "Spieler 5 hat den Nick \"Bea\".\n");
    EXPECT_EQ(s.serverVersionLevel, 2);
    ASSERT_EQ(s.opponentCount, 1);
    EXPECT_STREQ(s.opponents[0].nick, "Bea");
    EXPECT_EQ(s.opponents[0].gamesWon, 3);

    // Bea starts a game at level 9: the client answers with its board.
    EXPECT_EQ(say({{5, MSG_LEVEL, 9}, {5, MSG_NEW_GAME}}),
              "Bea hat das Tempo auf Stufe 9 gesetzt.\n"
              "Bea hat ein neues Spiel gestartet.\n");
    EXPECT_EQ(heard(), (std::vector<Bytes>{{0, 7}, {0, 4, 4, 0, 6, 5, 0, 6, 5, 1, 6, 6, 1, 6}}));

    // The piece falls one row per 80 ms.
    wait(80);
    // The cell both positions cover is neither erased nor redrawn.
    EXPECT_EQ(heard(), (std::vector<Bytes>{{0, 4, 4, 0, 7, 5, 0, 7, 6, 1, 7, 4, 1, 6, 5, 2, 6, 6, 2, 6}}));

    // An attack of 19 rows waits for the landing, then buries the board: the
    // client reports each garbage row and finally its loss.
    EXPECT_EQ(say({{5, MSG_LINES, 19}}), "Ich habe 19 Linien von Bea bekommen... -_-\n");
    EXPECT_EQ(s.pendingLines, 19);
    std::string log = wait(80 * 25);
    EXPECT_NE(log.find("Ich habe verloren... -_-\n"), std::string::npos) << log;
    EXPECT_FALSE(s.playing);
    std::vector<Bytes> messages = heard();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), (Bytes{0, MSG_LOST}));
    int rowsAdded = 0;
    for (const Bytes& message : messages) rowsAdded += message == Bytes{0, MSG_ROW_ADDED};
    EXPECT_GE(rowsAdded, 1);

    // Bea wins; the server announces it; the own board fades to empty.
    EXPECT_EQ(say({{5, MSG_WON}}), "Bea hat gewonnen.\n");
    EXPECT_EQ(s.opponents[0].gamesWon, 4);
    wait(2100);
    EXPECT_FALSE(s.ownFadeActive);

    // Bea leaves: the table is empty again, and the window narrow.
    EXPECT_EQ(say({{5, MSG_PLAYER_LEFT}}), "Bea hat das Spiel verlassen.\n");
    EXPECT_EQ(s.opponentCount, 0);
}

TEST_F(ConversationTest, AFrameSplitAcrossPassesIsHandledOnceComplete) {
    ClientState& s = clientState();
    server.write({0, 0, 0, 3, 7});
    EXPECT_TRUE(receivePass(received, handleMessage));
    EXPECT_EQ(s.opponentCount, 0);
    EXPECT_EQ(say({}), "");
    server.write({MSG_PLAYER_JOINED, 0});
    consoleCaptureBegin();
    EXPECT_TRUE(receivePass(received, handleMessage));
    EXPECT_EQ(consoleCaptureEnd(), "Spieler 7 ist dem Spiel beigetreten.\n");
    EXPECT_EQ(s.opponentCount, 1);
}

TEST_F(ConversationTest, TheServerClosingEndsThePassAfterItsLastMessages) {
    server.write(frame({0, MSG_RESET_SCORES}));
    server.closeConnection();
    consoleCaptureBegin();
    EXPECT_FALSE(receivePass(received, handleMessage));
    EXPECT_EQ(consoleCaptureEnd(), "Der Server hat die Spielstaende zurueckgesetzt.\n");
}

}  // namespace
