// The bot at play: one record for the process, driven once per pass of the
// bot's main loop. It plans each new piece, then presses the planned keys one
// at a time at the pace of its strength, while the fall timer goes on moving
// the piece as it does for a person; a piece that gravity pushed off its path
// gets a new path, or a new place, from where it is.
#pragma once

#include <cstdint>

#include "bot/pace.h"
#include "bot/planner.h"

// Whether the bot logs a line for each piece it plans.
enum class PieceLog {
    Off,
    EachPiece,  // "Bot: Stein ..." with the place and the number of keys
};

struct BotPlayer {
    // --- Process: set by startBotPlayer ---
    Pace pace;
    PlannerSettings planner;
    uint64_t randomState;   // the bot's own choices (mistakes, jitter); the client's generator is left alone
    PieceLog pieceLog;      // one console line per piece, or none

    // --- The falling piece: the plan and what it was made for ---
    bool planned;           // target holds the place chosen for the falling piece
    Board plannedBoard;     // the Board the plan was made on
    int32_t plannedType;    // the piece it was made for
    uint32_t plannedGame;   // gamesStarted when it was made
    PieceState target;      // where the piece is to rest
    uint64_t nextKeyMs;     // clockMs at which the next key is due
    uint32_t intervalMs;    // between this piece's keys, before jitter

    // --- Counts ---
    uint32_t gamesStarted;  // NewGame messages handled
    int32_t piecesPlayed;   // pieces planned in the current game
    bool wasPlaying;        // playing on the previous pass

    // --- Hosting (--start): the bot starts the games, as F2 does ---
    int32_t startPlayers;   // 0: never; else start a game once this many players (itself included) are in
    bool gameOn;            // a NewGame came, and neither a Won nor the last loss since
    int32_t playersInGame;  // the players the game started with, the bot included
    int32_t playersOut;     // of those, how many lost or left
    uint64_t startDueMs;    // clockMs at which to start; 0: no start planned
};

// Seconds between the moment a game can start (enough players are in, the
// last game ended) and the bot starting it: time to see the end of the last.
constexpr uint32_t START_DELAY_MS = 3000;

BotPlayer& botPlayer();

// Resets the record for a bot of this pace; seed drives its own choices.
void startBotPlayer(const Pace& pace, uint64_t seed, PieceLog pieceLog);
// The bot's message handler: the client's handleMessage, then what the bot
// itself makes of the message. A NewGame starts its next game; a PlayerLeft
// that leaves nobody else clears running: the bot goes too.
void botHandleMessage(const uint8_t* message, int length);
// After the message handling started a new game.
void botGameStarted();
// One pass: starts a game when hosting and one is due, plans a piece that has
// just appeared, presses the key that is due.
void botStep(uint64_t nowMs);
// Makes the bot start a game (sendNewGame, the key F2) START_DELAY_MS after
// at least players players are in (itself included) and no game runs.
void botHostGames(int32_t players);
// Milliseconds until the bot's next game start is due, or UINT64_MAX when none is.
uint64_t msUntilStart(uint64_t nowMs);

// The place for the falling piece on the own Board: the planner's best, or on
// a mistake (pace.mistakeRate) one of the next few. False when the piece has
// nowhere to go.
bool choosePlacement(BotPlayer& bot, Placement& chosen);
