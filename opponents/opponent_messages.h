// What a message from another player does to the opponent table: the one
// place where the client (dispatch/incoming.cpp) and the replay (replay/)
// turn a player's message into lookups, mirror operations, fades and scores.
//
// Only the table changes here, and the areas that show it are invalidated;
// the log lines, the own board and the own scores stay with the caller.
#pragma once

#include <cstdint>

// What applying a message did to the table, for a caller that follows the
// records' fades by itself (the replay steps them by its own clock).
enum class OpponentEffect {
    None,          // the table is unchanged: not a table message, or the sender is not listed
    Changed,       // an image, a nick or a score of the record at index changed
    Added,         // a record was appended at index
    Removed,       // the record at index went; those behind it moved down one place
    FadeStarted,   // the record at index began its fade-out
    GameStarted,   // every record's rows and fade were reset (index -1)
    ScoresReset,   // every record's games won and rows are 0 (index -1)
};

struct OpponentChange {
    OpponentEffect effect = OpponentEffect::None;
    int32_t index = -1;
};

// Applies the message of sender (a signed player number) with opcode and
// payload (length bytes) to the table: Nick, NewGame, RowsCleared,
// CellChanges, Lost, PlayerLeft, BoardCleared, PlayerJoined, RowAdded, Won
// and ResetScores. Every other opcode, and a player message whose sender
// the table does not hold, changes nothing. Won counts for a listed sender
// only: a caller that is itself a player handles its own win first.
OpponentChange applyOpponentMessage(int32_t sender, int32_t opcode, const uint8_t* payload, int32_t length);
