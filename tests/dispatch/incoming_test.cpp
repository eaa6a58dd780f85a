// What each message from the server does: the console lines in every sender
// form, the state it changes, the timers, the screen areas it invalidates
// and the bytes the client sends in answer.
#include <cstring>
#include <string>
#include <vector>

#include "opponents/opponent_table.h"
#include "dispatch/incoming.h"
#include "tests/support/client_fixture.h"
#include "ui/layout.h"
#include "ui/window_proc.h"

namespace {

// The fixture runs the real windowProc over the client state, with the layout placed and the fall
// timer running as at start-up. handle feeds one message to handleMessage and returns its console
// text; the other helpers drive players, games and timers.
class IncomingTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        placeLayout(144, 14, 48);  // own board at x 156, as the fixture's areas
        // Because the timer runs before any game, tests can tell whether a message stops it,
        // restarts it or leaves it alone.
        setTimer(clientState().mainWindow, FALL_TIMER_ID, 500);  // runs from start-up on
    }
    void TearDown() override {
        // Opponent records and their board images that a test added are released before the base
        // fixture tears down.
        releaseOpponents();
        ClientTest::TearDown();
    }
    WindowProc procedure() override { return windowProc; }

    // Handles one message and returns what it printed.
    static std::string handle(const Bytes& message) {
        // Capturing wraps only this one call, so the text returned belongs to this message alone.
        consoleCaptureBegin();
        handleMessage(message.data(), int(message.size()));
        return consoleCaptureEnd();
    }
    // Player number joins and, when a nick is given, is named.
    static void addPlayer(int8_t number, const std::string& nick = "") {
        // A join carries only the sender and the opcode; the nick follows as raw bytes after
        // MSG_NICK.
        handle({uint8_t(number), MSG_PLAYER_JOINED});
        if (nick.empty()) return;
        Bytes message{uint8_t(number), MSG_NICK};
        message.insert(message.end(), nick.begin(), nick.end());
        handle(message);
    }
    // A game the server started, the client's first messages taken; the row
    // of the falling piece.
    int32_t startGame() {
        handle({0, MSG_NEW_GAME});
        // This discards what the new game sent, so later checks of sentMessages see only what
        // comes after it.
        sentMessages();
        return clientState().currentPiece.y;
    }
    // Both read the headless timer of the main window under FALL_TIMER_ID.
    bool fallTimerRuns() { return headlessTimerActive(clientState().mainWindow, FALL_TIMER_ID); }
    uint32_t fallPeriod() { return headlessTimerPeriod(clientState().mainWindow, FALL_TIMER_ID); }
};

// --- Console lines --------------------------------------------------------------------

