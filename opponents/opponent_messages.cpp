/*
 * Turns one player message into a change of the opponent table and reports what changed. NewGame
 * and ResetScores act on every record whatever the sender. PlayerJoined appends a record for a
 * sender who is not yet listed. Every other opcode first needs the sender's record from
 * listedIndex and changes nothing when it is missing. Each branch invalidates only the area where
 * its change shows.
 */
#include "opponents/opponent_messages.h"

#include "core/client_state.h"
#include "core/geometry.h"
#include "opponents/opponent_table.h"
#include "platform/main_window.h"
#include "wire/wire.h"

namespace {

// Index of the player's record, or -1 when the table does not hold it.
int32_t listedIndex(int32_t number) {
    ClientState& s = clientState();
    // findOpponent answers opponentCount for a missing player; the range test folds that, and any
    // other index outside the table, into -1.
    int32_t index = findOpponent(number);
    return index >= 0 && index < s.opponentCount ? index : -1;
}

}  // namespace

OpponentChange applyOpponentMessage(int32_t sender, int32_t opcode, const uint8_t* payload, int32_t length) {
    ClientState& s = clientState();
    switch (opcode) {
    case MSG_NEW_GAME:
        resetOpponentsForGame();
        return {OpponentEffect::GameStarted, -1};
    case MSG_RESET_SCORES:
        resetOpponentScores();
        invalidateMainWindow(infoStripRect());
        return {OpponentEffect::ScoresReset, -1};
    // Handled before the lookup below, since a joining sender is not in the table yet.
    case MSG_PLAYER_JOINED: {
        // Games won arrive as two bytes, high byte first: {1, 44} gives 300. A payload shorter
        // than two bytes counts as 0.
        int32_t gamesWon = length >= 2 ? payload[0] * 256 + payload[1] : 0;
        if (!addOpponent(sender, gamesWon)) return {};
        // addOpponent appends, so the new record is the last one.
        return {OpponentEffect::Added, s.opponentCount - 1};
    }
    default: break;
    }

    int32_t index = listedIndex(sender);
    if (index < 0) return {};
    switch (opcode) {
    case MSG_NICK:
        setOpponentNick(index, payload, length);
        invalidateMainWindow(infoStripRect());
        return {OpponentEffect::Changed, index};
    case MSG_ROWS_CLEARED:
        removeOpponentRows(index, payload, length);
        invalidateMainWindow(opponentColumnArea(index));
        return {OpponentEffect::Changed, index};
    case MSG_CELL_CHANGES:
        drawOpponentCells(index, payload, length);
        invalidateMainWindow(opponentBoardArea(index));
        return {OpponentEffect::Changed, index};
    case MSG_LOST:
        // Only the fade starts here; no area is invalidated.
        startOpponentFade(index);
        return {OpponentEffect::FadeStarted, index};
    case MSG_PLAYER_LEFT:
        // removeOpponent resizes and repaints the whole window itself, so nothing is invalidated
        // here.
        removeOpponent(index);
        return {OpponentEffect::Removed, index};
    case MSG_BOARD_CLEARED:
        clearOpponentBoard(index);
        // Shown at once: a board that was emptied must not keep showing its
        // cells until the player's next move happens to repaint it.
        invalidateMainWindow(opponentBoardArea(index));
        return {OpponentEffect::Changed, index};
    case MSG_ROW_ADDED:
        pushOpponentRow(index);
        invalidateMainWindow(opponentBoardArea(index));
        return {OpponentEffect::Changed, index};
    case MSG_WON:
        s.opponents[index].gamesWon += 1;
        invalidateMainWindow(infoStripRect());
        return {OpponentEffect::Changed, index};
    default: return {};
    }
}
