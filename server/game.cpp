// The game rules: the join sequence, relaying of board events, requests
// answered to everyone, attacks, results and removals.
//
// Every message is checked against what a client can produce (the payload
// shapes of wire/payloads.h) before anything is forwarded; a message of the
// wrong shape is dropped with a log line and counts against the sender's
// budget of malformed messages. A request that does not fit the game state
// (Resume while not paused) is refused with a log line; the sender is not
// punished, since two players can race for it.
#include "server/game.h"

#include <algorithm>
#include <string>
#include <vector>

#include "board_rows/board_rows.h"
#include "core/assert.h"
#include "wire/payloads.h"
#include "wire/wire.h"
#include "server/log.h"
#include "server/output.h"
#include "server/recorder.h"
#include "server/server.h"

static int8_t senderOf(const Connection& c) { return static_cast<int8_t>(c.number); }

// The joined players in the order they joined.
static std::vector<Connection*> joinedInOrder() {
    std::vector<Connection*> list;
    forEachPlayer(server(), [&list](Connection& c) { list.push_back(&c); });
    std::sort(list.begin(), list.end(),
              [](const Connection* a, const Connection* b) { return a->joinOrder < b->joinOrder; });
    return list;
}

static void wonPayload(const Connection& c, uint8_t out[2]) {
    int won = std::min(c.gamesWon, 0xFFFF);
    out[0] = static_cast<uint8_t>(won >> 8);
    out[1] = static_cast<uint8_t>(won & 0xFF);
}

// --- Board mirrors --------------------------------------------------------------------
// The server follows every relayed board event on a board of its own, the way
// each client mirrors it, so that a newcomer to a running game can be shown
// the boards as they are instead of empty ones.

// Applies one board event whose shape boardEventShapeError accepted.
static void applyBoardEvent(Board& board, const uint8_t* message, size_t length) {
    const uint8_t* payload = message + 2;
    size_t payloadLength = length - 2;
    switch (message[1]) {
    case MSG_BOARD_CLEARED:
        emptyBoard(board);
        return;
    case MSG_CELL_CHANGES:
        for (size_t i = 0; i + 2 < payloadLength; i += 3) {
            setBoardCell(board, payload[i], payload[i + 1], payload[i + 2]);
        }
        return;
    case MSG_ROWS_CLEARED:
        // Each row in turn, in the order the client removed them.
        for (size_t i = 0; i < payloadLength; ++i) removeBoardRow(board, payload[i]);
        return;
    case MSG_ROW_ADDED:
        pushBoardRowsUp(board);
        return;
    default:
        return;
    }
}

// The non-empty cells of other's board as CellChanges from other, row by row.
static void sendBoardSnapshot(Connection& c, Connection& other) {
    constexpr size_t MAX_TRIPLES = (MAX_MESSAGE_LENGTH - MESSAGE_HEADER_SIZE) / 3;
    uint8_t payload[3 * MAX_TRIPLES];
    size_t used = 0;
    for (int row = 0; row < BOARD_ROWS; ++row) {
        for (int column = 0; column < BOARD_COLUMNS; ++column) {
            uint8_t code = boardCell(other.board, column, row);
            if (code == EMPTY_CELL) continue;
            payload[used++] = static_cast<uint8_t>(column);
            payload[used++] = static_cast<uint8_t>(row);
            payload[used++] = code;
            if (used == sizeof payload) {
                sendMessage(c, senderOf(other), MSG_CELL_CHANGES, payload, used);
                used = 0;
            }
        }
    }
    if (used > 0) sendMessage(c, senderOf(other), MSG_CELL_CHANGES, payload, used);
}

// --- Greeting and announcement ---------------------------------------------------

