// The real kobalbot against the real kobalserv on an ephemeral loopback port:
// games, removal, the end of the server, and the command line.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/harness.h"

namespace {

std::vector<std::string> botArgs(std::initializer_list<std::string> args) {
    std::vector<std::string> all = {KOBALBOT_PATH};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

// kobalbot's exit status and everything it wrote, for a run that ends by itself.
struct Finished {
    std::optional<int> status;
    std::string output;
};

Finished runBot(const std::vector<std::string>& args) {
    ServerProcess bot;
    Finished finished;
    if (!startProcess(bot, args)) return finished;
    finished.status = waitForExit(bot, 10000);
    finished.output = serverLog(bot);
    stopServer(bot);
    return finished;
}

int lineCount(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

class KobalbotTest : public ::testing::Test {
protected:
    ServerProcess server;
    TestClient host;
    std::vector<ServerProcess> bots;

    void SetUp() override {
        ASSERT_TRUE(startServer(server)) << serverLog(server);
        ASSERT_TRUE(joinPlayer(host, server.port, "Host"));
    }

    void TearDown() override {
        closeClient(host);
        for (ServerProcess& bot : bots) {
            if (HasFailure()) std::cerr << "--- bot log ---\n" << serverLog(bot);
            stopServer(bot);
        }
        if (HasFailure()) std::cerr << "--- server log ---\n" << serverLog(server);
        stopServer(server);
    }

    // Starts a bot on the test's server; returns its index in bots.
    size_t startBot(std::initializer_list<std::string> extra) {
        std::vector<std::string> args = botArgs({"127.0.0.1", "--port", std::to_string(server.port)});
        args.insert(args.end(), extra.begin(), extra.end());
        bots.emplace_back();
        EXPECT_TRUE(startProcess(bots.back(), args));
        return bots.size() - 1;
    }

    // The next player to announce a nick, as the host hears it: its number and nick.
    std::pair<int, std::string> nextNick() {
        std::optional<WireMessage> nick = receiveUntil(host, MSG_NICK, -1000, 10000);
        EXPECT_TRUE(nick.has_value()) << "no nick arrived";
        if (!nick) return {0, ""};
        return {nick->sender, std::string(nick->payload.begin(), nick->payload.end())};
    }

    // The number of the bot that announces this nick next.
    int numberOf(const std::string& nick) {
        std::pair<int, std::string> heard = nextNick();
        EXPECT_EQ(heard.second, nick);
        return heard.first;
    }
};

// --- Playing ----------------------------------------------------------------------------

TEST_F(KobalbotTest, TwoBotsPlayAGameAtTheFastestLevelUntilOneWins) {
    size_t strong = startBot({"--nick", "Strong", "--strength", "5", "--seed", "1", "--verbose"});
    int strongNumber = numberOf("Strong");
    // --pps at the beginner's own rate: the option is taken, the game the same.
    size_t weak = startBot({"--nick", "Weak", "--strength", "1", "--pps", "0.5", "--seed", "2"});
    int weakNumber = numberOf("Weak");

    // The host starts the game at level 9 and leaves it to the bots at once.
    ASSERT_TRUE(clientSend(host, MSG_LEVEL, {9}));
    ASSERT_TRUE(clientSend(host, MSG_NEW_GAME));
    ASSERT_TRUE(receiveUntil(host, MSG_NEW_GAME).has_value());
    ASSERT_TRUE(clientSend(host, MSG_BOARD_CLEARED));
    ASSERT_TRUE(clientSend(host, MSG_LOST));

    std::optional<WireMessage> won = receiveUntil(host, MSG_WON, -1000, 90000);
    ASSERT_TRUE(won.has_value()) << "nobody won";
    EXPECT_EQ(won->sender, strongNumber);
    EXPECT_TRUE(waitForLog(server, "loss: player " + std::to_string(weakNumber) + " (Weak)"));
    EXPECT_TRUE(waitForLog(server, "attack: player " + std::to_string(strongNumber) + " (Strong)"));

    // Both wait for the next game. The strong one logs (--verbose), one line
    // per event; the weak one, whose output is no terminal, is silent.
    EXPECT_TRUE(serverRunning(bots[strong]));
    EXPECT_TRUE(serverRunning(bots[weak]));
    EXPECT_TRUE(waitForLog(bots[strong], "Ich habe gewonnen! ^_^"));
    EXPECT_NE(serverLog(bots[strong]).find("Bot: Stein 1 "), std::string::npos);
    EXPECT_EQ(serverLog(bots[weak]), "");
}

TEST_F(KobalbotTest, AHostingBotStartsAGameOnceEnoughPlayersAreInAndAgainAfterTheWin) {
    // Three players wanted: the host client, the hosting bot and one more.
    ASSERT_TRUE(clientSend(host, MSG_LEVEL, {9}));
    size_t hosting = startBot({"--nick", "Hosting", "--start", "3", "--strength", "5", "--seed", "3", "--verbose"});
    numberOf("Hosting");
    startBot({"--nick", "Guest", "--strength", "1", "--seed", "4"});
    // The NewGame comes after the third player's nick, never before.
    std::optional<WireMessage> first = receiveUntil(host, MSG_NEW_GAME, -1000, 15000);
    ASSERT_TRUE(first.has_value()) << "the hosting bot started no game";
    std::string log = serverLog(server);
    ASSERT_NE(log.find("game start: by"), std::string::npos) << log;
    EXPECT_LT(log.find("\"Guest\""), log.find("game start: by")) << log;
    ASSERT_TRUE(clientSend(host, MSG_BOARD_CLEARED));
    ASSERT_TRUE(clientSend(host, MSG_LOST));

    // The bots play it out; then the hosting bot starts the next game.
    ASSERT_TRUE(receiveUntil(host, MSG_WON, -1000, 90000).has_value()) << "nobody won";
    EXPECT_TRUE(receiveUntil(host, MSG_NEW_GAME, -1000, 15000).has_value()) << "no second game";
    EXPECT_TRUE(waitForLog(bots[hosting], "der Bot startet ein neues Spiel"));
}

TEST_F(KobalbotTest, SeveralBotsWithoutANickGetDifferentNames) {
    startBot({});
    startBot({});
    std::string first = nextNick().second;
    std::string second = nextNick().second;
    EXPECT_NE(first, second);
    for (const std::string& nick : {first, second}) {
        EXPECT_EQ(nick.rfind("Bot-", 0), 0u) << nick;
        EXPECT_LE(nick.size(), 15u) << nick;
    }
}

// The times the process gave up the processor of its own accord, from
// /proc: each is one rest of its loop that ended. -1 when it cannot be read.
long voluntarySwitches(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = "voluntary_ctxt_switches:";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    }
    return -1;
}

// A bot waiting for a game has nothing to do but the fall timer's ticks (two
// a second at level 5) and what the server says: it rests until then. The
// bound is far above those and far below a loop that polls every millisecond
// (about a thousand a second).
TEST_F(KobalbotTest, ABotWaitingForAGameRestsUntilSomethingHappens) {
    size_t bot = startBot({"--nick", "Patient", "--verbose"});
    numberOf("Patient");
    ASSERT_TRUE(waitForLog(bots[bot], "verbunden", 10000));
    long before = voluntarySwitches(bots[bot].pid);
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    long after = voluntarySwitches(bots[bot].pid);
    EXPECT_LT(after - before, 100) << "wake-ups in 2 s of waiting for a game";
    EXPECT_TRUE(serverRunning(bots[bot]));
}

// --- Leaving ----------------------------------------------------------------------------

TEST_F(KobalbotTest, ABotRemovedByKillRequestExitsWithZero) {
    size_t bot = startBot({"--nick", "Victim", "--verbose"});
    int number = numberOf("Victim");
    // Its whole handshake is out (the server relays the Nick before the
    // Version has arrived): a removal before would be a failed start.
    ASSERT_TRUE(waitForLog(bots[bot], "verbunden", 10000));
    ASSERT_TRUE(clientSend(host, MSG_KILL_REQUEST, {uint8_t(number)}));
    EXPECT_TRUE(receiveUntil(host, MSG_PLAYER_LEFT, number).has_value());
    EXPECT_EQ(waitForExit(bots[bot], 10000), std::optional<int>(0));
}

TEST_F(KobalbotTest, ABotWhoseServerStopsExitsWithZero) {
    size_t bot = startBot({"--nick", "Orphan", "--verbose"});
    numberOf("Orphan");
    ASSERT_TRUE(waitForLog(bots[bot], "verbunden", 10000));  // the handshake is complete
    stopServer(server);
    EXPECT_EQ(waitForExit(bots[bot], 10000), std::optional<int>(0));
}

// Key B starts the bot with the address the client connected to, in whatever
// form inet_addr took it ("127.1" is 127.0.0.1): the bot takes it too.
TEST_F(KobalbotTest, TakesEveryAddressFormTheClientConnectsWith) {
    bots.emplace_back();
    ASSERT_TRUE(startProcess(bots.back(), botArgs({"127.1", "--port", std::to_string(server.port), "--nick", "Short"})));
    numberOf("Short");
}

TEST_F(KobalbotTest, ABotLeftAloneOnTheServerLeavesToo) {
    size_t bot = startBot({"--nick", "Lonely"});
    numberOf("Lonely");
    closeClient(host);
    EXPECT_EQ(waitForExit(bots[bot], 10000), std::optional<int>(0));
    EXPECT_TRUE(waitForLog(server, "leave player"));
}

// --- Command line -----------------------------------------------------------------------

TEST(KobalbotCommandLine, UsageErrorsExitWithTwoAndSayWhy) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--strength", "3"},
        {"localhost"},
        {"127.0.0.1", "10.0.0.1"},
        {"127.0.0.1", "--strength", "6"},
        {"127.0.0.1", "--strength"},
        {"127.0.0.1", "--port", "0"},
        {"127.0.0.1", "--port", "70000"},
        {"127.0.0.1", "--nick", ""},
        {"127.0.0.1", "--nick", "SixteenCharacter"},
        {"127.0.0.1", "--nick", "tab\there"},
        {"127.0.0.1", "--pps", "0"},
        {"127.0.0.1", "--pps", "fast"},
        {"127.0.0.1", "--seed", "-1"},
        {"127.0.0.1", "--start", "0"},
        {"127.0.0.1", "--start", "128"},
        {"127.0.0.1", "--bogus"},
    };
    for (const std::vector<std::string>& extra : cases) {
        std::vector<std::string> args = {KOBALBOT_PATH};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string shown;
        for (const std::string& a : extra) shown += "'" + a + "' ";
        Finished finished = runBot(args);
        EXPECT_EQ(finished.status, std::optional<int>(2)) << shown;
        EXPECT_EQ(finished.output.rfind("kobalbot: ", 0), 0u) << shown << finished.output;
        EXPECT_EQ(lineCount(finished.output), 2) << shown << finished.output;  // the reason, the hint
    }
}

TEST(KobalbotCommandLine, NoServerToReachExitsWithOneAndOneLine) {
    // A bound socket that does not listen: connecting to its port is refused.
    int holder = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::string port = std::to_string(ntohs(address.sin_port));

    Finished finished = runBot(botArgs({"127.0.0.1", "--port", port, "--nick", "Nobody"}));
    close(holder);
    EXPECT_EQ(finished.status, std::optional<int>(1));
    EXPECT_EQ(finished.output, "kobalbot: cannot connect to the server at 127.0.0.1:" + port + "\n");
}

TEST(KobalbotCommandLine, HelpDocumentsEveryOptionAndVersionNamesTheProtocol) {
    Finished help = runBot(botArgs({"--help"}));
    EXPECT_EQ(help.status, std::optional<int>(0));
    for (const char* option : {"ADDRESS", "--port", "--nick", "--strength", "--pps", "--seed", "--start", "--verbose", "--help",
                               "--version", "Exit status"}) {
        EXPECT_NE(help.output.find(option), std::string::npos) << option;
    }
    Finished version = runBot(botArgs({"--version"}));
    EXPECT_EQ(version.status, std::optional<int>(0));
    EXPECT_EQ(version.output, "kobalbot 1.0.2\n");
}

}  // namespace
