// Detached starts of real programs on Linux: shell-script helpers report
// their arguments, standard handles and session through /proc.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "platform/process.h"
#include "tests/support/assert_death.h"

// --- Detached process start -----------------------------------------------------

namespace {

// A temporary directory put in front of PATH for the test's lifetime.
class DetachedStart : public testing::Test {
protected:
    // Creates a fresh directory and puts it in front of PATH, so helpers written there are found
    // by their bare name; oldPath keeps the previous value for TearDown. An unset PATH counts as
    // empty, which gives "<directory>:" as the new PATH.
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the pattern must be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/plumo-process-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory = pattern;
        const char* path = std::getenv("PATH");
        oldPath = path != nullptr ? path : "";
        ::setenv("PATH", (directory + ":" + oldPath).c_str(), 1);
    }
    // PATH is restored first; rmdir only succeeds on an empty directory, so every file a test
    // leaves there must be listed in created or be the out file.
    void TearDown() override {
        ::setenv("PATH", oldPath.c_str(), 1);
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
        // Field six of /proc/$$/stat is the session id. The report goes to out.tmp and is then
        // renamed to out, so waitForOutput never sees a half-written file.
        script << "#!/bin/sh\n"
               << "out=" << directory << "/out\n"
               << "session=$(cut -d' ' -f6 /proc/$$/stat)\n"
               << "printf '%s\\n%s\\n%s\\n%s\\n%s\\n' \"$#\" \"$1\" \"$(readlink /proc/$$/fd/1)\" "
               << "\"$session\" '" << label << "' > \"$out.tmp\"\n"
               << "mv \"$out.tmp\" \"$out\"\n";
        // The stream is closed before chmod and before any start, so the whole script is on disk
        // when it runs.
        script.close();
        ::chmod(path.c_str(), 0755);
        // Recorded so TearDown unlinks it, including a copy written outside the temporary
        // directory.
        created.push_back(path);
    }

    // The lines of <directory>/out once it appears, within about ten seconds.
    std::vector<std::string> waitForOutput() {
        // 1000 tries of 10 ms each give about ten seconds. Since out only appears through the
        // rename, it is complete once it opens. A timeout returns an empty list, which the
        // callers' size checks report.
        std::string file = directory + "/out";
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
        return {};
    }

    std::string directory;
    std::string oldPath;
    std::vector<std::string> created;
};

}  // namespace

TEST_F(DetachedStart, RunsAProgramFromPathWithOneParameterDetached) {
    std::string name = "plumo-helper-" + std::to_string(::getpid());
    writeHelper(directory + "/" + name, "path");
    // The double space and the quotes must reach the helper unchanged, as $1 with $# equal to 1.
    ASSERT_EQ(startDetached(name.c_str(), "-once mit  Leerzeichen \"x\"", nullptr), ProgramStart::Started);
    std::vector<std::string> lines = waitForOutput();
    ASSERT_EQ(lines.size(), 5u) << "the helper did not run";
    EXPECT_EQ(lines[0], "1") << "the parameter must stay one argument";
    EXPECT_EQ(lines[1], "-once mit  Leerzeichen \"x\"");
    EXPECT_EQ(lines[2], "/dev/null");
    EXPECT_NE(lines[3], std::to_string(::getsid(0))) << "runs in a session of its own";
    EXPECT_EQ(lines[4], "path");
    // The intermediate child was reaped and the program is not our child.
    errno = 0;
    // With WNOHANG, waitpid returns -1 and sets ECHILD only when this process has no children at
    // all; a running child would give 0 and an unreaped one its pid.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(DetachedStart, PrefersTheProgramBesideTheExecutable) {
    std::string name = "plumo-beside-" + std::to_string(::getpid());
    // executableDirectory() ends with a slash, so appending the name gives a file path. Both
    // copies exist, and the label in line five of out shows which one ran.
    std::string beside = std::string(executableDirectory()) + name;
    writeHelper(directory + "/" + name, "path");
    writeHelper(beside, "beside");
    ASSERT_EQ(startDetached(name.c_str(), "127.0.0.1", nullptr), ProgramStart::Started);
    std::vector<std::string> lines = waitForOutput();
    ASSERT_EQ(lines.size(), 5u) << "the helper did not run";
    EXPECT_EQ(lines[1], "127.0.0.1");
    EXPECT_EQ(lines[4], "beside");
}

