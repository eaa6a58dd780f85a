// The main loop and the shutdown against a real loopback connection with the
// headless window backend.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "core/client_state.h"
#include "platform/headless/headless.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "startup/start_sequence.h"
#include "tests/startup/start_fixture.h"

using namespace startfix;

namespace {

// A client that went through connection, handshake and window set-up.
class LoopTest : public ::testing::Test {
protected:
    void SetUp() override { startConnected(server); }
    void TearDown() override {
        shutDown();
        headlessReset();
        resetClientState();
    }
    Listener server;
};

// What the loop handed on: every message. The loop's own tests look at the
// framing, not at what the messages mean.
constexpr uint32_t WM_USER_EVENT = 0x0400;  // no procedure of the client handles it

// True once the client's socket has bytes (or the end) to read.
bool clientSocketReadable() {
    return testsys::readableWithin(clientState().sock, 5000);
}

std::vector<Bytes> handledMessages;
void recordMessage(const uint8_t* message, int length) {
    handledMessages.emplace_back(message, message + length);
}

// The main loop with a recording handler; the messages it handed on.
std::vector<Bytes> runLoop() {
    handledMessages.clear();
    runMainLoop(recordMessage);
    return handledMessages;
}

TEST_F(LoopTest, ClosingTheWindowEndsTheLoopAndShutdownReleasesEverything) {
    ClientState& s = clientState();
    // Two opponents with board images: the shutdown frees them.
    s.opponents = static_cast<OpponentRecord*>(std::calloc(2, sizeof(OpponentRecord)));
    s.opponentCount = 2;
    s.opponents[0].boardDc = createSurface(162, 322);
    s.opponents[1].boardDc = createSurface(162, 322);

    headlessInject(s.mainWindow, WM_CLOSE, 0, 0);
    EXPECT_TRUE(runLoop().empty());
    EXPECT_EQ(s.mainWindow, nullptr) << "the window was destroyed";
    EXPECT_TRUE(s.running) << "the loop ended on WM_QUIT, not on the connection";

    shutDown();
    EXPECT_EQ(s.sock, INVALID_SOCKET_HANDLE);
    EXPECT_EQ(s.serverAddress, nullptr);
    EXPECT_EQ(s.ownBoardDc, nullptr);
    EXPECT_EQ(s.opponents, nullptr);
    EXPECT_EQ(s.opponentCount, 0);
    EXPECT_TRUE(server.seesEnd()) << "the socket was closed";
}

TEST_F(LoopTest, FramesBeforeTheServersCloseAreHandledInOrder) {
    // Frames and the end of the connection are all waiting before the first poll.
    server.write(join({frame({0, 13}), frame({0, 24}), frame({5, 0xFF}), frame({}), frame({7})}));
    server.closeConnection();
    EXPECT_EQ(runLoop(), (std::vector<Bytes>{{0, 13}, {0, 24}, {5, 0xFF}, {}, {7}}));
    EXPECT_FALSE(clientState().running);
    EXPECT_NE(clientState().mainWindow, nullptr) << "the window stays until the shutdown";
}

// One sequence of what the loop did: window events of a recording window
// (their wParam) and messages (their opcode, plus 1000).
std::vector<int> happened;
intptr_t recordEvent(Window* window, uint32_t code, uintptr_t wParam, intptr_t lParam) {
    if (code == WM_USER_EVENT) happened.push_back(int(wParam));
    return defaultWindowProc(window, code, wParam, lParam);
}
void recordOpcode(const uint8_t* message, int length) {
    if (length >= 2) happened.push_back(1000 + message[1]);
}

// Window events come first: the socket is polled only when none waits, and
// then every message it holds is handled before the next event.
TEST_F(LoopTest, EveryWaitingWindowEventComesBeforeTheSocket) {
    Window* recorder = createWindow("recorder", 10, 10, recordEvent);
    ASSERT_NE(recorder, nullptr);
    for (uintptr_t n = 1; n <= 3; ++n) headlessInject(recorder, WM_USER_EVENT, n, 0);
    server.write(join({frame({0, 24}), frame({0, 25})}));
    server.closeConnection();
    ASSERT_TRUE(clientSocketReadable());

    happened.clear();
    runMainLoop(recordOpcode);
    EXPECT_EQ(happened, (std::vector<int>{1, 2, 3, 1024, 1025}));
    destroyWindow(recorder);
}

TEST_F(LoopTest, FramesSplitAcrossPassesAreJoined) {
    Bytes stream = join({frame({0, 13}), frame(Bytes(200, 0)), frame({0, 14}), frame({3, 24, 1, 2})});
    // The 200-byte message's opcode is 0.
    std::thread peer([&] {
        const size_t cuts[] = {1, 6, 9, 150, 211, 212, stream.size()};
        size_t done = 0;
        for (size_t cut : cuts) {
            server.write(Bytes(stream.begin() + long(done), stream.begin() + long(cut)));
            done = cut;
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        server.write({0, 0, 0, 9, 0, 1});  // a frame cut off by the close is dropped
        server.closeConnection();
    });
    std::vector<Bytes> handled = runLoop();
    peer.join();
    EXPECT_EQ(handled, (std::vector<Bytes>{{0, 13}, Bytes(200, 0), {0, 14}, {3, 24, 1, 2}}));
}

TEST_F(LoopTest, ALongStreamIsHandledCompletelyAndInOrder) {
    // Far more than one pass collects: 3000 frames of 255 bytes, each
    // carrying its number as the opcode (24..123, cycling), then the close.
    Bytes stream;
    std::vector<Bytes> expected;
    for (int i = 0; i < 3000; ++i) {
        Bytes message(255, 0xAA);
        message[0] = 0;
        message[1] = uint8_t(24 + i % 100);
        Bytes framed = frame(message);
        stream.insert(stream.end(), framed.begin(), framed.end());
        expected.push_back(message);
    }
    std::thread peer([&] {
        server.write(stream);
        server.closeConnection();
    });
    std::vector<Bytes> handled = runLoop();
    peer.join();
    EXPECT_EQ(handled.size(), expected.size());
    EXPECT_TRUE(handled == expected);
}

// With the real clock and nothing to do, the loop rests in waitForActivity
// between its passes: every rest lasts until a timer falls due or the socket
// has something, with no bound of its own. So however long the test takes,
// the rests are bounded by what could end them: the fall timer's ticks (a
// client at rest wakes for nothing else), the message and the close. A loop
// that did not wait there would make thousands, one that rested at most
// 20 ms some thirty. The message that arrives while it rests is handled, and
// the close ends the loop.
TEST_F(LoopTest, AnIdleLoopRestsBetweenPassesAndHandlesWhatArrives) {
    ClientState& s = clientState();
    headlessUseRealClock(true);
    const uint32_t fallPeriodMs = headlessTimerPeriod(s.mainWindow, FALL_TIMER_ID);
    ASSERT_GT(fallPeriodMs, 0u) << "the fall timer runs from the window's set-up";
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server.write(frame({0, 13}));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server.closeConnection();
    });
    uint64_t startMs = clockMs();
    uint64_t restsBefore = headlessWaitCount();
    std::vector<Bytes> handled = runLoop();
    uint64_t elapsedMs = clockMs() - startMs;
    uint64_t rests = headlessWaitCount() - restsBefore;
    peer.join();

    EXPECT_EQ(handled, (std::vector<Bytes>{{0, 13}}));
    EXPECT_FALSE(s.running) << "the server's close ended the loop";
    // Rests ended by fall ticks, by the message and by the close, and two for
    // the clock's whole milliseconds at either end.
    uint64_t bound = (elapsedMs / fallPeriodMs + 1) + 2 + 2;
    EXPECT_GE(rests, 1u);
    EXPECT_LE(rests, bound) << "over " << elapsedMs << " ms";
}

}  // namespace
