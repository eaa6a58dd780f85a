// The process: command line, -once, signals, where the binary lands.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness.h"
#include "tests/support/process_probe.h"

namespace {

// status stays -1 when popen fails or the server does not exit normally.
struct ProcessRun {
    int status = -1;
    std::string output;
};

// Runs kobalserv with args to completion (bounded by the server's own exit).
ProcessRun runServer(const std::string& args) {
    ProcessRun run;
    // The line runs through the shell; 2>&1 puts stderr into the captured output.
    std::string command = serverCommandLine() + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char chunk[512];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, n);
    int status = pclose(pipe);
    // A server ended by a signal reads as -1, matching no expected status.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

TEST(ServerCommandLine, HelpVersionAndBadArguments) {
    struct Case {
        const char* args;
        int status;
        const char* output;
    };
    // Status 0 for help and version, 2 for arguments that cannot be parsed, 1 for an address that
    // cannot be used. Output is matched as a substring, so the short --port message also covers
    // the start of the 0..65535 one.
    const Case cases[] = {
        {"--help", 0, "usage: kobalserv [-once] [--port PORT]"},
        {"--version", 0, "kobalserv 1.0.2"},
        {"--port 70000", 2, "--port needs a number 0..65535"},
        {"--port abc", 2, "--port needs a number"},
        {"--port", 2, "--port needs a number"},
        {"--bind 999.1.1.1 --port 0", 1, "not an IPv4 address: 999.1.1.1"},
        {"--frobnicate", 2, "unknown option --frobnicate"},
        {"--idle-timeout -1", 2, "--idle-timeout needs seconds"},
        {"--queue-limit 1", 2, "--queue-limit needs KiB"},
        {"--speed-step 0", 2, "--speed-step needs seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ProcessRun run = runServer(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
        // A line ends in '\n' alone, on Windows too.
        EXPECT_EQ(run.output.find('\r'), std::string::npos);
    }
}

TEST(ServerCommandLine, APortInUseIsReportedAndEndsTheProcess) {
    ServerProcess first;
    ASSERT_TRUE(startServer(first));
    // --port=N with an equals sign parses too: the output is the bind error, not an unknown
    // option.
    ProcessRun run = runServer("--bind 127.0.0.1 --port=" + std::to_string(first.port));
    EXPECT_EQ(run.status, 1);
    // One line, the same on Linux and Windows (whose SO_REUSEADDR would
    // have let the second server take the port).
    EXPECT_EQ(run.output,
              "kobalserv: cannot bind 127.0.0.1:" + std::to_string(first.port) + ": Address already in use\n");
    // The first one serves on.
    TestClient a;
    EXPECT_TRUE(joinPlayer(a, first.port, "Anna"));
    closeClient(a);
    stopServer(first);
}

TEST(ServerLifecycle, OnceEndsWhenTheLastPlayerHasLeft) {
    ServerProcess server;
    ASSERT_TRUE(startServer(server, {"-once"}));
    // A connection that never says hello (a port scan) is no player.
    TestClient scan;
    // Connects and closes without a hello; the server logs it as leave player 1, yet it is no
    // player, so -once does not end the process.
    ASSERT_TRUE(connectClient(scan, server.port));
    closeClient(scan);
    ASSERT_TRUE(waitForLog(server, "leave player 1"));
    // nullopt means the process was still running after 100 ms.
    EXPECT_FALSE(waitForExit(server, 100));

    TestClient a, b;
    ASSERT_TRUE(joinPlayer(a, server.port, "Anna"));
    ASSERT_TRUE(joinPlayer(b, server.port, "Bo", {&a}));
    closeClient(a);
    ASSERT_TRUE(receiveUntil(b, MSG_PLAYER_LEFT));
    EXPECT_FALSE(waitForExit(server, 100)) << "one player is still there";
    closeClient(b);
    // The last player's close ends the process with status 0; stopServer afterwards only removes
    // the log file.
    EXPECT_EQ(waitForExit(server, 3000), std::optional<int>(0));
    EXPECT_NE(serverLog(server).find("the last player left; ending (-once)"), std::string::npos);
    stopServer(server);
}

TEST(ServerLifecycle, OnceEndsWhenNobodyJoinsInTime) {
    ServerProcess server;
    ASSERT_TRUE(startServer(server, {"-once", "--idle-timeout", "1"}));
    // With no connection at all, the one-second idle timeout ends the process with status 0, well
    // inside the 4 s allowed.
    EXPECT_EQ(waitForExit(server, 4000), std::optional<int>(0));
    EXPECT_NE(serverLog(server).find("nobody joined within 1 s; ending (-once)"), std::string::npos);
    stopServer(server);
}

TEST(ServerLifecycle, OnceWaitsWithoutSpinningForAConnectionStillSayingHello) {
    ServerProcess server;
    // The handshake limit, 2 s, outlasts the idle limit, 1 s, so after 1.1 s the server must still
    // be waiting on silent.
    ASSERT_TRUE(startServer(server, {"-once", "--idle-timeout", "1", "--handshake-timeout", "2"}));
    TestClient silent;
    ASSERT_TRUE(connectClient(silent, server.port));
    // Reading the first greeting message shows the connection was accepted.
    ASSERT_TRUE(clientReceive(silent));
    EXPECT_FALSE(waitForExit(server, 1100)) << "a connection is still in its handshake";
    long before = processCpuTicks(server.pid);
    EXPECT_FALSE(waitForExit(server, 600));
    long after = processCpuTicks(server.pid);
    ASSERT_GE(before, 0);
    // Fewer than 20 CPU ticks across 600 ms past the idle deadline: the wait does not spin.
    EXPECT_LT(after - before, 20) << "busy loop past the idle deadline";
    // Once the handshake limit has closed silent, the process exits with status 0.
    EXPECT_EQ(waitForExit(server, 3000), std::optional<int>(0));
    // The process has already exited, so 100 ms is enough to see the connection closed.
    EXPECT_TRUE(closedByServer(silent, 100));
    closeClient(silent);
    stopServer(server);
}

TEST(ServerLifecycle, WithoutOnceTheServerOutlivesItsPlayers) {
    ServerProcess server;
    ASSERT_TRUE(startServer(server, {"--idle-timeout", "1"}));
    TestClient a;
    ASSERT_TRUE(joinPlayer(a, server.port, "Anna"));
    closeClient(a);
    ASSERT_TRUE(waitForLog(server, "leave player 1 (Anna)"));
    // Without -once the server runs on past the idle timeout and still accepts a new player.
    EXPECT_FALSE(waitForExit(server, 200));
    TestClient b;
    EXPECT_TRUE(joinPlayer(b, server.port, "Bo")) << "still serving";
    closeClient(b);
    stopServer(server);
}

TEST(ServerLifecycle, SigtermAndSigintStopItCleanly) {
    // Windows has no SIGTERM: wine ends a program on it without telling the
    // program. SIGINT reaches kobalserv.exe as Ctrl+C, its stop request.
    std::vector<int> signals = {SIGINT};
    // SIGINT is tried in every run, SIGTERM only with this build's own binary.
    if (serverIsThisBuildsBinary()) signals.push_back(SIGTERM);
    for (int signal : signals) {
        SCOPED_TRACE(strsignal(signal));
        ServerProcess server;
        ASSERT_TRUE(startServer(server));
        TestClient a, b;
        ASSERT_TRUE(joinPlayer(a, server.port, "Anna"));
        ASSERT_TRUE(joinPlayer(b, server.port, "Bo", {&a}));
        ASSERT_TRUE(clientSend(b, MSG_CHAT, {'b', 'y', 'e'}));
        ASSERT_TRUE(waitForLog(server, "chat: player 2 (Bo): bye"));
        kill(server.pid, signal);
        EXPECT_EQ(waitForExit(server, 3000), std::optional<int>(0)) << serverLog(server);
        EXPECT_NE(serverLog(server).find("stopping on signal"), std::string::npos) << serverLog(server);
        // The players' connections end in order: what was sent arrives, then the end.
        EXPECT_TRUE(receiveUntil(a, MSG_CHAT, b.number));
        EXPECT_TRUE(closedByServer(a));
        EXPECT_TRUE(closedByServer(b));
        closeClient(a);
        closeClient(b);
        stopServer(server);
    }
}

TEST(ServerLifecycle, VerboseLogsOneLinePerFrame) {
    ServerProcess server;
    ASSERT_TRUE(startServer(server, {"--verbose"}));
    TestClient a;
    ASSERT_TRUE(joinPlayer(a, server.port, "Anna"));
    // The byte count covers sender, opcode and payload, the frame without its four header bytes;
    // the logged sender is 00 as the client wrote it, followed by the opcode and Anna's four
    // bytes.
    EXPECT_TRUE(waitForLog(server, "recv 1: Nick, 6 bytes: 00 01 41 6E 6E 61"));
    // Outgoing frames are logged the same way; YouAre's first byte is the number 1 in its sender
    // slot.
    EXPECT_TRUE(waitForLog(server, "send 1: YouAre, 2 bytes: 01 14"));
    EXPECT_TRUE(waitForLog(server, "recv 1: Version, 5 bytes: 00 11 01 00 02"));
    // Each line ends in '\n' alone, on Windows too.
    EXPECT_EQ(serverLog(server).find('\r'), std::string::npos);
    closeClient(a);
    stopServer(server);
}

TEST(ServerLifecycle, TheServerLandsBesideTheClient) {
    // The client's local-server fallback looks beside its own executable.
    std::string path = KOBALSERV_PATH;
    // KOBALSERV_PATH must sit directly in PLUMO_BINARY_DIR and end in the file name kobalserv.
    EXPECT_EQ(path.substr(0, path.rfind('/')), std::string(PLUMO_BINARY_DIR));
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "kobalserv");
}
