// The server loop's wait: the sockets it watches, each under a key (the
// loop's: the listener 0, a connection its player number, the stop request's
// wake-up socket 128), with what the loop wants of each, and one call that
// sleeps until some of them are ready or a timeout passes.
//
// The build picks the backend, one library per system call:
//   server/wait/epoll  Linux: the kernel keeps the set, so a wait costs what
//                      is ready, not what is watched
//   server/wait/poll   every POSIX system, and Windows, whose WSAPoll takes
//                      poll's array
// wait.cpp is their shared half: the table of what each key watches, which
// tells a backend only of real changes.
//
// A failure leaves the system's error where the server's socket calls leave
// theirs (errno; WSAGetLastError on Windows), for socketErrorText.
#pragma once

#include <cstdint>

#include "core/types.h"  // SocketHandle, INVALID_SOCKET_HANDLE

constexpr int WAIT_KEYS = 129;   // keys 0..128

// What the loop wants of a socket, and what a wait found (flags).
enum WaitFlags : uint8_t {
    WAIT_NONE = 0,
    WAIT_READ = 1,    // asked: data to read; found: data, end of stream or an error
    WAIT_WRITE = 2,   // room to write
};

struct WaitEvent {
    int key = 0;
    uint8_t ready = WAIT_NONE;    // WaitFlags
};

struct WaitSet {
    SocketHandle sockets[WAIT_KEYS];  // the socket under each key, INVALID_SOCKET_HANDLE for none
    uint8_t interest[WAIT_KEYS];  // WaitFlags asked of it; a socket asked nothing is not watched at all
    int handle = -1;              // the backend's own descriptor (epoll's), -1 without one
};

// --- What the loop calls (waitForEvents is the backend's, the rest wait.cpp's) -----
// Makes an empty set; false (the error set) when the system has no room for one.
bool openWaitSet(WaitSet& set);
// Ends the set (the sockets stay open).
void closeWaitSet(WaitSet& set);
// Asks interest (WaitFlags) of socket under key; a socket asked nothing (or
// INVALID_SOCKET_HANDLE) is not watched, so that even its hang-up does not
// end a wait. Costs nothing when neither changed. false (the error set) when
// the system refused to watch it.
bool setWaitInterest(WaitSet& set, int key, SocketHandle socket, uint8_t interest);
// Stops watching key's socket; call it before the socket is closed.
void forgetWaitKey(WaitSet& set, int key);
// Sleeps until a watched socket is ready for what was asked of it, or
// timeoutMs (>= 0) passed; fills at most capacity events, one per ready key.
// Returns their count (0: the timeout, or a signal interrupted the wait), or
// -1 with the error set when the wait itself failed.
int waitForEvents(WaitSet& set, int timeoutMs, WaitEvent* events, int capacity);

// --- The backend's half, called by wait.cpp only --------------------------------------
// Creates and ends the backend's own state.
bool openWaitBackend(WaitSet& set);
void closeWaitBackend(WaitSet& set);
// The socket under key changes from (oldSocket, oldInterest) to (socket,
// interest); set.sockets and set.interest still hold the old ones.
bool changeWaitBackend(WaitSet& set, int key, SocketHandle oldSocket, uint8_t oldInterest, SocketHandle socket,
                       uint8_t interest);