// Every sender form of every message that has them: server (0), self (myPlayerId
// 3), a listed player (7, "Bea"), an unlisted one (9).
TEST_F(IncomingTest, LogLinesNameTheSenderInTheFirstFormThatApplies) {
    // One table row: the raw message (sender byte, opcode, payload) and the exact console text it
    // must print.
    struct Case {
        Bytes message;
        const char* line;
    };
    // The Mode byte is read signed: 1 prints "fun", 2 "normal", 3 "fun/speed", 0xFE (-2) "normal"
    // and 0xFF (-1) "unknown". Level is clamped into 1..9, so 0 and 0xFB (-5) print Stufe 1 and 12
    // prints Stufe 9.
    const Case cases[] = {
        {{0, MSG_NEW_GAME}, "Der Server hat ein neues Spiel gestartet.\n"},
        {{3, MSG_NEW_GAME}, "Ich habe ein neues Spiel gestartet.\n"},
        {{7, MSG_NEW_GAME}, "Bea hat ein neues Spiel gestartet.\n"},
        {{9, MSG_NEW_GAME}, "Spieler 9 hat ein neues Spiel gestartet.\n"},
        {{0, MSG_MODE, 1}, "Der Server hat den Modus \"fun\" gesetzt.\n"},
        {{3, MSG_MODE, 3}, "Ich habe den Modus \"fun/speed\" gesetzt.\n"},
        {{7, MSG_MODE, 2}, "Bea hat den Modus \"normal\" gesetzt.\n"},
        {{9, MSG_MODE, 0xFF}, "Spieler 9 hat den Modus \"unknown\" gesetzt.\n"},
        {{3, MSG_MODE, 0xFE}, "Ich habe den Modus \"normal\" gesetzt.\n"},
        {{0, MSG_LEVEL, 0}, "Der Server hat das Tempo auf Stufe 1 gesetzt.\n"},
        {{3, MSG_LEVEL, 12}, "Ich habe das Tempo auf Stufe 9 gesetzt.\n"},
        {{7, MSG_LEVEL, 0xFB}, "Bea hat das Tempo auf Stufe 1 gesetzt.\n"},
        {{9, MSG_LEVEL, 4}, "Spieler 9 hat das Tempo auf Stufe 4 gesetzt.\n"},
        {{0, MSG_RESET_SCORES}, "Der Server hat die Spielstaende zurueckgesetzt.\n"},
        {{3, MSG_RESET_SCORES}, "Ich habe die Spielstaende zurueckgesetzt.\n"},
        {{7, MSG_RESET_SCORES}, "Bea hat die Spielstaende zurueckgesetzt.\n"},
        {{9, MSG_RESET_SCORES}, "Spieler 9 hat die Spielstaende zurueckgesetzt.\n"},
        // No server form: sender 0 is neither self (3) nor listed.
        {{0, MSG_PAUSE}, "Spieler 0 hat das Spiel angehalten.\n"},
        {{3, MSG_PAUSE}, "Ich habe das Spiel angehalten.\n"},
        {{7, MSG_PAUSE}, "Bea hat das Spiel angehalten.\n"},
        {{3, MSG_RESUME}, "Ich habe das Spiel fortgesetzt.\n"},
        {{7, MSG_RESUME}, "Bea hat das Spiel fortgesetzt.\n"},
        {{9, MSG_RESUME}, "Spieler 9 hat das Spiel fortgesetzt.\n"},
        {{3, MSG_WON}, "Ich habe gewonnen! ^_^\n"},
        {{7, MSG_WON}, "Bea hat gewonnen.\n"},
        {{9, MSG_WON}, "Spieler 9 hat gewonnen.\n"},
        // No self form: the own number is looked up like any other.
        {{3, MSG_LOST}, "Spieler 3 hat verloren.\n"},
        {{7, MSG_LOST}, "Bea hat verloren.\n"},
        {{3, MSG_CHAT, 'h', 'i'}, "Spieler 3 schrieb: hi\n"},
        {{7, MSG_CHAT, 'h', 'i'}, "Bea schrieb: hi\n"},
        {{9, MSG_PLAYER_LEFT},
         "Spieler 9 hat das Spiel verlassen.\n"
         "Warnung: Spieler 9 konnte nicht entfernt werden, weil er nicht existiert.\n"},
        {{9, MSG_NICK, 'Z', 'o'},
         "Spieler 9 hat den Nick \"Zo\".\n"
         "Warnung: Spieler 9 nicht gefunden, Nickname wird verworfen.\n"},
        {{0xFB, MSG_YOU_ARE}, "Ich bin Spieler -5.\n"},
        {{0, MSG_VERSION_MISMATCH}, "Der Server meldete einen Versionskonflikt der Netzwerkprotokolle.\n"},
        {{5, MSG_PLAYER_JOINED}, "Spieler 5 ist dem Spiel beigetreten.\n"},
        // Silent: mirror messages of unlisted players, LinesSent not about self.
        {{9, MSG_CELL_CHANGES, 1, 1, 1}, ""},
        {{9, MSG_ROWS_CLEARED, 19}, ""},
        {{9, MSG_ROW_ADDED}, ""},
        {{9, MSG_BOARD_CLEARED}, ""},
        {{7, MSG_LINES_SENT, 2, 9}, ""},
        {{0, MSG_VERSION, 1, 0, 2}, ""},
    };
    // Bea is added once; all cases share her record.
    addPlayer(7, "Bea");
    for (const Case& c : cases) {
        // The YouAre case with sender 0xFB sets myPlayerId to -5, so it is reset to 3 before every
        // case.
        clientState().myPlayerId = 3;
        // The sender is printed signed, which shows 0xFB as -5.
        EXPECT_EQ(handle(c.message), c.line) << "opcode " << int(c.message[1]) << " from " << int(int8_t(c.message[0]));
    }
}

// YouAre carries the number in its sender byte; every later message from
// that number is the client's own.
TEST_F(IncomingTest, YouAreGivesTheNumberLaterMessagesAreOwnBy) {
    ClientState& s = clientState();
    EXPECT_EQ(handle({3, MSG_YOU_ARE}), "Ich bin Spieler 3.\n");
    EXPECT_EQ(s.myPlayerId, 3);
    EXPECT_EQ(handle({3, MSG_WON}), "Ich habe gewonnen! ^_^\n");
    // With the own number now 3, sender 0 is a plain unlisted player, and Pause has no server
    // form.
    EXPECT_EQ(handle({0, MSG_PAUSE}), "Spieler 0 hat das Spiel angehalten.\n") << "0 is no longer the own number";
    // Only the Won from sender 3 counted.
    EXPECT_EQ(s.gamesWon, 1);
}

TEST_F(IncomingTest, BeforeYouAreTheServersNumberIsTheOwn) {
    // myPlayerId starts at 0, so sender 0 gets the self form, and its Won counts as the own.
    EXPECT_EQ(handle({0, MSG_PAUSE}), "Ich habe das Spiel angehalten.\n");
    EXPECT_EQ(handle({0, MSG_WON}), "Ich habe gewonnen! ^_^\n");
    EXPECT_EQ(clientState().gamesWon, 1);
}

TEST_F(IncomingTest, OpcodesWithoutHandlerAreReportedAsSignedNumbers) {
    // An opcode without a handler is shown as a signed byte, so 0x80 prints -128 and 0xFF prints
    // -1.
    const std::pair<uint8_t, const char*> cases[] = {
        {13, "13"}, {14, "14"}, {0, "0"}, {24, "24"}, {127, "127"}, {0x80, "-128"}, {0xFF, "-1"},
    };
    for (const auto& [opcode, shown] : cases) {
        std::string line = std::string("Unbekannte Nachricht erhalten: ") + shown + "\n";
        EXPECT_EQ(handle({0, opcode}), line);
        // Neither a sender nor payload bytes change the line.
        EXPECT_EQ(handle({0xFE, opcode, 1, 2, 3}), line) << "with a sender and a payload";
    }
}

