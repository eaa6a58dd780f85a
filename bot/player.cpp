#include "bot/player.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/assert.h"
#include "core/client_state.h"
#include "engine/fall.h"
#include "engine/piece.h"
#include "platform/console.h"
#include "protocol/send.h"
#include "dispatch/incoming.h"
#include "wire/wire.h"

namespace {

// The worse places a mistake picks from: the second best to this rank.
constexpr int32_t MISTAKE_RANKS = 6;

// xorshift64*: the bot's own generator.
uint64_t nextRandom(BotPlayer& bot) {
    uint64_t x = bot.randomState;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    bot.randomState = x;
    return x * 2685821657736338717ull;
}

// 0 <= result < 1.
double randomUnit(BotPlayer& bot) {
    return double(nextRandom(bot) >> 11) / double(1ull << 53);
}

// An interval as a hand presses keys: 75 % to 125 % of the planned one.
// Full speed keeps it exact.
uint32_t jittered(BotPlayer& bot, uint32_t intervalMs) {
    if (bot.pace.piecesPerSecond <= 0) return intervalMs;
    return uint32_t(intervalMs * (0.75 + 0.5 * randomUnit(bot)));
}

const char* const SHAPE_NAMES[SHAPE_TYPES] = {"I", "O", "T", "L", "J", "S", "Z"};

// Milliseconds the piece can still fall at the current level before it rests.
uint32_t freeFallMs(const Board& board, const PieceState& piece) {
    PieceState rested = piece;
    dropPieceOn(board, rested);
    return uint32_t(rested.y - piece.y) * fallDelayMs(clientState().speedLevel);
}

void planPiece(BotPlayer& bot, uint64_t nowMs) {
    ClientState& s = clientState();
    bot.planned = true;
    bot.plannedBoard = s.board;
    bot.plannedType = s.currentPiece.type;
    bot.plannedGame = bot.gamesStarted;
    bot.piecesPlayed += 1;

    Placement chosen{};
    if (!choosePlacement(bot, chosen)) chosen.rested = s.currentPiece;  // nowhere to go: drop it
    bot.target = chosen.rested;
    BotKey keys[MAX_PATH_KEYS];
    int32_t keyCount = std::max(findPath(s.board, s.currentPiece, bot.target, keys, MAX_PATH_KEYS), 1);
    KeyTiming timing = timeKeys(bot.pace, keyCount, freeFallMs(s.board, s.currentPiece));
    bot.nextKeyMs = nowMs + timing.thinkMs;
    bot.intervalMs = timing.intervalMs;
    if (bot.pieceLog == PieceLog::EachPiece) {
        int32_t left = BOARD_COLUMNS;
        int32_t right = -1;
        int32_t top = BOARD_ROWS;
        int32_t bottom = -1;
        for (const ShapeOffset& offset : SHAPE_TABLE[bot.target.type][bot.target.rotation]) {
            left = std::min(left, bot.target.x + offset.dx);
            right = std::max(right, bot.target.x + offset.dx);
            top = std::min(top, bot.target.y + offset.dy);
            bottom = std::max(bottom, bot.target.y + offset.dy);
        }
        consolePrintf("Bot: Stein %d (%s) nach Spalte %d-%d, Zeile %d-%d, %d Tasten.\n", bot.piecesPlayed,
                      SHAPE_NAMES[bot.target.type], left, right, top, bottom, keyCount);
    }
}

bool planIsCurrent(const BotPlayer& bot) {
    ClientState& s = clientState();
    return bot.planned && bot.plannedGame == bot.gamesStarted && bot.plannedType == s.currentPiece.type &&
           std::memcmp(bot.plannedBoard.cells, s.board.cells, sizeof s.board.cells) == 0;
}

}  // namespace

BotPlayer& botPlayer() {
    static BotPlayer player;
    return player;
}

void startBotPlayer(const Pace& pace, uint64_t seed, PieceLog pieceLog) {
    BotPlayer& bot = botPlayer();
    bot = BotPlayer{};
    bot.pace = pace;
    bot.planner = PlannerSettings{&DEFAULT_WEIGHTS, pace.usePreview, pace.previewCandidates};
    bot.randomState = seed != 0 ? seed : 0x9E3779B97F4A7C15ull;
    bot.pieceLog = pieceLog;
}

