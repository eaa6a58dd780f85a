/*
 * Maps each BotKey to a display name, to a trial move on any board, and to the real move of the
 * own falling piece. keyMovesOn changes only the PieceState it is given, through the engine's
 * board functions. pressKey instead goes through the client's movement operations, applyChanges
 * and lockAndContinue.
 */
#include "bot/keys.h"

#include "core/client_state.h"
#include "engine/board.h"
#include "engine/landing.h"
#include "engine/piece.h"

const char* keyName(BotKey key) {
    switch (key) {
    case BotKey::Left: return "Left";
    case BotKey::Right: return "Right";
    case BotKey::SlideLeft: return "Shift+Left";
    case BotKey::SlideRight: return "Shift+Right";
    case BotKey::Rotate: return "Up";
    case BotKey::Down: return "Down";
    case BotKey::Drop: return "Space";
    }
    // Reached only for a value outside the seven enumerators.
    return "?";
}

bool keyMovesOn(const Board& board, PieceState& piece, BotKey key) {
    switch (key) {
    case BotKey::Left: return shiftPieceOn(board, piece, DIRECTION_LEFT);
    case BotKey::Right: return shiftPieceOn(board, piece, DIRECTION_RIGHT);
    case BotKey::SlideLeft: return slidePieceOn(board, piece, DIRECTION_LEFT);
    case BotKey::SlideRight: return slidePieceOn(board, piece, DIRECTION_RIGHT);
    case BotKey::Rotate: return turnPieceOn(board, piece);
    case BotKey::Down: return lowerPieceOn(board, piece);
    // Drop reports a change even when the piece already rests.
    case BotKey::Drop: dropPieceOn(board, piece); return true;
    }
    return false;
}

void pressKey(BotKey key) {
    ClientState& s = clientState();
    // Outside a game nothing is built, applied or repainted.
    if (!s.playing) return;
    ChangeList list;
    bool landed = false;
    switch (key) {
    case BotKey::Left: moveSideways(DIRECTION_LEFT, list); break;
    case BotKey::Right: moveSideways(DIRECTION_RIGHT, list); break;
    case BotKey::SlideLeft: slideToWall(DIRECTION_LEFT, list); break;
    case BotKey::SlideRight: slideToWall(DIRECTION_RIGHT, list); break;
    case BotKey::Rotate: rotatePiece(list); break;
    // stepDown returns false when the piece cannot go lower, so Down on a resting piece lands it.
    case BotKey::Down: landed = !stepDown(list); break;
    case BotKey::Drop:
        hardDrop(list);
        landed = true;
        break;
    }
    // The movement is applied and repainted first. Only after a landing does lockAndContinue get
    // the same list.
    applyChanges(list, Repaint::OwnBoard);
    if (landed) lockAndContinue(list);
}
