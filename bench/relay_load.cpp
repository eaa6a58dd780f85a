// Load program for kobalserv and the plain relay it is measured against: N
// clients on loopback, each sending CellChanges at a set rate; every receipt
// by every other client is timed against its send and checked for order.
// Reports relayed messages per second, the relay latency (median, 99th
// percentile, maximum; a stall of the server shows in the maximum), lost and
// out-of-order messages, and the server's CPU time per
// 1,000 relayed messages and its resident memory.
//
//   relay_load [--clients N] [--rate PER_SECOND] [--seconds S]
//              [--server PATH | --port PORT] [--relay] [--server-arg ARG]...
//              [--slow-readers N] [--sample SECONDS] [--log PATH]
//
// Without --port it starts the server itself (by default the kobalserv in the
// build's top level) on an ephemeral loopback port, with its log in --log
// (default: a temporary file, removed at the end), and stops it at the end;
// only then are CPU and memory reported. --relay: the server is a plain relay (bench/relay_baseline) that
// greets with YouAre and then forwards frames, so the clients send no Nick
// and start no game. With kobalserv the clients join one game first, so that
// their board events are relayed.
//
// --slow-readers N adds N players that join with a tiny receive buffer and
// never read: the server must drop them at its queue limit while the others
// play on (watch the maximum latency). --sample S prints the server's memory
// and CPU every S seconds (for long soaks).
//
// A message carries its sequence number in the columns of 7 cell triples (one
// decimal digit each) and the sending client's index in their rows and codes,
// so each is a valid 23-byte CellChanges, the size of a piece move.
//
// The last line, "result ...", is one record of key=value pairs for scripts
// (bench/relay_compare.sh). The exit status is 1 when a message was lost or
// came out of order.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "bench/load_support.h"
#include "wire/wire.h"

namespace {

constexpr int SEQUENCE_DIGITS = 7;
constexpr size_t HISTOGRAM_US = 1'000'000;   // latencies to 1 s in 1 µs steps, beyond in one bucket

struct LoadClient {
    int fd = -1;
    int number = 0;                 // player number from YouAre
    FrameReader reader;
    std::vector<int64_t> sentAt;    // send time per sequence number
    int64_t nextSendNs = 0;
    uint32_t sent = 0;
    std::vector<uint32_t> nextFrom; // per sender index: the sequence number expected next
};

struct Options {
    int clients = 8;
    double rate = 50.0;
    double seconds = 5.0;
    std::string serverPath;
    std::vector<std::string> serverArgs;
    int port = 0;
    bool relay = false;
    int slowReaders = 0;
    double sampleSeconds = 0;
    std::string logPath;   // empty: a temporary file
};

struct Histogram {
    std::vector<uint64_t> counts = std::vector<uint64_t>(HISTOGRAM_US + 1, 0);
    uint64_t total = 0;
    int64_t maxNs = 0;

