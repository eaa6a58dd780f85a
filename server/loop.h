// The listening socket and the poll loop, as the process starts them.
#pragma once

#include "core/command_line.h"

struct Server;

// Opens the listener on the options' address and port; prints the error
// itself and returns false when it cannot.
bool openListener(Server& s);
// Runs until a signal or, with -once, until the last player left; returns
// the exit status (EXIT_STATUS_FAILED when poll fails).
ExitStatus runLoop(Server& s);
