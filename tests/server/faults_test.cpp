// What a server on the open Internet meets besides players: players arriving
// together from one address, reconnect floods, connections that end anywhere,
// readers that stop, peers that send anything at all.
#include <chrono>
#include <csignal>
#include <random>
#include <regex>
#include <set>
#include <sys/socket.h>
#include <thread>

#include "fixture.h"
#include "traffic.h"

namespace {

using std::chrono::milliseconds;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Joins count more players (nicks prefix0, prefix1, ...) and lets every
// player already in `joined` hear of each.
void joinMore(std::vector<TestClient>& clients, uint16_t port, const std::string& prefix,
              std::vector<TestClient*>& joined) {
    for (size_t i = 0; i < clients.size(); ++i) {
        ASSERT_TRUE(joinPlayer(clients[i], port, prefix + std::to_string(i), joined)) << prefix << i;
        joined.push_back(&clients[i]);
    }
}

}  // namespace

// --- Arrivals and admission ---------------------------------------------------------

TEST_F(ServerTest, PlayersFromOneAddressWhoConnectAndSayHelloAtOnceAllJoin) {
    ASSERT_TRUE(joinPlayer(a, server.port, "Anna", {}, "127.0.0.2"));
    std::vector<TestClient> twins(32);   // bots started together, players behind one NAT
    for (size_t i = 0; i < twins.size(); ++i) {
        ASSERT_TRUE(connectClient(twins[i], server.port, "127.0.0.7"));
        ASSERT_TRUE(clientSend(twins[i], MSG_NICK, text("twin" + std::to_string(i))));
    }
    std::set<int> announced;
    while (announced.size() < twins.size()) {
        std::optional<WireMessage> joined = receiveUntil(a, MSG_PLAYER_JOINED, -1000, 5000);
        ASSERT_TRUE(joined) << announced.size() << " joined";
        announced.insert(joined->sender);
    }
    // Past the time a connection beyond the pending limit has to say hello,
    // every one is still there: a NewGame reaches joined players only.
    std::this_thread::sleep_for(milliseconds(1300));
    ASSERT_TRUE(clientSend(a, MSG_NEW_GAME));
    for (TestClient& twin : twins) EXPECT_TRUE(receiveUntil(twin, MSG_NEW_GAME, a.number));
    EXPECT_EQ(serverLog(server).find("drop player"), std::string::npos);
    for (TestClient& twin : twins) closeClient(twin);
}

TEST_F(ServerTest, SilentConnectionsBeyondSixteenPerAddressHaveOneSecondToSayHello) {
    ASSERT_TRUE(joinPlayer(a, server.port, "Anna"));
    std::vector<TestClient> silent(16);
    for (size_t i = 0; i < silent.size(); ++i) {
        ASSERT_TRUE(connectClient(silent[i], server.port, "127.0.0.5"));
        ASSERT_TRUE(receiveUntil(silent[i], MSG_LEVEL)) << "greeted " << i;
    }
    TestClient mute, talker;
    ASSERT_TRUE(connectClient(mute, server.port, "127.0.0.5"));
    ASSERT_TRUE(receiveUntil(mute, MSG_LEVEL)) << "greeted like the others";
    ASSERT_TRUE(joinPlayer(talker, server.port, "Tal", {&a}, "127.0.0.5"));

    EXPECT_TRUE(closedByServer(mute, 3000));
    EXPECT_TRUE(waitForLog(server, "no Nick or Version within 1000 ms while 16 others from its address"));
    EXPECT_FALSE(closedByServer(talker, 50)) << "said hello in time";
    EXPECT_FALSE(closedByServer(silent[0], 50)) << "the first 16 have the whole handshake timeout";
    EXPECT_TRUE(receivesNothing(a)) << "pending connections are not announced, nor their going";

    // Another address still gets in, and the pending ones hear about it.
    ASSERT_TRUE(joinPlayer(b, server.port, "Bo", {&a, &silent[1]}, "127.0.0.6"));
    for (TestClient& s : silent) closeClient(s);
    closeClient(mute);
    closeClient(talker);
}

