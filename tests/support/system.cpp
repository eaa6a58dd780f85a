/*
 * Implements the testsys helpers over POSIX sockets or Winsock, chosen at compile time, with
 * native() and socketsReady() hiding the difference. The socket helpers build on each other:
 * listenOnLoopback feeds loopbackConnection, which connectedPair uses on Windows, and
 * receiveAvailable loops readableWithin and receiveSome. On Windows, Winsock is started lazily,
 * the first time listenOnLoopback runs. ScopedPath saves PATH when it is built and writes it back
 * when destroyed, so holders must end in reverse order of creation.
 */
#include "tests/support/system.h"

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace testsys {

namespace {

#ifdef _WIN32
bool socketsReady() {
    // A static local's initializer runs once per process, so WSAStartup is called at most once; a
    // failure is kept and makes every later listenOnLoopback fail too.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}
SOCKET native(SocketHandle socket) { return static_cast<SOCKET>(socket); }
// Passed as send's flags; MSG_NOSIGNAL makes a write to a closed peer return an error instead of
// raising SIGPIPE.
constexpr int NO_SIGNAL = 0;  // Windows has no SIGPIPE
#else
bool socketsReady() { return true; }
int native(SocketHandle socket) { return socket; }
constexpr int NO_SIGNAL = MSG_NOSIGNAL;
#endif

// Port and address must be in network byte order, hence htons and htonl; port 0 lets bind pick any
// free port.
sockaddr_in loopbackAddress(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

void closeSocket(SocketHandle socket) {
    if (socket == INVALID_SOCKET_HANDLE) return;
#ifdef _WIN32
    closesocket(native(socket));
#else
    close(native(socket));
#endif
}

void closeWithReset(SocketHandle socket) {
    // Lingering on with a zero timeout makes the close drop unsent data and send RST.
    linger reset{1, 0};
    setsockopt(native(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset), sizeof reset);
    closeSocket(socket);
}

bool readableWithin(SocketHandle socket, int timeoutMs) {
#ifdef _WIN32
    WSAPOLLFD entry{native(socket), POLLRDNORM, 0};
    return WSAPoll(&entry, 1, timeoutMs) == 1;
#else
    pollfd entry{native(socket), POLLIN, 0};
    return poll(&entry, 1, timeoutMs) == 1;
#endif
}

int receiveSome(SocketHandle socket, uint8_t* buffer, size_t capacity) {
    return int(recv(native(socket), reinterpret_cast<char*>(buffer), int(capacity), 0));
}

std::vector<uint8_t> receiveAvailable(SocketHandle socket) {
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    // A timeout of 0 stops as soon as nothing more is queued, so bytes still in flight are not
    // waited for; a 0 from recv (peer closed) or an error also ends the loop.
    while (readableWithin(socket, 0)) {
        int got = receiveSome(socket, chunk, sizeof chunk);
        if (got <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

bool sendAll(SocketHandle socket, const uint8_t* bytes, size_t length) {
    size_t done = 0;
    while (done < length) {
        // A send may take only part of the rest, so done advances by what each call took, e.g. 10
        // bytes sent as 6 and then 4.
        int sent = int(send(native(socket), reinterpret_cast<const char*>(bytes + done), int(length - done), NO_SIGNAL));
        if (sent <= 0) return false;
        done += size_t(sent);
    }
    return true;
}

void setNoDelay(SocketHandle socket) {
    int one = 1;
    setsockopt(native(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

SocketHandle listenOnLoopback(uint16_t wantedPort, uint16_t& port, int backlog) {
    // Cleared first so the caller sees 0 on every failure path.
    port = 0;
    if (!socketsReady()) return INVALID_SOCKET_HANDLE;
    SocketHandle listener = static_cast<SocketHandle>(socket(AF_INET, SOCK_STREAM, 0));
    if (listener == INVALID_SOCKET_HANDLE) return INVALID_SOCKET_HANDLE;
#ifndef _WIN32
    // A given port may still have connections in TIME_WAIT. (Windows'
    // SO_REUSEADDR would let two listeners share the port instead.)
    int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
    sockaddr_in address = loopbackAddress(wantedPort);
    socklen_t length = sizeof address;
    // getsockname reads back the port the system chose when wantedPort was 0.
    if (bind(native(listener), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(native(listener), backlog) != 0 ||
        getsockname(native(listener), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closeSocket(listener);
        return INVALID_SOCKET_HANDLE;
    }
    port = ntohs(address.sin_port);
    return listener;
}

SocketHandle acceptWithin(SocketHandle listener, int timeoutMs) {
    if (!readableWithin(listener, timeoutMs)) return INVALID_SOCKET_HANDLE;
    return static_cast<SocketHandle>(accept(native(listener), nullptr, nullptr));
}

bool loopbackConnection(SocketHandle& client, SocketHandle& accepted) {
    // Both outputs stay invalid on any failure below.
    client = accepted = INVALID_SOCKET_HANDLE;
    uint16_t port = 0;
    SocketHandle listener = listenOnLoopback(0, port, 1);
    if (listener == INVALID_SOCKET_HANDLE) return false;
    SocketHandle connecting = static_cast<SocketHandle>(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address = loopbackAddress(port);
    bool connected = connecting != INVALID_SOCKET_HANDLE &&
                     connect(native(connecting), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // A blocking connect returns after the handshake, so the connection is already queued and
    // accept waits at most 5 seconds; a backlog of 1 is enough for it.
    SocketHandle taken = connected ? acceptWithin(listener, 5000) : INVALID_SOCKET_HANDLE;
    closeSocket(listener);
    if (taken == INVALID_SOCKET_HANDLE) {
        closeSocket(connecting);
        return false;
    }
    client = connecting;
    accepted = taken;
    return true;
}

void setNonBlocking(SocketHandle socket) {
#ifdef _WIN32
    u_long nonBlocking = 1;
    ioctlsocket(native(socket), FIONBIO, &nonBlocking);
#else
    fcntl(native(socket), F_SETFL, fcntl(native(socket), F_GETFL) | O_NONBLOCK);
#endif
}

bool connectedPair(SocketHandle& first, SocketHandle& second) {
#ifdef _WIN32
    if (!loopbackConnection(first, second)) return false;
    setNoDelay(first);
    setNoDelay(second);
    return true;
#else
    first = second = INVALID_SOCKET_HANDLE;
    int ends[2];
    // A Unix socket pair needs no listener and no port.
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return false;
    first = ends[0];
    second = ends[1];
    return true;
#endif
}

std::filesystem::path makeTemporaryDirectory(const std::string& prefix) {
    std::random_device seed;
    // XOR with the steady clock varies the seed even where random_device yields the same value
    // each run.
    std::mt19937_64 numbers(seed() ^ uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return std::filesystem::path();
    for (;;) {
        std::filesystem::path candidate = base / (prefix + "-" + std::to_string(numbers() % 1000000000));
        // create_directory returns false without an error when the name already exists, so the
        // loop tries another number; a real error ends it with an empty path.
        if (std::filesystem::create_directory(candidate, error)) return candidate;
        if (error) return std::filesystem::path();  // the temporary folder itself is unusable
    }
}

void removeSoon(const std::filesystem::path& path) {
    // 50 tries 20 ms apart come to about one second.
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::error_code error;
        std::filesystem::remove_all(path, error);
        if (!error) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void setEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    // An empty value unsets the variable, matching Windows, where _putenv_s with an empty value
    // removes it.
    if (value.empty()) {
        unsetenv(name);
    } else {
        setenv(name, value.c_str(), 1);
    }
#endif
}

ScopedPath::ScopedPath(const std::string& path) {
    const char* old = std::getenv("PATH");
    // An unset PATH is saved as "", so the destructor removes it again rather than leaving it
    // empty.
    savedPath = old != nullptr ? old : "";
    setEnvironment("PATH", path);
}

ScopedPath::~ScopedPath() {
    setEnvironment("PATH", savedPath);
}

namespace {

std::string prefixedPath(const std::filesystem::path& directory) {
    const char* old = std::getenv("PATH");
    // For example "/tmp/plumo-start-42" and an old PATH "/usr/bin" give
    // "/tmp/plumo-start-42:/usr/bin" on Linux; an unset PATH leaves a trailing separator.
    return directory.string() + PATH_LIST_SEPARATOR + (old != nullptr ? old : "");
}

}  // namespace

ScopedPathPrefix::ScopedPathPrefix(const std::filesystem::path& directory) : ScopedPath(prefixedPath(directory)) {}

}  // namespace testsys
