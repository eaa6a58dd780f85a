// Sockets against a real loopback listener, and detached starts of real programs.
//
// No SIGPIPE handler is installed anywhere in this program: a send that
// raised SIGPIPE would kill the test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "platform/net.h"
#include "platform/process.h"
#include "tests/support/assert_death.h"

namespace {

// A listening socket on 127.0.0.1 and an ephemeral port.
struct Listener {
    int handle = -1;
    // Stays 0 if binding or listening fails.
    uint16_t port = 0;

    Listener() {
        handle = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free ephemeral port; getsockname below reads back which
        // one.
        address.sin_port = 0;
        if (::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(handle, 4) != 0) {
            // ADD_FAILURE marks the test failed but lets it go on, with port still 0.
            ADD_FAILURE() << "cannot listen on loopback: " << errno;
            return;
        }
        socklen_t length = sizeof address;
        ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    // Closing the listener ends listening on the port, which freePort relies on.
    ~Listener() { ::close(handle); }

    // Returns the connected socket, or -1 on failure; the caller closes it.
    int acceptOne() const { return ::accept(handle, nullptr, nullptr); }
};

// A port on which nobody listens: bound once, then released.
uint16_t freePort() {
    // probe is destroyed on return, so the port was free a moment ago and now has no listener.
    Listener probe;
    return probe.port;
}

// Polls until it reports readiness or about five seconds pass.
int pollUntilReady(SocketHandle socket) {
    // 500 tries 10 ms apart give about five seconds; the first non-zero result is returned as it
    // is, so -1 ends the wait just as 1 does, and 0 means time ran out.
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
    // The connection completes through the listen backlog, before accept is called.
    ASSERT_TRUE(socketConnect(client, "127.0.0.1", listener.port));
    int server = listener.acceptOne();
    ASSERT_GE(server, 0);

    // Right after connecting, socketPoll returns 0 without waiting when nothing has arrived.
    EXPECT_EQ(socketPoll(client), 0) << "nothing was sent yet";

    // The bytes include a zero and values above 0x7F, so the comparison shows they are sent
    // unchanged; MSG_WAITALL makes recv wait for all five.
    const uint8_t hello[] = {0x05, 0x00, 'N', 0xE4, 'c'};
    EXPECT_EQ(socketSend(client, hello, 5), 5);
    uint8_t received[16] = {};
    ASSERT_EQ(::recv(server, received, 5, MSG_WAITALL), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(received), 5),
              std::string(reinterpret_cast<const char*>(hello), 5));

