// Fault programs for kobalserv: what a server on the open Internet meets
// besides players, measured from outside on a server this program starts
// (the kobalserv of the build's top level, or --server PATH) on an ephemeral
// loopback port with its log in a temporary file.
//
//   fault_load arrivals [--clients 32]
//       that many clients from 127.0.0.1 connect at once, each sending its
//       Nick and Version right after its connect; counts who joined.
//   fault_load flood [--seconds 60] [--rate 900] [--send none|hello|garbage|malformed]
//       one address (127.0.0.9) reconnects RATE times a second (0: as fast as
//       it can), sending nothing, a hello, random bytes, or a hello and 20
//       malformed messages (the most log lines one connection can cause)
//       each time; reports the server's log volume and whether a player
//       still gets in at once.
//   fault_load churn [--count 1000]
//       connects and disconnects COUNT times, some in the middle of the
//       handshake or of a frame, some with a reset, next to two players;
//       compares the server's open descriptors before, during and after.
//   fault_load idle [--clients 8] [--seconds 30]
//       that many players join one game and then send nothing; the server's
//       CPU from /proc/PID/stat (and schedstat) over the time, and its wakeups.
//
// Every mode ends with one "result ..." line of key=value pairs.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "bench/load_support.h"
#include "wire/wire.h"

