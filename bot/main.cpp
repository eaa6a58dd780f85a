// kobalbot: a bot player. The client's own start sequence without its
// dialogs, its message handling and engine on the headless window backend
// with the real clock; bot/player.h presses the keys.
//
//   1. command line (usage error: exit 2)
//   2. connect and announce itself with Nick and Version (failure: exit 1)
//   3. the window's timers and the own board, headless
//   4. the loop: window events (the fall timer), the server's messages, the
//      bot's keys, until the server closes the connection or removes the bot
//      (exit 0), or every other player has gone
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "bot/options.h"
#include "bot/player.h"
#include "core/command_line.h"
#include "core/client_state.h"
#include "core/random.h"
#include "platform/console.h"
#include "platform/headless/headless.h"
#include "platform/process.h"
#include "platform/window.h"
#include "protocol/receive.h"
#include "startup/start_sequence.h"

namespace {

// Why the loop ended.
enum class LoopEnd { ServerClosed, Alone };

// The bot shows nothing: an invalid window is validated without painting.
void validateWithoutPainting(Window* window) {
    Rect update;
    if (getUpdateRect(window, update)) {
        beginPaint(window, update);
        endPaint(window);
    }
}

LoopEnd runBotLoop() {
    ClientState& s = clientState();
    ReceiveBuffer received;
    while (s.running) {
        WindowEvent event{};
        if (peekEvent(event)) {
            if (event.code == WM_PAINT) {
                validateWithoutPainting(event.window);
            } else if (event.code != WM_QUIT) {
                dispatchEvent(event);
            }
            continue;
        }
        if (!receivePass(received, botHandleMessage)) return LoopEnd::ServerClosed;
        uint64_t now = clockMs();
        botStep(now);
        // Sleep until the server says something, a timer is due, or the next
        // key is: whichever comes first. With no game running (before the
        // first, between games, in a pause) no key is due at all.
        const BotPlayer& bot = botPlayer();
        uint64_t untilKey = WAIT_UNBOUNDED;
        if (s.playing && bot.planned) untilKey = bot.nextKeyMs > now ? bot.nextKeyMs - now : 0;
        untilKey = std::min(untilKey, msUntilStart(now));
        waitForActivity(s.sock, uint32_t(std::min<uint64_t>(untilKey, WAIT_UNBOUNDED)));
    }
    return LoopEnd::Alone;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);  // a closed standard output must not end the bot
#endif
    useUtf8Arguments(argc, argv);
    BotOptions options;
    switch (parseBotOptions(argc, argv, options)) {
    case ParseOutcome::Done: return EXIT_STATUS_DONE;
    case ParseOutcome::UsageError: return EXIT_STATUS_USAGE_ERROR;
    case ParseOutcome::Run: break;
    }

    // Started by the client, standard output is the null device anyway;
    // started by hand the log goes to a terminal, or anywhere with --verbose.
    bool logging = options.verbose || consoleIsTerminal();
    if (!logging && !consoleDiscardOutput()) return EXIT_STATUS_FAILED;

    resetClientState();
    ClientState& s = clientState();
    uint32_t seed = options.seedGiven ? options.seed : uint32_t(std::time(nullptr)) ^ currentProcessId() << 16;
    seedRandom(seed);
    std::memcpy(s.nickName, options.nick, sizeof s.nickName);
    s.nickLength = options.nickLength;
    s.serverAddress = strdup(options.address);
    s.addressDefaulted = false;
    headlessUseRealClock(true);

    Pace pace = paceForStrength(options.strength);
    if (options.piecesPerSecond > 0) pace.piecesPerSecond = options.piecesPerSecond;
    startBotPlayer(pace, uint64_t(seed) * 0x2545F4914F6CDD1Dull + 1,
                   options.verbose ? PieceLog::EachPiece : PieceLog::Off);
    if (options.startPlayers > 0) botHostGames(options.startPlayers);

    if (connectToServer(options.port) != StartOutcome::Connected) {
        std::fprintf(stderr, "kobalbot: cannot connect to the server at %s:%u\n", options.address,
                     unsigned(options.port));
        shutDown();
        platformShutdown();
        return EXIT_STATUS_FAILED;
    }
    // The server was reached; it may still close the connection between the
    // Nick and the Version (stopped, or removing the bot the moment it heard
    // the Nick). That is the server closing the connection, status 0, as when
    // it happens a moment later.
    if (!sendHandshake()) {
        std::fprintf(stderr, "kobalbot: the server at %s:%u closed the connection during the handshake\n",
                     options.address, unsigned(options.port));
        shutDown();
        platformShutdown();
        return EXIT_STATUS_DONE;
    }
    s.running = true;
    setUpWindow();
    if (!s.running) {
        std::fprintf(stderr, "kobalbot: cannot set up the game's timers\n");
        shutDown();
        platformShutdown();
        return EXIT_STATUS_FAILED;
    }
    char rate[32] = "so schnell es geht";
    if (pace.piecesPerSecond > 0) std::snprintf(rate, sizeof rate, "%.1f Steine/s", pace.piecesPerSecond);
    consolePrintf("Bot %s ist mit %s:%u verbunden (Staerke %d, %s).\n", options.nick, options.address,
                  unsigned(options.port), options.strength, rate);

    LoopEnd end = runBotLoop();
    consolePrintf(end == LoopEnd::ServerClosed ? "Bot: Der Server hat die Verbindung beendet.\n"
                                               : "Bot: Alle anderen Spieler sind gegangen; der Bot geht auch.\n");
    shutDown();
    platformShutdown();
    return EXIT_STATUS_DONE;
}
