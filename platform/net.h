// One blocking IPv4 TCP stream socket, as the client uses it.
#pragma once

#include <cstdint>

#include "core/types.h"  // SocketHandle, INVALID_SOCKET_HANDLE

// A wait with no bound of the caller's own.
constexpr uint32_t WAIT_UNBOUNDED = UINT32_MAX;

SocketHandle socketOpen();  // INVALID_SOCKET_HANDLE on failure
// True when socketConnect can take the text as an address: a dotted IPv4
// address as inet_addr reads it ("10.0.0.5", also "10.1" and hex or octal
// parts), never a host name. "255.255.255.255" is no address either.
bool isDottedAddress(const char* text);
// Connects to a dotted IPv4 address (inet_addr semantics: a host name never
// connects). Returns false on any failure.
bool socketConnect(SocketHandle socket, const char* dottedAddress, uint16_t port);
// Zero-timeout readiness poll: 1 data (or end) waiting, 0 nothing, -1 error.
int socketPoll(SocketHandle socket);
// One recv call; > 0 bytes, 0 closed by the peer, < 0 error.
int socketReceive(SocketHandle socket, uint8_t* buffer, int capacity);
// One send call that never raises SIGPIPE; bytes written or -1.
int socketSend(SocketHandle socket, const uint8_t* bytes, int length);
void socketClose(SocketHandle socket);
// Sleeps until the socket has something to read (data, its end or an error)
// or timeoutMs passed (WAIT_UNBOUNDED: however long). With
// INVALID_SOCKET_HANDLE it is a plain sleep. A signal may end it early.
void socketWaitReadable(SocketHandle socket, uint32_t timeoutMs);  // accepts INVALID_SOCKET_HANDLE
