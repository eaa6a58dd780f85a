// Bad input and load: the offending message or client goes, everyone else is
// served on.
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>

#include "fixture.h"

namespace {

// A labelled raw frame: what names the case in the failure trace, and bytes go out unchanged
// through sendRaw, header included, so a case can break the framing itself.
struct BadInput {
    const char* what;
    Bytes bytes;
};

// Sends every case from sender; afterwards a valid CellChanges must be the
// next thing the receiver hears, and the sender must still be connected.
void expectAllDropped(ServerTest* test, TestClient& sender, TestClient& receiver,
                      const std::vector<BadInput>& cases) {
    (void)test;
    // Every bad case is written before the probe on the same connection, and TCP keeps them ahead
    // of it, so any bad case the server relayed would reach receiver before the probe and fail the
    // checks below.
    for (const BadInput& bad : cases) {
        SCOPED_TRACE(bad.what);
        ASSERT_TRUE(sendRaw(sender, bad.bytes));
    }
    // The probe {5, 5, 5} is one cell triple inside every range the cases probe: column under 10,
    // row under 20, code under 9.
    ASSERT_TRUE(clientSend(sender, MSG_CELL_CHANGES, {5, 5, 5}));
    std::optional<WireMessage> next = clientReceive(receiver);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->opcode, MSG_CELL_CHANGES) << describe(next);
    EXPECT_EQ(next->payload, (Bytes{5, 5, 5}));
    // The relayed sender byte must be the number the sender got from YouAre, written by the
    // server, not the 0 that clientSend frames.
    EXPECT_EQ(next->sender, sender.number);
    EXPECT_TRUE(receivesNothing(sender, 50)) << "nothing echoed, connection still open";
}

}  // namespace

TEST_F(ServerTest, MalformedBoardEventsAreDroppedNotForwarded) {
    joinTwo();
    ASSERT_TRUE(startGame({&a, &b}));
    // Fifteen cases, fewer than the seventeen malformed frames that drop a client in
    // TooManyMalformedMessagesDropTheClient; lengthening the list could get b dropped instead. The
    // rejects mark the ranges: columns 0..9, rows 0..19, codes below 9, and Lines needs a nonzero
    // count. BoardCleared is refused because startGame already had b send its BoardCleared after
    // the last NewGame.
    expectAllDropped(this, b, a, {
        {"length 0", {0, 0, 0, 0}},
        {"length 1", {0, 0, 0, 1, 0}},
        {"CellChanges empty", frame(MSG_CELL_CHANGES)},
        {"CellChanges not triples", frame(MSG_CELL_CHANGES, {1, 1, 1, 2, 2})},
        {"column 10", frame(MSG_CELL_CHANGES, {10, 0, 1})},
        {"row 20", frame(MSG_CELL_CHANGES, {0, 20, 1})},
        {"code 9", frame(MSG_CELL_CHANGES, {0, 0, 9})},
        {"negative column", frame(MSG_CELL_CHANGES, {0xFF, 0, 1})},
        {"RowsCleared empty", frame(MSG_ROWS_CLEARED)},
        {"RowsCleared row 20", frame(MSG_ROWS_CLEARED, {19, 20})},
        {"RowAdded with payload", frame(MSG_ROW_ADDED, {1})},
        {"Lost with payload", frame(MSG_LOST, {1})},
        {"Lines 0", frame(MSG_LINES, {0})},
        {"Lines without count", frame(MSG_LINES)},
        {"BoardCleared without NewGame", frame(MSG_BOARD_CLEARED)},
    });
}

TEST_F(ServerTest, MalformedRequestsAndServerOpcodesAreDropped) {
    joinTwo();
    ASSERT_TRUE(startGame({&a, &b}));
    // Level needs one byte within 1..9 and Mode within 0..3 (1, 3 and 9 pass in join_relay_test).
    // Opcodes the server sends, YouAre, Won, PlayerJoined and LinesSent, are refused from a
    // client, as are a Nick after joining and chat holding an ESC byte.
    expectAllDropped(this, b, a, {
        {"Level empty", frame(MSG_LEVEL)},
        {"Level 0", frame(MSG_LEVEL, {0})},
        {"Level 10", frame(MSG_LEVEL, {10})},
        {"Mode empty", frame(MSG_MODE)},
        {"Mode 4", frame(MSG_MODE, {4})},
        {"NewGame with payload", frame(MSG_NEW_GAME, {1})},
        {"YouAre", frame(MSG_YOU_ARE)},
        {"Won", frame(MSG_WON)},
        {"PlayerJoined", frame(MSG_PLAYER_JOINED, {0, 0})},
        {"LinesSent", frame(MSG_LINES_SENT, {1, 1})},
        {"opcode 13", frame(13)},
        {"opcode 0", frame(0)},
        {"opcode 0xFF", frame(0xFF)},
        {"second Nick", frame(MSG_NICK, {'X'})},
        {"chat with escape", frame(MSG_CHAT, {0x1B, '[', '2', 'J'})},
    });
}

