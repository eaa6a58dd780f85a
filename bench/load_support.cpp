#include "bench/load_support.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "wire/frames.h"
#include "wire/wire.h"

// --- Time --------------------------------------------------------------------------

int64_t nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void failLoad(const char* what) {
    fprintf(stderr, "load: %s (%s)\n", what, strerror(errno));
    exit(1);
}

// --- The server under load ---------------------------------------------------------

static std::string readWholeFile(const std::string& path) {
    std::string text;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    fclose(f);
    return text;
}

// The server this program started, stopped by an exit on any path (a load
// program gives up with exit(1) wherever it meets a failure).
static pid_t startedPid = -1;
static std::string startedTemporaryLog;

static void stopStartedServer() {
    if (startedPid > 0) {
        kill(startedPid, SIGTERM);
        waitpid(startedPid, nullptr, 0);
        startedPid = -1;
    }
    if (!startedTemporaryLog.empty()) unlink(startedTemporaryLog.c_str());
    startedTemporaryLog.clear();
}

ServerUnderLoad startServerUnderLoad(const std::string& program, const std::vector<std::string>& extraArgs,
                                     const std::string& logPath) {
    ServerUnderLoad server;
    int logFd = -1;
    if (logPath.empty()) {
        char path[] = "/tmp/server_under_load_XXXXXX";
        logFd = mkostemp(path, O_CLOEXEC);
        server.logPath = path;
        server.removeLog = true;
    } else {
        server.logPath = logPath;
        logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    if (logFd < 0) failLoad(("cannot write " + server.logPath).c_str());
    std::vector<std::string> args = {program, "--port", "0", "--bind", "127.0.0.1"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) failLoad("fork");
    if (pid == 0) {
        dup2(logFd, STDOUT_FILENO);
        dup2(logFd, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(logFd);
    server.pid = pid;
    startedPid = pid;
    if (server.removeLog) startedTemporaryLog = server.logPath;
    static bool registered = false;
    if (!registered) atexit(stopStartedServer);
    registered = true;
    const std::string marker = "listening on 127.0.0.1:";
    int64_t deadline = nowNs() + 5'000'000'000;
    while (nowNs() < deadline) {
        std::string log = readWholeFile(server.logPath);
        size_t at = log.find(marker);
        if (at != std::string::npos && log.find('\n', at) != std::string::npos) {
            server.port = atoi(log.c_str() + at + marker.size());
            return server;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        usleep(2000);
    }
    fprintf(stderr, "load: %s did not start: %s\n", program.c_str(), readWholeFile(server.logPath).c_str());
    exit(1);
}

void stopServerUnderLoad(ServerUnderLoad& server) {
    if (server.pid > 0 && server.pid == startedPid) stopStartedServer();
    server.pid = -1;
    server.removeLog = false;
}

std::string programInBuild(const char* name) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return name;
    self[n] = '\0';
    std::string bench(self);
    bench = bench.substr(0, bench.rfind('/'));                 // .../build/bench
    if (std::string(name) != "kobalserv") return bench + "/" + name;
    return bench.substr(0, bench.rfind('/')) + "/" + name;     // .../build
}

int64_t processCpuNs(pid_t pid) {
    std::string text = readWholeFile("/proc/" + std::to_string(pid) + "/schedstat");
    long long onCpu = 0;
    if (!text.empty() && sscanf(text.c_str(), "%lld", &onCpu) == 1) return onCpu;
    long ticks = processCpuTicks(pid);
    if (ticks < 0) return -1;
    return static_cast<int64_t>(ticks) * 1'000'000'000 / sysconf(_SC_CLK_TCK);
}

long processRssKib(pid_t pid) {
    std::string text = readWholeFile("/proc/" + std::to_string(pid) + "/status");
    size_t at = text.find("VmRSS:");
    if (at == std::string::npos) return -1;
    return atol(text.c_str() + at + 6);
}

size_t fileBytes(const std::string& path) { return readWholeFile(path).size(); }

size_t fileLines(const std::string& path) {
    std::string text = readWholeFile(path);
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

// --- Clients ---------------------------------------------------------------------------

int connectLoopback(int port, const char* sourceAddress, int receiveBuffer) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // The port is chosen at connect, for the whole address pair: many short
    // connections from one address do not run out of ports held in TIME_WAIT.
    int one = 1;
    setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, sourceAddress, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void sendAllBytes(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failLoad("send");
        data += n;
        length -= static_cast<size_t>(n);
    }
}

void appendFrame(std::vector<uint8_t>& bytes, uint8_t opcode, const uint8_t* payload, size_t payloadLength) {
    uint8_t header[FRAME_HEADER_SIZE];
    encodeFrameHeader(header, static_cast<uint8_t>(MESSAGE_HEADER_SIZE + payloadLength));
    bytes.insert(bytes.end(), header, header + FRAME_HEADER_SIZE);
    bytes.push_back(0);
    bytes.push_back(opcode);
    if (payloadLength > 0) bytes.insert(bytes.end(), payload, payload + payloadLength);
}

void sendLoadFrame(int fd, uint8_t opcode, const uint8_t* payload, size_t payloadLength) {
    std::vector<uint8_t> bytes;
    appendFrame(bytes, opcode, payload, payloadLength);
    sendAllBytes(fd, bytes.data(), bytes.size());
}

ssize_t readAvailable(int fd, FrameReader& reader) {
    if (reader.head > 0 && reader.head == reader.bytes.size()) {
        reader.bytes.clear();
        reader.head = 0;
    }
    uint8_t chunk[65536];
    ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
        reader.bytes.insert(reader.bytes.end(), chunk, chunk + n);
        return n;
    }
    if (n == 0) return 0;
    return -1;
}

bool takeMessage(FrameReader& reader, std::vector<uint8_t>& message) {
    const uint8_t* frame = reader.bytes.data() + reader.head;
    if (size_t size = completeFrameSize(frame, reader.bytes.size() - reader.head)) {
        message.assign(frame + FRAME_HEADER_SIZE, frame + size);
        reader.head += size;
        return true;
    }
    // Nothing complete: keep only the partial frame.
    reader.bytes.erase(reader.bytes.begin(), reader.bytes.begin() + static_cast<ptrdiff_t>(reader.head));
    reader.head = 0;
    return false;
}

std::vector<uint8_t> waitForMessage(int fd, FrameReader& reader, uint8_t opcode, int sender, int timeoutMs) {
    std::vector<uint8_t> message;
    int64_t deadline = nowNs() + int64_t{timeoutMs} * 1'000'000;
    for (;;) {
        while (takeMessage(reader, message)) {
            if (message.size() >= 2 && message[1] == opcode &&
                (sender < -128 || static_cast<int8_t>(message[0]) == sender)) {
                return message;
            }
        }
        if (nowNs() > deadline) {
            fprintf(stderr, "load: timed out waiting for %s\n", messageName(opcode));
            exit(1);
        }
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 100);
        if (readAvailable(fd, reader) == 0) {
            fprintf(stderr, "load: the server closed a connection while waiting for %s\n",
                    messageName(opcode));
            exit(1);
        }
    }
}