void greetConnection(Connection& c) {
    Server& s = server();
    emptyBoard(c.board);
    sendMessage(c, senderOf(c), MSG_YOU_ARE);
    const uint8_t version[3] = {PROTOCOL_MAJOR, PROTOCOL_MINOR, PROTOCOL_PATCH};
    sendMessage(c, 0, MSG_VERSION, version, sizeof version);
    for (Connection* other : joinedInOrder()) {
        uint8_t won[2];
        wonPayload(*other, won);
        sendMessage(c, senderOf(*other), MSG_PLAYER_JOINED, won, sizeof won);
        if (other->hasNick) {
            sendMessage(c, senderOf(*other), MSG_NICK,
                        reinterpret_cast<const uint8_t*>(other->nick.data()), other->nick.size());
        }
    }
    uint8_t mode = static_cast<uint8_t>(s.game.mode);
    sendMessage(c, 0, MSG_MODE, &mode, 1);
    uint8_t level = static_cast<uint8_t>(s.game.level);
    sendMessage(c, 0, MSG_LEVEL, &level, 1);
    if (s.game.paused) {
        // So that the newcomer's Pause button offers Resume, as everyone else's does.
        sendMessage(c, static_cast<int8_t>(s.game.pausedBy), MSG_PAUSE);
    }
}

static void announce(Connection& c) {
    Server& s = server();
    c.joined = true;
    c.joinOrder = s.nextJoinOrder++;
    s.everJoined = true;
    logLine("join: player %d from %s (%d players)", c.number, c.peerText.c_str(), joinedCount());
    uint8_t won[2];
    wonPayload(c, won);
    sendToAll(&c, Audience::Everyone, senderOf(c), MSG_PLAYER_JOINED, won, sizeof won);
    // The boards in play, shown now rather than in the greeting: a pending
    // connection hears no board events, so a snapshot taken at the greeting
    // would miss every change made before the Nick or Version arrived.
    for (Connection* other : joinedInOrder()) {
        if (other != &c && other->inGame) sendBoardSnapshot(c, *other);
    }
}

// --- Helpers for the handlers ------------------------------------------------------

static void malformed(Connection& c, const uint8_t* message, size_t length, const char* why) {
    logLine("player %d: dropped %s (%zu bytes): %s", c.number, messageName(message[1]), length, why);
    countBadMessage(c);
}

static void refused(Connection& c, uint8_t opcode, const char* why) {
    logLine("%s: refused %s: %s", playerLabel(c).c_str(), messageName(opcode), why);
}

static bool funMode() { return decodeMode(server().game.mode).fun; }
static bool speedMode() { return decodeMode(server().game.mode).speed; }

// Players still alive in the running game, by player number.
static std::vector<Connection*> alivePlayers() {
    std::vector<Connection*> alive;
    forEachPlayer(server(), [&alive](Connection& c) {
        if (c.inGame) alive.push_back(&c);
    });
    return alive;
}

// After a loss or a departure: a game of two or more with one player left has
// a winner; a game with nobody left is over without one.
static void checkResult() {
    Server& s = server();
    if (!s.game.running) return;
    std::vector<Connection*> alive = alivePlayers();
    if (alive.empty()) {
        s.game.running = false;
        logLine("game over: nobody left in the game");
        endRecording(s, s.game.startedWith == 1 ? RecordingEnd::GameOver : RecordingEnd::Abandoned);
        return;
    }
    if (alive.size() == 1 && s.game.startedWith >= 2) {
        Connection& c = *alive.front();
        s.game.running = false;
        c.gamesWon = std::min(c.gamesWon + 1, 0xFFFF);
        logLine("win: %s (games won: %d)", playerLabel(c).c_str(), c.gamesWon);
        sendToAll(nullptr, Audience::Everyone, senderOf(c), MSG_WON);
        endRecording(s, RecordingEnd::Won);
    }
}

// --- Message handlers ------------------------------------------------------------------
// Each gets a message whose payload has the shape clientPayloadShape gives.

