// The tests' own side of the system, for Linux and Windows alike: loopback
// TCP listeners and connections that play the server, connected socket
// pairs, temporary directories and environment variables. The client's side
// of a connection is always the product's own platform/net.h. The system's
// headers stay in system.cpp: Windows' own would clash with the window
// constants of platform/window.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/types.h"  // SocketHandle, INVALID_SOCKET_HANDLE

namespace testsys {

#ifdef _WIN32
constexpr const char* EXECUTABLE_SUFFIX = ".exe";
constexpr char PATH_LIST_SEPARATOR = ';';
#else
constexpr const char* EXECUTABLE_SUFFIX = "";
constexpr char PATH_LIST_SEPARATOR = ':';
#endif

void closeSocket(SocketHandle socket);  // accepts INVALID_SOCKET_HANDLE
// Closes the connection with a reset (RST) instead of an orderly end.
void closeWithReset(SocketHandle socket);
// True when the socket has something to read (data, its end or an error)
// within timeoutMs; 0 looks without waiting.
bool readableWithin(SocketHandle socket, int timeoutMs);
// One recv: bytes read, 0 at the peer's end, < 0 on an error.
int receiveSome(SocketHandle socket, uint8_t* buffer, size_t capacity);
// Everything the socket holds right now, without waiting for more.
std::vector<uint8_t> receiveAvailable(SocketHandle socket);
// Writes all bytes; false when the connection failed first. Never raises SIGPIPE.
bool sendAll(SocketHandle socket, const uint8_t* bytes, size_t length);
void setNoDelay(SocketHandle socket);
// A TCP socket listening on 127.0.0.1 at wantedPort (0: a port the system
// chooses, written to port); INVALID_SOCKET_HANDLE when that fails.
SocketHandle listenOnLoopback(uint16_t wantedPort, uint16_t& port, int backlog = 4);
// The next connection to the listener within timeoutMs, or INVALID_SOCKET_HANDLE.
SocketHandle acceptWithin(SocketHandle listener, int timeoutMs);
// The two ends of a loopback TCP connection, both blocking: client as it
// connected, accepted as the listener took it. False, both invalid, when it
// cannot be made.
bool loopbackConnection(SocketHandle& client, SocketHandle& accepted);
// The socket's calls return at once from now on instead of waiting.
void setNonBlocking(SocketHandle socket);
// Two connected stream sockets: a Unix socket pair on Linux; on Windows,
// which has none, the two ends of a loopback TCP connection without Nagle's
// delay, so that what one end sent is at once readable at the other.
bool connectedPair(SocketHandle& first, SocketHandle& second);

// A fresh, empty directory under the system's temporary folder; the caller
// removes it. Empty when none can be made.
std::filesystem::path makeTemporaryDirectory(const std::string& prefix);
// Removes a file or a folder with its contents. On Windows a program that
// has just ended may hold its files for a moment: tried for about a second.
void removeSoon(const std::filesystem::path& path);
// Sets an environment variable of this process (and of the programs it
// starts); an empty value removes it, as on Windows.
void setEnvironment(const char* name, const std::string& value);

// PATH replaced for the holder's lifetime.
struct ScopedPath {
    std::string savedPath;

    explicit ScopedPath(const std::string& path);
    ~ScopedPath();
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;
};

// PATH with directory in front, for the holder's lifetime.
struct ScopedPathPrefix : ScopedPath {
    explicit ScopedPathPrefix(const std::filesystem::path& directory);
};

}  // namespace testsys
