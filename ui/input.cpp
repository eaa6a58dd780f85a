// Keyboard and mouse of the main window.
//
// Keys are virtual-key codes: the key, not the character it types, so Shift
// with P is still P and the keypad digits are not the digit keys.
#include "ui/input.h"

#include "core/client_state.h"
#include "core/cp1252.h"
#include "core/geometry.h"
#include "engine/board.h"
#include "engine/landing.h"
#include "engine/piece.h"
#include "platform/console.h"
#include "platform/main_window.h"
#include "platform/process.h"
#include "platform/window.h"
#include "protocol/send.h"

namespace {

// Keys --------------------------------------------------------------------------------------

// One more bot player for the server this client plays on, found as the
// local server is: beside the client, then on PATH. It runs on its own,
// never waited for; a bot that cannot be started is not reported.
void startBot() {
    ClientState& s = clientState();
    consolePrintf("Versuche, einen Bot-Prozess zu starten.\n");
    startDetached(BOT_PROGRAM, s.serverAddress, nullptr);
}

// The command of a key, whether a game runs or not: requests to the server,
// the Shift state, the bot.
void runKeyCommand(uint32_t key) {
    ClientState& s = clientState();
    switch (key) {
    case VK_SHIFT: s.shiftHeld = true; break;
    case VK_PAUSE:
    case 'P':
    case VK_F3: sendPauseToggle(); break;
    case 'B': startBot(); break;
    case 'C':
    case 'R':
    case 'Z': sendResetScores(); break;
    case 'F':
    case 'M': sendMode(); break;
    case 'N':
    case 'S':
    case VK_F2: sendNewGame(); break;
    default:
        if (key >= '1' && key <= '9') sendLevel(int32_t(key - '0'));  // the main keyboard's digits
        break;
    }
}

// One move of the falling piece while a game is played; any other key makes
// an empty list, which sends, draws and invalidates nothing. Space always
// lands the piece, Down only when it cannot move down any more.
void runMovementStep(uint32_t key) {
    ClientState& s = clientState();
    if (!s.playing) return;
    ChangeList list;
    terminateList(list, 0);
    bool landed = false;
    switch (key) {
    case VK_SPACE:
        hardDrop(list);
        landed = true;
        break;
    case VK_LEFT:
    case VK_RIGHT: {
        Direction direction = key == VK_LEFT ? DIRECTION_LEFT : DIRECTION_RIGHT;
        if (s.shiftHeld) {
            slideToWall(direction, list);
        } else {
            moveSideways(direction, list);
        }
        break;
    }
    case VK_UP: rotatePiece(list); break;
    case VK_DOWN: landed = !stepDown(list); break;
    default: break;
    }
    applyChanges(list, Repaint::OwnBoard);
    if (landed) lockAndContinue(list);
}

// Pointer -----------------------------------------------------------------------------------

// The opponent whose column holds the point: x over its board image, y from
// the board's top to the row just below its info text (y = 334 +
// infoTextHeight still selects it). -1 for none.
int32_t opponentAt(int32_t x, int32_t y) {
    ClientState& s = clientState();
    for (int32_t index = 0; index < s.opponentCount; ++index) {
        Rect clickable = opponentColumnArea(index);
        clickable.bottom += 1;
        if (contains(clickable, x, y)) return index;
    }
    return -1;
}

// Whether the player goes is the server's decision; its PlayerLeft says so.
void requestKill(int32_t index) {
    ClientState& s = clientState();
    const OpponentRecord& record = s.opponents[index];
    sendKillRequest(record.playerId);
    consolePrintf("Versuche, %s zu killen.\n", cp1252Printable(record.nick, sizeof record.nick).c_str());
}

}  // namespace

void handleKeyDown(uint32_t virtualKey) {
    runKeyCommand(virtualKey);
    runMovementStep(virtualKey);
}

// Shift is up as far as this window saw it go up; a release while another
// window had the keyboard leaves it set until the next one seen here.
void handleKeyUp(uint32_t virtualKey) {
    ClientState& s = clientState();
    if (virtualKey == VK_SHIFT) s.shiftHeld = false;
}

// Only a held button follows the pointer: shown pressed while the pointer is
// over it, normal while it is off.
void handlePointerMove(int32_t x, int32_t y) {
    ClientState& s = clientState();
    for (Button& button : s.buttons) {
        if (!button.pressed) continue;
        bool inside = containsInclusive(button.rect, x, y);
        if (button.hover != inside) {
            button.hover = inside;
            invalidateMainWindow(button.rect);
        }
    }
}

void handleLeftButtonDown(int32_t x, int32_t y) {
    ClientState& s = clientState();
    int32_t opponent = opponentAt(x, y);
    if (opponent >= 0) {
        requestKill(opponent);
        return;
    }
    for (Button& button : s.buttons) {
        if (!containsInclusive(button.rect, x, y)) continue;
        button.pressed = true;
        button.hover = true;
        invalidateMainWindow(button.rect);
    }
}

// The position is not looked at: the pointer is not captured, so a release
// outside the window is never seen and the next one inside completes the press.
void handleLeftButtonUp() {
    ClientState& s = clientState();
    for (int32_t index = 0; index < BUTTON_COUNT; ++index) {
        Button& button = s.buttons[index];
        if (!button.pressed) continue;
        button.pressed = false;
        if (!button.hover) continue;  // released off the button: already drawn normal
        button.hover = false;
        if (button.onClick != nullptr) button.onClick(index);
        invalidateMainWindow(button.rect);
    }
}
