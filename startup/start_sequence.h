// The start sequence, the main loop and the shutdown of the client.
//
// runClient is the whole life of the process. The pieces between the login
// dialogs and the exit (connection, handshake, window set-up, main loop and
// shutdown) are declared too: runClient runs them in order on SERVER_PORT;
// tests run them on a port of their own.
#pragma once

#include <cstdint>

#include "platform/process.h"   // ProgramStart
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

// How far a start got between the dialogs and the main loop. Every outcome
// but Connected ends the start with one console line (reportStartFailure).
enum class StartOutcome {
    Connected,
    NotAnAddress,          // the address is no dotted IPv4 address: nothing was tried
    NoSocket,              // the system gave no socket
    NoAnswer,              // nobody answered at the address the user gave
    ServerNotFound,        // defaulted address, nobody answered, no kobalserv to start
    ServerLogNotWritable,  // ... kobalserv.log could not be opened, so it was not started
    ServerNotStarted,      // ... kobalserv was found but could not be started
    ServerSilent,          // ... kobalserv was started but did not answer the second attempt
    HandshakeFailed,       // connected, but the Version message did not go out whole
    NoWindow,              // the main window, its timer or the display failed
};

// Connection
// Prints "Versuche, einen kobal-Server auf localhost zu starten.", starts the
// server program with "-once" without waiting for it, its output appended to
// kobalserv.log in the working directory, then sleeps 1000 ms (not when
// nothing could be started).
ProgramStart startLocalServer();
// Opens sock and connects it to serverAddress:port. With a defaulted address
// a failed first attempt starts a local server and tries once more, on a new
// socket. Anything but Connected: no connection was made (sock may still be
// open).
StartOutcome connectToServer(uint16_t port);
// Nick, whose outcome is not looked at, then Version. False when the Version
// frame did not go out whole.
bool sendHandshake();
// Prints the one line that says why the start to serverAddress:port ended
// and returns the exit status for it (EXIT_STATUS_* above).
int reportStartFailure(StartOutcome outcome, uint16_t port);

// Window
// Layout, main window, fall timer, own board image, whole window invalidated.
// False, with running cleared, when the window cannot be made or the timer
// not started.
bool setUpWindow();

// Loop
// One polling pass of the socket: everything it has ready (up to a bound) is
// read and every complete frame handed to handleMessage, in order; a frame
// not yet complete stays in received. False when the server closed the
// connection or the socket failed (the bytes before that are handled).
bool receivePass(ReceiveBuffer& received, MessageHandler handleMessage);
// Until the window is closed or the server closes the connection: one window
// event per iteration, else one poll of the socket whose bytes are split into
// frames and handed to handleMessage, then a rest until the next input, bytes
// on the socket or timer (waitForActivity), so that an idle client sleeps.
void runMainLoop(MessageHandler handleMessage);

// Shutdown
// Releases what exists, in order: fall timer, own board image, socket,
// server address, opponent table; then the window and the platform.
void shutDown();

// From the connection to the exit status, with nickName, nickLength,
// serverAddress and addressDefaulted already set: EXIT_STATUS_OK after a
// game, else the status of reportStartFailure.
int runConnected(uint16_t port, MessageHandler handleMessage);