    void add(int64_t ns) {
        size_t us = static_cast<size_t>(std::max<int64_t>(ns, 0) / 1000);
        ++counts[std::min(us, HISTOGRAM_US)];
        ++total;
        maxNs = std::max(maxNs, ns);
    }
    // The latency below which a share p of all receipts lies, in µs.
    double percentileUs(double p) const {
        if (total == 0) return 0;
        uint64_t rank = static_cast<uint64_t>(p * static_cast<double>(total - 1));
        uint64_t seen = 0;
        for (size_t us = 0; us <= HISTOGRAM_US; ++us) {
            seen += counts[us];
            if (seen > rank) return static_cast<double>(us);
        }
        return static_cast<double>(HISTOGRAM_US);
    }
};

// --- Payload encoding ---------------------------------------------------------

void encode(uint8_t out[3 * SEQUENCE_DIGITS], int clientIndex, uint32_t sequence) {
    for (int i = 0; i < SEQUENCE_DIGITS; ++i) {
        out[3 * i] = static_cast<uint8_t>(sequence % 10);
        out[3 * i + 1] = static_cast<uint8_t>(clientIndex % 20);
        out[3 * i + 2] = static_cast<uint8_t>(clientIndex / 20);
        sequence /= 10;
    }
}

bool decode(const std::vector<uint8_t>& message, int& clientIndex, uint32_t& sequence) {
    if (message.size() != 2 + 3 * SEQUENCE_DIGITS) return false;
    sequence = 0;
    for (int i = SEQUENCE_DIGITS - 1; i >= 0; --i) sequence = sequence * 10 + message[2 + 3 * i];
    clientIndex = message[3] + 20 * message[4];
    return true;
}

// --- Joining -------------------------------------------------------------------

LoadClient connectClient(const Options& o, int port, int index, int receiveBuffer = 0) {
    LoadClient c;
    c.fd = connectLoopback(port, "127.0.0.1", receiveBuffer);
    if (c.fd < 0) failLoad("connect");
    if (!o.relay) {
        char nick[16];
        int nickLength = snprintf(nick, sizeof nick, "load%d", index);
        std::vector<uint8_t> hello;
        appendFrame(hello, MSG_NICK, reinterpret_cast<uint8_t*>(nick), static_cast<size_t>(nickLength));
        const uint8_t version[3] = {PROTOCOL_MAJOR, PROTOCOL_MINOR, PROTOCOL_PATCH};
        appendFrame(hello, MSG_VERSION, version, sizeof version);
        sendAllBytes(c.fd, hello.data(), hello.size());
    }
    std::vector<uint8_t> you = waitForMessage(c.fd, c.reader, MSG_YOU_ARE);
    c.number = static_cast<int8_t>(you[0]);
    return c;
}

// --- Options -------------------------------------------------------------------

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--relay") {
            o.relay = true;
            continue;
        }
        const char* value = i + 1 < argc ? argv[++i] : "";
        if (arg == "--clients") o.clients = atoi(value);
        else if (arg == "--rate") o.rate = atof(value);
        else if (arg == "--seconds") o.seconds = atof(value);
        else if (arg == "--server") o.serverPath = value;
        else if (arg == "--server-arg") o.serverArgs.emplace_back(value);
        else if (arg == "--port") o.port = atoi(value);
        else if (arg == "--slow-readers") o.slowReaders = atoi(value);
        else if (arg == "--sample") o.sampleSeconds = atof(value);
        else if (arg == "--log") o.logPath = value;
        else {
            fprintf(stderr, "usage: relay_load [--clients N] [--rate PER_SECOND] [--seconds S]\n"
                            "                  [--server PATH | --port PORT] [--relay] [--server-arg ARG]...\n"
                            "                  [--slow-readers N] [--sample SECONDS] [--log PATH]\n");
            exit(2);
        }
    }
    if (o.clients < 2 || o.slowReaders < 0 || o.clients + o.slowReaders > MAX_PLAYER_NUMBER || o.rate <= 0 ||
        o.rate > 10000 || o.seconds <= 0 || o.seconds > 3600 || o.sampleSeconds < 0) {
        fprintf(stderr, "relay_load: need 2..127 clients (slow readers included), a rate in "
                        "(0, 10000], 0 < seconds <= 3600\n");
        exit(2);
    }
    if (o.serverPath.empty()) o.serverPath = programInBuild("kobalserv");
    return o;
}

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when the server closed fd (a slow reader it dropped). Reads what is
// queued: the kernel still delivers what the server had written before it
// closed, as fast as this reader opens its window, and only then the end.
bool closedByServer(int fd) {
    uint8_t sink[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 500) <= 0) return false;   // nothing more for half a second: still open
        ssize_t n = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n == 0) return true;
        if (n < 0 && errno != EAGAIN && errno != EINTR) return errno == ECONNRESET;
    }
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    Options o = parseOptions(argc, argv);
    ServerUnderLoad server;
    int port = o.port;
    if (port == 0) {
        server = startServerUnderLoad(o.serverPath, o.serverArgs, o.logPath);
        port = server.port;
    }
    const std::string name = o.port ? "port " + std::to_string(o.port) : baseName(o.serverPath);

    // Join one after another, each announced to the first client before the next.
    std::vector<LoadClient> clients;
    for (int i = 0; i < o.clients; ++i) {
        clients.push_back(connectClient(o, port, i));
        if (i > 0 && !o.relay) waitForMessage(clients[0].fd, clients[0].reader, MSG_NICK, clients.back().number);
    }
    std::vector<LoadClient> slow;
    for (int i = 0; i < o.slowReaders; ++i) {
        slow.push_back(connectClient(o, port, o.clients + i, 2048));
        if (!o.relay) waitForMessage(clients[0].fd, clients[0].reader, MSG_NICK, slow.back().number);
    }
    std::vector<int> indexOfNumber(128, -1);
    for (int i = 0; i < o.clients; ++i) indexOfNumber[clients[i].number & 0x7F] = i;

    if (!o.relay) {
        // One game, so that board events are relayed.
        sendLoadFrame(clients[0].fd, MSG_NEW_GAME);
        for (LoadClient& c : clients) {
            waitForMessage(c.fd, c.reader, MSG_NEW_GAME);
            sendLoadFrame(c.fd, MSG_BOARD_CLEARED);
        }
        for (LoadClient& c : clients) {
            for (LoadClient& other : clients) {
                if (&other != &c) waitForMessage(c.fd, c.reader, MSG_BOARD_CLEARED, other.number);
            }
        }
    }

    const int64_t intervalNs = static_cast<int64_t>(1e9 / o.rate);
    const size_t perClient = static_cast<size_t>(o.rate * o.seconds) + 1;
    const int64_t start = nowNs();
    for (int i = 0; i < o.clients; ++i) {
        clients[i].sentAt.assign(perClient, 0);
        clients[i].nextFrom.assign(static_cast<size_t>(o.clients), 0);
        clients[i].nextSendNs = start + intervalNs * i / o.clients;   // spread the phases
    }
    Histogram latency;
    uint64_t received = 0, outOfOrder = 0, unexpected = 0;
    int64_t lastArrival = start;
    std::vector<pollfd> fds(static_cast<size_t>(o.clients));
    std::vector<uint8_t> message;
    const int64_t cpuAtStart = server.pid > 0 ? processCpuNs(server.pid) : -1;
    long rssAtStart = server.pid > 0 ? processRssKib(server.pid) : -1, rssPeak = rssAtStart;
    int64_t nextSample = o.sampleSeconds > 0 ? start + static_cast<int64_t>(o.sampleSeconds * 1e9) : INT64_MAX;
    int64_t cpuAtSample = cpuAtStart, sampleAt = start;
    int64_t nextRss = start;   // memory is looked at every 100 ms

    const int64_t sendEnd = start + static_cast<int64_t>(o.seconds * 1e9);
    const int64_t drainEnd = sendEnd + 2'000'000'000;
    for (;;) {
        int64_t now = nowNs();
        if (now >= drainEnd) break;
        uint64_t totalSent = 0;
        for (const LoadClient& c : clients) totalSent += c.sent;
        if (now >= sendEnd && received >= totalSent * static_cast<uint64_t>(o.clients - 1)) break;
        if (now >= nextSample && server.pid > 0) {
            long rss = processRssKib(server.pid);
            int64_t cpu = processCpuNs(server.pid);
            printf("t=%5.0f s  server rss %ld KiB  cpu %.1f %%  relayed so far %llu\n",
                   static_cast<double>(now - start) / 1e9, rss,
                   100.0 * static_cast<double>(cpu - cpuAtSample) / static_cast<double>(now - sampleAt),
                   static_cast<unsigned long long>(received));
            fflush(stdout);
            cpuAtSample = cpu;
            sampleAt = now;
            nextSample += static_cast<int64_t>(o.sampleSeconds * 1e9);
        }
        if (server.pid > 0 && now >= nextRss) {
            rssPeak = std::max(rssPeak, processRssKib(server.pid));
            nextRss = now + 100'000'000;
        }

        int64_t nextWake = now < sendEnd ? std::min(sendEnd, nextSample) : drainEnd;
        for (int i = 0; i < o.clients; ++i) {
            LoadClient& c = clients[i];
            while (c.nextSendNs <= now && c.nextSendNs < sendEnd && c.sent < perClient) {
                uint8_t payload[3 * SEQUENCE_DIGITS];
                encode(payload, i, c.sent);
                c.sentAt[c.sent] = nowNs();
                sendLoadFrame(c.fd, MSG_CELL_CHANGES, payload, sizeof payload);
                ++c.sent;
                c.nextSendNs += intervalNs;
            }
            if (c.nextSendNs < sendEnd) nextWake = std::min(nextWake, c.nextSendNs);
        }
        for (int i = 0; i < o.clients; ++i) fds[i] = {clients[i].fd, POLLIN, 0};
        int64_t waitNs = std::max<int64_t>(0, nextWake - nowNs());
        timespec timeout{static_cast<time_t>(waitNs / 1000000000), static_cast<long>(waitNs % 1000000000)};
        if (ppoll(fds.data(), fds.size(), &timeout, nullptr) <= 0) continue;
        for (int i = 0; i < o.clients; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            LoadClient& c = clients[i];
            ssize_t got;
            while ((got = readAvailable(c.fd, c.reader)) > 0) {
            }
            if (got == 0) {
                fprintf(stderr, "relay_load: the server closed the connection of client %d\n", i);
                return 1;
            }
            int64_t arrived = nowNs();
            while (takeMessage(c.reader, message)) {
                if (message.size() < 2 || message[1] != MSG_CELL_CHANGES) continue;  // roster, slow readers leaving
                int from = -1;
                uint32_t sequence = 0;
                if (!decode(message, from, sequence) || from < 0 || from >= o.clients || from == i ||
                    sequence >= clients[from].sent || indexOfNumber[message[0] & 0x7F] != from) {
                    ++unexpected;
                    continue;
                }
                if (sequence != c.nextFrom[from]) {
                    ++outOfOrder;   // a gap (lost) or a repeat
                    if (sequence < c.nextFrom[from]) continue;
                }
                c.nextFrom[from] = sequence + 1;
                latency.add(arrived - clients[from].sentAt[sequence]);
                lastArrival = arrived;
                ++received;
            }
        }
    }
    int64_t elapsed = std::max<int64_t>(lastArrival - start, 1);
    int64_t cpuNs = cpuAtStart >= 0 ? processCpuNs(server.pid) - cpuAtStart : -1;
    long rssAtEnd = server.pid > 0 ? processRssKib(server.pid) : -1;
    rssPeak = std::max(rssPeak, rssAtEnd);

    uint64_t sent = 0;
    for (const LoadClient& c : clients) sent += c.sent;
    uint64_t expectedReceipts = sent * static_cast<uint64_t>(o.clients - 1);
    uint64_t lost = expectedReceipts - std::min(expectedReceipts, received);
    int slowDropped = 0;
    for (LoadClient& c : slow) slowDropped += closedByServer(c.fd);

    printf("%s: clients %d, rate %.0f/s each, %.1f s: sent %llu, relayed receipts %llu of %llu, "
           "out of order %llu%s\n",
           name.c_str(), o.clients, o.rate, o.seconds, static_cast<unsigned long long>(sent),
           static_cast<unsigned long long>(received), static_cast<unsigned long long>(expectedReceipts),
           static_cast<unsigned long long>(outOfOrder), unexpected ? " (plus unexpected messages)" : "");
    double perSecond = static_cast<double>(received) / (static_cast<double>(elapsed) / 1e9);
    printf("relayed messages per second: %.0f\n", perSecond);
    printf("relay latency: median %.0f us, p99 %.0f us, p99.9 %.0f us, max %.1f ms\n",
           latency.percentileUs(0.5), latency.percentileUs(0.99), latency.percentileUs(0.999),
           static_cast<double>(latency.maxNs) / 1e6);
    double cpuPer1000 = received > 0 && cpuNs >= 0 ? static_cast<double>(cpuNs) / 1e6 / (static_cast<double>(received) / 1000.0) : -1;
    double cpuPercent = cpuNs >= 0 ? 100.0 * static_cast<double>(cpuNs) / static_cast<double>(elapsed) : -1;
    if (server.pid > 0) {
        printf("server: cpu %.3f ms per 1000 relayed, %.1f %% of a core; rss %ld KiB at start, peak %ld, end %ld\n",
               cpuPer1000, cpuPercent, rssAtStart, rssPeak, rssAtEnd);
    }
    if (o.slowReaders > 0) printf("slow readers dropped by the server: %d of %d\n", slowDropped, o.slowReaders);
    printf("result name=%s clients=%d rate=%.0f seconds=%.0f relayed_per_s=%.0f median_us=%.0f p99_us=%.0f "
           "max_us=%.0f cpu_ms_per_1000=%.4f cpu_percent=%.2f rss_peak_kib=%ld lost=%llu "
           "out_of_order=%llu slow_dropped=%d\n",
           name.c_str(), o.clients, o.rate, o.seconds, perSecond, latency.percentileUs(0.5),
           latency.percentileUs(0.99), static_cast<double>(latency.maxNs) / 1e3, cpuPer1000, cpuPercent, rssPeak,
           static_cast<unsigned long long>(lost), static_cast<unsigned long long>(outOfOrder), slowDropped);

    for (LoadClient& c : clients) close(c.fd);
    for (LoadClient& c : slow) close(c.fd);
    stopServerUnderLoad(server);
    return lost == 0 && outOfOrder == 0 ? 0 : 1;
}
