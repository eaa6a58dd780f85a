// kobalreplay's command line and its answers to bad input, one table: the
// exit status, what standard error says (one line, or none) and whether the
// picture was written.
#include "tests/replay/replay_fixture.h"

namespace {

using namespace replaytest;

// Each test gets its own temporary directory, made in SetUp and deleted with its files in
// TearDown, so file names can repeat across tests.
class ReplayCommandLine : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override { dir = testsys::makeTemporaryDirectory("plumo-replay-cli"); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }
};

Bytes goodGame() {
    return encode(twoPlayerGame());
}

TEST_F(ReplayCommandLine, BadFilesAndBadArgumentsGiveOneLineAndTheirStatus) {
    Bytes newer = goodGame();
    // Bytes 8 and 9 hold the version, big-endian. Zeroing the high byte makes it exactly
    // RECORDING_VERSION + 1, which the table expects to appear as version 2.
    newer[8] = 0;
    newer[9] = RECORDING_VERSION + 1;
    Bytes wrongMagic = goodGame();
    wrongMagic[1] = 'X';
    RecordingPlan unfinished = twoPlayerGame();
    // With no end record, the last bytes belong to the last message record, so dropping two leaves
    // that record part-written and the reader warns that the recording is cut short.
    unfinished.ended = false;
    Bytes cutInRecord = encode(unfinished);
    cutInRecord.resize(cutInRecord.size() - 2);

    writeFile(dir / "good.kobalrec", goodGame());
    writeFile(dir / "empty.kobalrec", {});
    writeFile(dir / "magic.kobalrec", wrongMagic);
    writeFile(dir / "newer.kobalrec", newer);
    Bytes cutInHeader = goodGame();
    // Twelve bytes keep the whole magic and version, so the reader gets past the magic check and
    // reports the header cut short.
    cutInHeader.resize(12);
    writeFile(dir / "header.kobalrec", cutInHeader);
    writeFile(dir / "record.kobalrec", cutInRecord);
    RecordingPlan sixHours = twoPlayerGame();
    // Six hours at the default 10 fps is 216,000 frames. The last 2 s fade adds 20 and the closing
    // frame one more, giving the 216021 in the error. The program refuses with status 1 and writes
    // nothing.
    sixHours.endMs = 6 * 3600 * 1000;
    writeFile(dir / "long.kobalrec", encode(sixHours));

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* errorText;  // in the one line on stderr; null: stderr empty
        bool pictureWritten;
    };
    const std::string out = path("out.png");
    // Status 1 means a file could not be read or written, 2 a bad command line and 0 success. A
    // warning still exits 0, but it must be one line.
    const Case cases[] = {
        {"empty file", {path("empty.kobalrec"), "--png", out}, 1, "empty.kobalrec: the file is empty", false},
        {"wrong magic", {path("magic.kobalrec"), "--png", out}, 1, "not a game recording", false},
        {"newer version", {path("newer.kobalrec"), "--png", out}, 1, "format version 2", false},
        {"cut in the header", {path("header.kobalrec"), "--png", out}, 1, "header is cut short", false},
        {"missing file", {path("none.kobalrec"), "--png", out}, 1, "none.kobalrec: No such file or directory", false},
        {"cut in a record", {path("record.kobalrec"), "--png", out}, 0, "record.kobalrec: warning: the recording is cut short", true},
        {"cut in a record, animated", {path("record.kobalrec"), "--gif", path("out.gif")}, 0, "warning:", false},
        {"six hours at 10 fps", {path("long.kobalrec"), "--gif", path("out.gif")}, 1, "out.gif: the animation would have 216021 frames", false},
        {"unwritable picture", {path("good.kobalrec"), "--png", path("no/such/dir.png")}, 1, "dir.png", false},
        {"--at past the end gives the end", {path("good.kobalrec"), "--png", out, "--at", "3600"}, 0, nullptr, true},
        {"--at 0", {path("good.kobalrec"), "--png", out, "--at=0"}, 0, nullptr, true},
        {"no file", {"--png", out}, 2, "the recording to play is missing", false},
        {"two files", {path("good.kobalrec"), path("good.kobalrec")}, 2, "one recording only", false},
        {"unknown option", {path("good.kobalrec"), "--jpeg", out}, 2, "unknown option --jpeg", false},
        {"--png without a name", {path("good.kobalrec"), "--png"}, 2, "--png needs the name", false},
        {"--png and --gif", {path("good.kobalrec"), "--png", out, "--gif", path("out.gif")}, 2, "one of --png and --gif", false},
        {"--at without --png", {path("good.kobalrec"), "--at", "3"}, 2, "--at goes with --png", false},
        {"--at negative", {path("good.kobalrec"), "--png", out, "--at", "-1"}, 2, "--at needs seconds", false},
        {"--fps 0", {path("good.kobalrec"), "--gif", path("out.gif"), "--fps", "0"}, 2, "--fps needs a number 1..50", false},
        {"--fps 51", {path("good.kobalrec"), "--gif", path("out.gif"), "--fps", "51"}, 2, "--fps needs a number 1..50", false},
        {"--speed 0", {path("good.kobalrec"), "--gif", path("out.gif"), "--speed", "0"}, 2, "--speed needs a number above 0", false},
        {"--speed 65", {path("good.kobalrec"), "--gif", path("out.gif"), "--speed", "65"}, 2, "--speed needs", false},
        {"--speed nan", {path("good.kobalrec"), "--gif", path("out.gif"), "--speed", "nan"}, 2, "--speed needs", false},
        {"--fps without --gif", {path("good.kobalrec"), "--png", out, "--fps", "5"}, 2, "--fps goes with --gif", false},
    };
    for (const Case& c : cases) {
        // The PNG is removed before each run, so its presence afterwards shows that this case
        // wrote it.
        std::filesystem::remove(out);
        ProgramRun run = runReplay(c.args);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        if (c.errorText == nullptr) {
            EXPECT_EQ(run.err, "") << c.name;
        } else {
            EXPECT_EQ(lineCount(run.err), 1) << c.name << ": " << run.err;
            // rfind from position 0 can only match at the start, so this is a prefix test: every
            // message begins with the program name.
            EXPECT_EQ(run.err.rfind("kobalreplay: ", 0), 0u) << c.name << ": " << run.err;
            EXPECT_NE(run.err.find(c.errorText), std::string::npos) << c.name << ": " << run.err;
        }
        // Only out.png is checked, so the --gif cases expect false even when their GIF is written.
        EXPECT_EQ(std::filesystem::exists(out), c.pictureWritten) << c.name;
    }
}

// A moment past the end is the end: the same picture as without --at.
TEST_F(ReplayCommandLine, AtPastTheEndIsTheDefaultPicture) {
    writeFile(dir / "good.kobalrec", goodGame());
    ASSERT_EQ(runReplay({path("good.kobalrec"), "--png", path("end.png")}).status, 0);
    ASSERT_EQ(runReplay({path("good.kobalrec"), "--png", path("late.png"), "--at", "99.5"}).status, 0);
    // The two files are compared byte for byte, so --at past the end must produce exactly the
    // default picture.
    EXPECT_EQ(readText(dir / "end.png"), readText(dir / "late.png"));
}

TEST_F(ReplayCommandLine, HelpAndVersion) {
    // Help goes to standard output with an empty stderr and must mention each of the strings
    // listed below.
    ProgramRun help = runReplay({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* option : {"--png OUT.png", "--at SECONDS", "--gif OUT.gif", "--fps N", "--speed X", "Space"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    ProgramRun version = runReplay({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("kobalreplay ", 0), 0u) << version.out;
    // The version output is a single line that starts with the program name.
    EXPECT_EQ(lineCount(version.out), 1);
}

}  // namespace