TEST_F(DetachedStart, WindowsProgramNameFindsTheProgramWithoutSuffix) {
    std::string name = "plumo-suffix-" + std::to_string(::getpid());
    writeHelper(directory + "/" + name, "path");
    // Only the name without ".exe" exists, so a successful start shows the suffix was dropped.
    ASSERT_EQ(startDetached((name + ".exe").c_str(), "-once", nullptr), ProgramStart::Started);
    std::vector<std::string> lines = waitForOutput();
    ASSERT_EQ(lines.size(), 5u) << "the helper did not run";
    EXPECT_EQ(lines[1], "-once");
}

TEST_F(DetachedStart, OutputAndErrorAreAppendedToTheLogFile) {
    std::string name = "plumo-logging-" + std::to_string(::getpid());
    std::string path = directory + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n"
                        << "echo \"out $1\"\n"
                        << "echo \"err $1\" >&2\n"
                        << "readlink /proc/$$/fd/0 > " << directory << "/out.tmp\n"
                        << "mv " << directory << "/out.tmp " << directory << "/out\n";
    ::chmod(path.c_str(), 0755);
    created.push_back(path);
    std::string log = directory + "/started.log";
    created.push_back(log);
    // The log already holds a line, so the expected text proves that output is appended rather
    // than truncated.
    std::ofstream(log) << "earlier run\n";

    ASSERT_EQ(startDetached(name.c_str(), "-once", log.c_str()), ProgramStart::Started);
    std::vector<std::string> lines = waitForOutput();
    ASSERT_EQ(lines.size(), 1u) << "the program did not run";
    EXPECT_EQ(lines[0], "/dev/null") << "standard input";
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Standard output comes before standard error because the script writes them in that order.
    EXPECT_EQ(text, "earlier run\nout -once\nerr -once\n");

    // A log file that cannot be opened: nothing is started.
    ::unlink((directory + "/out").c_str());
    std::string unwritable = directory + "/no-such-folder/started.log";
    // The out file was removed just before, so if it is still missing after 200 ms, the program
    // never ran.
    EXPECT_EQ(startDetached(name.c_str(), "-once", unwritable.c_str()), ProgramStart::LogNotWritable);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::ifstream(directory + "/out")) << "the program ran without its log";
}

TEST_F(DetachedStart, MissingOrUnusableProgramsAreReported) {
    EXPECT_EQ(startDetached("plumo-no-such-program-anywhere", "x", nullptr), ProgramStart::NotFound);
    EXPECT_EQ(startDetached("", "x", nullptr), ProgramStart::NotFound);
    // Present but not executable.
    std::string name = "plumo-not-executable-" + std::to_string(::getpid());
    std::string path = directory + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n";
    created.push_back(path);
    // The file has no execute bit, and it counts as not found rather than as a failed start.
    EXPECT_EQ(startDetached(name.c_str(), "x", nullptr), ProgramStart::NotFound);
    // Executable but not loadable: the exec failure is reported.
    std::string broken = "plumo-broken-" + std::to_string(::getpid());
    std::string brokenPath = directory + "/" + broken;
    std::ofstream(brokenPath) << "#!/nonexistent/interpreter\n";
    ::chmod(brokenPath.c_str(), 0755);
    created.push_back(brokenPath);
    // The file is found and executable, but the exec fails on its missing interpreter, which must
    // give Failed rather than NotFound.
    EXPECT_EQ(startDetached(broken.c_str(), "x", nullptr), ProgramStart::Failed);
    // No program name at all is a caller's mistake.
    EXPECT_ASSERT_FAILS(startDetached(nullptr, "x", nullptr));
}

TEST(ExecutableDirectory, IsTheTestProgramsDirectoryWithASlash) {
    std::string directory = executableDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.back(), '/');
    EXPECT_EQ(directory.front(), '/');
    struct stat info {};
    // The stat succeeds only if a file named platform_tests sits in the returned directory.
    EXPECT_EQ(::stat((directory + "platform_tests").c_str(), &info), 0);
}
