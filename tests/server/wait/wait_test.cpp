// The server loop's wait, built once per backend (server/wait/epoll,
// server/wait/poll): the same cases on real TCP sockets over loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <deque>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "server/wait/wait.h"

namespace {

// A connected TCP pair on loopback: `server` is the accepted end, as the
// loop would hold it, `peer` the client's end.
struct Pair {
    int server = -1;
    int peer = -1;
};

Pair connectedPair() {
    Pair pair;
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (listener >= 0) close(listener);
        return pair;
    }
    pair.peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(pair.peer, reinterpret_cast<sockaddr*>(&address), size) == 0) {
        pair.server = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    }
    close(listener);
    return pair;
}

void closePair(Pair& pair) {
    if (pair.server >= 0) close(pair.server);
    if (pair.peer >= 0) close(pair.peer);
    pair = Pair{};
}

// The peer ends the connection with a reset: the server's end reports a
// hang-up and an error from then on, to every wait that watches it.
void resetByPeer(Pair& pair) {
    linger abort{1, 0};
    setsockopt(pair.peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(pair.peer);
    pair.peer = -1;
}

class WaitTest : public ::testing::Test {
protected:
    WaitSet set;
    WaitEvent events[WAIT_KEYS];
    std::deque<Pair> pairs;   // a deque: newPair's references stay valid

    void SetUp() override { ASSERT_TRUE(openWaitSet(set)); }
    void TearDown() override {
        for (Pair& pair : pairs) closePair(pair);
        closeWaitSet(set);
    }
    Pair& newPair() {
        pairs.push_back(connectedPair());
        EXPECT_GE(pairs.back().server, 0);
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

    ASSERT_EQ(write(talking.peer, "x", 1), 1);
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
    int fd = first.server;
    forgetWaitKey(set, 5);
    closePair(first);
    // The next connection under the same player number often gets the very
    // same descriptor number from the system.
    Pair& second = newPair();
    ASSERT_TRUE(setWaitInterest(set, 5, second.server, WAIT_READ));
    ASSERT_EQ(write(second.peer, "x", 1), 1);
    EXPECT_EQ(wait(1000), (std::map<int, uint8_t>{{5, WAIT_READ}})) << "descriptor " << fd << ", then "
                                                                       << second.server;
}

TEST_F(WaitTest, ASocketWatchedUnderANewKeyIsReportedUnderIt) {
    Pair& pair = newPair();
    ASSERT_TRUE(setWaitInterest(set, 1, pair.server, WAIT_READ));
    forgetWaitKey(set, 1);
    ASSERT_TRUE(setWaitInterest(set, 2, pair.server, WAIT_READ));
    ASSERT_EQ(write(pair.peer, "x", 1), 1);
    EXPECT_EQ(wait(1000), (std::map<int, uint8_t>{{2, WAIT_READ}}));
}

}  // namespace
