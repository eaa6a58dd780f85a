// Test harness: the real kobalserv binary on an ephemeral loopback port and
// plain TCP clients that speak the frame format byte by byte.
//
// The server is this build's kobalserv, or the command in the environment
// variable PLUMO_KOBALSERV_COMMAND: words split at spaces, to which the
// server's arguments are added (tests/windows/server_under_wine.sh runs the
// suite against kobalserv.exe under wine that way).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "wire/wire.h"

using Bytes = std::vector<uint8_t>;

// --- The server process --------------------------------------------------------
// The words that start the server, before its arguments.
std::vector<std::string> serverCommand();
// The same as one line for a shell.
std::string serverCommandLine();
// True when the server is this build's binary started directly, so that its
// process is a Linux kobalserv: its descriptors, its descriptor limit and
// its SIGTERM are what the tests of them expect. false under
// PLUMO_KOBALSERV_COMMAND.
bool serverIsThisBuildsBinary();

// Also any other program a test runs (kobalbot): its pid and its output.
struct ServerProcess {
    pid_t pid = -1;
    uint16_t port = 0;        // the server's port
    std::string logPath;      // stdout and stderr go to this file
};

// Starts args[0] (a path, or a program on PATH) with args[1..], stdout and stderr to a new file in
// /tmp; fileLimit > 0 caps its open descriptors (RLIMIT_NOFILE). false when it
// could not be started.
bool startProcess(ServerProcess& process, const std::vector<std::string>& args, int fileLimit = 0);

// Starts the server (serverCommand) with --port 0 --bind 127.0.0.1 plus extra
// arguments and waits (bounded) for its listening line. false when it did
// not come up.
// fileLimit > 0 caps the server's open descriptors (RLIMIT_NOFILE).
bool startServer(ServerProcess& server, const std::vector<std::string>& extraArgs = {},
                 int fileLimit = 0);
// Starts the server as startServer does, behind the words of wrapper: a
// program that prepares something and runs the rest of its arguments
// (unshare, sh -c). The process's pid is the server's once the wrapper
// has exec'd it.
bool startWrappedServer(ServerProcess& server, const std::vector<std::string>& wrapper,
                        const std::vector<std::string>& extraArgs = {});
// SIGSTOP, and a bounded wait until the process is really stopped, so that
// what clients do meanwhile reaches it in one pass after resumeProcess.
bool holdProcess(pid_t pid);
void resumeProcess(pid_t pid);
// The whole log so far.
std::string serverLog(const ServerProcess& server);
// Waits up to timeoutMs for the log to contain needle.
bool waitForLog(const ServerProcess& server, const std::string& needle, int timeoutMs = 2000);
// Exit status once the process has ended within timeoutMs, else nullopt.
std::optional<int> waitForExit(ServerProcess& server, int timeoutMs);
bool serverRunning(ServerProcess& server);
// SIGTERM (SIGINT under PLUMO_KOBALSERV_COMMAND), bounded wait, SIGKILL as
// last resort; removes the log file. Any process of startProcess ends this
// way too.
void stopServer(ServerProcess& server);
// Open descriptors of the server process (entries of /proc/PID/fd), -1 when unreadable.
int serverDescriptors(const ServerProcess& server);
// Occurrences of needle in the log so far.
size_t countInLog(const ServerProcess& server, const std::string& needle);

// --- A client ----------------------------------------------------------------------
struct WireMessage {
    int8_t sender = 0;
    uint8_t opcode = 0;
    Bytes payload;
};

struct TestClient {
    int fd = -1;
    int number = 0;           // from YouAre
    Bytes received;           // bytes not yet taken as messages
};

// Connects to 127.0.0.1:port from the given local address (127.x.y.z).
bool connectClient(TestClient& client, uint16_t port, const char* sourceAddress = "127.0.0.1",
                   int receiveBuffer = 0);
void closeClient(TestClient& client);
bool sendRaw(TestClient& client, const Bytes& bytes);
// Frames [sender][opcode][payload] with the header 0, 0, 0, length.
Bytes frame(uint8_t opcode, const Bytes& payload = {}, uint8_t sender = 0);
bool clientSend(TestClient& client, uint8_t opcode, const Bytes& payload = {});
// Next message within timeoutMs, or nullopt.
std::optional<WireMessage> clientReceive(TestClient& client, int timeoutMs = 2000);
// Exactly n raw bytes within timeoutMs (shorter on timeout or close).
Bytes receiveBytes(TestClient& client, size_t n, int timeoutMs = 2000);
// True when no message arrives within waitMs.
bool receivesNothing(TestClient& client, int waitMs = 150);
// True when the server closed the connection within timeoutMs (data before the close is discarded).
bool closedByServer(TestClient& client, int timeoutMs = 2000);
// Skips messages until one with this opcode (and sender, when given) arrives.
std::optional<WireMessage> receiveUntil(TestClient& client, uint8_t opcode, int sender = -1000,
                                    int timeoutMs = 2000);

// Connects, sends Nick and Version, reads the greeting up to and including
// Level, and records the number from YouAre. Every client in others then
// reads its PlayerJoined and Nick for the newcomer.
bool joinPlayer(TestClient& client, uint16_t port, const std::string& nick,
                const std::vector<TestClient*>& others = {}, const char* sourceAddress = "127.0.0.1");

// A running game among players: one of them asks for NewGame, all read it,
// all send BoardCleared and each reads the others' BoardCleared.
bool startGame(const std::vector<TestClient*>& players, size_t requester = 0);

std::string describe(const std::optional<WireMessage>& message);