void botHandleMessage(const uint8_t* message, int length) {
    ClientState& s = clientState();
    BotPlayer& bot = botPlayer();
    handleMessage(message, length);
    if (length < MESSAGE_HEADER_SIZE) return;
    switch (int8_t(message[1])) {
    case MSG_NEW_GAME: botGameStarted(); break;
    case MSG_WON: bot.gameOn = false; break;
    case MSG_LOST: bot.playersOut += 1; break;
    case MSG_PLAYER_LEFT:
        bot.playersOut += 1;
        if (s.opponentCount == 0) s.running = false;  // nobody left to play with
        break;
    default: break;
    }
}

void botGameStarted() {
    ClientState& s = clientState();
    BotPlayer& bot = botPlayer();
    bot.gamesStarted += 1;
    bot.piecesPlayed = 0;
    bot.planned = false;
    bot.gameOn = true;
    bot.playersInGame = 1 + s.opponentCount;
    bot.playersOut = 0;
    bot.startDueMs = 0;
}

void botHostGames(int32_t players) {
    PLUMO_ASSERT(players >= 1);
    botPlayer().startPlayers = players;
}

uint64_t msUntilStart(uint64_t nowMs) {
    const BotPlayer& bot = botPlayer();
    if (bot.startDueMs == 0) return UINT64_MAX;
    return bot.startDueMs > nowMs ? bot.startDueMs - nowMs : 0;
}

bool choosePlacement(BotPlayer& bot, Placement& chosen) {
    ClientState& s = clientState();
    static Placement ranked[MAX_PLACEMENTS];
    int32_t count =
        rankPlacements(s.board, s.currentPiece, s.nextPiece.type, bot.planner, ranked, MAX_PLACEMENTS);
    if (count == 0) return false;
    int32_t pick = 0;
    if (count > 1 && bot.pace.mistakeRate > 0 && randomUnit(bot) < bot.pace.mistakeRate) {
        int32_t worse = std::min(count, MISTAKE_RANKS) - 1;
        pick = 1 + int32_t(nextRandom(bot) % uint64_t(worse));
        // Even a beginner does not block the way of the next piece.
        if (ranked[pick].score <= LOSING_SCORE) pick = 0;
    }
    chosen = ranked[pick];
    return true;
}

namespace {

// Hosting: a game ends with the Won, or without one when every player of it
// lost or left (the own loss is the end of playing). While none runs and
// enough players are in, a start is planned; when it is due, F2.
void hostStep(BotPlayer& bot, bool lostNow, uint64_t nowMs) {
    ClientState& s = clientState();
    if (lostNow) bot.playersOut += 1;
    if (bot.gameOn && bot.playersOut >= bot.playersInGame) bot.gameOn = false;
    bool canStart = !bot.gameOn && 1 + s.opponentCount >= bot.startPlayers;
    if (!canStart) {
        bot.startDueMs = 0;
        return;
    }
    if (bot.startDueMs == 0) {
        bot.startDueMs = nowMs + START_DELAY_MS;
    } else if (nowMs >= bot.startDueMs) {
        consolePrintf("Bot: %d Spieler sind da; der Bot startet ein neues Spiel.\n", int(1 + s.opponentCount));
        sendNewGame();
        bot.startDueMs = 0;
        bot.gameOn = true;  // until the server's NewGame says so again
        bot.playersInGame = 1 + s.opponentCount;
        bot.playersOut = 0;
    }
}

}  // namespace

void botStep(uint64_t nowMs) {
    ClientState& s = clientState();
    BotPlayer& bot = botPlayer();
    bool lost = bot.wasPlaying && !s.playing && !s.suspended;
    bot.wasPlaying = s.playing;
    if (lost) consolePrintf("Bot: Spiel verloren nach %d Steinen und %d Reihen.\n", bot.piecesPlayed, s.linesCleared);
    if (bot.startPlayers > 0) hostStep(bot, lost, nowMs);
    if (!s.playing) return;

    if (!planIsCurrent(bot)) {
        planPiece(bot, nowMs);
        return;
    }
    if (nowMs < bot.nextKeyMs) return;

    BotKey keys[MAX_PATH_KEYS];
    int32_t count = findPath(s.board, s.currentPiece, bot.target, keys, MAX_PATH_KEYS);
    if (count < 0) {
        // Gravity took the piece past its path: the best place from here, at once.
        Placement chosen{};
        bot.target = choosePlacement(bot, chosen) ? chosen.rested : s.currentPiece;
        count = findPath(s.board, s.currentPiece, bot.target, keys, MAX_PATH_KEYS);
        if (count < 0) keys[0] = BotKey::Drop;
    }
    pressKey(keys[0]);
    bot.nextKeyMs = nowMs + jittered(bot, bot.intervalMs);
}
