// Winsock for the client's one IPv4 TCP connection.
#include "platform/net.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "core/assert.h"

namespace {

// Winsock is started on first use and stays up until the process ends (its
// end releases it): the client opens one connection per run, the tests many.
bool winsockReady() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

SOCKET native(SocketHandle socket) {
    return static_cast<SOCKET>(socket);
}

// select on one socket for reading: 1 readable, 0 timed out, -1 error. A
// null timeout waits however long. Readable covers data, the peer's end and
// a pending error, all of which make the next recv return at once.
int selectReadable(SocketHandle socket, timeval* timeout) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(native(socket), &readable);
    int result = ::select(0, &readable, nullptr, nullptr, timeout);
    if (result == SOCKET_ERROR) {
        return -1;
    }
    return result > 0 ? 1 : 0;
}

}  // namespace

SocketHandle socketOpen() {
    if (!winsockReady()) {
        return INVALID_SOCKET_HANDLE;
    }
    // Not inheritable: a program the client starts must not hold its
    // connection (the server would not see the client's end).
    SOCKET handle = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                 WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (handle == INVALID_SOCKET) {
        return INVALID_SOCKET_HANDLE;
    }
    ::SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
    // Every frame goes out as two small sends (header, message): without
    // this the message would wait for the ACK of its header (Nagle), up to
    // the peer's delayed-ACK time, on every move.
    BOOL one = TRUE;
    ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return static_cast<SocketHandle>(handle);
}

bool isDottedAddress(const char* text) {
    PLUMO_ASSERT(text != nullptr);
    winsockReady();
    return ::inet_addr(text) != INADDR_NONE;
}

// inet_addr semantics: anything but a dotted address (a host name, a typo)
// yields INADDR_NONE, and so does "255.255.255.255", which therefore never
// connects either. No name resolution ever happens.
bool socketConnect(SocketHandle socket, const char* dottedAddress, uint16_t port) {
    PLUMO_ASSERT(dottedAddress != nullptr);
    if (socket == INVALID_SOCKET_HANDLE) {
        return false;
    }
    unsigned long address = ::inet_addr(dottedAddress);
    if (address == INADDR_NONE) {
        return false;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = address;
    return ::connect(native(socket), reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
}

int socketPoll(SocketHandle socket) {
    if (socket == INVALID_SOCKET_HANDLE) {
        return -1;
    }
    timeval zero{0, 0};
    return selectReadable(socket, &zero);
}

int socketReceive(SocketHandle socket, uint8_t* buffer, int capacity) {
    if (socket == INVALID_SOCKET_HANDLE || buffer == nullptr || capacity <= 0) {
        return -1;
    }
    int received = ::recv(native(socket), reinterpret_cast<char*>(buffer), capacity, 0);
    return received == SOCKET_ERROR ? -1 : received;
}

// Windows has no SIGPIPE: a peer that has gone away makes send fail.
int socketSend(SocketHandle socket, const uint8_t* bytes, int length) {
    if (socket == INVALID_SOCKET_HANDLE || length < 0 || (bytes == nullptr && length > 0)) {
        return -1;
    }
    int sent = ::send(native(socket), reinterpret_cast<const char*>(bytes), length, 0);
    return sent == SOCKET_ERROR ? -1 : sent;
}

void socketClose(SocketHandle socket) {
    if (socket == INVALID_SOCKET_HANDLE) {
        return;
    }
    ::closesocket(native(socket));
}

// select refuses an empty set, so without a socket this is a plain Sleep.
void socketWaitReadable(SocketHandle socket, uint32_t timeoutMs) {
    if (socket == INVALID_SOCKET_HANDLE) {
        ::Sleep(timeoutMs == WAIT_UNBOUNDED ? INFINITE : DWORD(timeoutMs));
        return;
    }
    if (timeoutMs == WAIT_UNBOUNDED) {
        selectReadable(socket, nullptr);
        return;
    }
    timeval timeout{long(timeoutMs / 1000), long(timeoutMs % 1000) * 1000};
    selectReadable(socket, &timeout);
}