TEST_F(IncomingTest, MessagesTooShortForTheirPayloadAreDroppedWithAWarning) {
    ClientState& s = clientState();
    // The cases are an empty message, one with only a sender, and Lines, Mode and Level without
    // their byte. LinesSent has only one of its two bytes, and is read here because sender 0 is
    // the own number before YouAre. Version comes with zero, one or two bytes while major 1 needs
    // all three.
    const Bytes cases[] = {
        {},  {13}, {0, MSG_LINES}, {0, MSG_MODE}, {0, MSG_LEVEL}, {0, MSG_LINES_SENT, 1},
        {0, MSG_VERSION}, {0, MSG_VERSION, 1}, {0, MSG_VERSION, 1, 0},
    };
    for (const Bytes& message : cases) {
        std::string printed = handle(message);
        // Each dropped message prints exactly one line, and that line begins with "Warnung: ".
        EXPECT_EQ(printed.rfind("Warnung: ", 0), 0u) << printed;
        EXPECT_EQ(printed.find('\n'), printed.size() - 1) << "one line: " << printed;
    }
    // Nothing was applied: the speed level keeps 5, the version level -1 and pendingLines 0.
    EXPECT_EQ(s.speedLevel, 5);
    EXPECT_EQ(s.serverVersionLevel, -1);
    EXPECT_EQ(s.pendingLines, 0);
    // A short Version that does not need the missing bytes still counts.
    EXPECT_EQ(handle({0, MSG_VERSION, 2}), "");
    EXPECT_EQ(s.serverVersionLevel, 2);
    // LinesSent of another player is not read at all, so its length does not matter.
    EXPECT_EQ(handle({4, MSG_LINES_SENT}), "");
}

TEST_F(IncomingTest, TextFromPeersReachesTheConsoleWithoutControlBytes) {
    // Player 7 joins without a nick, so the nick below is the first he gets.
    addPlayer(7);
    // Control bytes become '?' and CP1252 bytes are converted, so ESC shows as '?' and 0xE4 as ä.
    EXPECT_EQ(handle({7, MSG_NICK, 'A', 0x1B, '[', '2', 'J', 0xE4}),
              "Spieler 7 hat den Nick \"A?[2J\xC3\xA4\".\n");
    // The stored nick prints with the same conversion. In the chat text, CR, BEL and the undefined
    // 0x9D each become '?', and 0x80 becomes €.
    EXPECT_EQ(handle({7, MSG_CHAT, 'o', 'k', '\r', 0x07, 0x9D, 0x80}), "A?[2J\xC3\xA4 schrieb: ok???\xE2\x82\xAC\n");
    // A NUL ends the text, as it ends the nick.
    EXPECT_EQ(handle({9, MSG_CHAT, 'a', 0, 'b'}), "Spieler 9 schrieb: a\n");
}

// --- Values -----------------------------------------------------------------------------

TEST_F(IncomingTest, ModeSetsFunAndSpeedFromTheTruncatedDivision) {
    // The Mode byte is signed, and truncated division sets both flags. fun is set when mode % 2 is
    // 1, and speed when mode / 2 is not 0. For example, 0xFD is -3: -3 / 2 = -1 sets speed, and -3
    // % 2 = -1 leaves fun off.
    struct Case {
        uint8_t mode;
        bool fun;
        bool speed;
    };
    const Case cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true},
                          {0xFF, false, false}, {0xFE, false, true}, {0xFD, false, true}, {6, false, true}};
    for (const Case& c : cases) {
        handle({0, MSG_MODE, c.mode});
        EXPECT_EQ(clientState().funMode, c.fun) << int(int8_t(c.mode));
        EXPECT_EQ(clientState().speedMode, c.speed) << int(int8_t(c.mode));
        // Each Mode invalidates the whole window; validating it afterwards keeps the next case's
        // area separate.
        EXPECT_EQ(updateRect(), TEST_WHOLE_WINDOW);
        validateWindow();
    }
}

// With major 1 and minor 0 the level is the patch (0, 2, 7). Minor 1 or major 2 gives 2, while
// major 0 or minor 0xFF gives -1. No case prints anything.
TEST_F(IncomingTest, VersionLevelFollowsMajorMinorPatch) {
    struct Case {
        Bytes payload;
        int32_t level;
    };
    const Case cases[] = {{{1, 0, 0}, 0}, {{1, 0, 2}, 2}, {{1, 1, 0}, 2}, {{2, 0, 0}, 2},
                          {{0, 9, 9}, -1}, {{1, 0xFF, 0}, -1}, {{1, 0, 7}, 7}};
    for (const Case& c : cases) {
        // Resetting to -1 first means a parse that sets nothing shows up as -1 rather than as the
        // previous case's level.
        clientState().serverVersionLevel = -1;
        Bytes message{0, MSG_VERSION};
        message.insert(message.end(), c.payload.begin(), c.payload.end());
        EXPECT_EQ(handle(message), "");
        EXPECT_EQ(clientState().serverVersionLevel, c.level);
    }
}

