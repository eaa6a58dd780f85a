// Helpers of the start-up and main-loop tests: a real loopback listener on an
// ephemeral port, a port nobody listens on, and a stand-in for the server
// program that records how it was started.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/client_state.h"
#include "dispatch/incoming.h"
#include "platform/headless/headless.h"
#include "startup/start_sequence.h"
#include "tests/support/program_stand_in.h"
#include "tests/support/system.h"

namespace startfix {

using Bytes = std::vector<uint8_t>;

inline Bytes frame(const Bytes& message) {
    Bytes bytes{0, 0, 0, uint8_t(message.size())};
    bytes.insert(bytes.end(), message.begin(), message.end());
    return bytes;
}

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A listening TCP socket on 127.0.0.1 with the port the system chose (or a given one).
struct Listener {
    SocketHandle socket = INVALID_SOCKET_HANDLE;
    uint16_t port = 0;
    SocketHandle connection = INVALID_SOCKET_HANDLE;

    explicit Listener(uint16_t wantedPort = 0) { socket = testsys::listenOnLoopback(wantedPort, port); }
    ~Listener() {
        closeConnection();
        testsys::closeSocket(socket);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    bool ok() const { return socket != INVALID_SOCKET_HANDLE; }
    // Waits up to timeoutMs of real time for a client.
    bool accept(int timeoutMs = 5000) {
        connection = testsys::acceptWithin(socket, timeoutMs);
        if (connection == INVALID_SOCKET_HANDLE) return false;
        // Scripted messages reach the client at once, not after a delayed ACK.
        testsys::setNoDelay(connection);
        return true;
    }
    // Reads until count bytes arrived, the peer closed, or timeoutMs passed.
    Bytes read(size_t count, int timeoutMs = 5000) {
        Bytes bytes;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (bytes.size() < count) {
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                               deadline - std::chrono::steady_clock::now())
                               .count());
            if (left <= 0 || !testsys::readableWithin(connection, left)) break;
            uint8_t chunk[512];
            int got = testsys::receiveSome(connection, chunk, std::min(sizeof chunk, count - bytes.size()));
            if (got <= 0) break;
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        return bytes;
    }
    // True when the client closed its end within timeoutMs.
    bool seesEnd(int timeoutMs = 5000) {
        if (!testsys::readableWithin(connection, timeoutMs)) return false;
        uint8_t byte;
        return testsys::receiveSome(connection, &byte, 1) == 0;
    }
    void write(const Bytes& bytes) { testsys::sendAll(connection, bytes.data(), bytes.size()); }
    void closeConnection() {
        testsys::closeSocket(connection);
        connection = INVALID_SOCKET_HANDLE;
    }
};

// A loopback port nobody listens on (bound once by the system's choice, then freed).
inline uint16_t closedPort() {
    Listener probe;
    uint16_t port = probe.port;
    return port;
}

// The handshake the client sends with the given nick.
inline Bytes handshake(const std::string& nick) {
    Bytes nickMessage{0, 1};
    nickMessage.insert(nickMessage.end(), nick.begin(), nick.end());
    return join({frame(nickMessage), frame({0, 17, 1, 0, 2})});
}

using testsys::makeTemporaryDirectory;
using testsys::ScopedPath;

// The client writes plumo.conf and kobalserv.log into its working directory:
// a fresh one for the holder's lifetime.
struct TemporaryWorkingDirectory {
    std::filesystem::path directory = makeTemporaryDirectory("plumo-work");
    std::filesystem::path previous = std::filesystem::current_path();

    TemporaryWorkingDirectory() { std::filesystem::current_path(directory); }
    ~TemporaryWorkingDirectory() {
        std::filesystem::current_path(previous);
        testsys::removeSoon(directory);
    }
    // The whole content of a file in it; "" when it does not exist.
    std::string read(const char* name) const {
        std::ifstream in(directory / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

// The server program's stand-in, first on PATH.
struct ServerStandIn : ProgramStandIn {
    ServerStandIn() : ProgramStandIn(SERVER_PROGRAM) {}
};

// The client state as the dialogs leave it.
inline void loggedIn(const char* nick, const char* address, bool defaulted) {
    resetClientState();
    headlessReset();
    headlessUseRealClock(false);
    ClientState& s = clientState();
    std::strncpy(s.nickName, nick, sizeof s.nickName - 1);
    s.nickLength = int32_t(std::strlen(s.nickName));
    s.serverAddress = strdup(address);
    s.addressDefaulted = defaulted;
}

// Ada's client through connection, handshake and window set-up against a
// listening server, which has read the handshake.
inline void startConnected(Listener& server) {
    ASSERT_TRUE(server.ok());
    loggedIn("Ada", "127.0.0.1", false);
    ASSERT_EQ(connectToServer(server.port), StartOutcome::Connected);
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(sendHandshake());
    ASSERT_EQ(server.read(handshake("Ada").size()), handshake("Ada"));
    ClientState& s = clientState();
    s.running = true;
    setUpWindow();
    ASSERT_TRUE(s.running);
    ASSERT_NE(s.mainWindow, nullptr);
}

}  // namespace startfix
