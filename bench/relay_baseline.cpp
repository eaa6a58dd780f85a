// relay_baseline: the least a single-threaded relay of this protocol can do,
// as a yardstick for kobalserv. epoll, non-blocking sockets, the same frames
// (4-byte header, length at most 255); no game rules: every frame a client
// sends goes to every other client with the sender byte set to the sender's
// number, and nothing else is checked, kept or logged.
//
//   relay_baseline [--port PORT] [--bind ADDRESS]
//
// It greets each connection with YouAre (sender: its number), as kobalserv
// does, so that a load program knows the relay has taken it in before it
// starts sending. It prints one line, "relay_baseline listening on
// ADDRESS:PORT", and runs until SIGINT or SIGTERM.
//
// What it shares with kobalserv, so that the two are compared on the relay
// alone: the kernel send buffer asked per connection, TCP_NODELAY, the output
// queue limit (256 KiB, the connection is closed beyond it), reads of at most
// 4 KiB per readiness, and one send per connection per pass carrying every
// frame queued for it in that pass.
#include <arpa/inet.h>
#include <cstddef>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "wire/wire.h"

namespace {

constexpr int MAX_CONNECTIONS = 127;         // numbers 1..127, as the sender byte allows
constexpr size_t INPUT_CAPACITY = 8192;
constexpr size_t READ_CHUNK = 4096;
constexpr size_t QUEUE_LIMIT = 256 * 1024;
constexpr int SEND_BUFFER = 32 * 1024;

struct Peer {
    int fd = -1;
    uint8_t input[INPUT_CAPACITY];
    size_t inputLength = 0;
    std::vector<uint8_t> output;
    size_t outputHead = 0;
    bool watchingOutput = false;   // EPOLLOUT registered
    bool dirty = false;            // on the list of connections to flush this pass
    bool closing = false;
};

Peer peers[MAX_CONNECTIONS + 1];
int dirtyList[MAX_CONNECTIONS + 1];
int dirtyCount = 0;
int epollFd = -1;
volatile sig_atomic_t stopSignal = 0;

void onStop(int) { stopSignal = 1; }

void markDirty(int number) {
    Peer& p = peers[number];
    if (p.dirty) return;
    p.dirty = true;
    dirtyList[dirtyCount++] = number;
}

void closePeer(int number) {
    Peer& p = peers[number];
    if (p.fd < 0) return;
    epoll_ctl(epollFd, EPOLL_CTL_DEL, p.fd, nullptr);
    close(p.fd);
    p.fd = -1;
    p.inputLength = 0;
    p.output.clear();
    p.output.shrink_to_fit();
    p.outputHead = 0;
    p.watchingOutput = false;
    p.closing = false;
}

void queueFrame(int number, const uint8_t* frame, size_t length) {
    Peer& p = peers[number];
    if (p.fd < 0 || p.closing) return;
    if (p.output.size() - p.outputHead + length > QUEUE_LIMIT) {
        p.closing = true;   // not reading: closed at the end of the pass
        markDirty(number);
        return;
    }
    p.output.insert(p.output.end(), frame, frame + length);
    markDirty(number);
}

void flush(int number) {
    Peer& p = peers[number];
    while (p.outputHead < p.output.size()) {
        ssize_t n = send(p.fd, p.output.data() + p.outputHead, p.output.size() - p.outputHead,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p.outputHead += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            p.closing = true;
            return;
        }
    }
    if (p.outputHead == p.output.size()) {
        p.output.clear();
        p.outputHead = 0;
    } else if (p.outputHead > 64 * 1024) {
        p.output.erase(p.output.begin(), p.output.begin() + static_cast<ptrdiff_t>(p.outputHead));
        p.outputHead = 0;
    }
    bool want = p.outputHead < p.output.size();
    if (want != p.watchingOutput) {
        epoll_event event{};
        event.events = EPOLLIN | (want ? EPOLLOUT : 0u);
        event.data.u32 = static_cast<uint32_t>(number);
        epoll_ctl(epollFd, EPOLL_CTL_MOD, p.fd, &event);
        p.watchingOutput = want;
    }
}

// Its own frame loop, not wire/frames.h: this is the plain relay kobalserv is
// measured against, and a change to the shared code must not move it.
void relayInput(int number) {
    Peer& p = peers[number];
    size_t offset = 0;
    while (p.inputLength - offset >= FRAME_HEADER_SIZE) {
        uint8_t* frame = p.input + offset;
        if (frame[0] != 0 || frame[1] != 0 || frame[2] != 0) {
            p.closing = true;
            markDirty(number);
            return;
        }
        size_t length = frame[3];
        if (p.inputLength - offset < FRAME_HEADER_SIZE + length) break;
        if (length >= MESSAGE_HEADER_SIZE) {
            frame[FRAME_HEADER_SIZE] = static_cast<uint8_t>(number);
            for (int other = 1; other <= MAX_CONNECTIONS; ++other) {
                if (other != number && peers[other].fd >= 0) {
                    queueFrame(other, frame, FRAME_HEADER_SIZE + length);
                }
            }
        }
        offset += FRAME_HEADER_SIZE + length;
    }
    if (offset > 0) {
        memmove(p.input, p.input + offset, p.inputLength - offset);
        p.inputLength -= offset;
    }
}

void readPeer(int number) {
    Peer& p = peers[number];
    size_t room = INPUT_CAPACITY - p.inputLength;
    if (room > READ_CHUNK) room = READ_CHUNK;
    ssize_t n = recv(p.fd, p.input + p.inputLength, room, MSG_DONTWAIT);
    if (n > 0) {
        p.inputLength += static_cast<size_t>(n);
        relayInput(number);
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        p.closing = true;
        markDirty(number);
    }
}

void acceptPeers(int listenFd) {
    for (;;) {
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        int number = 0;
        for (int n = 1; n <= MAX_CONNECTIONS; ++n) {
            if (peers[n].fd < 0) {
                number = n;
                break;
            }
        }
        if (number == 0) {
            close(fd);
            continue;
        }
        int one = 1, sendBuffer = SEND_BUFFER;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        Peer& p = peers[number];
        p.fd = fd;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u32 = static_cast<uint32_t>(number);
        epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event);
        uint8_t greeting[FRAME_HEADER_SIZE + MESSAGE_HEADER_SIZE];
        encodeFrameHeader(greeting, MESSAGE_HEADER_SIZE);
        greeting[4] = static_cast<uint8_t>(number);
        greeting[5] = MSG_YOU_ARE;
        queueFrame(number, greeting, sizeof greeting);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string bindAddress = "0.0.0.0";
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            port = atoi(argv[++i]);
        } else if (arg == "--bind" && i + 1 < argc) {
            bindAddress = argv[++i];
        } else {
            fprintf(stderr, "usage: relay_baseline [--port PORT] [--bind ADDRESS]\n");
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    struct sigaction action{};
    action.sa_handler = onStop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    int listenFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, bindAddress.c_str(), &local.sin_addr) != 1 ||
        bind(listenFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        listen(listenFd, 64) != 0) {
        fprintf(stderr, "relay_baseline: cannot listen on %s:%d: %s\n", bindAddress.c_str(), port,
                strerror(errno));
        return 1;
    }
    socklen_t size = sizeof local;
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&local), &size);
    printf("relay_baseline listening on %s:%u\n", bindAddress.c_str(), ntohs(local.sin_port));
    fflush(stdout);

    epollFd = epoll_create1(EPOLL_CLOEXEC);
    epoll_event listenEvent{};
    listenEvent.events = EPOLLIN;
    listenEvent.data.u32 = 0;
    epoll_ctl(epollFd, EPOLL_CTL_ADD, listenFd, &listenEvent);

    epoll_event events[MAX_CONNECTIONS + 1];
    while (!stopSignal) {
        int ready = epoll_wait(epollFd, events, MAX_CONNECTIONS + 1, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            perror("relay_baseline: epoll_wait");
            return 1;
        }
        for (int i = 0; i < ready; ++i) {
            int number = static_cast<int>(events[i].data.u32);
            if (number == 0) {
                acceptPeers(listenFd);
                continue;
            }
            Peer& p = peers[number];
            if (p.fd < 0 || p.closing) continue;
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) readPeer(number);
            if (!p.closing && (events[i].events & EPOLLOUT)) markDirty(number);
        }
        // One send per connection for everything queued in this pass.
        for (int i = 0; i < dirtyCount; ++i) {
            int number = dirtyList[i];
            peers[number].dirty = false;
            if (peers[number].fd < 0) continue;
            if (!peers[number].closing) flush(number);
            if (peers[number].closing) closePeer(number);
        }
        dirtyCount = 0;
    }
    for (int n = 1; n <= MAX_CONNECTIONS; ++n) closePeer(n);
    close(listenFd);
    close(epollFd);
    return 0;
}