// Normal mode adds the count as rows. Fun mode turns a count of 1 into one fun block, and 2, 3 and
// 4 into 1, 3 and 5 rows. The text always names the sender in the listed or "Spieler N" form.
TEST_F(IncomingTest, LinesAreRowsOrFunBlocksByMode) {
    ClientState& s = clientState();
    addPlayer(7, "Bea");
    struct Case {
        bool fun;
        uint8_t sender;
        uint8_t count;
        int32_t rows;
        int32_t blocks;
        const char* line;
    };
    const Case cases[] = {
        {false, 7, 1, 1, 0, "Ich habe 1 Linien von Bea bekommen... -_-\n"},
        {false, 9, 4, 4, 0, "Ich habe 4 Linien von Spieler 9 bekommen... -_-\n"},
        {true, 7, 1, 0, 1, "Ich habe einen fun-Block von Bea bekommen.\n"},
        {true, 9, 1, 0, 1, "Ich habe einen fun-Block von Spieler 9 bekommen.\n"},
        {true, 7, 2, 1, 0, "Ich habe 1 Linien von Bea bekommen... -_-\n"},
        {true, 7, 3, 3, 0, "Ich habe 3 Linien von Bea bekommen... -_-\n"},
        {true, 7, 4, 5, 0, "Ich habe 5 Linien von Bea bekommen... -_-\n"},
    };
    for (const Case& c : cases) {
        s.funMode = c.fun;
        // Both pending counts start at 0, so each case shows only its own increment.
        s.pendingLines = 0;
        s.pendingFunBlocks = 0;
        EXPECT_EQ(handle({c.sender, MSG_LINES, c.count}), c.line);
        EXPECT_EQ(s.pendingLines, c.rows);
        EXPECT_EQ(s.pendingFunBlocks, c.blocks);
    }
    // A count below 1 would take rows off later attacks: dropped.
    s.funMode = true;
    s.pendingLines = 2;
    // 0x80 is -128 as a signed count; like 0, it is dropped with a warning.
    EXPECT_EQ(handle({7, MSG_LINES, 0}).rfind("Warnung: ", 0), 0u);
    EXPECT_EQ(handle({7, MSG_LINES, 0x80}).rfind("Warnung: ", 0), 0u);
    // Neither drop touched the two pending rows.
    EXPECT_EQ(s.pendingLines, 2);
}

// LinesSent is reported only when the sender is the own number. Byte 2 is the count and byte 3 the
// target, and fun mode uses the Lines mapping (1 is a fun block, 4 is 5 rows). Sender 0 is not the
// own number once myPlayerId is 3.
TEST_F(IncomingTest, LinesSentReportsOnlyTheOwnAttack) {
    ClientState& s = clientState();
    s.myPlayerId = 3;
    addPlayer(7, "Bea");
    EXPECT_EQ(handle({3, MSG_LINES_SENT, 4, 7}), "Ich habe 4 Zeilen an Bea geschickt.\n");
    EXPECT_EQ(handle({3, MSG_LINES_SENT, 2, 9}), "Ich habe 2 Zeilen an Spieler 9 geschickt.\n");
    s.funMode = true;
    EXPECT_EQ(handle({3, MSG_LINES_SENT, 1, 7}), "Ich habe einen fun-Block an Bea geschickt.\n");
    EXPECT_EQ(handle({3, MSG_LINES_SENT, 1, 9}), "Ich habe einen fun-Block an Spieler 9 geschickt.\n");
    EXPECT_EQ(handle({3, MSG_LINES_SENT, 4, 9}), "Ich habe 5 Zeilen an Spieler 9 geschickt.\n");
    EXPECT_EQ(handle({7, MSG_LINES_SENT, 4, 3}), "");
    EXPECT_EQ(handle({0, MSG_LINES_SENT, 4, 3}), "");
}

// Records follow join order, so 7 is record 0 and 8 is record 1, and a Won of unlisted 9 counts
// nowhere. Both Won and ResetScores invalidate the info strip. ResetScores zeroes the own wins and
// lines as well as every opponent's.
TEST_F(IncomingTest, ScoresAreCountedAndReset) {
    ClientState& s = clientState();
    s.myPlayerId = 3;
    addPlayer(7, "Bea");
    addPlayer(8, "Cid");
    // Validating first leaves in the update area only what the Won messages invalidated.
    validateWindow();
    handle({3, MSG_WON});
    handle({8, MSG_WON});
    handle({8, MSG_WON});
    handle({9, MSG_WON});
    EXPECT_EQ(s.gamesWon, 1);
    EXPECT_EQ(s.opponents[0].gamesWon, 0);
    EXPECT_EQ(s.opponents[1].gamesWon, 2);
    EXPECT_EQ(updateRect(), infoStripRect());
    s.linesCleared = 6;
    s.opponents[0].lines = 4;
    // The window is validated again so the check below sees only what the reset invalidated.
    validateWindow();
    handle({0, MSG_RESET_SCORES});
    EXPECT_EQ(s.gamesWon, 0);
    EXPECT_EQ(s.linesCleared, 0);
    EXPECT_EQ(s.opponents[0].lines, 0);
    EXPECT_EQ(s.opponents[1].gamesWon, 0);
    EXPECT_EQ(updateRect(), infoStripRect());
}

