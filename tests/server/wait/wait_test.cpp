// The server loop's wait, built once per backend (server/wait/epoll,
// server/wait/poll): the same cases on real TCP sockets over loopback, on
// Linux and, for the poll backend (WSAPoll), on Windows.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <map>

#include "server/wait/wait.h"
#include "tests/support/system.h"

namespace {

// A loopback connection as the server holds it: `server` the accepted end,
// non-blocking; `peer` the client's end, blocking.
struct Pair {
    SocketHandle server = INVALID_SOCKET_HANDLE;
    SocketHandle peer = INVALID_SOCKET_HANDLE;
};

Pair connectedLoopbackPair() {
    Pair pair;
    if (testsys::loopbackConnection(pair.peer, pair.server)) testsys::setNonBlocking(pair.server);
    return pair;
}

void closeLoopbackPair(Pair& pair) {
    testsys::closeSocket(pair.server);
    testsys::closeSocket(pair.peer);
    pair = Pair{};
}

// Sends one byte from socket; false when it did not go.
bool sendOneByte(SocketHandle socket) {
    const uint8_t byte = 'x';
    return testsys::sendAll(socket, &byte, 1);
}

// The peer ends the connection with a reset: the server's end reports a
// hang-up and an error from then on, to every wait that watches it.
void resetByPeer(Pair& pair) {
    testsys::closeWithReset(pair.peer);
    pair.peer = INVALID_SOCKET_HANDLE;
}

class WaitTest : public ::testing::Test {
protected:
    WaitSet set;
    WaitEvent events[WAIT_KEYS];
    std::deque<Pair> pairs;   // a deque: newPair's references stay valid

    void SetUp() override { ASSERT_TRUE(openWaitSet(set)); }
    void TearDown() override {
        for (Pair& pair : pairs) closeLoopbackPair(pair);
        closeWaitSet(set);
    }
    Pair& newPair() {
        pairs.push_back(connectedLoopbackPair());
        EXPECT_NE(pairs.back().server, INVALID_SOCKET_HANDLE);
        return pairs.back();
    }
    // The keys a wait of at most timeoutMs reports, each with what it found.
    std::map<int, uint8_t> wait(int timeoutMs) {
        int count = waitForEvents(set, timeoutMs, events, WAIT_KEYS);
        EXPECT_GE(count, 0);
        std::map<int, uint8_t> found;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(found.count(events[i].key), 0u) << "key " << events[i].key << " twice";
            found[events[i].key] = events[i].ready;
        }
        return found;
    }
};

TEST_F(WaitTest, ReportsEachKeyForWhatWasAskedOfIt) {
    Pair& quiet = newPair();
    Pair& talking = newPair();
    Pair& writing = newPair();
    ASSERT_TRUE(setWaitInterest(set, 3, quiet.server, WAIT_READ));
    ASSERT_TRUE(setWaitInterest(set, 127, talking.server, WAIT_READ));
    ASSERT_TRUE(setWaitInterest(set, 0, writing.server, WAIT_READ | WAIT_WRITE));
    EXPECT_EQ(wait(0), (std::map<int, uint8_t>{{0, WAIT_WRITE}}));

    ASSERT_TRUE(sendOneByte(talking.peer));
    EXPECT_EQ(wait(1000), (std::map<int, uint8_t>{{0, WAIT_WRITE}, {127, WAIT_READ}}));

    // Asked to read only, a socket with room to write is quiet.
    ASSERT_TRUE(setWaitInterest(set, 0, writing.server, WAIT_READ));
    EXPECT_EQ(wait(0), (std::map<int, uint8_t>{{127, WAIT_READ}}));
    // Restating the same interest changes nothing.
    ASSERT_TRUE(setWaitInterest(set, 127, talking.server, WAIT_READ));
    ASSERT_TRUE(setWaitInterest(set, 127, talking.server, WAIT_WRITE));
    EXPECT_EQ(wait(0), (std::map<int, uint8_t>{{127, WAIT_WRITE}}));
    // Nothing ready: the wait ends at its timeout with no event.
    ASSERT_TRUE(setWaitInterest(set, 127, talking.server, WAIT_NONE));
    EXPECT_TRUE(wait(20).empty());
}

TEST_F(WaitTest, AHangUpIsReadableWhileWatchedAndEndsNoWaitOnceNothingIsAsked) {
    Pair& pair = newPair();
    ASSERT_TRUE(setWaitInterest(set, 9, pair.server, WAIT_WRITE));
    resetByPeer(pair);
    // Whatever was asked, a hang-up on a watched socket is for the reader.
    std::map<int, uint8_t> found = wait(1000);
    ASSERT_EQ(found.count(9), 1u);
    EXPECT_TRUE(found[9] & WAIT_READ);
    // A connection over its message rate with nothing to write asks nothing:
    // its hang-up must not wake the loop pass after pass.
    ASSERT_TRUE(setWaitInterest(set, 9, pair.server, WAIT_NONE));
    EXPECT_TRUE(wait(20).empty());
    ASSERT_TRUE(setWaitInterest(set, 9, pair.server, WAIT_READ));
    EXPECT_EQ(wait(1000).count(9), 1u);
}

TEST_F(WaitTest, AKeyForgottenBeforeItsSocketClosedServesTheNextSocketUnderIt) {
    Pair& first = newPair();
    ASSERT_TRUE(setWaitInterest(set, 5, first.server, WAIT_READ));
    SocketHandle socket = first.server;
    forgetWaitKey(set, 5);
    closeLoopbackPair(first);
    // The next connection under the same player number often gets the very
    // same descriptor number from the system.
    Pair& second = newPair();
    ASSERT_TRUE(setWaitInterest(set, 5, second.server, WAIT_READ));
    ASSERT_TRUE(sendOneByte(second.peer));
    EXPECT_EQ(wait(1000), (std::map<int, uint8_t>{{5, WAIT_READ}})) << "socket " << socket << ", then "
                                                                       << second.server;
}

TEST_F(WaitTest, ASocketWatchedUnderANewKeyIsReportedUnderIt) {
    Pair& pair = newPair();
    ASSERT_TRUE(setWaitInterest(set, 1, pair.server, WAIT_READ));
    forgetWaitKey(set, 1);
    ASSERT_TRUE(setWaitInterest(set, 2, pair.server, WAIT_READ));
    ASSERT_TRUE(sendOneByte(pair.peer));
    EXPECT_EQ(wait(1000), (std::map<int, uint8_t>{{2, WAIT_READ}}));
}

TEST_F(WaitTest, WithNothingWatchedTheWaitSleepsUntilItsTimeout) {
    // The loop's set is empty while the listener rests with nobody
    // connected; WSAPoll refuses an empty array where poll sleeps.
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait(60).empty());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    Pair& pair = newPair();
    ASSERT_TRUE(setWaitInterest(set, 4, pair.server, WAIT_NONE));
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait(60).empty());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

}  // namespace