static void onNick(Connection& c, const uint8_t* message, size_t length) {
    const uint8_t* text = message + 2;
    size_t textLength = length - 2;
    if (c.hasNick) {
        malformed(c, message, length, "the nick is sent once");
        return;
    }
    c.hasNick = true;
    c.nick.assign(reinterpret_cast<const char*>(text), textLength);
    if (!c.joined) announce(c);
    logLine("nick: player %d is \"%s\"", c.number, logText(text, textLength).c_str());
    sendToAll(&c, Audience::Everyone, senderOf(c), MSG_NICK, text, textLength);
}

static void onVersion(Connection& c, const uint8_t* message, size_t length) {
    if (c.versionReceived) {
        malformed(c, message, length, "the version is sent once");
        return;
    }
    c.versionReceived = true;
    if (!c.joined) announce(c);
    if (message[2] != PROTOCOL_MAJOR) {
        logLine("%s: protocol version %u.%u.%u does not match %u.x; sent VersionMismatch",
                playerLabel(c).c_str(), message[2], message[3], message[4], PROTOCOL_MAJOR);
        sendMessage(c, 0, MSG_VERSION_MISMATCH);
    }
}

static void onNewGame(Connection& c) {
    Server& s = server();
    // A game still recorded is replaced: its recording ends here, before
    // anything of the new game is sent.
    endRecording(s, RecordingEnd::Abandoned);
    if (s.game.level != s.game.chosenLevel) {
        // Speed mode raised the level during the last game; each game starts
        // at the level the players chose.
        s.game.level = s.game.chosenLevel;
        uint8_t level = static_cast<uint8_t>(s.game.level);
        logLine("level %d again for the new game", s.game.level);
        sendToAll(nullptr, Audience::Everyone, 0, MSG_LEVEL, &level, 1);
    }
    s.game.speedPlayedMs = 0;
    s.game.speedTickAtMs = nowMs();
    std::vector<Connection*> players = joinedInOrder();
    s.game.running = true;
    s.game.startedWith = static_cast<int>(players.size());
    for (Connection* p : players) {
        p->inGame = true;
        p->clearsOwed += 1;
    }
    logLine("game start: by %s, %d players, level %d, mode %d", playerLabel(c).c_str(),
            s.game.startedWith, s.game.level, s.game.mode);
    // The NewGame below is the new recording's first record.
    startRecording(s, players);
    sendToAll(nullptr, Audience::PlayersOnly, senderOf(c), MSG_NEW_GAME);
    if (s.game.paused) {
        // A new game does not start paused: the Resume after the NewGame makes
        // every client run the new game (resuming before would tick the old one).
        s.game.paused = false;
        sendToAll(nullptr, Audience::Everyone, senderOf(c), MSG_RESUME);
    }
}

static void onPause(Connection& c, uint8_t opcode) {
    Server& s = server();
    if (opcode == MSG_PAUSE) {
        if (s.game.paused) {
            refused(c, opcode, "already paused");
            return;
        }
        s.game.paused = true;
        s.game.pausedBy = c.number;
        logLine("pause: by %s", playerLabel(c).c_str());
    } else {
        if (!s.game.paused) {
            refused(c, opcode, "not paused");
            return;
        }
        s.game.paused = false;
        logLine("resume: by %s", playerLabel(c).c_str());
    }
    sendToAll(nullptr, Audience::Everyone, senderOf(c), opcode);
}

static void onLevel(Connection& c, const uint8_t* message) {
    server().game.level = message[2];
    server().game.chosenLevel = message[2];
    logLine("level %d: by %s", message[2], playerLabel(c).c_str());
    sendToAll(nullptr, Audience::Everyone, senderOf(c), MSG_LEVEL, message + 2, 1);
}

static void onMode(Connection& c, const uint8_t* message) {
    server().game.mode = message[2];
    GameMode mode = decodeMode(message[2]);
    logLine("mode %d (%s%s): by %s", message[2], mode.fun ? "fun" : "normal", mode.speed ? "/speed" : "",
            playerLabel(c).c_str());
    sendToAll(nullptr, Audience::Everyone, senderOf(c), MSG_MODE, message + 2, 1);
}

