// What the load programs share: starting a server program and watching it
// from outside (CPU time, memory, descriptors, log), and plain blocking-connect
// clients that speak the frame format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/support/process_probe.h"   // processDescriptors, processCpuTicks

// --- Time --------------------------------------------------------------------------
int64_t nowNs();   // monotonic

// Prints "<program>: what (errno text)" and exits 1.
[[noreturn]] void failLoad(const char* what);

// --- The server under load ---------------------------------------------------------
struct ServerUnderLoad {
    pid_t pid = -1;
    int port = 0;
    std::string logPath;   // its stdout and stderr
    bool removeLog = false;  // a temporary file, removed when the server stops
};

// Starts program --port 0 --bind 127.0.0.1 plus extra arguments with its
// output to logPath (empty: a temporary file) and waits (5 s at most) for its line "listening on
// 127.0.0.1:PORT". Exits the load program when the server does not come up.
ServerUnderLoad startServerUnderLoad(const std::string& program, const std::vector<std::string>& extraArgs,
                                     const std::string& logPath);
// SIGTERM and wait; removes a temporary log.
void stopServerUnderLoad(ServerUnderLoad& server);
// A program of the build: "kobalserv" lives in the build's top level,
// "relay_baseline" beside the load programs in bench/.
std::string programInBuild(const char* name);

// Time the process has spent on a CPU, in nanoseconds (from
// /proc/PID/schedstat), or from /proc/PID/stat's utime + stime in clock ticks
// converted to nanoseconds when schedstat is not there. -1 when unreadable.
int64_t processCpuNs(pid_t pid);
// Resident set (VmRSS) in KiB, -1 when unreadable.
long processRssKib(pid_t pid);
// Size of a file in bytes and its lines; 0 when missing.
size_t fileBytes(const std::string& path);
size_t fileLines(const std::string& path);

// --- Clients ---------------------------------------------------------------------------
// A blocking TCP connection to 127.0.0.1:port from sourceAddress (127.x.y.z),
// with TCP_NODELAY; receiveBuffer > 0 sets SO_RCVBUF before connecting.
// -1 on failure (errno set).
int connectLoopback(int port, const char* sourceAddress = "127.0.0.1", int receiveBuffer = 0);

void sendAllBytes(int fd, const uint8_t* data, size_t length);
// One frame: header 0, 0, 0, length; sender 0; opcode; payload.
void sendLoadFrame(int fd, uint8_t opcode, const uint8_t* payload = nullptr, size_t payloadLength = 0);
// Appends one frame to bytes (for sending several in one write).
void appendFrame(std::vector<uint8_t>& bytes, uint8_t opcode, const uint8_t* payload = nullptr,
                 size_t payloadLength = 0);

// Received bytes of one connection, framed from head on.
struct FrameReader {
    std::vector<uint8_t> bytes;
    size_t head = 0;
};
// Reads what the socket holds without blocking: > 0 bytes read, 0 when the
// peer closed, -1 when nothing was there.
ssize_t readAvailable(int fd, FrameReader& reader);
// Takes the next complete message (sender, opcode, payload) out of reader.
bool takeMessage(FrameReader& reader, std::vector<uint8_t>& message);
// Waits (timeoutMs at most) for a message with this opcode (and sender when
// >= -128) and returns it; exits the load program on timeout or close.
std::vector<uint8_t> waitForMessage(int fd, FrameReader& reader, uint8_t opcode, int sender = -1000,
                                    int timeoutMs = 5000);