// Each message repaints the smallest area that shows its change: a board, a
// column (board and info text), the info strip, or the whole window for the
// status text. Bea (7) is record 1, so a record-0 area would be wrong too.
TEST_F(IncomingTest, EachMessageInvalidatesTheAreaThatShowsItsChange) {
    // Al joins first, so Bea is record 1.
    addPlayer(6, "Al");
    addPlayer(7, "Bea");
    const Window* window = clientState().mainWindow;
    // This is the area that Level and Mode must invalidate, built from the client size.
    const Rect wholeWindow{0, 0, windowClientWidth(window), windowClientHeight(window)};
    struct Case {
        Bytes message;
        Rect area;
    };
    const Case cases[] = {
        {{7, MSG_ROW_ADDED}, opponentBoardArea(1)},
        {{7, MSG_CELL_CHANGES}, opponentBoardArea(1)},
        {{7, MSG_ROWS_CLEARED}, opponentColumnArea(1)},  // no row removed: still repainted
        {{7, MSG_ROWS_CLEARED, 19}, opponentColumnArea(1)},
        {{7, MSG_NICK, 'B', 'e'}, infoStripRect()},
        {{7, MSG_WON}, infoStripRect()},
        {{7, MSG_LEVEL, 4}, wholeWindow},
        {{0, MSG_MODE, 1}, wholeWindow},
        // Nothing of an unlisted player is shown.
        {{9, MSG_ROW_ADDED}, NO_UPDATE},
        {{9, MSG_ROWS_CLEARED}, NO_UPDATE},
        {{9, MSG_WON}, NO_UPDATE},
        {{9, MSG_NICK, 'Z'}, NO_UPDATE},
    };
    // Each case starts from a validated window, so updateRect holds only that message's area.
    for (const Case& c : cases) {
        validateWindow();
        handle(c.message);
        EXPECT_EQ(updateRect(), c.area) << "opcode " << int(c.message[1]) << " from " << int(c.message[0]);
    }
}

// --- Game state and timers --------------------------------------------------------------

TEST_F(IncomingTest, WonForSelfCountsAndLeavesTheGameRunning) {
    // An own Won counts and leaves the game running on its 500 ms timer. It causes no extra tick
    // and sends nothing; only the next period moves the piece.
    ClientState& s = clientState();
    s.myPlayerId = 3;
    const int32_t row = startGame();
    EXPECT_EQ(handle({3, MSG_WON}), "Ich habe gewonnen! ^_^\n");
    EXPECT_EQ(s.gamesWon, 1);
    EXPECT_TRUE(s.playing);
    EXPECT_TRUE(fallTimerRuns());
    EXPECT_EQ(fallPeriod(), 500u);
    EXPECT_EQ(s.currentPiece.y, row) << "no tick of its own";
    EXPECT_TRUE(sentMessages().empty());
    headlessAdvance(500);
    // Exactly one tick is due after one full period.
    EXPECT_EQ(dispatchTimers(), 1);
    EXPECT_EQ(s.currentPiece.y, row + 1) << "the piece falls on";
}

// Before YouAre the own number is 0, so a Level from the server is the own
// request answered: it ticks at once, as one from myPlayerId does.
TEST_F(IncomingTest, LevelFromTheServerBeforeYouAreTicksAtOnce) {
    // Level 2 sets a 1200 ms period. Because sender 0 is the own number here, it also steps the
    // piece at once and sends that step's CellChanges.
    ClientState& s = clientState();
    const int32_t row = startGame();
    EXPECT_EQ(handle({0, MSG_LEVEL, 2}), "Der Server hat das Tempo auf Stufe 2 gesetzt.\n");
    EXPECT_EQ(fallPeriod(), 1200u);
    EXPECT_EQ(s.currentPiece.y, row + 1);
    EXPECT_EQ(sentMessages().size(), 1u) << "the CellChanges of that step";
}

TEST_F(IncomingTest, PauseAndResumeFollowTheStateTable) {
    ClientState& s = clientState();
    // Button 1 is the pause button; its label switches between "Pause" and "Weiter".
    const Rect pauseButton = s.buttons[1].rect;
    // No game: only the flag and the label change.
    validateWindow();
    // Without a game, Pause sets only paused, not suspended, and repaints only the pause button.
    handle({0, MSG_PAUSE});
    EXPECT_TRUE(s.paused);
    EXPECT_FALSE(s.suspended);
    EXPECT_STREQ(s.buttons[1].label, "Weiter");
    EXPECT_EQ(updateRect(), pauseButton);
    EXPECT_TRUE(fallTimerRuns()) << "the idle fall timer is left alone";
    handle({0, MSG_RESUME});
    EXPECT_FALSE(s.paused);
    // Resume without a game does not start one.
    EXPECT_FALSE(s.playing);
    EXPECT_STREQ(s.buttons[1].label, "Pause");

    // A game: Pause suspends it and stops the timer; Resume restarts both and
    // moves the piece down one row at once.
    const int32_t row = startGame();
    handle({0, MSG_PAUSE});
    EXPECT_FALSE(s.playing);
    EXPECT_TRUE(s.suspended);
    EXPECT_FALSE(fallTimerRuns());
    // Even after 5000 ms no tick is due and the piece stays put, so the timer really stopped.
    headlessAdvance(5000);
    EXPECT_EQ(dispatchTimers(), 0);
    EXPECT_EQ(s.currentPiece.y, row);
    handle({0, MSG_RESUME});
    EXPECT_TRUE(s.playing);
    EXPECT_FALSE(s.suspended);
    // Resume restarts the timer at the period of the current level, 500 ms at level 5.
    EXPECT_EQ(fallPeriod(), 500u);
    EXPECT_EQ(s.currentPiece.y, row + 1) << "one tick at once";
    EXPECT_EQ(sentMessages().size(), 1u) << "the CellChanges of that step";
}

// NewGame during a pause starts a game that runs with its timer going, while the paused flag and
// the "Weiter" label stay.
TEST_F(IncomingTest, NewGameWhilePausedRunsAtOnceAndKeepsThePauseLabel) {
    ClientState& s = clientState();
    handle({0, MSG_PAUSE});
    handle({0, MSG_NEW_GAME});
    EXPECT_TRUE(s.playing);
    EXPECT_TRUE(s.paused);
    EXPECT_STREQ(s.buttons[1].label, "Weiter");
    EXPECT_TRUE(fallTimerRuns());
}

