// The whole client run headless, up to where it ends without a nick: with no
// input the nick dialog can only end without one (-1, silently); without a
// display no dialog is shown at all (the warning, 3).
#include <gtest/gtest.h>


#include <ctime>
#include <filesystem>
#include <string>

#include "core/client_state.h"
#include "dispatch/incoming.h"
#include "platform/console.h"
#include "platform/headless/headless.h"
#include "startup/start_sequence.h"
#include "tests/startup/start_fixture.h"

namespace {

TEST(StartRunClientTest, EndsBeforeAnythingIsWrittenOrOpenedWithoutANickOrADisplay) {
    struct Case {
        bool display;
        int status;
        std::string console;
    };
    const Case cases[] = {
        {true, EXIT_STATUS_NO_NICK, ""},
        {false, EXIT_STATUS_NO_DISPLAY, "Warnung: Der Dialog kann nicht angezeigt werden.\n"},
    };
    for (const Case& c : cases) {
        startfix::TemporaryWorkingDirectory work;
        resetClientState();
        headlessReset();
        headlessSetDisplayAvailable(c.display);

        uint32_t before = uint32_t(std::time(nullptr));
        consoleCaptureBegin();
        int status = runClient(handleMessage);
        std::string console = consoleCaptureEnd();
        uint32_t after = uint32_t(std::time(nullptr));

        EXPECT_EQ(status, c.status) << "display " << c.display;
        EXPECT_EQ(console, c.console) << "display " << c.display;
        EXPECT_FALSE(std::filesystem::exists(work.directory / "plumo.conf"));
        ClientState& s = clientState();
        EXPECT_EQ(s.sock, INVALID_SOCKET_HANDLE);
        EXPECT_EQ(s.serverAddress, nullptr);
        EXPECT_EQ(s.mainWindow, nullptr);
        // The generator was seeded with the calendar time before the dialogs.
        EXPECT_GE(s.randomState, before);
        EXPECT_LE(s.randomState, after);
    }
    headlessReset();
    resetClientState();
}

}  // namespace
