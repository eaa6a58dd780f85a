// The start sequence, the main loop and the shutdown of the client.
#pragma once

#include "protocol/receive.h"  // MessageHandler

// The whole life of the client process; returns its exit status
// (-1 when no nick was given, else 0). Every message received goes to
// handleMessage, which the program passes in: the incoming dispatch sits
// above the start-up and calls into every subsystem.
int runClient(MessageHandler handleMessage);
