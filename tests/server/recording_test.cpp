// kobalserv --record: each game's file holds exactly what its players were
// sent, ends for the right reason, survives a kill, and a recording that
// cannot be written never costs the players a message.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fixture.h"
#include "recording/recording.h"

namespace {

namespace fs = std::filesystem;

uint64_t unixMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// A folder of its own under /tmp, removed with its contents at the end.
struct TempFolder {
    std::string path;
    TempFolder() {
        char name[] = "/tmp/kobal_rec_XXXXXX";
        if (mkdtemp(name) != nullptr) path = name;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

// The names in folder ending in the recordings' extension, sorted.
std::vector<std::string> recordingsIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        if (name.ends_with(RECORDING_EXTENSION)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

Recording readRecording(const std::string& path) {
    Recording recording;
    std::string error;
    EXPECT_TRUE(readRecordingFile(path.c_str(), recording, error)) << path << ": " << error;
    return recording;
}

// The message as it went over the wire, without the frame header.
Bytes messageBytesOf(const WireMessage& m) {
    Bytes bytes{static_cast<uint8_t>(m.sender), m.opcode};
    bytes.insert(bytes.end(), m.payload.begin(), m.payload.end());
    return bytes;
}

Bytes recordedBytes(const Recording& recording, size_t index) {
    const RecordedMessage& m = recording.messages[index];
    return Bytes(messageBytes(recording, m), messageBytes(recording, m) + m.length);
}

// A client and every message it read, in order.
struct Listener {
    TestClient* client;
    std::vector<WireMessage> got;
};

// Reads until a message of opcode from sender arrives, keeping everything read.
bool readUntil(Listener& l, uint8_t opcode, int sender) {
    for (;;) {
        std::optional<WireMessage> m = clientReceive(*l.client);
        if (!m) return false;
        l.got.push_back(*m);
        if (m->opcode == opcode && m->sender == sender) return true;
    }
}

bool waitForFile(const std::string& folder, size_t count) {
    for (int i = 0; i < 400; ++i) {
        if (recordingsIn(folder).size() >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class RecordingTest : public ServerTest {
protected:
    TempFolder folder;
    std::vector<std::string> serverArgs() override { return {"--record", folder.path}; }
};

}  // namespace

// Three players through a game with every kind of traffic, a fourth who
// comes and goes during it: the file holds each message once, in order, and
// each player's stream from the NewGame to the Won is, byte for byte, the
// part of the recording that reached it.
TEST_F(RecordingTest, HoldsExactlyWhatEachPlayerReceived) {
    const uint64_t before = unixMs();
    joinThree();
    Listener la{&a, {}}, lb{&b, {}}, lc{&c, {}};
    auto relay = [](TestClient& from, uint8_t opcode, const Bytes& payload, std::vector<Listener*> to) {
        ASSERT_TRUE(clientSend(from, opcode, payload));
        for (Listener* l : to) ASSERT_TRUE(readUntil(*l, opcode, from.number)) << messageName(opcode);
    };

    relay(a, MSG_NEW_GAME, {}, {&la, &lb, &lc});
    relay(a, MSG_BOARD_CLEARED, {}, {&lb, &lc});
    relay(b, MSG_BOARD_CLEARED, {}, {&la, &lc});
    relay(c, MSG_BOARD_CLEARED, {}, {&la, &lb});
    relay(a, MSG_CELL_CHANGES, {0, 19, 1, 1, 19, 1}, {&lb, &lc});
    relay(a, MSG_CELL_CHANGES, {2, 19, 2}, {&lb, &lc});
    relay(b, MSG_ROWS_CLEARED, {19}, {&la, &lc});
    relay(c, MSG_ROW_ADDED, {}, {&la, &lb});
    relay(b, MSG_LINES, {2}, {&la, &lc});                       // one row to each of a and c
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(readUntil(lb, MSG_LINES_SENT, b.number));
    relay(a, MSG_CHAT, {'g', 'g'}, {&lb, &lc});

    // Dee joins mid-game (her greeting and a's board catch-up are hers alone) and leaves again.
    ASSERT_TRUE(connectClient(d, server.port));
    ASSERT_TRUE(clientSend(d, MSG_NICK, {'D', 'e', 'e'}));
    ASSERT_TRUE(clientSend(d, MSG_VERSION, {1, 0, 2}));
    std::optional<WireMessage> you = clientReceive(d);
    ASSERT_TRUE(you && you->opcode == MSG_YOU_ARE) << describe(you);
    d.number = you->sender;
    for (Listener* l : {&la, &lb, &lc}) {
        ASSERT_TRUE(readUntil(*l, MSG_PLAYER_JOINED, d.number));
        ASSERT_TRUE(readUntil(*l, MSG_NICK, d.number));
    }
    ASSERT_TRUE(receiveUntil(d, MSG_CELL_CHANGES, a.number));   // the catch-up of a's board

    relay(c, MSG_LOST, {}, {&la, &lb});
    closeClient(d);
    for (Listener* l : {&la, &lb, &lc}) ASSERT_TRUE(readUntil(*l, MSG_PLAYER_LEFT, d.number));
    relay(a, MSG_PAUSE, {}, {&la, &lb, &lc});
    relay(a, MSG_RESUME, {}, {&la, &lb, &lc});
    relay(b, MSG_LOST, {}, {&la, &lc});
    for (Listener* l : {&la, &lb, &lc}) ASSERT_TRUE(readUntil(*l, MSG_WON, a.number));
    ASSERT_TRUE(waitForLog(server, "recording ended (won)"));
    const uint64_t after = unixMs();

    std::vector<std::string> files = recordingsIn(folder.path);
    ASSERT_EQ(files.size(), 1u);
    Recording rec = readRecording(folder.path + "/" + files[0]);
    EXPECT_EQ(rec.warning, "");
    EXPECT_EQ(rec.end, RecordingEnd::Won);
    EXPECT_GE(rec.header.startedUnixMs, before);
    EXPECT_LE(rec.header.startedUnixMs, after);
    EXPECT_EQ(rec.header.mode, 0);
    EXPECT_EQ(rec.header.level, 5);
    ASSERT_EQ(rec.header.players.size(), 3u);
    const std::pair<TestClient*, const char*> players[] = {{&a, "Anna"}, {&b, "Bo"}, {&c, "Cem"}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rec.header.players[i].number, players[i].first->number);
        EXPECT_EQ(rec.header.players[i].nick, players[i].second);
        EXPECT_EQ(rec.header.players[i].gamesWon, 0);
    }

    // Each message once: sender and opcode in the order the server sent them.
    const std::pair<int, uint8_t> expected[] = {
        {a.number, MSG_NEW_GAME},      {a.number, MSG_BOARD_CLEARED}, {b.number, MSG_BOARD_CLEARED},
        {c.number, MSG_BOARD_CLEARED}, {a.number, MSG_CELL_CHANGES},  {a.number, MSG_CELL_CHANGES},
        {b.number, MSG_ROWS_CLEARED},  {c.number, MSG_ROW_ADDED},     {b.number, MSG_LINES},
        {a.number, MSG_CHAT},          {d.number, MSG_PLAYER_JOINED}, {d.number, MSG_NICK},
        {c.number, MSG_LOST},          {d.number, MSG_PLAYER_LEFT},   {a.number, MSG_PAUSE},
        {a.number, MSG_RESUME},        {b.number, MSG_LOST},          {a.number, MSG_WON},
    };
    std::vector<std::string> want, have;
    for (const auto& [sender, opcode] : expected) {
        want.push_back(std::to_string(sender) + " " + messageName(opcode));
    }
    for (size_t i = 0; i < rec.messages.size(); ++i) {
        Bytes m = recordedBytes(rec, i);
        have.push_back(std::to_string(static_cast<int8_t>(m[0])) + " " + messageName(m[1]));
    }
    EXPECT_EQ(have, want);

    uint64_t last = 0;
    for (const RecordedMessage& m : rec.messages) {
        EXPECT_GE(m.timeMs, last);
        last = m.timeMs;
    }
    EXPECT_GE(rec.endTimeMs, last);
    EXPECT_LE(rec.endTimeMs, after - before);

    // Each player's stream (its own LinesSent reports aside) is a
    // subsequence of the recording, byte for byte; together they cover it.
    std::vector<bool> reached(rec.messages.size(), false);
    for (Listener* l : {&la, &lb, &lc}) {
        SCOPED_TRACE("player " + std::to_string(l->client->number));
        size_t next = 0;
        for (const WireMessage& m : l->got) {
            if (m.opcode == MSG_LINES_SENT) continue;
            Bytes bytes = messageBytesOf(m);
            while (next < rec.messages.size() && recordedBytes(rec, next) != bytes) ++next;
            ASSERT_LT(next, rec.messages.size()) << "not recorded (or out of order): " << describe(m);
            reached[next++] = true;
        }
    }
    for (size_t i = 0; i < reached.size(); ++i) EXPECT_TRUE(reached[i]) << "record " << i << " reached nobody";
}

// Every way a game ends, each on a server of its own: the end record's
// reason, and the records before it.
TEST(ServerRecording, EndReasons) {
    enum class Ending { Won, SoloLoss, EveryoneLeft, Replaced, Stopped };
    struct Case {
        const char* name;
        Ending ending;
        int players;
        RecordingEnd reason;          // of the first recording
        uint8_t lastOpcode;           // its last message
    };
    const Case cases[] = {
        {"won", Ending::Won, 2, RecordingEnd::Won, MSG_WON},
        {"one-player loss", Ending::SoloLoss, 1, RecordingEnd::GameOver, MSG_LOST},
        {"everyone left", Ending::EveryoneLeft, 2, RecordingEnd::Abandoned, MSG_PLAYER_LEFT},
        {"replaced by a new game", Ending::Replaced, 2, RecordingEnd::Abandoned, MSG_CELL_CHANGES},
        {"server stopped", Ending::Stopped, 2, RecordingEnd::ServerStopped, MSG_CELL_CHANGES},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.ending == Ending::EveryoneLeft && !serverIsThisBuildsBinary()) {
            // Both departures must reach the server in one pass: it is held
            // with SIGSTOP meanwhile, which a server under wine does not take.
            continue;
        }
        TempFolder folder;
        ServerProcess server;
        ASSERT_TRUE(startServer(server, {"--record", folder.path})) << serverLog(server);
        TestClient a, b;
        ASSERT_TRUE(joinPlayer(a, server.port, "Anna"));
        std::vector<TestClient*> players = {&a};
        if (test.players == 2) {
            ASSERT_TRUE(joinPlayer(b, server.port, "Bo", {&a}));
            players.push_back(&b);
        }
        ASSERT_TRUE(startGame(players));
        ASSERT_TRUE(clientSend(a, MSG_CELL_CHANGES, {4, 4, 4}));
        if (test.players == 2) {
            ASSERT_TRUE(receiveUntil(b, MSG_CELL_CHANGES, a.number));
        }

        size_t files = 1;
        switch (test.ending) {
        case Ending::Won:
            ASSERT_TRUE(clientSend(b, MSG_LOST));
            ASSERT_TRUE(receiveUntil(a, MSG_WON, a.number));
            break;
        case Ending::SoloLoss:
            ASSERT_TRUE(clientSend(a, MSG_LOST));
            break;
        case Ending::EveryoneLeft:
            ASSERT_TRUE(holdProcess(server.pid));
            closeClient(a);
            closeClient(b);
            resumeProcess(server.pid);
            break;
        case Ending::Replaced:
            ASSERT_TRUE(startGame(players, 1));
            files = 2;
            break;
        case Ending::Stopped:
            stopServer(server);
            break;
        }
        if (test.ending != Ending::Stopped) {
            ASSERT_TRUE(waitForLog(server, "recording ended (")) << serverLog(server);
        }
        ASSERT_TRUE(waitForFile(folder.path, files));
        std::vector<std::string> names = recordingsIn(folder.path);
        ASSERT_EQ(names.size(), files);
        Recording first = readRecording(folder.path + "/" + names[0]);
        EXPECT_EQ(first.warning, "");
        EXPECT_EQ(first.end, test.reason);
        ASSERT_FALSE(first.messages.empty());
        EXPECT_EQ(messageBytes(first, first.messages.front())[1], MSG_NEW_GAME);
        EXPECT_EQ(messageBytes(first, first.messages.back())[1], test.lastOpcode)
            << messageName(messageBytes(first, first.messages.back())[1]);
        if (test.ending == Ending::Replaced) {
            // The new game's file begins with b's NewGame and is still open.
            stopServer(server);
            Recording second = readRecording(folder.path + "/" + names[1]);
            ASSERT_FALSE(second.messages.empty());
            EXPECT_EQ(messageBytes(second, second.messages.front())[0], b.number);
            EXPECT_EQ(messageBytes(second, second.messages.front())[1], MSG_NEW_GAME);
            EXPECT_EQ(second.end, RecordingEnd::ServerStopped);
        }
        closeClient(a);
        closeClient(b);
        if (HasFailure()) std::cerr << "--- server log ---\n" << serverLog(server);
        stopServer(server);
    }
}

// A server killed mid-game leaves a file that reads up to its last whole
// record, with a warning and no end.
TEST_F(RecordingTest, KilledServerLeavesAReadableFile) {
    if (!serverIsThisBuildsBinary()) GTEST_SKIP() << "SIGKILL ends the wine wrapper, not kobalserv.exe at once";
    joinTwo();
    ASSERT_TRUE(startGame({&a, &b}));
    for (uint8_t i = 0; i < 20; ++i) {
        ASSERT_TRUE(clientSend(a, MSG_CELL_CHANGES, {static_cast<uint8_t>(i % 10), static_cast<uint8_t>(i / 10), 1}));
        ASSERT_TRUE(receiveUntil(b, MSG_CELL_CHANGES, a.number));
    }
    // The last pass's records reach the file right after its sends.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(server.pid, SIGKILL);
    ASSERT_TRUE(waitForExit(server, 2000));

    std::vector<std::string> files = recordingsIn(folder.path);
    ASSERT_EQ(files.size(), 1u);
    Recording rec = readRecording(folder.path + "/" + files[0]);
    EXPECT_NE(rec.warning, "");
    EXPECT_EQ(rec.end, RecordingEnd::None);
    // NewGame, two BoardCleared, the twenty moves.
    ASSERT_EQ(rec.messages.size(), 23u);
    const uint8_t* last = messageBytes(rec, rec.messages.back());
    EXPECT_EQ(Bytes(last, last + 5), (Bytes{static_cast<uint8_t>(a.number), MSG_CELL_CHANGES, 9, 1, 1}));
}

namespace {

// Plays games of two on a server whose recordings cannot be written and
// checks that nothing is lost: every move of a reaches b, each game costs one
// warning line, the server goes on. a's moves are the largest CellChanges,
// so that a few hundred fill a small disk.
void playWithoutLoss(ServerProcess& server, int games, int movesPerGame, const std::string& warning,
                     size_t startupWarnings) {
    TestClient a, b;
    ASSERT_TRUE(joinPlayer(a, server.port, "Anna"));
    ASSERT_TRUE(joinPlayer(b, server.port, "Bo", {&a}));
    Bytes move;
    for (uint8_t i = 0; i < 84; ++i) move.insert(move.end(), {static_cast<uint8_t>(i % 10), static_cast<uint8_t>(i / 10), 1});
    for (int game = 0; game < games; ++game) {
        SCOPED_TRACE("game " + std::to_string(game + 1));
        ASSERT_TRUE(startGame({&a, &b}));
        int received = 0;
        for (int sent = 0; sent < movesPerGame;) {
            // In batches well inside the message rate and b's queue.
            for (int i = 0; i < 40 && sent < movesPerGame; ++i, ++sent) ASSERT_TRUE(clientSend(a, MSG_CELL_CHANGES, move));
            while (received < sent) {
                std::optional<WireMessage> m = receiveUntil(b, MSG_CELL_CHANGES, a.number);
                ASSERT_TRUE(m) << "after " << received << " of " << sent;
                EXPECT_EQ(m->payload, move);
                ++received;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(received, movesPerGame);
        ASSERT_TRUE(clientSend(b, MSG_LOST));
        ASSERT_TRUE(receiveUntil(a, MSG_WON, a.number));
        ASSERT_TRUE(receiveUntil(b, MSG_WON, a.number));
    }
    ASSERT_TRUE(serverRunning(server));
    EXPECT_EQ(countInLog(server, warning), static_cast<size_t>(games)) << serverLog(server);
    EXPECT_EQ(countInLog(server, "recording: warning"), static_cast<size_t>(games) + startupWarnings);
    closeClient(a);
    closeClient(b);
}

}  // namespace

// DIR under a regular file: no one, root included, can make it. One warning
// at start-up, one per game, and the games go on with nothing lost.
TEST(ServerRecording, UnwritableFolderCostsNoMessage) {
    TempFolder folder;
    std::string file = folder.path + "/plain-file";
    std::ofstream(file) << "not a folder\n";
    ServerProcess server;
    ASSERT_TRUE(startServer(server, {"--record", file + "/sub"})) << serverLog(server);
    EXPECT_TRUE(waitForLog(server, "is not a writable directory")) << serverLog(server);
    playWithoutLoss(server, 2, 30, "cannot create a recording in " + file + "/sub", 1);
    stopServer(server);
}

// A 64 KiB file system in a mount namespace of the server's own fills up
// during the first game: the write fails once, the file is closed, the game
// goes on; the next game fails again (one warning each), nothing is lost.
TEST(ServerRecording, FullDiskCostsNoMessage) {
    if (!serverIsThisBuildsBinary()) GTEST_SKIP() << "the tmpfs is mounted in a Linux mount namespace";
    const char* wrappers[][2] = {{"unshare", "-rm"}, {"unshare", "-m"}};
    const char* chosen = nullptr;
    for (const auto& w : wrappers) {
        std::string probe = std::string(w[0]) + " " + w[1] + " sh -c 'mount -t tmpfs -o size=64k tmpfs /tmp' >/dev/null 2>&1";
        if (system(probe.c_str()) == 0) {
            chosen = w[1];
            break;
        }
    }
    if (chosen == nullptr) GTEST_SKIP() << "no mount namespace can be made here (unshare -rm and unshare -m failed)";
    TempFolder folder;
    ServerProcess server;
    ASSERT_TRUE(startWrappedServer(server,
                                   {"unshare", chosen, "sh", "-c",
                                    "mount -t tmpfs -o size=64k tmpfs \"$0\" && exec \"$@\"", folder.path},
                                   {"--record", folder.path}))
        << serverLog(server);
    // 300 moves of 254 bytes: about 76 KiB of records.
    playWithoutLoss(server, 2, 300, "No space left on device", 0);

    // The first game's file, seen through the server's own mount namespace,
    // reads up to where the disk was full.
    std::string inside = "/proc/" + std::to_string(server.pid) + "/root" + folder.path;
    std::vector<std::string> files = recordingsIn(inside);
    ASSERT_FALSE(files.empty()) << inside;
    Recording first = readRecording(inside + "/" + files[0]);
    EXPECT_EQ(first.end, RecordingEnd::None);
    EXPECT_NE(first.warning, "");
    EXPECT_GT(first.messages.size(), 100u);
    EXPECT_LT(first.messages.size(), 303u);
    stopServer(server);
}

// --record-keep N: after a game starts, the N newest of the server's own
// recordings are left; files of other names are never touched. Names of one
// second are ordered by their number (2 before 10).
TEST(ServerRecording, KeepsTheNewestRecordings) {
    TempFolder folder;
    const char* old[] = {
        "20180101-000000-1.kobalrec", "20190101-000000-1.kobalrec", "20200101-120000-1.kobalrec",
        "20200101-120000-2.kobalrec", "20200101-120000-10.kobalrec", "20210101-000000-1.kobalrec",
        "20210101-000000-9.kobalrec",
    };
    const char* foreign[] = {"notes.txt", "20170101-000000-1.kobalrec.bak", "2017-01-01.kobalrec",
                             "20170101-000000-01.kobalrec"};
    for (const char* name : old) std::ofstream(folder.path + "/" + name) << "old";
    for (const char* name : foreign) std::ofstream(folder.path + "/" + name) << "mine";

    ServerProcess server;
    ASSERT_TRUE(startServer(server, {"--record", folder.path, "--record-keep", "4"})) << serverLog(server);
    TestClient a;
    ASSERT_TRUE(joinPlayer(a, server.port, "Anna"));
    ASSERT_TRUE(startGame({&a}));
    ASSERT_TRUE(waitForLog(server, "recording: removed"));

    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.path)) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    std::vector<std::string> recordings;
    for (const std::string& name : left) {
        if (std::find(std::begin(foreign), std::end(foreign), name) == std::end(foreign)) recordings.push_back(name);
    }
    ASSERT_EQ(recordings.size(), 4u) << ::testing::PrintToString(left);
    EXPECT_EQ(recordings[0], "20200101-120000-10.kobalrec");
    EXPECT_EQ(recordings[1], "20210101-000000-1.kobalrec");
    EXPECT_EQ(recordings[2], "20210101-000000-9.kobalrec");
    EXPECT_GT(recordings[3], "2026");   // the new one
    for (const char* name : foreign) EXPECT_TRUE(fs::exists(folder.path + "/" + name)) << name;
    EXPECT_EQ(countInLog(server, "recording: removed"), 1u) << serverLog(server);
    closeClient(a);
    stopServer(server);
}
