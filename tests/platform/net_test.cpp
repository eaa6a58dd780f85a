// The client's sockets against a real loopback listener.
//
// No SIGPIPE handler is installed anywhere in this program: a send that
// raised SIGPIPE would kill the test.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/net.h"
#include "tests/support/assert_death.h"
#include "tests/support/system.h"

namespace {

// A listening socket on 127.0.0.1 and an ephemeral port.
struct Listener {
    SocketHandle handle = INVALID_SOCKET_HANDLE;
    uint16_t port = 0;

    Listener() {
        handle = testsys::listenOnLoopback(0, port);
        if (handle == INVALID_SOCKET_HANDLE) ADD_FAILURE() << "cannot listen on loopback";
    }
    ~Listener() { testsys::closeSocket(handle); }

    SocketHandle acceptOne() const { return testsys::acceptWithin(handle, 5000); }
};

// A port on which nobody listens: bound once, then released.
uint16_t freePort() {
    Listener probe;
    return probe.port;
}

// Polls until it reports readiness or about five seconds pass.
int pollUntilReady(SocketHandle socket) {
    for (int i = 0; i < 500; ++i) {
        int result = socketPoll(socket);
        if (result != 0) {
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

}  // namespace

// --- Sockets --------------------------------------------------------------------

TEST(Socket, ConnectsExchangesBytesAndSeesTheEnd) {
    Listener listener;
    SocketHandle client = socketOpen();
    ASSERT_NE(client, INVALID_SOCKET_HANDLE);
    ASSERT_TRUE(socketConnect(client, "127.0.0.1", listener.port));
    SocketHandle server = listener.acceptOne();
    ASSERT_NE(server, INVALID_SOCKET_HANDLE);

    EXPECT_EQ(socketPoll(client), 0) << "nothing was sent yet";

    const uint8_t hello[] = {0x05, 0x00, 'N', 0xE4, 'c'};
    EXPECT_EQ(socketSend(client, hello, 5), 5);
    uint8_t received[16] = {};
    int got = 0;
    while (got < 5 && testsys::readableWithin(server, 5000)) {
        int more = testsys::receiveSome(server, received + got, size_t(5 - got));
        if (more <= 0) break;
        got += more;
    }
    ASSERT_EQ(got, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(received), 5),
              std::string(reinterpret_cast<const char*>(hello), 5));

    const uint8_t abc[] = {'a', 'b', 'c'};
    ASSERT_TRUE(testsys::sendAll(server, abc, 3));
    EXPECT_EQ(pollUntilReady(client), 1);
    uint8_t buffer[16] = {};
    EXPECT_EQ(socketReceive(client, buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "abc");
    EXPECT_EQ(socketPoll(client), 0) << "everything was read";

    testsys::closeSocket(server);
    EXPECT_EQ(pollUntilReady(client), 1) << "the end is reported as readable";
    EXPECT_EQ(socketReceive(client, buffer, sizeof buffer), 0);
    socketClose(client);
}

TEST(Socket, SendingToAClosedPeerFailsWithoutSigpipe) {
    Listener listener;
    SocketHandle client = socketOpen();
    ASSERT_TRUE(socketConnect(client, "127.0.0.1", listener.port));
    SocketHandle server = listener.acceptOne();
    ASSERT_NE(server, INVALID_SOCKET_HANDLE);
    testsys::closeSocket(server);
    ASSERT_EQ(pollUntilReady(client), 1);

    // The first send may still be accepted; the reset makes the later ones
    // fail (EPIPE on Linux, which would raise SIGPIPE without MSG_NOSIGNAL).
    const uint8_t bytes[64] = {};
    int failures = 0;
    for (int i = 0; i < 50 && failures == 0; ++i) {
        if (socketSend(client, bytes, sizeof bytes) < 0) {
            ++failures;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(socketSend(client, bytes, sizeof bytes), -1);
    socketClose(client);
}

TEST(Socket, OnlyDottedAddressesOfAListenerConnect) {
    Listener listener;
    struct Case {
        const char* address;
        bool connects;
    };
    const Case cases[] = {
        {"127.0.0.1", true},
        {"127.1", true},  // inet_addr's short form of 127.0.0.1
        {"localhost", false},
        {"", false},
        {"127.0.0.1x", false},
        {"127.0.0.256", false},
        {"255.255.255.255", false},  // INADDR_NONE, as with inet_addr on Windows
        {"::1", false},
    };
    for (const Case& c : cases) {
        SocketHandle client = socketOpen();
        ASSERT_NE(client, INVALID_SOCKET_HANDLE);
        EXPECT_EQ(isDottedAddress(c.address), c.connects) << c.address;
        EXPECT_EQ(socketConnect(client, c.address, listener.port), c.connects) << c.address;
        if (c.connects) {
            SocketHandle server = listener.acceptOne();
            EXPECT_NE(server, INVALID_SOCKET_HANDLE);
            testsys::closeSocket(server);
        }
        socketClose(client);
    }
    SocketHandle client = socketOpen();
    EXPECT_ASSERT_FAILS(socketConnect(client, nullptr, listener.port));  // no text at all is a caller's mistake
    socketClose(client);
}

TEST(Socket, NobodyListeningAndInvalidHandlesFail) {
    uint16_t port = freePort();
    SocketHandle client = socketOpen();
    EXPECT_FALSE(socketConnect(client, "127.0.0.1", port));
    socketClose(client);

    uint8_t buffer[4] = {};
    EXPECT_FALSE(socketConnect(INVALID_SOCKET_HANDLE, "127.0.0.1", port));
    EXPECT_EQ(socketPoll(INVALID_SOCKET_HANDLE), -1);
    EXPECT_LT(socketReceive(INVALID_SOCKET_HANDLE, buffer, 4), 0);
    EXPECT_EQ(socketSend(INVALID_SOCKET_HANDLE, buffer, 4), -1);
    socketClose(INVALID_SOCKET_HANDLE);
}

