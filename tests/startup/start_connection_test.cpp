// The start sequence from the connection on: connect (with the local-server
// fallback), handshake, window set-up, against real loopback sockets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/client_state.h"
#include "platform/console.h"
#include "platform/headless/headless.h"
#include "platform/window.h"
#include "startup/start_sequence.h"
#include "tests/startup/start_fixture.h"
#include "ui/layout.h"

using namespace startfix;

namespace {

// The first console line in every defaulted-address start that found nothing listening; the tests
// compare output against it exactly.
const std::string LOCAL_SERVER_LINE = "Versuche, einen kobal-Server auf localhost zu starten.\n";

// The working directory member exists before each test body runs. TearDown shuts down, then resets
// headless state, the clock choice and client state, so no socket, window or real clock carries
// over.
class StartConnectionTest : public ::testing::Test {
protected:
    TemporaryWorkingDirectory work;  // receives kobalserv.log

    void TearDown() override {
        shutDown();
        headlessReset();
        headlessUseRealClock(false);
        resetClientState();
    }
};

// The peer reads exactly the handshake's length, then closes. runConnected then ends with
// EXIT_STATUS_OK, prints nothing and releases the socket, address, board surface and window.
TEST_F(StartConnectionTest, HandshakeGoesOutInOrderThenServerCloseEndsWithZero) {
    Listener server;
    ASSERT_TRUE(server.ok());
    loggedIn("Ada", "127.0.0.1", false);
    Bytes received;
    // The peer needs its own thread because runConnected does not return to the test until the
    // connection has ended.
    std::thread peer([&] {
        if (!server.accept()) return;
        received = server.read(handshake("Ada").size());
        server.closeConnection();
    });
    consoleCaptureBegin();
    int status = runConnected(server.port, handleMessage);
    std::string console = consoleCaptureEnd();
    peer.join();

    EXPECT_EQ(status, EXIT_STATUS_OK);
    EXPECT_EQ(received, handshake("Ada"));
    EXPECT_EQ(console, "");
    // Everything was released.
    ClientState& s = clientState();
    EXPECT_EQ(s.sock, INVALID_SOCKET_HANDLE);
    EXPECT_EQ(s.serverAddress, nullptr);
    EXPECT_EQ(s.ownBoardDc, nullptr);
    EXPECT_EQ(s.mainWindow, nullptr);
}

// The nick message is 0, 1 and the nick, framed by a length byte, and a fixed five-byte message
// follows. For 15 characters the first message is 2 + 15 = 17 bytes, so byte 3, its length byte,
// is 17.
TEST_F(StartConnectionTest, FifteenCharacterNickMakesASeventeenByteMessage) {
    Listener server;
    ASSERT_TRUE(server.ok());
    loggedIn("abcdefghijklmno", "127.0.0.1", false);
    ASSERT_EQ(connectToServer(server.port), StartOutcome::Connected);
    ASSERT_TRUE(server.accept());
    EXPECT_TRUE(sendHandshake());
    Bytes bytes = server.read(handshake("abcdefghijklmno").size());
    EXPECT_EQ(bytes, handshake("abcdefghijklmno"));
    EXPECT_EQ(bytes[3], 17);
}

// An address the user typed is tried once, and a failure says why in one line.
TEST_F(StartConnectionTest, AGivenAddressThatLeadsNowhereSaysWhyAndEndsNonZero) {
    ServerStandIn standIn;
    Listener server;  // listens, but none of the addresses below reaches it
    ASSERT_TRUE(server.ok());
    // closedPort gives a loopback port nothing listens on, so connecting there is refused.
    uint16_t closed = closedPort();
    const std::string notAnAddress =
        "\": das ist keine IPv4-Adresse wie 10.0.0.5 (leer lassen f\xC3\xBCr einen Server auf diesem Rechner).\n";
    struct Case {
        const char* address;  // Windows-1252, as the dialog gives it
        uint16_t port;
        std::string line;     // UTF-8, as the console shows it
        int status;
    };
    // The first case is a valid address that nobody answers, giving EXIT_STATUS_NO_CONNECTION. The
    // other three go to the listening port, yet are rejected as IPv4 literals with
    // EXIT_STATUS_NOT_AN_ADDRESS. The echoed address is converted to UTF-8: byte E4 becomes C3 A4.
    const Case cases[] = {
        {"127.0.0.1", closed, "Keine Verbindung zu 127.0.0.1:" + std::to_string(closed) + ": niemand antwortet.\n",
         EXIT_STATUS_NO_CONNECTION},
        {"localhost", server.port, "Keine Verbindung zu \"localhost" + notAnAddress, EXIT_STATUS_NOT_AN_ADDRESS},
        {"127.0.0.1.5", server.port, "Keine Verbindung zu \"127.0.0.1.5" + notAnAddress, EXIT_STATUS_NOT_AN_ADDRESS},
        {"Z\xE4hler", server.port, "Keine Verbindung zu \"Z\xC3\xA4hler" + notAnAddress, EXIT_STATUS_NOT_AN_ADDRESS},
    };
    for (const Case& c : cases) {
        // loggedIn resets client and headless state, so each case starts with nothing left by the
        // one before.
        loggedIn("Ada", c.address, false);
        consoleCaptureBegin();
        EXPECT_EQ(runConnected(c.port, handleMessage), c.status) << c.address;
        EXPECT_EQ(consoleCaptureEnd(), c.line) << c.address;
        EXPECT_EQ(clientState().sock, INVALID_SOCKET_HANDLE);
        EXPECT_EQ(clientState().serverAddress, nullptr);
        EXPECT_EQ(headlessLastWindow(), nullptr) << "no window for a failed start";
    }
    // No pending connection on the listener shows the rejected addresses were never tried;
    // "localhost" was not resolved.
    EXPECT_FALSE(testsys::readableWithin(server.socket, 0)) << "nobody connected to the listener";
    EXPECT_EQ(standIn.startedWith(300), "") << "no server was started";
}

// The client prints the local-server line and runs the server program with "-once". After a wait
// it retries once, then reports that the started server does not answer. The clock is simulated,
// so the wait shows as clockMs advancing at least 1000.
TEST_F(StartConnectionTest, DefaultedAddressStartsLocalServerWaitsAndGivesUpAfterOneRetry) {
    ServerStandIn standIn;
    // An old log is written first, so the test can check that the server's output is appended, not
    // truncated.
    std::ofstream(work.directory / "kobalserv.log", std::ios::binary) << "earlier run\n";
    uint16_t port = closedPort();
    loggedIn("Ada", "127.0.0.1", true);
    uint64_t before = clockMs();
    consoleCaptureBegin();
    EXPECT_EQ(runConnected(port, handleMessage), EXIT_STATUS_NO_CONNECTION);
    EXPECT_EQ(consoleCaptureEnd(), LOCAL_SERVER_LINE + "Keine Verbindung zu 127.0.0.1:" + std::to_string(port) +
                                       ": der gestartete kobalserv antwortet nicht (siehe kobalserv.log).\n");
    EXPECT_GE(clockMs() - before, 1000u);
    EXPECT_EQ(standIn.startedWith(5000), "-once");
    EXPECT_EQ(clientState().sock, INVALID_SOCKET_HANDLE);
    // The server's output is appended to the log in the working directory.
    EXPECT_EQ(work.read("kobalserv.log"), "earlier run\nstand-in started with -once\n");
}

// The local server cannot be started: said at once, without the wait.
TEST_F(StartConnectionTest, DefaultedAddressWithoutAServerToStartSaysWhy) {
    uint16_t port = closedPort();
    // The shared prefix of both failure lines; each block adds its own reason.
    const std::string refused = "Keine Verbindung zu 127.0.0.1:" + std::to_string(port) + ": niemand antwortet, und ";
    {
        // Neither beside the test program nor on this PATH.
        std::filesystem::path empty = makeTemporaryDirectory("plumo-empty-path");
        // The empty directory becomes the PATH for this block, so the server program cannot be
        // found there.
        ScopedPath path(empty.string());
        loggedIn("Ada", "127.0.0.1", true);
        consoleCaptureBegin();
        EXPECT_EQ(runConnected(port, handleMessage), EXIT_STATUS_NO_CONNECTION);
        EXPECT_EQ(consoleCaptureEnd(),
                  LOCAL_SERVER_LINE + refused + "kobalserv ist weder neben plumo noch im PATH zu finden.\n");
        // clockMs still reads 0 on the simulated clock, so no wait was taken.
        EXPECT_EQ(clockMs(), 0u) << "no wait for a server that was not started";
        std::filesystem::remove_all(empty);
    }
    {
        // Its log cannot be opened (a folder has the name): it is not started without it.
        ServerStandIn standIn;
        // A directory with the log's name cannot be opened as a file, so the client refuses to run
        // the server program.
        std::filesystem::create_directory(work.directory / "kobalserv.log");
        loggedIn("Ada", "127.0.0.1", true);
        consoleCaptureBegin();
        EXPECT_EQ(runConnected(port, handleMessage), EXIT_STATUS_NO_CONNECTION);
        EXPECT_EQ(consoleCaptureEnd(), LOCAL_SERVER_LINE + refused +
                                           "kobalserv wurde nicht gestartet, weil kobalserv.log nicht geschrieben "
                                           "werden kann.\n");
        EXPECT_EQ(standIn.startedWith(300), "");
    }
}

TEST_F(StartConnectionTest, DefaultedAddressConnectsOnTheRetryAfterTheServerStarted) {
    ServerStandIn standIn;
    uint16_t port = closedPort();
    loggedIn("Bo", "127.0.0.1", true);
    // With the real clock, the client's one-second wait gives the peer time to start listening on
    // the port that was refused.
    headlessUseRealClock(true);  // the one-second wait is real: the "server" starts meanwhile
    Bytes received;
    std::thread peer([&] {
        // Plays the started server: listens once the stand-in has run.
        if (standIn.startedWith(5000) != "-once") return;
        Listener server(port);
        if (!server.ok() || !server.accept()) return;
        received = server.read(handshake("Bo").size());
        server.closeConnection();
    });
    consoleCaptureBegin();
    EXPECT_EQ(runConnected(port, handleMessage), EXIT_STATUS_OK);
    EXPECT_EQ(consoleCaptureEnd(), LOCAL_SERVER_LINE);
    peer.join();
    EXPECT_EQ(received, handshake("Bo"));
}

// The server resets the connection before the handshake: the Version cannot
// go out whole.
TEST_F(StartConnectionTest, AFailedHandshakeIsReported) {
    Listener server;
    ASSERT_TRUE(server.ok());
    loggedIn("Ada", "127.0.0.1", false);
    ASSERT_EQ(connectToServer(server.port), StartOutcome::Connected);
    ASSERT_TRUE(server.accept());
    // The reset aborts the accepted connection. Marking it invalid keeps closeConnection from
    // closing it a second time.
    testsys::closeWithReset(server.connection);
    server.connection = INVALID_SOCKET_HANDLE;
    // Waiting until the client's socket is readable makes sure the reset arrived before
    // sendHandshake, so the send fails every time.
    ASSERT_TRUE(testsys::readableWithin(clientState().sock, 5000)) << "the reset did not arrive";

    EXPECT_FALSE(sendHandshake());
    consoleCaptureBegin();
    // HandshakeFailed maps to EXIT_STATUS_NO_CONNECTION and one line naming the address and port.
    EXPECT_EQ(reportStartFailure(StartOutcome::HandshakeFailed, server.port), EXIT_STATUS_NO_CONNECTION);
    EXPECT_EQ(consoleCaptureEnd(), "Keine Verbindung zu 127.0.0.1:" + std::to_string(server.port) +
                                       ": die Anmeldung beim Server ist gescheitert.\n");
}

TEST_F(StartConnectionTest, NoWindowAfterTheHandshakeIsReported) {
    Listener server;
    ASSERT_TRUE(server.ok());
    loggedIn("Ada", "127.0.0.1", false);
    // Connecting and the handshake still happen; only window creation fails, giving
    // EXIT_STATUS_NO_DISPLAY.
    headlessSetDisplayAvailable(false);  // the display went away after the dialogs
    consoleCaptureBegin();
    EXPECT_EQ(runConnected(server.port, handleMessage), EXIT_STATUS_NO_DISPLAY);
    EXPECT_EQ(consoleCaptureEnd(), "Das Spielfenster kann nicht ge\xC3\xB6" "ffnet werden.\n");
    // The connection waits in the listener's backlog, so accepting after runConnected has returned
    // still works.
    ASSERT_TRUE(server.accept());
    EXPECT_EQ(server.read(handshake("Ada").size()), handshake("Ada"));
    EXPECT_TRUE(server.seesEnd()) << "the connection was closed";
    EXPECT_EQ(clientState().sock, INVALID_SOCKET_HANDLE);
}

TEST_F(StartConnectionTest, WindowSetUpMakesWindowTimerAndBoardImage) {
    Listener server;
    ASSERT_TRUE(server.ok());
    loggedIn("Ada", "127.0.0.1", false);
    ASSERT_EQ(connectToServer(server.port), StartOutcome::Connected);
    ClientState& s = clientState();
    // running is set before setUpWindow and must still be true afterwards.
    s.running = true;
    ASSERT_TRUE(setUpWindow());
    ASSERT_TRUE(s.running);
    ASSERT_NE(s.mainWindow, nullptr);

    EXPECT_EQ(windowClientWidth(s.mainWindow), windowWidthFor(0));
    EXPECT_EQ(windowClientHeight(s.mainWindow), windowHeight());
    EXPECT_TRUE(headlessTimerActive(s.mainWindow, FALL_TIMER_ID));
    EXPECT_EQ(headlessTimerPeriod(s.mainWindow, FALL_TIMER_ID), 500u);
    // The whole client area is left invalid, so the first paint covers all of it.
    EXPECT_EQ(headlessUpdateRect(s.mainWindow), (Rect{0, 0, windowWidthFor(0), windowHeight()}));

    // The own board image: grey inside a one-pixel black outline.
    ASSERT_NE(s.ownBoardDc, nullptr);
    const Surface& board = *s.ownBoardDc;
    EXPECT_EQ(board.width, 162);
    EXPECT_EQ(board.height, 322);
    const Color grey = rgb(178, 178, 178);
    // Corners and edge midpoints must be 0, the black outline; the points below lie just inside it
    // and at the centre, which must be grey.
    for (auto [x, y] : {std::pair{0, 0}, {161, 0}, {0, 321}, {161, 321}, {80, 0}, {0, 160}, {161, 160}, {80, 321}}) {
        EXPECT_EQ(getPixel(board, x, y), 0u) << x << "," << y;
    }
    for (auto [x, y] : {std::pair{1, 1}, {160, 1}, {1, 320}, {160, 320}, {80, 160}}) {
        EXPECT_EQ(getPixel(board, x, y), grey) << x << "," << y;
    }

    // The first paint: background everywhere but on the board image.
    WindowEvent event{};
    // ASSERT_TRUE fails the test if the queue empties before any WM_PAINT.
    do {
        ASSERT_TRUE(peekEvent(event));
        dispatchEvent(event);
    } while (event.code != WM_PAINT);
    const Surface& frame = *windowFrame(s.mainWindow);
    int32_t left = boardLeft();
    EXPECT_EQ(getPixel(frame, 0, 0), BACKGROUND_COLOR);
    EXPECT_EQ(getPixel(frame, left - 1, 6), BACKGROUND_COLOR);
    EXPECT_EQ(getPixel(frame, left, 5), BACKGROUND_COLOR);
    // The image lands at (left, 6). Its far outline pixel sits at (left + 161, 6 + 321 = 327), and
    // the column and row beyond it are background.
    EXPECT_EQ(getPixel(frame, left, 6), 0u);
    EXPECT_EQ(getPixel(frame, left + 1, 7), grey);
    EXPECT_EQ(getPixel(frame, left + 161, 327), 0u);
    EXPECT_EQ(getPixel(frame, left + 162, 327), BACKGROUND_COLOR);
    EXPECT_EQ(getPixel(frame, left + 161, 328), BACKGROUND_COLOR);
    EXPECT_EQ(getPixel(frame, windowWidthFor(0) - 1, windowHeight() - 1), BACKGROUND_COLOR);
    // An empty update rectangle after the paint shows that painting validated the window.
    EXPECT_EQ(headlessUpdateRect(s.mainWindow), (Rect{0, 0, 0, 0}));
}

}  // namespace