TEST_F(ServerTest, AConnectionBeyondThePendingLimitGetsTheWholeTimeOnceTheOthersSaidHello) {
    std::vector<TestClient> early(16);
    for (size_t i = 0; i < early.size(); ++i) {
        ASSERT_TRUE(connectClient(early[i], server.port, "127.0.0.5"));
        ASSERT_TRUE(receiveUntil(early[i], MSG_LEVEL));
    }
    ASSERT_TRUE(connectClient(c, server.port, "127.0.0.5"));
    ASSERT_TRUE(receiveUntil(c, MSG_LEVEL));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(clientSend(early[i], MSG_NICK, text("e" + std::to_string(i))));
    EXPECT_FALSE(closedByServer(c, 1800)) << "13 pending from its address now, itself included";
    EXPECT_EQ(serverLog(server).find("drop player"), std::string::npos);
    for (TestClient& e : early) closeClient(e);
}

TEST_F(ServerTest, AReconnectFloodIsHeldToTheConnectionRateAndItsRefusalsAreSummedUp) {
    const int attempts = 600;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < attempts; ++i) {
        TestClient flood;
        ASSERT_TRUE(connectClient(flood, server.port, "127.0.0.9")) << i;
        closeClient(flood);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Another address is not held up.
    ASSERT_TRUE(joinPlayer(a, server.port, "Anna", {}, "127.0.0.2"));

    // Every attempt shows in the log: accepted (its connect line), refused in
    // full (the first), or counted in a summary line after 10 s.
    const std::regex inFull("refused 127\\.0\\.0\\.9:\\d+: ");
    const std::regex summary("refused 127\\.0\\.0\\.9: (\\d+) more connections in the last \\d+ s");
    size_t accepted = 0, refusedInFull = 0, counted = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string log = serverLog(server);
        accepted = countInLog(server, "connect: 127.0.0.9:");
        refusedInFull = static_cast<size_t>(
            std::distance(std::sregex_iterator(log.begin(), log.end(), inFull), std::sregex_iterator()));
        counted = 0;
        for (std::sregex_iterator m(log.begin(), log.end(), summary), end; m != end; ++m) {
            counted += std::stoul((*m)[1]);
        }
        if (accepted + refusedInFull + counted == attempts) break;
        std::this_thread::sleep_for(milliseconds(100));
    }
    EXPECT_EQ(accepted + refusedInFull + counted, static_cast<size_t>(attempts)) << serverLog(server);
    EXPECT_EQ(refusedInFull, 1u);
    EXPECT_GE(accepted, 64u) << "a burst of 64 is let in";
    EXPECT_LE(accepted, static_cast<size_t>(64 + 2 * seconds + 2)) << "then 2 a second";
    // Each accepted connection writes its connect and leave; the rest is a few lines.
    size_t lines = countInLog(server, "\n");
    EXPECT_LE(lines, 2 * accepted + 8) << serverLog(server);
}

// --- Descriptors -----------------------------------------------------------------------