// The game a Pause held is over once a new one starts: a Resume after the new
// game was lost must not bring the lost game back to life (its last piece,
// which did not fit, would fall into the stack).
TEST_F(IncomingTest, ResumeDoesNotReviveAGameLostAfterANewGameInThePause) {
    // The order is new game, pause (suspended), new game, lose, resume. The second NewGame must
    // drop the suspended game, so the Resume after the loss finds nothing to restart.
    ClientState& s = clientState();
    handle({0, MSG_NEW_GAME});
    handle({0, MSG_PAUSE});
    ASSERT_TRUE(s.suspended);
    handle({0, MSG_NEW_GAME});
    EXPECT_TRUE(s.playing);
    EXPECT_FALSE(s.suspended) << "the suspended game was replaced";
    loseGame();
    // This copy of the lost board is compared after Resume.
    const Board lost = s.board;
    // This discards the messages that losing the game sent.
    sentMessages();
    handle({0, MSG_RESUME});
    EXPECT_FALSE(s.paused);
    EXPECT_FALSE(s.playing);
    EXPECT_FALSE(fallTimerRuns());
    // The cell array is unchanged byte for byte, so no piece fell after Resume.
    EXPECT_EQ(0, std::memcmp(s.board.cells, lost.cells, sizeof lost.cells));
    EXPECT_TRUE(sentMessages().empty());
}

// Any Level sets the period (level 9 is 80 ms, level 1 is 1500 ms). Only one from the own number,
// 3, also ticks at once; one from player 7 leaves the piece where it is.
TEST_F(IncomingTest, LevelRestartsTheTimerAndTicksAtOnceOnlyForTheOwnRequest) {
    ClientState& s = clientState();
    s.myPlayerId = 3;
    const int32_t row = startGame();
    handle({7, MSG_LEVEL, 9});
    EXPECT_EQ(s.speedLevel, 9);
    EXPECT_EQ(fallPeriod(), 80u);
    EXPECT_EQ(s.currentPiece.y, row);
    handle({3, MSG_LEVEL, 1});
    EXPECT_EQ(fallPeriod(), 1500u);
    EXPECT_EQ(s.currentPiece.y, row + 1);
    // The restarted timer gives a full period before the next tick.
    headlessAdvance(1499);
    EXPECT_EQ(dispatchTimers(), 0);
    headlessAdvance(1);
    EXPECT_EQ(dispatchTimers(), 1);
    EXPECT_EQ(s.currentPiece.y, row + 2);
}

// NewGame with a pinned generator: the exact bytes, in order.
TEST_F(IncomingTest, NewGameSendsBoardClearedThenTheFirstPiece) {
    ClientState& s = clientState();
    // Seed 1 pins the piece sequence, so the bytes below are exact.
    seedRandom(1);
    s.pendingLines = 3;
    s.linesCleared = 9;
    EXPECT_EQ(handle({0, MSG_NEW_GAME}), "Der Server hat ein neues Spiel gestartet.\n");
    // BoardCleared ({0, 7}) comes first, then CellChanges (opcode 4) as column, row, code triples.
    // The first piece's cells are (4,0), (5,0), (5,1) and (6,1), with code 6, the piece's type.
    EXPECT_EQ(sentMessages(), (std::vector<Bytes>{{0, 7}, {0, 4, 4, 0, 6, 5, 0, 6, 5, 1, 6, 6, 1, 6}}));
    EXPECT_TRUE(s.playing);
    // NewGame clears the pending rows and the cleared-line count.
    EXPECT_EQ(s.pendingLines, 0);
    EXPECT_EQ(s.linesCleared, 0);
    EXPECT_EQ(s.currentPiece.type, 6);
    EXPECT_EQ(s.nextPiece.type, 1);
    EXPECT_EQ(fallPeriod(), 500u);
    EXPECT_EQ(updateRect(), TEST_WHOLE_WINDOW);
}

TEST_F(IncomingTest, NewGameInFunModeSendsBothPatternsBeforeThePiece) {
    ClientState& s = clientState();
    s.funMode = true;
    seedRandom(1);
    handle({0, MSG_NEW_GAME});
    // After BoardCleared come two CellChanges patterns. The first pattern fills columns 0 and 9 of
    // rows 10..19. The second scatters cells over rows 15..19. Only then come the piece's four
    // cells in row 0, columns 3..6, with code 0.
    const std::vector<Bytes> expected = {
        {0, 7},
        {0, 4, 0, 10, 6, 9, 10, 1, 0, 11, 6, 9, 11, 5, 0, 12, 3, 9, 12, 2, 0, 13, 5, 9, 13, 0, 0, 14, 5, 9, 14, 6,
         0, 15, 0, 9, 15, 5, 0, 16, 6, 9, 16, 6, 0, 17, 0, 9, 17, 1, 0, 18, 6, 9, 18, 0, 0, 19, 4, 9, 19, 4},
        {0, 4, 1, 19, 3, 3, 17, 6, 1, 16, 6, 5, 17, 5, 2, 17, 0, 5, 19, 3, 1, 17, 2, 3, 19, 0, 7, 19, 0, 7, 17, 0,
         3, 16, 5, 8, 16, 4, 0, 17, 1, 6, 15, 3, 4, 18, 6, 5, 15, 2, 0, 15, 5, 1, 18, 6, 9, 18, 4, 4, 16, 3, 6, 16,
         1, 8, 19, 1},
        {0, 4, 3, 0, 0, 4, 0, 0, 5, 0, 0, 6, 0, 0},
    };
    EXPECT_EQ(sentMessages(), expected);
    expectImageShowsBoard(true);
}