TEST_F(ServerTest, BoardEventsFromPlayersOutsideTheGameAreDropped) {
    joinTwo();
    ASSERT_TRUE(startGame({&a, &b}));
    // c joins after startGame, so it sits outside the running game; joinPlayer has a and b read
    // its PlayerJoined and Nick, so those do not disturb the checks below.
    ASSERT_TRUE(joinPlayer(c, server.port, "Late", {&a, &b}));
    for (uint8_t opcode : {MSG_ROW_ADDED, MSG_LOST}) ASSERT_TRUE(clientSend(c, opcode));
    ASSERT_TRUE(clientSend(c, MSG_LINES, {4}));
    ASSERT_TRUE(clientSend(c, MSG_CELL_CHANGES, {1, 1, 1}));
    // a's valid event is the marker: it must be b's next message, so none of c's four events
    // reached b before it.
    ASSERT_TRUE(clientSend(a, MSG_CELL_CHANGES, {2, 2, 2}));
    std::optional<WireMessage> next = clientReceive(b);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->sender, a.number) << describe(next);
    // a hears neither c's events nor an echo of its own.
    EXPECT_TRUE(receivesNothing(a, 50));
}

TEST_F(ServerTest, TooManyMalformedMessagesDropTheClient) {
    joinTwo();
    // i runs 0..16: seventeen frames of Level 0, each malformed because Level must be 1..9.
    for (int i = 0; i <= 16; ++i) ASSERT_TRUE(sendRaw(b, frame(MSG_LEVEL, {0})));
    EXPECT_TRUE(closedByServer(b));
    // joinTwo makes b player 2 with the nick Bo; a then hears PlayerLeft with sender 2.
    EXPECT_TRUE(waitForLog(server, "drop player 2 (Bo): too many malformed messages"));
    EXPECT_TRUE(receiveUntil(a, MSG_PLAYER_LEFT, 2));
}

TEST_F(ServerTest, FrameLengthAbove255DropsTheClient) {
    joinThree();
    // The header bytes 0, 0, 1, 0 read as a length of 256; only two more bytes follow, so the
    // server closes on the header alone without waiting for a body.
    ASSERT_TRUE(sendRaw(b, {0, 0, 1, 0, 0, MSG_CHAT}));
    EXPECT_TRUE(closedByServer(b));
    EXPECT_TRUE(waitForLog(server, "drop player 2 (Bo): frame length above 255"));
    ASSERT_TRUE(receiveUntil(a, MSG_PLAYER_LEFT, 2));
    // c, the third player, is still relayed after b's drop.
    ASSERT_TRUE(clientSend(c, MSG_CHAT, {'o', 'k'}));
    EXPECT_TRUE(receiveUntil(a, MSG_CHAT, c.number));
}