TEST_F(ServerTest, AThousandConnectsAndDisconnectsLeaveNoDescriptorBehind) {
    joinTwo();
    // A wine process's descriptors are wine's as well as the program's, and
    // wine's own come and go: only a Linux kobalserv's are counted. Under
    // wine the churn still has to leave the players served.
    const bool countDescriptors = serverIsThisBuildsBinary();
    const int before = countDescriptors ? serverDescriptors(server) : 0;
    if (countDescriptors) {
        ASSERT_GT(before, 0);
    }
    const Bytes hello = frame(MSG_NICK, text("churn"));
    const Bytes cells = frame(MSG_CELL_CHANGES, {1, 1, 1, 2, 2, 2});
    for (int done = 0; done < 1000;) {
        std::vector<TestClient> batch(25);
        for (TestClient& t : batch) {
            // 125 addresses, 8 connections each, so the connection rate lets all in.
            std::string source = "127.0.5." + std::to_string(done % 125 + 1);
            ASSERT_TRUE(connectClient(t, server.port, source.c_str()));
            switch (done % 6) {
            case 0: break;                                                      // gone at once
            case 1: sendRaw(t, Bytes(hello.begin(), hello.begin() + 5)); break; // mid-handshake
            case 2: sendRaw(t, hello); break;                                   // joined
            case 3: {                                                           // joined, mid-frame
                Bytes bytes = hello;
                bytes.insert(bytes.end(), cells.begin(), cells.begin() + 7);
                sendRaw(t, bytes);
                break;
            }
            case 4: {                                                           // reset instead of FIN
                sendRaw(t, hello);
                linger hard{1, 0};
                setsockopt(t.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                break;
            }
            case 5: sendRaw(t, {0, 0, 9, 0, 0, 1}); break;                      // dropped by the server
            }
            ++done;
        }
        for (TestClient& t : batch) closeClient(t);
        // Not faster than the server accepts: beyond its listen backlog the
        // kernel drops connection requests, and the client retries after 1 s.
        for (int wait = 0; wait < 200 && countInLog(server, "connect: 127.0.5.") < static_cast<size_t>(done); ++wait) {
            std::this_thread::sleep_for(milliseconds(5));
        }
    }
    // A burst from one address beyond its connection budget: refused, or
    // pending beyond the limit, and then gone.
    std::vector<TestClient> burst(80);
    for (TestClient& t : burst) ASSERT_TRUE(connectClient(t, server.port, "127.0.6.1"));
    for (TestClient& t : burst) closeClient(t);

    int after = countDescriptors ? serverDescriptors(server) : 0;
    for (int i = 0; i < 200 && after > before; ++i) {
        std::this_thread::sleep_for(milliseconds(50));
        after = serverDescriptors(server);
    }
    EXPECT_EQ(after, before);
    EXPECT_TRUE(waitForLog(server, "refused 127.0.6.1"));
    EXPECT_EQ(serverLog(server).find("accept failed"), std::string::npos);
    ASSERT_TRUE(clientSend(a, MSG_CHAT, text("still here")));
    EXPECT_TRUE(receiveUntil(b, MSG_CHAT, a.number, 5000)) << "the players are served on";
}

// --- Readers that stop, peers that send anything ------------------------------------

class SmallQueueTest : public ServerTest {
    std::vector<std::string> serverArgs() override { return {"--queue-limit", "16"}; }
};

TEST_F(SmallQueueTest, AReaderThatStopsIsDroppedAtItsQueueLimitWhileEightPlayOn) {
    std::vector<TestClient> players(8);
    std::vector<TestClient*> joined;
    joinMore(players, server.port, "p", joined);
    TestClient& slow = c;
    ASSERT_TRUE(connectClient(slow, server.port, "127.0.0.1", 2048));
    ASSERT_TRUE(clientSend(slow, MSG_NICK, text("Zzz")));
    for (TestClient* p : joined) ASSERT_TRUE(receiveUntil(*p, MSG_NICK, 9));
    ASSERT_TRUE(startGame(joined));

    HonestPlayers honest(joined, 84);   // the largest moves fill the queue soonest
    honest.knownToAll(9);
    // The players take turns, and each turn's moves reach the others before
    // the next player's: an honest reader never has more than one turn
    // (25 moves, 6.4 KiB) unread, well below the limit however the server's
    // passes fall, while the reader that stopped has every turn piling up.
    // (All of them sending at once is the next test.)
    for (int round = 0; round < 6 && honest.faults.empty(); ++round) {
        for (size_t turn = 0; turn < players.size(); ++turn) {
            ASSERT_TRUE(honest.sendFrom(turn, 25));
            ASSERT_TRUE(honest.settle(5000)) << "round " << round << ", turn " << turn << "\n" << faultsOf(honest);
        }
    }
    EXPECT_TRUE(honest.faults.empty()) << faultsOf(honest);
    EXPECT_TRUE(waitForLog(server, "drop player 9 (Zzz): output queue full"));
    honest.pump(200);
    for (size_t r = 0; r < players.size(); ++r) EXPECT_FALSE(honest.known[r].count(9)) << "PlayerLeft reached " << r;
    EXPECT_TRUE(closedByServer(slow, 3000));
    for (TestClient& p : players) closeClient(p);
}

// Every player writes a burst at the same moment, as at a game's start: one
// pass of the server then reads more for each reader than the limit before
// it offers that reader any of it. Players who read keep up all the same.
TEST_F(SmallQueueTest, PlayersWhoReadAreNotDroppedWhenAllSendABurstAtOnce) {
    std::vector<TestClient> players(12);
    std::vector<TestClient*> joined;
    joinMore(players, server.port, "p", joined);
    ASSERT_TRUE(startGame(joined));

    HonestPlayers honest(joined, 84);
    // 25 of the largest moves from each of the others are 71 KiB for every
    // reader, more than four times the limit.
    for (int round = 0; round < 4 && honest.faults.empty(); ++round) {
        // Held while they write, the server finds every burst in one pass.
        ASSERT_EQ(kill(server.pid, SIGSTOP), 0);
        bool sent = honest.send(25);
        ASSERT_EQ(kill(server.pid, SIGCONT), 0);
        ASSERT_TRUE(sent);
        EXPECT_TRUE(honest.settle(5000)) << "round " << round << "\n" << faultsOf(honest);
    }
    EXPECT_TRUE(honest.faults.empty()) << faultsOf(honest);
    EXPECT_EQ(countInLog(server, "drop player"), 0u) << serverLog(server);
    for (TestClient& p : players) closeClient(p);
}

TEST_F(ServerTest, HostilePeersBesideHonestPlayersCostThemNothing) {
    joinThree();
    ASSERT_TRUE(joinPlayer(d, server.port, "Dan", {&a, &b, &c}));
    ASSERT_TRUE(startGame({&a, &b, &c, &d}));
    HonestPlayers honest({&a, &b, &c, &d});

    // Each hostile peer has an address of its own (so none may remove an
    // honest player) and is replaced when the server throws it out.
    enum Kind { RandomBytes, RandomFrames, JoinedRandomFrames, KindCount };
    std::mt19937 random(20261211);
    std::vector<TestClient> hostile(6);
    std::vector<int> kind(hostile.size());
    auto randomBytes = [&](size_t n) {
        Bytes bytes(n);
        for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
        return bytes;
    };
    auto randomFrames = [&](int count) {
        Bytes bytes;
        for (int i = 0; i < count; ++i) {
            Bytes payload = randomBytes(random() % 30);
            uint8_t opcode = static_cast<uint8_t>(random() % 26);
            if (opcode == MSG_CELL_CHANGES && random() % 2) {   // a valid-looking move
                payload.resize(3 * (1 + random() % 8));
                for (size_t k = 0; k < payload.size(); k += 3) {
                    payload[k] = random() % 10, payload[k + 1] = random() % 20, payload[k + 2] = random() % 9;
                }
            }
            Bytes f = frame(opcode, payload, static_cast<uint8_t>(random()));
            bytes.insert(bytes.end(), f.begin(), f.end());
        }
        return bytes;
    };
    int replaced = 0;
    for (int round = 0; round < 40; ++round) {
        for (size_t h = 0; h < hostile.size(); ++h) {
            TestClient& peer = hostile[h];
            if (peer.fd >= 0 && closedByServer(peer, 0)) closeClient(peer);
            if (peer.fd < 0) {
                std::string source = "127.0.0." + std::to_string(66 + h);
                ASSERT_TRUE(connectClient(peer, server.port, source.c_str()));
                kind[h] = static_cast<int>(random() % KindCount);
                if (kind[h] == JoinedRandomFrames) sendRaw(peer, frame(MSG_NICK, text("h" + std::to_string(h))));
                ++replaced;
            }
            sendRaw(peer, kind[h] == RandomBytes ? randomBytes(1 + random() % 200) : randomFrames(1 + random() % 12));
        }
        ASSERT_TRUE(honest.send(5));
        honest.pump(20);
        honest.pump(20);
    }
    EXPECT_TRUE(honest.settle(5000)) << faultsOf(honest);
    EXPECT_TRUE(honest.faults.empty()) << faultsOf(honest);
    EXPECT_GT(replaced, 12) << "the server threw hostile peers out";
    for (TestClient& peer : hostile) closeClient(peer);
}