static void onResetScores(Connection& c) {
    Server& s = server();
    for (int n = 1; n <= MAX_PLAYER_NUMBER; ++n) s.slots[n].gamesWon = 0;
    logLine("scores reset: by %s", playerLabel(c).c_str());
    sendToAll(nullptr, Audience::Everyone, senderOf(c), MSG_RESET_SCORES);
}

static void onBoardEvent(Connection& c, const uint8_t* message, size_t length) {
    uint8_t opcode = message[1];
    if (opcode == MSG_BOARD_CLEARED) {
        // Sent by a client for each NewGame it receives; from then on its
        // messages belong to the new game.
        if (c.clearsOwed == 0) {
            malformed(c, message, length, "BoardCleared without a NewGame");
            return;
        }
        c.clearsOwed -= 1;
    } else if (!c.inGame && c.clearsOwed == 0) {
        malformed(c, message, length, "not playing");
        return;
    } else if (opcode == MSG_LOST) {
        if (c.clearsOwed > 0) {
            // Crossed a NewGame on the wire: the loss belongs to the old game.
            logLine("%s: dropped Lost of the previous game", playerLabel(c).c_str());
            return;
        }
        c.inGame = false;
        logLine("loss: %s", playerLabel(c).c_str());
    }
    applyBoardEvent(c.board, message, length);
    sendToAll(&c, Audience::PlayersOnly, senderOf(c), opcode, message + 2, length - 2);
    if (opcode == MSG_LOST) checkResult();
}

// Rows a cleared count sends. Fun mode: the count goes on unchanged, each
// client turns it into a fun block (1) or 2n-3 rows. Normal mode: clearing
// two rows sends one, three send two, four or more send all of them; a single
// row (only possible when fun mode was switched off mid-landing) sends nothing.
static int forwardedCount(int cleared) {
    if (funMode()) return cleared;
    if (cleared <= 1) return 0;
    if (cleared <= 3) return cleared - 1;
    return cleared;
}

static void onLines(Connection& c, const uint8_t* message, size_t length) {
    if (!c.inGame) {
        malformed(c, message, length, "not playing");
        return;
    }
    if (c.clearsOwed > 0) {
        logLine("%s: dropped Lines of the previous game", playerLabel(c).c_str());
        return;
    }
    int count = forwardedCount(message[2]);
    if (count == 0) {
        logLine("%s: cleared %d row in normal mode, no attack", playerLabel(c).c_str(), message[2]);
        return;
    }
    // The same Lines to every other player still in the game; the attacker
    // alone hears whom it reached.
    uint8_t amount = static_cast<uint8_t>(count);
    sendToAll(&c, Audience::InGame, senderOf(c), MSG_LINES, &amount, 1);
    int targets = 0;
    for (Connection* t : alivePlayers()) {
        if (t == &c) continue;
        const uint8_t report[2] = {amount, static_cast<uint8_t>(t->number)};
        sendMessage(c, senderOf(c), MSG_LINES_SENT, report, sizeof report);
        ++targets;
    }
    logLine("attack: %s cleared %d, sends %d to %d player%s", playerLabel(c).c_str(), message[2],
            count, targets, targets == 1 ? "" : "s");
}

static void onKillRequest(Connection& c, const uint8_t* message) {
    Server& s = server();
    int target = message[2];
    Connection& t = s.slots[target];
    if (!t.used || t.closing) {
        refused(c, MSG_KILL_REQUEST, ("no player " + std::to_string(target)).c_str());
        return;
    }
    std::vector<Connection*> players = joinedInOrder();
    bool isHost = !players.empty() && players.front() == &c;
    if (!isHost && t.peerAddress != c.peerAddress) {
        refused(c, MSG_KILL_REQUEST,
                ("only the host or a player from the same address may remove player " +
                 std::to_string(target)).c_str());
        return;
    }
    logLine("kill: %s removes %s", playerLabel(c).c_str(), playerLabel(t).c_str());
    dropConnection(t, CloseCause::Dropped, "removed by player " + std::to_string(c.number));
}

