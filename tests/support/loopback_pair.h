// Connected TCP pairs on loopback, for tests of code that watches sockets,
// on Linux (POSIX sockets) and Windows (Winsock) alike.
#pragma once

#include "core/types.h"  // SocketHandle, INVALID_SOCKET_HANDLE

#if defined(_WIN32)
#include <winsock2.h>
#include <windows.h>
using LoopbackLength = int;
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
using LoopbackLength = socklen_t;
#endif

// `server` is the accepted end, non-blocking, as a server holds it; `peer`
// the client's end, blocking.
struct LoopbackPair {
    SocketHandle server = INVALID_SOCKET_HANDLE;
    SocketHandle peer = INVALID_SOCKET_HANDLE;
};

inline void closeLoopbackSocket(SocketHandle& socket) {
    if (socket == INVALID_SOCKET_HANDLE) return;
#if defined(_WIN32)
    closesocket(socket);
#else
    close(socket);
#endif
    socket = INVALID_SOCKET_HANDLE;
}

inline LoopbackPair connectedLoopbackPair() {
#if defined(_WIN32)
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return {};
#endif
    LoopbackPair pair;
    SocketHandle listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    LoopbackLength size = sizeof address;
    if (listener == INVALID_SOCKET_HANDLE || bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        closeLoopbackSocket(listener);
        return pair;
    }
    pair.peer = socket(AF_INET, SOCK_STREAM, 0);
    if (pair.peer != INVALID_SOCKET_HANDLE && connect(pair.peer, reinterpret_cast<sockaddr*>(&address), size) == 0) {
        pair.server = accept(listener, nullptr, nullptr);
    }
    closeLoopbackSocket(listener);
    if (pair.server != INVALID_SOCKET_HANDLE) {
#if defined(_WIN32)
        u_long nonBlocking = 1;
        ioctlsocket(pair.server, FIONBIO, &nonBlocking);
#else
        fcntl(pair.server, F_SETFL, fcntl(pair.server, F_GETFL) | O_NONBLOCK);
#endif
    }
    return pair;
}

inline void closeLoopbackPair(LoopbackPair& pair) {
    closeLoopbackSocket(pair.server);
    closeLoopbackSocket(pair.peer);
}

// Sends one byte from socket; false when it did not go.
inline bool sendOneByte(SocketHandle socket) {
    const char byte = 'x';
    return send(socket, &byte, 1, 0) == 1;
}

// Ends the connection with a reset rather than a FIN (SO_LINGER of zero),
// and closes socket.
inline void resetAndClose(SocketHandle& socket) {
    linger abort{};
    abort.l_onoff = 1;
    abort.l_linger = 0;
    setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
    closeLoopbackSocket(socket);
}