TEST_F(ServerTest, PartialFramesAndManyFramesPerReadAreHandled) {
    joinTwo();
    ASSERT_TRUE(startGame({&a, &b}));
    int one = 1;
    // TCP_NODELAY keeps each one-byte write its own segment, so with the 2 ms pauses the server
    // reads the 12-byte frame (4 header bytes, sender, opcode, 6 payload bytes) in pieces.
    setsockopt(b.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Bytes slow = frame(MSG_CELL_CHANGES, {1, 2, 3, 4, 5, 6});
    for (uint8_t byte : slow) {
        ASSERT_TRUE(sendRaw(b, {byte}));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::optional<WireMessage> m = clientReceive(a);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->payload, (Bytes{1, 2, 3, 4, 5, 6}));

    Bytes burst;
    for (int i = 0; i < 200; ++i) {
        // Each frame is 9 bytes, so 1800 bytes leave in one write; i % 10 and i % 20 keep every
        // cell in range, e.g. i = 37 gives (7, 17, 1), and the expected payloads check that relay
        // order matches send order.
        Bytes f = frame(MSG_CELL_CHANGES, {static_cast<uint8_t>(i % 10), static_cast<uint8_t>(i % 20), 1});
        burst.insert(burst.end(), f.begin(), f.end());
    }
    ASSERT_TRUE(sendRaw(b, burst));
    for (int i = 0; i < 200; ++i) {
        std::optional<WireMessage> relayed = clientReceive(a);
        ASSERT_TRUE(relayed) << "message " << i;
        EXPECT_EQ(relayed->payload, (Bytes{static_cast<uint8_t>(i % 10), static_cast<uint8_t>(i % 20), 1}));
    }
}

class ShortHandshakeTest : public ServerTest {
    // A one-second handshake limit for this fixture's server, the 1 s the log line below names.
    std::vector<std::string> serverArgs() override { return {"--handshake-timeout", "1"}; }
};

TEST_F(ShortHandshakeTest, ConnectionsThatNeverSayHelloAreClosed) {
    ASSERT_TRUE(joinPlayer(a, server.port, "Anna"));
    ASSERT_TRUE(connectClient(b, server.port));
    // b reads its greeting up to Level but never sends Nick or Version.
    ASSERT_TRUE(receiveUntil(b, MSG_LEVEL));
    // 3000 ms leaves two seconds beyond the one-second limit.
    EXPECT_TRUE(closedByServer(b, 3000));
    EXPECT_TRUE(waitForLog(server, "no Nick or Version within 1 s"));
    // b was never announced, so its close brings a no PlayerLeft.
    EXPECT_TRUE(receivesNothing(a, 50));
}

TEST_F(ServerTest, TheServerHoldsAtMost127Players) {
    std::vector<TestClient> players(128);
    for (int i = 0; i < 127; ++i) {
        std::string source = "127.0.1." + std::to_string(i + 1);
        ASSERT_TRUE(connectClient(players[i], server.port, source.c_str()));
        ASSERT_TRUE(clientSend(players[i], MSG_VERSION, {1, 0, 2}));
    }
    ASSERT_TRUE(waitForLog(server, "(127 players)", 5000));
    // The 128th, from another source address, is refused by closing its connection.
    ASSERT_TRUE(connectClient(players[127], server.port, "127.0.2.1"));
    EXPECT_TRUE(closedByServer(players[127]));
    EXPECT_TRUE(waitForLog(server, "server full"));
    // The full server still relays.
    ASSERT_TRUE(clientSend(players[0], MSG_CHAT, {'h', 'i'}));
    // players[0], the first to connect to this fresh server, is expected to be number 1; 3000 ms
    // covers relaying to 126 others.
    EXPECT_TRUE(receiveUntil(players[126], MSG_CHAT, 1, 3000));
    for (TestClient& p : players) closeClient(p);
}

TEST(ServerDescriptors, OutOfDescriptorsTheServerServesOnAndAcceptsLater) {
    if (!serverIsThisBuildsBinary()) {
        // Wine itself needs far more descriptors than the limit leaves, and
        // Windows has no per-process limit of that kind to run out of.
        GTEST_SKIP() << "a descriptor limit is a Linux process's";
    }
    ServerProcess server;
    ASSERT_TRUE(startServer(server, {}, 8));  // 0-2, listener: room for 4 connections
    std::vector<TestClient> players(8);
    size_t joined = 0;
    while (joined < players.size()) {
        std::string nick = "p" + std::to_string(joined);
        TestClient& p = players[joined];
        ASSERT_TRUE(connectClient(p, server.port));  // the kernel completes it in the backlog
        // A greeting within 300 ms means the server accepted; none means the kernel holds the
        // connection in the backlog because the server has no descriptor left, and the loop stops
        // with players[joined] as that waiting connection.
        std::optional<WireMessage> greeting = clientReceive(p, 300);
        if (!greeting) break;
        ASSERT_TRUE(clientSend(p, MSG_NICK, Bytes(nick.begin(), nick.end())));
        ++joined;
    }
    ASSERT_GE(joined, 1u);
    // Fewer than eight joined, so the limit was hit before the loop ran out of clients.
    ASSERT_LT(joined, players.size()) << "the descriptor limit was never reached";
    EXPECT_TRUE(waitForLog(server, "accept failed"));

    // The players inside are still served.
    if (joined >= 2) {
        ASSERT_TRUE(clientSend(players[0], MSG_CHAT, {'h', 'i'}));
        EXPECT_TRUE(receiveUntil(players[1], MSG_CHAT, 1));
    }
    // One leaves; the waiting connection gets its greeting.
    closeClient(players[0]);
    // Closing players[0] frees a descriptor; the server then accepts the backlog connection, whose
    // first message must be YouAre.
    std::optional<WireMessage> late = clientReceive(players[joined], 3000);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->opcode, MSG_YOU_ARE);
    for (TestClient& p : players) closeClient(p);
    stopServer(server);
}

TEST_F(ServerTest, ABurstAboveTheMessageRateIsSlowedNotLost) {
    joinTwo();
    ASSERT_TRUE(startGame({&a, &b}));
    const int total = 1500;  // the budget is 1000 at once, then 500 per second
    Bytes burst;
    for (int i = 0; i < total; ++i) {
        // i % 10 sets the column and i / 10 % 20 the row, e.g. i = 1234 gives (4, 3, 1).
        Bytes f = frame(MSG_CELL_CHANGES, {static_cast<uint8_t>(i % 10), static_cast<uint8_t>(i / 10 % 20), 1});
        burst.insert(burst.end(), f.begin(), f.end());
    }
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(sendRaw(b, burst));
    for (int i = 0; i < total; ++i) {
        // Each receive waits up to 2000 ms by default, enough for the throttled tail.
        std::optional<WireMessage> m = clientReceive(a);
        ASSERT_TRUE(m) << "message " << i;
        ASSERT_EQ(m->payload, (Bytes{static_cast<uint8_t>(i % 10), static_cast<uint8_t>(i / 10 % 20), 1}));
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    // The 500 frames past the burst at 500 per second need about a second; 800 ms leaves slack for
    // timing.
    EXPECT_GE(elapsed, std::chrono::milliseconds(800)) << "500 messages over the burst take a second";
    // Slowed, not dropped: the log holds no drop line.
    EXPECT_EQ(serverLog(server).find("drop player"), std::string::npos);
}
