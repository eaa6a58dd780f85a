// What kobalserv asks of the operating system: its sockets (the listener,
// accepting, sending, receiving, closing), the request to stop, and the
// output and local time of its log. One implementation per system, chosen at
// build time and compiled into this library behind this header:
//   server/system/linux    POSIX sockets and signals
//   server/system/windows  Winsock and the console's control events
// The loop (server/loop.cpp) reads the same on both; what differs between
// the systems is said here and in the implementations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "core/types.h"  // SocketHandle, INVALID_SOCKET_HANDLE

// --- The process -------------------------------------------------------------------
// Prepares what the process needs before it prints or opens a socket
// (Windows: starts Winsock; standard output and error take their bytes as
// they are, with no line-end translation). false when the system refused;
// socketErrorText says why.
bool startSystem();

// The system's text for the error of the last socket or wait call that
// failed (errno on Linux, WSAGetLastError on Windows), for a log line.
std::string socketErrorText();

// --- The listener --------------------------------------------------------------------
// A dotted IPv4 address, exactly four decimal parts ("127.0.0.1"), in host
// byte order; false for anything else.
bool parseIPv4Address(const char* text, uint32_t& address);
// A TCP stream socket that does not block and is not inherited by programs
// the process starts; INVALID_SOCKET_HANDLE on failure.
SocketHandle openStreamSocket();
// Binds the listener. A server already listening on the port makes it fail
// on every system, so a second server on one port ends with the same error
// line on Linux and Windows; connections an earlier server left in TIME_WAIT
// do not stand in the way where the system allows that safely (linux/).
bool bindListener(SocketHandle listener, uint32_t address, uint16_t port);
bool startListening(SocketHandle listener, int backlog);
// The port the listener is bound to (the system's choice for port 0).
uint16_t listenerPort(SocketHandle listener);

enum class AcceptOutcome {
    Accepted,        // connection, address and port filled in
    NoneWaiting,     // nothing (more) to accept now
    OutOfResources,  // out of descriptors or buffers: the connection stays in the backlog
    Lost,            // that one was gone before it was taken: try the next
};
// Takes one waiting connection off the listener; it does not block and is
// not inherited, like the listener. address is IPv4 in host byte order.
AcceptOutcome acceptConnection(SocketHandle listener, SocketHandle& connection, uint32_t& address,
                               uint16_t& port);
// Keepalive probes find peers that vanished without a FIN (power loss, cable
// pulled): the first after this much silence, then one per interval, given
// up after this many unanswered ones (where the system lets the count be set).
constexpr int KEEPALIVE_IDLE_S = 60;
constexpr int KEEPALIVE_INTERVAL_S = 10;
constexpr int KEEPALIVE_PROBES = 3;
// Keepalive as above, no Nagle delay, and a send buffer of sendBufferBytes
// asked of the system.
void tuneConnection(SocketHandle connection, int sendBufferBytes);

// --- Connections ----------------------------------------------------------------------
enum class TransferOutcome {
    Moved,       // count bytes sent or received (> 0)
    WouldBlock,  // nothing now: the socket's buffer is full (send) or empty (receive)
    Closed,      // receive only: the peer ended the stream
    Failed,      // the connection is broken; socketErrorText says why
};
// One send of at most length bytes; never raises a signal (no SIGPIPE).
TransferOutcome sendSome(SocketHandle connection, const uint8_t* bytes, size_t length, size_t& count);
// One receive of at most capacity bytes.
TransferOutcome receiveSome(SocketHandle connection, uint8_t* buffer, size_t capacity, size_t& count);
void closeSocket(SocketHandle socket);

// --- Stopping -------------------------------------------------------------------------
// From now on a stop request ends the loop cleanly: SIGINT or SIGTERM on
// Linux; Ctrl+C, Ctrl+Break, closing the console window, logging off or
// shutting down on Windows.
void watchStopRequests();
// True once a stop was requested.
bool stopRequested();
// A socket that turns readable when a stop is requested, for the loop's
// wait to watch: Windows runs the console's handler on a thread of its own,
// which cannot interrupt the wait otherwise. INVALID_SOCKET_HANDLE where
// the request itself interrupts the wait (a signal on Linux).
SocketHandle stopWakeSocket();

// --- The log ---------------------------------------------------------------------------
// Writes UTF-8 text to stream (stdout or stderr) and flushes it: the bytes
// as they are to a file or a pipe, and to a Windows console window as text,
// whatever its code page.
void writeText(FILE* stream, const char* text, size_t length);
// The local calendar time of a moment (all zero when the system has none for it).
tm localTime(time_t moment);
// The same in UTC (the recordings' file names).
tm utcTime(time_t moment);

// --- Files (the game recordings) -------------------------------------------------------
// Plain blocking file calls: a recording is written once a loop pass, in one
// call, to a local disk. Paths are as given on the command line (bytes on
// Linux, the ANSI code page on Windows); '/' separates folders on both.
using FileHandle = intptr_t;
constexpr FileHandle INVALID_FILE_HANDLE = -1;

enum class CreateOutcome {
    Created,   // file is open for writing
    Exists,    // a file of that name is there already: try another name
    Failed,    // fileErrorText says why
};
// Creates path, failing when it exists, so that two servers sharing a folder
// never write one file; readable by others, not inherited by programs the
// process starts.
CreateOutcome createNewFile(const std::string& path, FileHandle& file);
// Writes all length bytes at the file's end; false when any of them could
// not be written (a full disk, a quota, an I/O error), then the file may
// hold part of them.
bool writeFile(FileHandle file, const uint8_t* bytes, size_t length);
// Cuts the file to size bytes.
bool truncateFile(FileHandle file, uint64_t size);
void closeFile(FileHandle file);
bool removeFile(const std::string& path);
// The names of the plain files in folder (no sub-folders, no "." or "..").
bool listFiles(const std::string& folder, std::vector<std::string>& names);
// Empty when folder is a directory the process may create files in, else
// why not ("not a directory", the system's reason), for a log line.
std::string folderProblem(const std::string& folder);
// The system's text for the error of the last file call that failed.
std::string fileErrorText();
