// Detached starts on both systems: what the started program must not share
// with the client.
#include <gtest/gtest.h>

#include <string>

#include "platform/net.h"
#include "platform/process.h"
#include "tests/support/program_stand_in.h"
#include "tests/support/system.h"

// The client's socket is open when it starts the local server (it connects
// again with the same socket afterwards) and when it starts a bot. A started
// program that held a copy of it would keep the connection up after the
// client closed it: the server would never see the client leave.
TEST(StartedProgram, HoldsNoneOfTheClientsSockets) {
    uint16_t port = 0;
    SocketHandle listener = testsys::listenOnLoopback(0, port);
    ASSERT_NE(listener, INVALID_SOCKET_HANDLE);
    SocketHandle client = socketOpen();
    ASSERT_TRUE(socketConnect(client, "127.0.0.1", port));
    SocketHandle server = testsys::acceptWithin(listener, 5000);
    ASSERT_NE(server, INVALID_SOCKET_HANDLE);

    std::string name = "plumo-holder-" + std::to_string(currentProcessId());
    ProgramStandIn helper(name);
    testsys::setEnvironment("STAND_IN_STAY_MS", "3000");
    ASSERT_EQ(startDetached(name.c_str(), "-once", nullptr), ProgramStart::Started);
    testsys::setEnvironment("STAND_IN_STAY_MS", "");
    ASSERT_EQ(helper.startedWith(10000), "-once");

    socketClose(client);
    ASSERT_TRUE(testsys::readableWithin(server, 2000)) << "the connection outlived the client's end";
    uint8_t byte = 0;
    EXPECT_EQ(testsys::receiveSome(server, &byte, 1), 0) << "the end of the connection";
    EXPECT_FALSE(helper.ended(0)) << "the program was still running";
    EXPECT_TRUE(helper.ended(10000));
    testsys::closeSocket(server);
    testsys::closeSocket(listener);
}
