// The listening socket and the loop, as the process starts them, and the
// socket calls the connections need: writing a queue and closing.
#pragma once

#include "core/command_line.h"

struct Connection;
struct Server;

// Opens the listener on the options' address and port; prints the error
// itself and returns false when it cannot.
bool openListener(Server& s);
// Runs until a signal or, with -once, until the last player left; returns
// the exit status (EXIT_STATUS_FAILED when the wait on the sockets fails).
ExitStatus runLoop(Server& s);
// Writes as much of c's output queue as its socket takes now, without
// blocking; drops c when the socket failed. A connection without a socket
// (INVALID_SOCKET_HANDLE) keeps its queue.
void flushOutput(Connection& c);
// Stops watching c's socket and closes it (none: nothing to do).
void releaseSocket(Connection& c);
