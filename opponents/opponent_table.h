// The opponent table: one record per other player the server announced, in
// order of arrival, each owning the only copy of that player's board, its
// 162 x 322 image. Incoming messages change the images through the mirror
// operations below, which repeat on the image what the player's own client
// did to its board; the fade-out draws into them after a loss.
//
// A record's index is its place everywhere: the i-th small board from the
// left (opponentLeft(i)), the fade timer OPPONENT_FADE_TIMER_BASE + i, and the
// board a click at that place names. The table lives in ClientState
// (opponents, opponentCount); OpponentRecord is declared there.
//
// Lifetime: a record lives from the PlayerJoined that adds it to the
// PlayerLeft that removes it, or to releaseOpponents at shutdown.
//
// Invalidation is the caller's: after a mirror operation the incoming handling
// invalidates that board's (or column's) area. Only the resize on a join or a
// removal repaints the whole window here.
//
// Every index passed in must name a record (0 .. opponentCount - 1): callers
// test what findOpponent returned.
#pragma once

#include <cstdint>

// At most this many records: the window (boardLeft + 168 + 166 per board)
// then stays well within what X11 and SDL accept (about 16,000 pixels).
constexpr int32_t MAX_OPPONENTS = 90;

// --- Lookup ---------------------------------------------------------------------
// Index of the first record with this player number, or opponentCount when
// none has it (every caller treats an index outside 0..opponentCount-1 as
// not found).
int32_t findOpponent(int32_t playerId);

// --- Records ----------------------------------------------------------------------
// Appends a record with an empty board image, widens the window and
// invalidates all of it. False, with a "Warnung: " line and nothing added,
// when the table already holds MAX_OPPONENTS.
// A second join of one player number adds a second record.
bool addOpponent(int32_t playerId, int32_t gamesWon);
// Stores a nick of length bytes, cut to 15; a NUL in the text ends it.
void setOpponentNick(int32_t index, const uint8_t* text, int32_t length);
// Stops the record's fade, frees its image, closes the gap (records behind it
// move down one place with their images and keep their running fades under
// their new index: the timer of the old index stops, that of the new one
// starts with the same step) and narrows the window, invalidating all of it.
void removeOpponent(int32_t index);
// At shutdown: stops the running fade timers, frees every image, then the
// array; the table is empty afterwards.
void releaseOpponents();

// --- Mirror operations (the images) -----------------------------------------------
// The whole image empty: grey cells inside the black frame.
void clearOpponentBoard(int32_t index);
// For each row number (a signed byte) in turn: the image above that row moves
// down one cell row, row 0 empties, lines += 1. Row numbers outside 0..19 are
// skipped and not counted; one "Warnung: " line says how many.
void removeOpponentRows(int32_t index, const uint8_t* rows, int32_t count);
// Every cell row moves up one (row 0 is lost), row 19 empties.
void pushOpponentRow(int32_t index);
// Draws the (column, row, code) triples (signed bytes) of count bytes; one or
// two bytes left over are ignored. A triple outside the board (column 0..9,
// row 0..19) or the palette (code 0..8) is skipped; one "Warnung: " line says
// how many. Nothing is ever drawn outside the cell area.
void drawOpponentCells(int32_t index, const uint8_t* triples, int32_t count);

// --- Scores and fades ---------------------------------------------------------------
// Starts (or restarts) the record's fade-out: step -1, its 50 ms timer, active.
void startOpponentFade(int32_t index);
// A new game: every record's lines 0 and its fade stopped (step -1, timer
// killed). Images, nicks and games won stay.
void resetOpponentsForGame();
// ResetScores: every record's gamesWon and lines 0.
void resetOpponentScores();
