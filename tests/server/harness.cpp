/*
 * Starts the server under test as a child process whose output goes to a temporary log file,
 * learns its port by polling that log, and drives it through raw TCP clients that speak the framed
 * wire protocol. A ServerProcess carries the pid and log path; the pid becomes -1 once the child
 * is reaped, so serverRunning, waitForExit and stopServer can be called in any order without
 * waiting on a reaped child. Each TestClient keeps a byte buffer across calls, so clientReceive,
 * receiveBytes and receiveUntil all consume one stream and leave bytes past a frame for the next
 * call. joinPlayer and startGame build the join handshake and the new-game exchange on top of
 * these.
 */
#include "harness.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/process_probe.h"
#include "wire/frames.h"

namespace {

// Deadlines use the steady clock, so a change of wall-clock time cannot stretch or cut a wait.
int64_t monotonicMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// --- The server process --------------------------------------------------------

static const char* commandVariable() {
    // A set but empty variable counts as unset, so the built binary is used.
    const char* command = getenv("PLUMO_KOBALSERV_COMMAND");
    return command != nullptr && *command != '\0' ? command : nullptr;
}

// The variable's value is split at whitespace only, with no quoting, into program and arguments.
std::vector<std::string> serverCommand() {
    const char* command = commandVariable();
    if (command == nullptr) return {KOBALSERV_PATH};
    std::vector<std::string> words;
    std::istringstream text(command);
    for (std::string word; text >> word;) words.push_back(word);
    return words;
}

std::string serverCommandLine() {
    std::string line;
    for (const std::string& word : serverCommand()) line += (line.empty() ? "" : " ") + word;
    return line;
}

// True exactly when serverCommand falls back to the built path rather than a command from the
// environment.
bool serverIsThisBuildsBinary() { return commandVariable() == nullptr; }

bool startProcess(ServerProcess& process, const std::vector<std::string>& args, int fileLimit) {
    // Ignored in the test process, so writing to a socket the server closed fails with an error
    // instead of killing the test run.
    signal(SIGPIPE, SIG_IGN);
    char path[] = "/tmp/kobal_test_XXXXXX";
    // mkstemp rewrites the XXXXXX part of the array in place, which is why the template is a
    // writable array and not a literal pointer.
    int logFd = mkstemp(path);
    if (logFd < 0) return false;
    process.logPath = path;

    // argv points into these copies, which stay alive until execvp, so the pointers remain valid
    // in the child.
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) {
        close(logFd);
        return false;
    }
    // In the child, both stdout and stderr land in the log, and a positive fileLimit sets both the
    // soft and the hard descriptor limit before the server starts.
    if (pid == 0) {
        dup2(logFd, STDOUT_FILENO);
        dup2(logFd, STDERR_FILENO);
        close(logFd);
        if (fileLimit > 0) {
            rlimit limit{static_cast<rlim_t>(fileLimit), static_cast<rlim_t>(fileLimit)};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        execvp(argv[0], argv.data());
        // Exit code 127 signals that execvp could not start the program; _exit avoids running the
        // parent's atexit handlers in the child.
        _exit(127);
    }
    // The parent keeps only the path; the log is read back later by reopening it.
    close(logFd);
    process.pid = pid;
    return true;
}

static bool startServerWith(ServerProcess& server, std::vector<std::string> args,
                            const std::vector<std::string>& extraArgs, int fileLimit);

bool startServer(ServerProcess& server, const std::vector<std::string>& extraArgs, int fileLimit) {
    return startServerWith(server, serverCommand(), extraArgs, fileLimit);
}

bool startWrappedServer(ServerProcess& server, const std::vector<std::string>& wrapper,
                        const std::vector<std::string>& extraArgs) {
    // The wrapper words come first, so the wrapper runs the server command; no descriptor limit is
    // applied.
    std::vector<std::string> args = wrapper;
    for (const std::string& word : serverCommand()) args.push_back(word);
    return startServerWith(server, args, extraArgs, 0);
}

bool holdProcess(pid_t pid) {
    // SIGSTOP takes effect asynchronously, so the state field in /proc/<pid>/stat is polled until
    // it reads T, for up to 400 rounds of 5 ms, about 2 seconds.
    if (kill(pid, SIGSTOP) != 0) return false;
    for (int i = 0; i < 400; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The state follows the last ')' because the command name in parentheses may itself
        // contain ')'; the line reads "pid (name) T ...", so the state sits two characters after
        // it.
        size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void resumeProcess(pid_t pid) { kill(pid, SIGCONT); }

static bool startServerWith(ServerProcess& server, std::vector<std::string> args,
                            const std::vector<std::string>& extraArgs, int fileLimit) {
    // Port 0 lets the operating system pick a free port, which the server then reports in its log.
    args.insert(args.end(), {"--port", "0", "--bind", "127.0.0.1"});
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    if (!startProcess(server, args, fileLimit)) return false;

    const std::string marker = "listening on 127.0.0.1:";
    // A program under wine takes longer to come up than a Linux one.
    int64_t deadline = monotonicMs() + (serverIsThisBuildsBinary() ? 5000 : 20000);
    while (monotonicMs() < deadline) {
        std::string log = serverLog(server);
        size_t at = log.find(marker);
        if (at != std::string::npos) {
            size_t end = log.find_first_not_of("0123456789", at + marker.size());
            if (end != std::string::npos) {
                server.port = static_cast<uint16_t>(std::stoi(log.substr(at + marker.size())));
                return server.port != 0;
            }
        }
        // A child that exited before logging ends the wait at once instead of running into the
        // deadline.
        if (!serverRunning(server)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Each call rereads the whole log from the start, so callers always see everything written so far.
std::string serverLog(const ServerProcess& server) {
    std::ifstream in(server.logPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool waitForLog(const ServerProcess& server, const std::string& needle, int timeoutMs) {
    int64_t deadline = monotonicMs() + timeoutMs;
    // The do-while checks the log at least once, even with a timeout of 0.
    do {
        if (serverLog(server).find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (monotonicMs() < deadline);
    return false;
}

std::optional<int> waitForExit(ServerProcess& server, int timeoutMs) {
    if (server.pid <= 0) return std::nullopt;
    int64_t deadline = monotonicMs() + timeoutMs;
    do {
        int status = 0;
        pid_t done = waitpid(server.pid, &status, WNOHANG);
        if (done == server.pid) {
            server.pid = -1;
            // The result follows the shell convention: a normal exit gives its status, and death
            // by signal gives 128 plus the signal, so SIGTERM (15) yields 143.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (monotonicMs() < deadline);
    return std::nullopt;
}

bool serverRunning(ServerProcess& server) {
    if (server.pid <= 0) return false;
    int status = 0;
    if (waitpid(server.pid, &status, WNOHANG) == server.pid) {
        server.pid = -1;
        return false;
    }
    return true;
}

void stopServer(ServerProcess& server) {
    if (server.pid > 0) {
        // A program under wine (PLUMO_KOBALSERV_COMMAND) is asked with
        // SIGINT, its Ctrl+C: wine ends a program on SIGTERM at once, from
        // outside, which wine 8's wineserver does not always survive after
        // many sockets (it fails an assertion and takes the session down).
        kill(server.pid, serverIsThisBuildsBinary() ? SIGTERM : SIGINT);
        // The test is on whether any status came back, so a clean exit with status 0 does not lead
        // to SIGKILL; only a child still running after 3 seconds is killed and reaped.
        if (!waitForExit(server, 3000)) {
            kill(server.pid, SIGKILL);
            waitpid(server.pid, nullptr, 0);
            server.pid = -1;
        }
    }
    // The log file is deleted even when no process was ever started.
    if (!server.logPath.empty()) unlink(server.logPath.c_str());
}

int serverDescriptors(const ServerProcess& server) { return processDescriptors(server.pid); }

size_t countInLog(const ServerProcess& server, const std::string& needle) {
    std::string log = serverLog(server);
    size_t count = 0;
    // The search resumes one character after each hit, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++count;
    return count;
}

// --- A client ----------------------------------------------------------------------

bool connectClient(TestClient& client, uint16_t port, const char* sourceAddress, int receiveBuffer) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A positive receiveBuffer shrinks the socket's receive buffer before connecting; 0 keeps the
    // default.
    if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, sourceAddress, &local.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return false;
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        close(fd);
        return false;
    }
    client.fd = fd;
    // Bytes buffered from an earlier connection of this client are dropped so they cannot be read
    // as replies on the new one.
    client.received.clear();
    return true;
}

void closeClient(TestClient& client) {
    if (client.fd >= 0) close(client.fd);
    // Setting -1 makes a second call a no-op.
    client.fd = -1;
}

bool sendRaw(TestClient& client, const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // send may write only part of the buffer, so the loop continues from the offset;
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
        ssize_t n = send(client.fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

Bytes frame(uint8_t opcode, const Bytes& payload, uint8_t sender) {
    // Only the lowest of the four length bytes is set, counting sender, opcode and payload, so a
    // payload must be at most 253 bytes; payload {3} gives {0,0,0,3,sender,opcode,3}.
    Bytes bytes = {0, 0, 0, static_cast<uint8_t>(2 + payload.size()), sender, opcode};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

bool clientSend(TestClient& client, uint8_t opcode, const Bytes& payload) {
    return sendRaw(client, frame(opcode, payload));
}

// Reads what is available within timeoutMs into client.received; false on
// timeout, close or error.
static bool fill(TestClient& client, int64_t deadline) {
    int64_t left = deadline - monotonicMs();
    if (left < 0) left = 0;
    pollfd p{client.fd, POLLIN, 0};
    // poll returns 0 on timeout and a negative value on error; both count as no data.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    uint8_t chunk[4096];
    ssize_t n = recv(client.fd, chunk, sizeof chunk, 0);
    // recv returning 0 means the server closed the connection.
    if (n <= 0) return false;
    client.received.insert(client.received.end(), chunk, chunk + n);
    return true;
}

std::optional<WireMessage> clientReceive(TestClient& client, int timeoutMs) {
    int64_t deadline = monotonicMs() + timeoutMs;
    for (;;) {
        // A result of at least both header sizes is taken as a whole buffered frame; anything less
        // means more bytes must be read first.
        size_t size = completeFrameSize(client.received.data(), client.received.size());
        if (size >= FRAME_HEADER_SIZE + MESSAGE_HEADER_SIZE) {
            WireMessage m;
            // Byte 4 is the sender, read as signed, byte 5 the opcode, and the payload runs from
            // byte 6 to the frame's end; bytes after the frame stay buffered.
            m.sender = static_cast<int8_t>(client.received[4]);
            m.opcode = client.received[5];
            m.payload.assign(client.received.begin() + 6, client.received.begin() + static_cast<ptrdiff_t>(size));
            client.received.erase(client.received.begin(), client.received.begin() + static_cast<ptrdiff_t>(size));
            return m;
        }
        if (!fill(client, deadline)) return std::nullopt;
    }
}

Bytes receiveBytes(TestClient& client, size_t n, int timeoutMs) {
    int64_t deadline = monotonicMs() + timeoutMs;
    while (client.received.size() < n && fill(client, deadline)) {
    }
    // On timeout or close this returns fewer than n bytes, whatever had arrived.
    size_t take = std::min(n, client.received.size());
    Bytes out(client.received.begin(), client.received.begin() + take);
    client.received.erase(client.received.begin(), client.received.begin() + take);
    return out;
}

bool receivesNothing(TestClient& client, int waitMs) {
    // A message that does arrive within the wait is consumed and lost to later reads.
    return !clientReceive(client, waitMs).has_value();
}

bool closedByServer(TestClient& client, int timeoutMs) {
    int64_t deadline = monotonicMs() + timeoutMs;
    for (;;) {
        int64_t left = deadline - monotonicMs();
        if (left < 0) return false;
        pollfd p{client.fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        uint8_t chunk[4096];
        // Data still arriving is read and discarded until the server's close shows up as end of
        // stream or as a reset.
        ssize_t n = recv(client.fd, chunk, sizeof chunk, 0);
        if (n == 0) return true;
        if (n < 0) return errno == ECONNRESET;
    }
}

std::optional<WireMessage> receiveUntil(TestClient& client, uint8_t opcode, int sender, int timeoutMs) {
    int64_t deadline = monotonicMs() + timeoutMs;
    for (;;) {
        int64_t left = deadline - monotonicMs();
        if (left <= 0) return std::nullopt;
        std::optional<WireMessage> m = clientReceive(client, static_cast<int>(left));
        if (!m) return std::nullopt;
        // Messages that do not match are discarded; a sender of -1000 matches any sender, and
        // every read shares one overall deadline.
        if (m->opcode == opcode && (sender == -1000 || m->sender == sender)) return m;
    }
}

bool joinPlayer(TestClient& client, uint16_t port, const std::string& nick,
                const std::vector<TestClient*>& others, const char* sourceAddress) {
    if (!connectClient(client, port, sourceAddress)) return false;
    Bytes nickBytes(nick.begin(), nick.end());
    if (!clientSend(client, MSG_NICK, nickBytes)) return false;
    // After the nick and version the first reply must be YouAre, whose sender byte is the number
    // the server assigned; the join then waits for a Level from sender 0.
    if (!clientSend(client, MSG_VERSION, {1, 0, 2})) return false;
    std::optional<WireMessage> you = clientReceive(client);
    if (!you || you->opcode != MSG_YOU_ARE) return false;
    client.number = you->sender;
    if (!receiveUntil(client, MSG_LEVEL, 0)) return false;
    for (TestClient* other : others) {
        // Each earlier client must see PlayerJoined and then the Nick for the new number; messages
        // it skips on the way are discarded.
        if (!receiveUntil(*other, MSG_PLAYER_JOINED, client.number)) return false;
        if (!receiveUntil(*other, MSG_NICK, client.number)) return false;
    }
    return true;
}

bool startGame(const std::vector<TestClient*>& players, size_t requester) {
    // The requester's NewGame is echoed to every player, and each answers with BoardCleared only
    // after seeing that echo.
    if (!clientSend(*players[requester], MSG_NEW_GAME)) return false;
    for (TestClient* p : players) {
        if (!receiveUntil(*p, MSG_NEW_GAME, players[requester]->number)) return false;
        if (!clientSend(*p, MSG_BOARD_CLEARED)) return false;
    }
    // The game counts as started only once every player has seen every other player's
    // BoardCleared.
    for (TestClient* p : players) {
        for (TestClient* other : players) {
            if (other == p) continue;
            if (!receiveUntil(*p, MSG_BOARD_CLEARED, other->number)) return false;
        }
    }
    return true;
}

std::string describe(const std::optional<WireMessage>& message) {
    // Renders a message, or its absence, as text for assertion failure output.
    if (!message) return "(nothing)";
    std::string text = "sender " + std::to_string(message->sender) + " opcode " +
                       std::to_string(message->opcode) + " payload";
    for (uint8_t b : message->payload) text += " " + std::to_string(b);
    return text;
}
