// The start sequence, the main loop and the shutdown of the client.
#pragma once

#include "protocol/receive.h"  // MessageHandler

// Exit statuses of the client. Every one but OK and NO_NICK comes with one
// console line that says what went wrong.
constexpr int EXIT_STATUS_OK = 0;              // the window was closed, or the server ended the connection
constexpr int EXIT_STATUS_NO_CONNECTION = 1;   // nobody answered, no local server, failed handshake
constexpr int EXIT_STATUS_NOT_AN_ADDRESS = 2;  // the address is no dotted IPv4 address
constexpr int EXIT_STATUS_NO_DISPLAY = 3;      // nothing can be shown: no display, no window
constexpr int EXIT_STATUS_NO_NICK = -1;        // the nick dialog gave no nick (255); no line

// The whole life of the client process; returns its exit status (above).
// Every message received goes to handleMessage, which the program passes in:
// the incoming dispatch sits above the start-up and calls into every
// subsystem.
int runClient(MessageHandler handleMessage);
