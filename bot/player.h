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
};

BotPlayer& botPlayer();

// Resets the record for a bot of this pace; seed drives its own choices.
void startBotPlayer(const Pace& pace, uint64_t seed, PieceLog pieceLog);
// The bot's message handler: the client's handleMessage, then what the bot
// itself makes of the message. A NewGame starts its next game; a PlayerLeft
// that leaves nobody else clears running: the bot goes too.
void botHandleMessage(const uint8_t* message, int length);
// After the message handling started a new game.
void botGameStarted();
// One pass: plans a piece that has just appeared, presses the key that is due.
void botStep(uint64_t nowMs);

// The place for the falling piece on the own Board: the planner's best, or on
// a mistake (pace.mistakeRate) one of the next few. False when the piece has
// nowhere to go.
bool choosePlacement(BotPlayer& bot, Placement& chosen);