    ASSERT_EQ(::send(server, "abc", 3, 0), 3);
    // The bytes reach the client asynchronously, so the test polls before reading; socketReceive
    // then returns 3, the count read, though the buffer holds 16.
    EXPECT_EQ(pollUntilReady(client), 1);
    uint8_t buffer[16] = {};
    EXPECT_EQ(socketReceive(client, buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "abc");
    EXPECT_EQ(socketPoll(client), 0) << "everything was read";

    ::close(server);
    // After the peer closes, the socket reads as ready and socketReceive returns 0 for the end of
    // the stream.
    EXPECT_EQ(pollUntilReady(client), 1) << "the end is reported as readable";
    EXPECT_EQ(socketReceive(client, buffer, sizeof buffer), 0);
    socketClose(client);
}

TEST(Socket, SendingToAClosedPeerFailsWithoutSigpipe) {
    Listener listener;
    SocketHandle client = socketOpen();
    ASSERT_TRUE(socketConnect(client, "127.0.0.1", listener.port));
    int server = listener.acceptOne();
    ASSERT_GE(server, 0);
    ::close(server);
    // The close is seen on the client before the sends begin.
    ASSERT_EQ(pollUntilReady(client), 1);

    // The first send may still be accepted; the reset makes the later ones
    // fail with EPIPE, which would raise SIGPIPE without MSG_NOSIGNAL.
    const uint8_t bytes[64] = {};
    int failures = 0;
    // Sends every 5 ms, up to 50 times, stopping at the first failure; the process living on shows
    // that no SIGPIPE was raised.
    for (int i = 0; i < 50 && failures == 0; ++i) {
        if (socketSend(client, bytes, sizeof bytes) < 0) {
            ++failures;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(failures, 1);
    // Once a send has failed, later sends keep returning -1.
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
    // isDottedAddress and socketConnect agree in every case; names are not looked up, so localhost
    // fails.
    for (const Case& c : cases) {
        SocketHandle client = socketOpen();
        ASSERT_NE(client, INVALID_SOCKET_HANDLE);
        EXPECT_EQ(isDottedAddress(c.address), c.connects) << c.address;
        EXPECT_EQ(socketConnect(client, c.address, listener.port), c.connects) << c.address;
        if (c.connects) {
            // Each accepted connection is closed at once, so the backlog of 4 never fills across
            // cases.
            int server = listener.acceptOne();
            EXPECT_GE(server, 0);
            ::close(server);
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
    // The port from freePort has no listener, so the connect fails.
    EXPECT_FALSE(socketConnect(client, "127.0.0.1", port));
    socketClose(client);

    uint8_t buffer[4] = {};
    // An invalid handle makes every call fail: connect false, poll -1, receive negative, send -1;
    // socketClose accepts it without harm to the test.
    EXPECT_FALSE(socketConnect(INVALID_SOCKET_HANDLE, "127.0.0.1", port));
    EXPECT_EQ(socketPoll(INVALID_SOCKET_HANDLE), -1);
    EXPECT_LT(socketReceive(INVALID_SOCKET_HANDLE, buffer, 4), 0);
    EXPECT_EQ(socketSend(INVALID_SOCKET_HANDLE, buffer, 4), -1);
    socketClose(INVALID_SOCKET_HANDLE);
}

// --- Detached process start -----------------------------------------------------

namespace {

// A temporary directory put in front of PATH for the test's lifetime.
class DetachedStart : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/plumo-process-XXXXXX";
        // mkdtemp replaces the six Xs in pattern in place, so pattern then holds the new
        // directory's path.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory = pattern;
        const char* path = std::getenv("PATH");
        // An unset PATH counts as empty and is put back in TearDown as an empty PATH.
        oldPath = path != nullptr ? path : "";
        ::setenv("PATH", (directory + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", oldPath.c_str(), 1);
        // Removes the scripts and log files the test created, then out and the directory, which
        // must be empty for rmdir to succeed.
        for (const std::string& file : created) {
            ::unlink(file.c_str());
        }
        ::unlink((directory + "/out").c_str());
        ::rmdir(directory.c_str());
    }

    // A shell script that records, in <directory>/out, its argument count,
    // its first argument, where its standard output goes, whether it leads
    // or shares our session, and which copy of the script ran.
    void writeHelper(const std::string& path, const std::string& label) {
        std::ofstream script(path);
        // The script writes out.tmp first and renames it to out, so waitForOutput never opens a
        // half-written file.
        script << "#!/bin/sh\n"
               << "out=" << directory << "/out\n"
               << "session=$(cut -d' ' -f6 /proc/$$/stat)\n"
               << "printf '%s\\n%s\\n%s\\n%s\\n%s\\n' \"$#\" \"$1\" \"$(readlink /proc/$$/fd/1)\" "
               << "\"$session\" '" << label << "' > \"$out.tmp\"\n"
               << "mv \"$out.tmp\" \"$out\"\n";
        script.close();
        ::chmod(path.c_str(), 0755);
        // Recorded in created so TearDown deletes it, including a copy written beside the
        // executable.
        created.push_back(path);
    }

    // The lines of <directory>/out once it appears, within about ten seconds.
    std::vector<std::string> waitForOutput() {
        std::string file = directory + "/out";
        // 1000 tries 10 ms apart give about ten seconds; out exists only after the script's
        // rename, so the first successful open reads the complete file.
        for (int i = 0; i < 1000; ++i) {
            std::ifstream in(file);
            if (in) {
                std::vector<std::string> lines;
                std::string line;
                while (std::getline(in, line)) {
                    lines.push_back(line);
                }
                return lines;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // An empty result makes the callers' size assertions fail with their own messages.
        return {};
    }

    std::string directory;
    std::string oldPath;
    std::vector<std::string> created;
};

}  // namespace

TEST_F(DetachedStart, RunsAProgramFromPathWithOneParameterDetached) {
    // The process id keeps names apart between runs, which matters for the copy written beside the
    // executable, outside the temporary directory.
    std::string name = "plumo-helper-" + std::to_string(::getpid());
    writeHelper(directory + "/" + name, "path");
    // A parameter with doubled spaces and quotes must reach the script as one argument, unchanged.
    ASSERT_EQ(startDetached(name.c_str(), "-once mit  Leerzeichen \"x\"", nullptr), ProgramStart::Started);
    std::vector<std::string> lines = waitForOutput();
    ASSERT_EQ(lines.size(), 5u) << "the helper did not run";
    EXPECT_EQ(lines[0], "1") << "the parameter must stay one argument";
    EXPECT_EQ(lines[1], "-once mit  Leerzeichen \"x\"");
    // Without a log file, standard output goes to /dev/null.
    EXPECT_EQ(lines[2], "/dev/null");
    // getsid(0) is this process's session; the started program's must differ.
    EXPECT_NE(lines[3], std::to_string(::getsid(0))) << "runs in a session of its own";
    EXPECT_EQ(lines[4], "path");
    // The intermediate child was reaped and the program is not our child.
    errno = 0;
    // waitpid with -1 and WNOHANG fails with ECHILD only when this process has no children left.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(DetachedStart, PrefersTheProgramBesideTheExecutable) {
    std::string name = "plumo-beside-" + std::to_string(::getpid());
    // executableDirectory ends with a slash, so the name is appended directly.
    std::string beside = std::string(executableDirectory()) + name;
    writeHelper(directory + "/" + name, "path");
    writeHelper(beside, "beside");
    // The same name exists in the PATH directory and beside the executable; the label shows which
    // copy ran.
    ASSERT_EQ(startDetached(name.c_str(), "127.0.0.1", nullptr), ProgramStart::Started);
    std::vector<std::string> lines = waitForOutput();
    ASSERT_EQ(lines.size(), 5u) << "the helper did not run";
    EXPECT_EQ(lines[1], "127.0.0.1");
    EXPECT_EQ(lines[4], "beside");
}

TEST_F(DetachedStart, WindowsProgramNameFindsTheProgramWithoutSuffix) {
    std::string name = "plumo-suffix-" + std::to_string(::getpid());
    writeHelper(directory + "/" + name, "path");
    // The name is given with ".exe", but only the file without the suffix exists.
    ASSERT_EQ(startDetached((name + ".exe").c_str(), "-once", nullptr), ProgramStart::Started);
    std::vector<std::string> lines = waitForOutput();
    ASSERT_EQ(lines.size(), 5u) << "the helper did not run";
    EXPECT_EQ(lines[1], "-once");
}

TEST_F(DetachedStart, OutputAndErrorAreAppendedToTheLogFile) {
    std::string name = "plumo-logging-" + std::to_string(::getpid());
    std::string path = directory + "/" + name;
    // The script prints one line to each stream and records where its standard input comes from.
    std::ofstream(path) << "#!/bin/sh\n"
                        << "echo \"out $1\"\n"
                        << "echo \"err $1\" >&2\n"
                        << "readlink /proc/$$/fd/0 > " << directory << "/out.tmp\n"
                        << "mv " << directory << "/out.tmp " << directory << "/out\n";
    ::chmod(path.c_str(), 0755);
    created.push_back(path);
    std::string log = directory + "/started.log";
    created.push_back(log);
    // The log already holds a line, to show that output is appended, not overwritten.
    std::ofstream(log) << "earlier run\n";

    ASSERT_EQ(startDetached(name.c_str(), "-once", log.c_str()), ProgramStart::Started);
    std::vector<std::string> lines = waitForOutput();
    ASSERT_EQ(lines.size(), 1u) << "the program did not run";
    EXPECT_EQ(lines[0], "/dev/null") << "standard input";
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Standard output and standard error both follow the earlier line, in the order the script
    // wrote them.
    EXPECT_EQ(text, "earlier run\nout -once\nerr -once\n");

    // A log file that cannot be opened: nothing is started.
    ::unlink((directory + "/out").c_str());
    // The old out was removed above, so an out found later could only come from this second start.
    std::string unwritable = directory + "/no-such-folder/started.log";
    EXPECT_EQ(startDetached(name.c_str(), "-once", unwritable.c_str()), ProgramStart::LogNotWritable);
    // The pause gives a program that did start time to write out before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::ifstream(directory + "/out")) << "the program ran without its log";
}

TEST_F(DetachedStart, MissingOrUnusableProgramsAreReported) {
    EXPECT_EQ(startDetached("plumo-no-such-program-anywhere", "x", nullptr), ProgramStart::NotFound);
    // An empty name is reported as not found.
    EXPECT_EQ(startDetached("", "x", nullptr), ProgramStart::NotFound);
    // Present but not executable.
    std::string name = "plumo-not-executable-" + std::to_string(::getpid());
    std::string path = directory + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n";
    created.push_back(path);
    // The file exists but is not executable, and counts as not found.
    EXPECT_EQ(startDetached(name.c_str(), "x", nullptr), ProgramStart::NotFound);
    // Executable but not loadable: the exec failure is reported.
    std::string broken = "plumo-broken-" + std::to_string(::getpid());
    std::string brokenPath = directory + "/" + broken;
    // The interpreter named after #! does not exist, so exec fails after the program was found;
    // that is reported as Failed, not NotFound.
    std::ofstream(brokenPath) << "#!/nonexistent/interpreter\n";
    ::chmod(brokenPath.c_str(), 0755);
    created.push_back(brokenPath);
    EXPECT_EQ(startDetached(broken.c_str(), "x", nullptr), ProgramStart::Failed);
    // No program name at all is a caller's mistake.
    EXPECT_ASSERT_FAILS(startDetached(nullptr, "x", nullptr));
}

TEST(ExecutableDirectory, IsTheTestProgramsDirectoryWithASlash) {
    // executableDirectory returns an absolute path ending in a slash, and a file named
    // platform_tests must exist inside it.
    std::string directory = executableDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.back(), '/');
    EXPECT_EQ(directory.front(), '/');
    struct stat info {};
    EXPECT_EQ(::stat((directory + "platform_tests").c_str(), &info), 0);
}