static void onChat(Connection& c, const uint8_t* message, size_t length) {
    logLine("chat: %s: %s", playerLabel(c).c_str(), logText(message + 2, length - 2).c_str());
    sendToAll(&c, Audience::Everyone, senderOf(c), MSG_CHAT, message + 2, length - 2);
}

void handleClientMessage(Connection& c, const uint8_t* message, size_t length) {
    uint8_t opcode = message[1];
    bool hello = opcode == MSG_NICK || opcode == MSG_VERSION;
    if (!hello && !c.joined) {
        malformed(c, message, length, "Nick or Version must come first");
        return;
    }
    if (const char* error = clientPayloadError(opcode, message + 2, length - 2)) {
        malformed(c, message, length, error);
        return;
    }
    switch (opcode) {
    case MSG_NICK: onNick(c, message, length); return;
    case MSG_VERSION: onVersion(c, message, length); return;
    case MSG_NEW_GAME: onNewGame(c); return;
    case MSG_PAUSE:
    case MSG_RESUME: onPause(c, opcode); return;
    case MSG_RESET_SCORES: onResetScores(c); return;
    case MSG_LEVEL: onLevel(c, message); return;
    case MSG_MODE: onMode(c, message); return;
    case MSG_CELL_CHANGES:
    case MSG_ROWS_CLEARED:
    case MSG_ROW_ADDED:
    case MSG_BOARD_CLEARED:
    case MSG_LOST: onBoardEvent(c, message, length); return;
    case MSG_LINES: onLines(c, message, length); return;
    case MSG_KILL_REQUEST: onKillRequest(c, message); return;
    case MSG_CHAT: onChat(c, message, length); return;
    default:
        // Every opcode with a payload shape has its handler above.
        PLUMO_ASSERT(false);
        return;
    }
}

// --- Speed mode ------------------------------------------------------------------------------
// While speed mode is on, every speedStepSeconds of unpaused play in a running
// game raise the level by one, up to 9, announced as Level from the server.

int advanceGameClock(uint64_t now) {
    Server& s = server();
    GameState& g = s.game;
    uint64_t last = g.speedTickAtMs;
    g.speedTickAtMs = now;
    if (!g.running || g.paused || !speedMode() || g.level >= SPEED_LEVEL_MAX) return 1000;
    if (now > last) g.speedPlayedMs += now - last;
    const uint64_t step = static_cast<uint64_t>(s.options.speedStepSeconds) * 1000u;
    if (g.speedPlayedMs >= step) {
        g.speedPlayedMs -= step;
        g.level += 1;
        uint8_t level = static_cast<uint8_t>(g.level);
        logLine("speed: level %d", g.level);
        sendToAll(nullptr, Audience::Everyone, 0, MSG_LEVEL, &level, 1);
    }
    if (g.level >= SPEED_LEVEL_MAX) return 1000;
    return static_cast<int>(std::min<uint64_t>(step - g.speedPlayedMs, 1000));
}

// --- Departure ---------------------------------------------------------------------------

void connectionGone(Connection& c) {
    if (!c.joined) return;  // never announced: nobody to tell
    sendToAll(&c, Audience::Everyone, senderOf(c), MSG_PLAYER_LEFT);
    bool wasAlive = c.inGame;
    c.inGame = false;
    c.joined = false;
    if (wasAlive) checkResult();
    if (joinedCount() == 0) {
        // Nobody left to resume or finish it: the next arrivals find the server
        // idle, with the level and mode as they were.
        GameState& g = server().game;
        if (g.running || g.paused) logLine("everyone left: no game, not paused");
        g.running = false;
        endRecording(server(), RecordingEnd::Abandoned);
        if (g.paused) {
            // Connections still in their handshake were greeted with the Pause;
            // without the Resume their Pause button would go on sending Resume,
            // which this server then refuses, for good.
            g.paused = false;
            sendToAll(nullptr, Audience::Everyone, 0, MSG_RESUME);
        }
    }
}