// NewGame must stop the own fade and every opponent's fade, resetting their steps to -1 and
// stopping their timers. It also zeroes the lines of every opponent.
TEST_F(IncomingTest, NewGameStopsEveryFadeAndZeroesTheOpponentsLines) {
    ClientState& s = clientState();
    addPlayer(7);
    addPlayer(8);
    s.opponents[1].lines = 5;
    // This Lost starts record 0's fade.
    handle({7, MSG_LOST});
    // playing is set by hand so loseGame has a game to lose and starts the own fade.
    s.playing = true;
    loseGame();
    ASSERT_TRUE(s.ownFadeActive);
    ASSERT_TRUE(s.opponents[0].fadeActive);
    // Ten fade periods bring the own fade to step 9, part of the way through.
    for (int tick = 0; tick < 10; ++tick) {
        headlessAdvance(FADE_PERIOD_MS);
        dispatchTimers();
    }
    ASSERT_EQ(s.ownFadeStep, 9);
    handle({0, MSG_NEW_GAME});
    EXPECT_FALSE(s.ownFadeActive);
    EXPECT_EQ(s.ownFadeStep, -1);
    EXPECT_FALSE(headlessTimerActive(s.mainWindow, OWN_FADE_TIMER_ID));
    EXPECT_FALSE(s.opponents[0].fadeActive);
    EXPECT_EQ(s.opponents[0].fadeStep, -1);
    // Record 0's fade uses timer OPPONENT_FADE_TIMER_BASE itself.
    EXPECT_FALSE(headlessTimerActive(s.mainWindow, OPPONENT_FADE_TIMER_BASE));
    EXPECT_EQ(s.opponents[1].lines, 0);
    // The image is greyed afresh and nothing more is drawn into it.
    headlessAdvance(10 * FADE_PERIOD_MS);
    dispatchTimers();
    // This discards what the new game sent while the timers ran.
    sentMessages();
    for (int row = 0; row < BOARD_ROWS; ++row) EXPECT_NE(imageCellCode(*s.ownBoardDc, 0, row), GREY_CELL);
}

// --- Opponents ---------------------------------------------------------------------------

TEST_F(IncomingTest, OpponentsJoinAreNamedMirroredAndLeave) {
    ClientState& s = clientState();
    // The two bytes after the join opcode are the wins count, high byte first: 0x01 * 256 + 0x02 =
    // 258.
    handle({5, MSG_PLAYER_JOINED, 0x01, 0x02});
    addPlayer(6, "Bea");
    addPlayer(7, "Cid");
    ASSERT_EQ(s.opponentCount, 3);
    EXPECT_EQ(s.opponents[0].gamesWon, 258);
    // The window grows to the width for three opponents.
    EXPECT_EQ(windowClientWidth(s.mainWindow), windowWidthFor(3));

    // Bea's board: cells drawn, board area invalidated.
    validateWindow();
    // Only whole column, row, code triples are drawn: (0,19) gets code 2 and (9,18) gets code 4,
    // and the lone seventh byte is ignored.
    handle({6, MSG_CELL_CHANGES, 0, 19, 2, 9, 18, 4, 1});  // two triples and a stray byte
    EXPECT_EQ(imageCellCode(*s.opponents[1].boardDc, 0, 19), 2);
    EXPECT_EQ(imageCellCode(*s.opponents[1].boardDc, 9, 18), 4);
    EXPECT_EQ(updateRect(), opponentBoardArea(1));

    // Rows 18 then 19 removed: the cell of row 19 is gone, the column area repaints.
    validateWindow();
    handle({6, MSG_CELL_CHANGES, 3, 17, 5});
    // Removing rows 18 and 19 moves the cell at (3,17) down two rows. It also adds 2 to Bea's line
    // count, one for each removed row.
    handle({6, MSG_ROWS_CLEARED, 18, 19});
    EXPECT_EQ(imageCellCode(*s.opponents[1].boardDc, 0, 19), EMPTY_CELL);
    EXPECT_EQ(imageCellCode(*s.opponents[1].boardDc, 3, 19), 5) << "row 17 moved down two";
    EXPECT_EQ(s.opponents[1].lines, 2);
    EXPECT_EQ(updateRect(), opponentColumnArea(1)) << "the board and its info text";

    // A garbage row pushes everything up.
    handle({6, MSG_ROW_ADDED});
    EXPECT_EQ(imageCellCode(*s.opponents[1].boardDc, 3, 18), 5);
    EXPECT_EQ(imageCellCode(*s.opponents[1].boardDc, 3, 19), EMPTY_CELL);

    // Bea leaves from the middle: Cid moves to slot 1 with his image.
    handle({7, MSG_CELL_CHANGES, 4, 4, 0});
    EXPECT_EQ(handle({6, MSG_PLAYER_LEFT}), "Bea hat das Spiel verlassen.\n");
    ASSERT_EQ(s.opponentCount, 2);
    EXPECT_EQ(s.opponents[1].playerId, 7);
    EXPECT_STREQ(s.opponents[1].nick, "Cid");
    EXPECT_EQ(imageCellCode(*s.opponents[1].boardDc, 4, 4), 0);
    EXPECT_EQ(windowClientWidth(s.mainWindow), windowWidthFor(2));

    // BoardCleared empties the image and shows it.
    validateWindow();
    handle({7, MSG_BOARD_CLEARED});
    EXPECT_EQ(imageCellCode(*s.opponents[1].boardDc, 4, 4), EMPTY_CELL);
    EXPECT_TRUE(frameIsBlack(*s.opponents[1].boardDc));
    EXPECT_EQ(updateRect(), opponentBoardArea(1));
}

