// Detached starts of real programs on Windows: copies of the test helper
// program_stand_in report their arguments and standard handles.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "tests/support/program_stand_in.h"
#include "tests/support/system.h"

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A name no other test program uses at the same time.
std::string uniqueName(const char* stem) {
    return std::string(stem) + "-" + std::to_string(currentProcessId());
}

}  // namespace

// The parameter reaches the program as exactly one argument, however the
// command line must quote it; the program has no console and its standard
// handles are the null device.
TEST(DetachedStart, RunsAProgramFromPathWithOneParameterHiddenAndDetached) {
    std::string name = uniqueName("plumo-helper");
    ProgramStandIn helper(name);
    const char* const parameters[] = {
        "-once mit  Leerzeichen \"x\"",
        "127.0.0.1",
        "",
        "tab\tinside",
        "ends with a backslash\\",
        "C:\\Pfad mit Leerzeichen\\",
        "\\\\server\\share",
        "back\\\"slash and quote",
        "two\\\\\"",
    };
    for (const char* parameter : parameters) {
        SCOPED_TRACE(parameter);
        std::filesystem::remove(helper.directory / "started");
        ASSERT_EQ(startDetached(name.c_str(), parameter, nullptr), ProgramStart::Started);
        EXPECT_EQ(helper.arguments(10000), (std::vector<std::string>{parameter}));
    }
    std::map<std::string, std::string> handles = helper.handles(0);
    EXPECT_EQ(handles["input"], "null");
    EXPECT_EQ(handles["output"], "null");
    EXPECT_EQ(handles["error"], "null");
    EXPECT_EQ(handles["console"], "no") << "a console window would show";
}

TEST(DetachedStart, PrefersTheProgramBesideTheExecutable) {
    std::string name = uniqueName("plumo-beside");
    ProgramStandIn onPath(name);
    std::filesystem::path beside = std::filesystem::path(executableDirectory()) / (name + ".exe");
    std::filesystem::copy_file(PLUMO_STAND_IN_PATH, beside);
    ASSERT_EQ(startDetached(name.c_str(), "127.0.0.1", nullptr), ProgramStart::Started);
    std::filesystem::path started = beside.parent_path() / "started";
    // Until it can be read: the new name shows while the rename that makes it still holds the file.
    for (int waited = 0; waited < 10000 && readFile(started).empty(); waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(readFile(started), "127.0.0.1\n") << "the copy beside the test program ran";
    EXPECT_EQ(onPath.startedWith(200), "") << "the copy on PATH ran";
    testsys::removeSoon(beside);
    testsys::removeSoon(started);
    testsys::removeSoon(beside.parent_path() / "handles");
}

TEST(DetachedStart, TheSuffixMayBeGivenAndIsAddedOtherwise) {
    std::string name = uniqueName("plumo-suffix");
    ProgramStandIn helper(name);
    ASSERT_EQ(startDetached((name + ".exe").c_str(), "-once", nullptr), ProgramStart::Started);
    EXPECT_EQ(helper.startedWith(10000), "-once");
    std::filesystem::remove(helper.directory / "started");
    ASSERT_EQ(startDetached((name + ".EXE").c_str(), "-twice", nullptr), ProgramStart::Started);
    EXPECT_EQ(helper.startedWith(10000), "-twice");
}

// Standard output and error are appended to the log, which is created when
// missing; a log that cannot be opened starts nothing.
TEST(DetachedStart, OutputAndErrorAreAppendedToTheLogFile) {
    std::string name = uniqueName("plumo-logging");
    ProgramStandIn helper(name);
    testsys::setEnvironment("STAND_IN_ERROR_LINE", "Fehlerausgabe");
    std::filesystem::path log = helper.directory / "started.log";
    std::ofstream(log, std::ios::binary) << "earlier run\n";

    ASSERT_EQ(startDetached(name.c_str(), "-once", log.string().c_str()), ProgramStart::Started);
    ASSERT_EQ(helper.startedWith(10000), "-once");
    EXPECT_EQ(readFile(log), "earlier run\nstand-in started with -once\nFehlerausgabe\n");
    std::map<std::string, std::string> handles = helper.handles(0);
    EXPECT_EQ(handles["input"], "null");
    EXPECT_EQ(handles["output"], "file");
    EXPECT_EQ(handles["error"], "file");

    std::filesystem::remove(helper.directory / "started");
    std::filesystem::path fresh = helper.directory / "fresh.log";
    ASSERT_EQ(startDetached(name.c_str(), "-again", fresh.string().c_str()), ProgramStart::Started);
    ASSERT_EQ(helper.startedWith(10000), "-again");
    EXPECT_EQ(readFile(fresh), "stand-in started with -again\nFehlerausgabe\n");
    testsys::setEnvironment("STAND_IN_ERROR_LINE", "");

    std::filesystem::remove(helper.directory / "started");
    std::filesystem::path unwritable = helper.directory / "no-such-folder" / "started.log";
    EXPECT_EQ(startDetached(name.c_str(), "-once", unwritable.string().c_str()), ProgramStart::LogNotWritable);
    EXPECT_EQ(helper.startedWith(300), "") << "the program ran without its log";
}

TEST(DetachedStart, MissingOrUnusableProgramsAreReported) {
    EXPECT_EQ(startDetached("plumo-no-such-program-anywhere", "x", nullptr), ProgramStart::NotFound);
    EXPECT_EQ(startDetached("", "x", nullptr), ProgramStart::NotFound);
    std::filesystem::path directory = testsys::makeTemporaryDirectory("plumo-process");
    testsys::ScopedPathPrefix path(directory);
    // A folder of that name is no program.
    std::string folder = uniqueName("plumo-folder");
    std::filesystem::create_directory(directory / (folder + ".exe"));
    EXPECT_EQ(startDetached(folder.c_str(), "x", nullptr), ProgramStart::NotFound);
    // A file of that name that is no program: the failed start is reported.
    std::string broken = uniqueName("plumo-broken");
    std::ofstream(directory / (broken + ".exe")) << "no program\n";
    EXPECT_EQ(startDetached(broken.c_str(), "x", nullptr), ProgramStart::Failed);
    std::filesystem::remove_all(directory);
}

TEST(ExecutableDirectory, IsTheTestProgramsDirectoryWithABackslash) {
    std::string directory = executableDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.back(), '\\');
    EXPECT_TRUE(std::filesystem::exists(directory + "platform_tests.exe"));
}