namespace {

struct Options {
    std::string mode;
    std::string serverPath;
    int clients = -1;
    int count = 1000;
    double seconds = -1;
    double rate = 900;
    std::string send = "none";
};

std::vector<uint8_t> helloBytes(const std::string& nick) {
    std::vector<uint8_t> bytes;
    appendFrame(bytes, MSG_NICK, reinterpret_cast<const uint8_t*>(nick.data()), nick.size());
    const uint8_t version[3] = {PROTOCOL_MAJOR, PROTOCOL_MINOR, PROTOCOL_PATCH};
    appendFrame(bytes, MSG_VERSION, version, sizeof version);
    return bytes;
}

// Reads everything waiting on fd; false once the peer has closed.
bool drain(int fd) {
    uint8_t sink[65536];
    for (;;) {
        ssize_t n = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n == 0) return false;
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

size_t countOccurrences(const std::string& path, const std::string& needle) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::string text;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    fclose(f);
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// A player that joined: connected, said hello, got its YouAre.
struct Player {
    int fd = -1;
    int number = 0;
    FrameReader reader;
};

Player joinPlayer(int port, const std::string& nick, const char* source = "127.0.0.1") {
    Player p;
    p.fd = connectLoopback(port, source);
    if (p.fd < 0) failLoad("connect");
    std::vector<uint8_t> hello = helloBytes(nick);
    sendAllBytes(p.fd, hello.data(), hello.size());
    p.number = static_cast<int8_t>(waitForMessage(p.fd, p.reader, MSG_YOU_ARE)[0]);
    waitForMessage(p.fd, p.reader, MSG_LEVEL, 0);
    return p;
}

// --- arrivals ----------------------------------------------------------------------

int runArrivals(const Options& o, ServerUnderLoad& server) {
    const int clients = o.clients > 0 ? o.clients : 32;
    std::vector<int> fds;
    for (int i = 0; i < clients; ++i) {
        int fd = connectLoopback(server.port);
        if (fd < 0) failLoad("connect");
        std::vector<uint8_t> hello = helloBytes("twin" + std::to_string(i));
        sendAllBytes(fd, hello.data(), hello.size());
        fds.push_back(fd);
    }
    // Long enough for every handshake and for the server's verdict on the rest.
    int64_t until = nowNs() + 3'000'000'000;
    std::vector<bool> open(fds.size(), true);
    while (nowNs() < until) {
        for (size_t i = 0; i < fds.size(); ++i) {
            if (open[i] && !drain(fds[i])) open[i] = false;
        }
        usleep(10000);
    }
    size_t stillOpen = static_cast<size_t>(std::count(open.begin(), open.end(), true));
    size_t joined = countOccurrences(server.logPath, "join: player");
    size_t refused = countOccurrences(server.logPath, "refused 127.0.0.1");
    printf("%d clients from one address at once: %zu joined, %zu closed by the server, "
           "%zu refusals in the log\n", clients, joined, fds.size() - stillOpen, refused);
    printf("result mode=arrivals clients=%d joined=%zu closed=%zu\n", clients, joined, fds.size() - stillOpen);
    for (int fd : fds) close(fd);
    return joined == static_cast<size_t>(clients) ? 0 : 1;
}

// --- flood -------------------------------------------------------------------------

int runFlood(const Options& o, ServerUnderLoad& server) {
    const double seconds = o.seconds > 0 ? o.seconds : 60;
    std::mt19937 random(12345);
    std::vector<uint8_t> hello = helloBytes("flood");
    const int64_t start = nowNs(), end = start + static_cast<int64_t>(seconds * 1e9);
    const int64_t interval = o.rate > 0 ? static_cast<int64_t>(1e9 / o.rate) : 0;
    int64_t next = start;
    uint64_t made = 0, failed = 0;
    size_t logAtStart = fileBytes(server.logPath);
    while (nowNs() < end) {
        if (interval > 0) {
            int64_t wait = next - nowNs();
            if (wait > 0) usleep(static_cast<useconds_t>(wait / 1000));
            next += interval;
        }
        int fd = connectLoopback(server.port, "127.0.0.9");
        if (fd < 0) {
            ++failed;
            continue;
        }
        ++made;
        if (o.send == "hello") {
            send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
        } else if (o.send == "malformed") {
            std::vector<uint8_t> bytes = hello;
            const uint8_t level = 0;   // Level carries 1..9
            for (int i = 0; i < 20; ++i) appendFrame(bytes, MSG_LEVEL, &level, 1);
            send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        } else if (o.send == "garbage") {
            uint8_t junk[64];
            for (uint8_t& b : junk) b = static_cast<uint8_t>(random());
            send(fd, junk, sizeof junk, MSG_NOSIGNAL);
        }
        close(fd);
    }
    double elapsed = static_cast<double>(nowNs() - start) / 1e9;
    // A player from elsewhere still gets in at once.
    int64_t joinStart = nowNs();
    Player player = joinPlayer(server.port, "Anna", "127.0.0.2");
    double joinMs = static_cast<double>(nowNs() - joinStart) / 1e6;
    usleep(200000);
    size_t logBytes = fileBytes(server.logPath) - logAtStart;
    size_t lines = fileLines(server.logPath);
    double perMinute = static_cast<double>(logBytes) / elapsed * 60.0;
    printf("flood from one address for %.0f s, sending %s: %llu connections (%.0f/s), %llu failed\n",
           elapsed, o.send.c_str(), static_cast<unsigned long long>(made), static_cast<double>(made) / elapsed,
           static_cast<unsigned long long>(failed));
    printf("server log: %zu bytes, %zu lines (%.0f bytes per minute); a player from another address "
           "joined in %.1f ms\n", logBytes, lines, perMinute, joinMs);
    printf("result mode=flood send=%s seconds=%.0f connections=%llu log_bytes=%zu log_lines=%zu "
           "log_bytes_per_minute=%.0f join_ms=%.1f\n", o.send.c_str(), elapsed,
           static_cast<unsigned long long>(made), logBytes, lines, perMinute, joinMs);
    close(player.fd);
    return 0;
}

// --- churn -------------------------------------------------------------------------

// One connection's way of going: the cases a server must close cleanly.
enum class Churn { CloseAtOnce, HalfNick, Joined, HalfFrame, Reset, BadHeader, HalfClose, COUNT };

void churnOne(int fd, Churn way) {
    std::vector<uint8_t> hello = helloBytes("churn");
    uint8_t cells[2 + 3] = {0, MSG_CELL_CHANGES, 1, 1, 1};
    switch (way) {
    case Churn::CloseAtOnce:
        break;
    case Churn::HalfNick:
        send(fd, hello.data(), 5, MSG_NOSIGNAL);
        break;
    case Churn::Joined:
        send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
        break;
    case Churn::HalfFrame: {
        std::vector<uint8_t> bytes = hello;
        uint8_t header[4] = {0, 0, 0, sizeof cells};
        bytes.insert(bytes.end(), header, header + 4);
        bytes.insert(bytes.end(), cells, cells + 2);   // the rest never comes
        send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        break;
    }
    case Churn::Reset: {
        send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
        linger hard{1, 0};   // close sends RST instead of FIN
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        break;
    }
    case Churn::BadHeader: {
        const uint8_t bad[6] = {0, 0, 7, 0, 0, 1};
        send(fd, bad, sizeof bad, MSG_NOSIGNAL);
        break;
    }
    case Churn::HalfClose:
        send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
        shutdown(fd, SHUT_WR);
        break;
    case Churn::COUNT:
        break;
    }
}

int runChurn(const Options& o, ServerUnderLoad& server) {
    Player a = joinPlayer(server.port, "Anna");
    Player b = joinPlayer(server.port, "Bo");
    waitForMessage(a.fd, a.reader, MSG_NICK, b.number);
    usleep(100000);
    int before = processDescriptors(server.pid);
    int peak = before;
    const int total = o.count, batch = 25;
    int done = 0;
    while (done < total) {
        std::vector<int> fds;
        for (int i = 0; i < batch && done + i < total; ++i) {
            // 125 source addresses, 8 connections each over the whole run.
            int n = done + i;
            std::string source = "127.0.5." + std::to_string(n % 125 + 1);
            int fd = connectLoopback(server.port, source.c_str());
            if (fd < 0) failLoad("connect");
            churnOne(fd, static_cast<Churn>(n % static_cast<int>(Churn::COUNT)));
            fds.push_back(fd);
        }
        usleep(5000);
        peak = std::max(peak, processDescriptors(server.pid));
        for (int fd : fds) close(fd);
        done += static_cast<int>(fds.size());
        drain(a.fd);
        drain(b.fd);
    }
    // The server closes what is left when the handshake timeout ends them;
    // wait for that (bounded) and read the count.
    int after = processDescriptors(server.pid);
    int64_t until = nowNs() + 15'000'000'000;
    while (after > before && nowNs() < until) {
        usleep(100000);
        drain(a.fd);
        drain(b.fd);
        after = processDescriptors(server.pid);
    }
    // The players are still served.
    const uint8_t text[2] = {'h', 'i'};
    sendLoadFrame(a.fd, MSG_CHAT, text, sizeof text);
    waitForMessage(b.fd, b.reader, MSG_CHAT, a.number);
    printf("%d connects and disconnects: server descriptors %d before, at most %d during, %d after\n",
           total, before, peak, after);
    printf("result mode=churn count=%d fds_before=%d fds_peak=%d fds_after=%d\n", total, before, peak, after);
    close(a.fd);
    close(b.fd);
    return after <= before ? 0 : 1;
}

// --- idle --------------------------------------------------------------------------

long voluntarySwitches(pid_t pid) {
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f) return -1;
    char line[256];
    long value = -1;
    while (fgets(line, sizeof line, f)) {
        if (sscanf(line, "voluntary_ctxt_switches: %ld", &value) == 1) break;
    }
    fclose(f);
    return value;
}

int runIdle(const Options& o, ServerUnderLoad& server) {
    const int clients = o.clients > 0 ? o.clients : 8;
    const double seconds = o.seconds > 0 ? o.seconds : 30;
    std::vector<Player> players;
    for (int i = 0; i < clients; ++i) {
        players.push_back(joinPlayer(server.port, "idle" + std::to_string(i)));
        if (i > 0) waitForMessage(players[0].fd, players[0].reader, MSG_NICK, players.back().number);
    }
    sendLoadFrame(players[0].fd, MSG_NEW_GAME);
    for (Player& p : players) {
        waitForMessage(p.fd, p.reader, MSG_NEW_GAME);
        sendLoadFrame(p.fd, MSG_BOARD_CLEARED);
    }
    usleep(500000);
    for (Player& p : players) drain(p.fd);
    long ticksBefore = processCpuTicks(server.pid);
    int64_t nsBefore = processCpuNs(server.pid);
    long wakesBefore = voluntarySwitches(server.pid);
    int64_t start = nowNs();
    usleep(static_cast<useconds_t>(seconds * 1e6));
    double elapsed = static_cast<double>(nowNs() - start) / 1e9;
    long ticks = processCpuTicks(server.pid) - ticksBefore;
    double ns = static_cast<double>(processCpuNs(server.pid) - nsBefore);
    long wakes = voluntarySwitches(server.pid) - wakesBefore;
    double percentTicks = 100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / elapsed;
    double percentNs = 100.0 * ns / 1e9 / elapsed;
    printf("%d idle players in a running game, %.0f s: server CPU %ld ticks = %.3f %% of a core "
           "(schedstat: %.4f %%), %.1f wakeups per second\n",
           clients, elapsed, ticks, percentTicks, percentNs, static_cast<double>(wakes) / elapsed);
    printf("result mode=idle clients=%d seconds=%.0f cpu_ticks=%ld cpu_percent=%.3f schedstat_percent=%.4f "
           "wakeups_per_s=%.1f\n", clients, elapsed, ticks, percentTicks, percentNs,
           static_cast<double>(wakes) / elapsed);
    for (Player& p : players) close(p.fd);
    return percentTicks <= 0.5 ? 0 : 1;
}

Options parseOptions(int argc, char** argv) {
    Options o;
    if (argc >= 2) o.mode = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[++i] : "";
        if (arg == "--server") o.serverPath = value;
        else if (arg == "--clients") o.clients = atoi(value);
        else if (arg == "--count") o.count = atoi(value);
        else if (arg == "--seconds") o.seconds = atof(value);
        else if (arg == "--rate") o.rate = atof(value);
        else if (arg == "--send") o.send = value;
        else o.mode = "?";
    }
    bool known = o.mode == "arrivals" || o.mode == "flood" || o.mode == "churn" || o.mode == "idle";
    if (!known || o.clients > MAX_PLAYER_NUMBER || o.count < 1 || (o.send != "none" && o.send != "hello" && o.send != "garbage" && o.send != "malformed")) {
        fprintf(stderr, "usage: fault_load arrivals [--clients N] | flood [--seconds S] [--rate R] "
                        "[--send none|hello|garbage|malformed] | churn [--count N] | idle [--clients N] [--seconds S]\n"
                        "                  [--server PATH]\n");
        exit(2);
    }
    if (o.serverPath.empty()) o.serverPath = programInBuild("kobalserv");
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    Options o = parseOptions(argc, argv);
    ServerUnderLoad server = startServerUnderLoad(o.serverPath, {}, "");
    int status = 0;
    if (o.mode == "arrivals") status = runArrivals(o, server);
    else if (o.mode == "flood") status = runFlood(o, server);
    else if (o.mode == "churn") status = runChurn(o, server);
    else status = runIdle(o, server);
    stopServerUnderLoad(server);
    return status;
}