// PlayerLeft removes exactly the sender's record; the others keep their
// order, their nicks and their images.
TEST_F(IncomingTest, PlayerLeftRemovesThatRecordAndKeepsTheOthersInOrder) {
    // In each pass three players join and draw the cell (number, 0) with code number - 4, and then
    // one of them leaves. The two who stay must keep join order and their nicks, and each must
    // still show the cell he drew.
    ClientState& s = clientState();
    struct Case {
        int8_t leaving;
        std::vector<int32_t> staying;
    };
    const Case cases[] = {{5, {6, 7}}, {6, {5, 7}}, {7, {5, 6}}};
    const char* const nicks[] = {"Al", "Bea", "Cid"};
    for (const Case& c : cases) {
        SCOPED_TRACE("player " + std::to_string(c.leaving) + " leaves");
        for (int8_t number = 5; number <= 7; ++number) {
            addPlayer(number, nicks[number - 5]);
            handle({uint8_t(number), MSG_CELL_CHANGES, uint8_t(number), 0, uint8_t(number - 4)});
        }
        EXPECT_EQ(handle({uint8_t(c.leaving), MSG_PLAYER_LEFT}),
                  std::string(nicks[c.leaving - 5]) + " hat das Spiel verlassen.\n");
        ASSERT_EQ(s.opponentCount, 2);
        for (int32_t index = 0; index < 2; ++index) {
            const int32_t number = c.staying[size_t(index)];
            EXPECT_EQ(s.opponents[index].playerId, number);
            EXPECT_STREQ(s.opponents[index].nick, nicks[number - 5]);
            EXPECT_EQ(imageCellCode(*s.opponents[index].boardDc, number, 0), number - 4) << "its own image";
        }
        EXPECT_EQ(windowClientWidth(s.mainWindow), windowWidthFor(2));
        // Releasing the records lets the next pass start from no opponents.
        releaseOpponents();
    }
}

// Columns 10 and 0xFF, rows 20 and 0xFF, and codes 9 and 0xFF change no cell. Rows 20, 0xFF and
// 0x80 (-128) remove no row. The cell drawn first must therefore stay at (2,2).
TEST_F(IncomingTest, OutOfRangeMirrorBytesDrawNothing) {
    ClientState& s = clientState();
    addPlayer(6);
    handle({6, MSG_CELL_CHANGES, 2, 2, 1});
    handle({6, MSG_CELL_CHANGES, 10, 0, 1, 0xFF, 0, 1, 0, 20, 1, 0, 0xFF, 1, 3, 3, 9, 3, 3, 0xFF});
    handle({6, MSG_ROWS_CLEARED, 20, 0xFF, 0x80});
    EXPECT_EQ(imageCellCode(*s.opponents[0].boardDc, 2, 2), 1) << "no row was removed";
    EXPECT_EQ(imageCellCode(*s.opponents[0].boardDc, 3, 3), EMPTY_CELL);
    for (int column = 0; column < BOARD_COLUMNS; ++column) {
        EXPECT_EQ(imageCellCode(*s.opponents[0].boardDc, column, 0), EMPTY_CELL);
    }
    EXPECT_TRUE(frameIsBlack(*s.opponents[0].boardDc));
}

TEST_F(IncomingTest, ALostOpponentsBoardFadesOut) {
    ClientState& s = clientState();
    addPlayer(6);
    addPlayer(7, "Cid");
    // Cid's board gets a cell, so it is not empty when the fade begins.
    handle({7, MSG_CELL_CHANGES, 0, 0, 1});
    EXPECT_EQ(handle({7, MSG_LOST}), "Cid hat verloren.\n");
    headlessAdvance(FADE_PERIOD_MS);
    // Validating before the first tick isolates what the fade step repaints.
    validateWindow();
    dispatchTimers();
    // After one period, column 5 of the bottom row is grey and the row above is still empty, so
    // the fade starts at row 19.
    EXPECT_EQ(imageCellCode(*s.opponents[1].boardDc, 5, 19), GREY_CELL);
    EXPECT_EQ(imageCellCode(*s.opponents[1].boardDc, 5, 18), EMPTY_CELL);
    for (int tick = 1; tick < 40; ++tick) {
        headlessAdvance(FADE_PERIOD_MS);
        dispatchTimers();
    }
    // Forty periods leave column 0 empty in every row, and the fade has ended.
    for (int row = 0; row < BOARD_ROWS; ++row) EXPECT_EQ(imageCellCode(*s.opponents[1].boardDc, 0, row), EMPTY_CELL);
    EXPECT_FALSE(s.opponents[1].fadeActive);
    // The fade of record 1 runs on timer OPPONENT_FADE_TIMER_BASE + 1, which is stopped once the
    // fade ends.
    EXPECT_FALSE(headlessTimerActive(s.mainWindow, OPPONENT_FADE_TIMER_BASE + 1));
}

}  // namespace
