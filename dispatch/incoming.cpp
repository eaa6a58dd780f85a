// Dispatch of received messages by opcode: everything the server says takes
// effect here, on ClientState, the opponent table and the own game.
//
// Sender and opcode are read as signed bytes, so opcode bytes 0x80..0xFF read
// as -128..-1. Every opcode without a handler is logged as unknown and
// otherwise ignored; the next message is handled normally.
//
// Log lines about a player name the sender in up to four forms, tested in
// this order: the server (sender 0), the client itself (myPlayerId), a player
// of the opponent table (its nick), any other player (its number). A handler
// that has no line for the server or for itself lets such a sender fall
// through to the next test.
//
// Bytes from the network are never trusted: a message too short for the
// payload its handler reads is dropped with a warning, out-of-range rows,
// cells and counts are dropped by the operations that would use them, and
// text from peers reaches the console without control bytes.
#include "dispatch/incoming.h"

#include <cstring>
#include <string>

#include "core/assert.h"
#include "core/client_state.h"
#include "core/cp1252.h"
#include "core/geometry.h"
#include "engine/fall.h"
#include "engine/landing.h"
#include "opponents/opponent_messages.h"
#include "opponents/opponent_table.h"
#include "platform/console.h"
#include "platform/main_window.h"
#include "platform/window.h"
#include "wire/wire.h"

namespace {

// --- Senders ------------------------------------------------------------------------

enum class SenderKind { Server, Self, Listed, Unlisted };

struct Sender {
    int32_t number;   // the sender byte, sign-extended
    SenderKind kind;
    int32_t index;    // record index when Listed
};

// The forms a message has lines for, besides the two player forms (listed,
// unlisted) that every message has. A sender whose form is missing falls
// through to the next test: the server or the client itself to a player.
enum class Forms {
    PlayersOnly,           // no line for the server, none for the client itself
    SelfAndPlayers,        // a line for the client itself, none for the server
    ServerSelfAndPlayers,  // all four forms
};

// Which form names the sender.
Sender classify(int32_t number, Forms forms) {
    ClientState& s = clientState();
    if (forms == Forms::ServerSelfAndPlayers && number == 0) return Sender{number, SenderKind::Server, -1};
    if (forms != Forms::PlayersOnly && number == s.myPlayerId) return Sender{number, SenderKind::Self, -1};
    int32_t index = findOpponent(number);
    if (index >= 0 && index < s.opponentCount) return Sender{number, SenderKind::Listed, index};
    return Sender{number, SenderKind::Unlisted, -1};
}

// Index of the player's record, or -1 when the table does not hold it.
int32_t listedIndex(int32_t number) {
    ClientState& s = clientState();
    int32_t index = findOpponent(number);
    return index >= 0 && index < s.opponentCount ? index : -1;
}

// Windows-1252 text from a peer as the console may show it (see cp1252Printable).
std::string printable(const uint8_t* bytes, int32_t length) {
    return cp1252Printable(reinterpret_cast<const char*>(bytes), size_t(length));
}

std::string nickOf(int32_t index) {
    const OpponentRecord& record = clientState().opponents[index];
    return printable(reinterpret_cast<const uint8_t*>(record.nick), int32_t(sizeof record.nick));
}

// The lines of one message in its four forms; null where the form is absent.
// Each format takes its sender part (nick or number) first, then the detail
// given to logSender as a text or a number.
struct SenderLines {
    const char* server;
    const char* self;
    const char* listed;    // "%s ..." with the nick
    const char* unlisted;  // "Spieler %d ..." with the number
};

void logSender(const Sender& sender, const SenderLines& lines) {
    switch (sender.kind) {
    case SenderKind::Server: consolePrintf("%s", lines.server); break;
    case SenderKind::Self: consolePrintf("%s", lines.self); break;
    case SenderKind::Listed: consolePrintf(lines.listed, nickOf(sender.index).c_str()); break;
    case SenderKind::Unlisted: consolePrintf(lines.unlisted, sender.number); break;
    }
}

// --- Screen ---------------------------------------------------------------------------

// One fall tick now, through the window procedure, exactly as if the fall
// timer had expired; complete before the caller goes on.
void fallTickNow() {
    sendMainWindowEvent(WM_TIMER, FALL_TIMER_ID, 0);
}

constexpr int32_t PAUSE_BUTTON = 1;

void setPauseLabel(const char* label) {
    Button& button = clientState().buttons[PAUSE_BUTTON];
    std::strncpy(button.label, label, sizeof button.label - 1);
    button.label[sizeof button.label - 1] = '\0';
    invalidateMainWindow(button.rect);
}

// --- Handlers ---------------------------------------------------------------------------
// Each gets the sender byte, the payload and its length (message length - 2).

void onNick(int32_t number, const uint8_t* payload, int32_t length) {
    consolePrintf("Spieler %d hat den Nick \"%s\".\n", number, printable(payload, length).c_str());
    if (applyOpponentMessage(number, MSG_NICK, payload, length).effect == OpponentEffect::None) {
        consolePrintf("Warnung: Spieler %d nicht gefunden, Nickname wird verworfen.\n", number);
    }
}

void onNewGame(int32_t number) {
    logSender(classify(number, Forms::ServerSelfAndPlayers),
              {"Der Server hat ein neues Spiel gestartet.\n", "Ich habe ein neues Spiel gestartet.\n",
               "%s hat ein neues Spiel gestartet.\n", "Spieler %d hat ein neues Spiel gestartet.\n"});
    applyOpponentMessage(number, MSG_NEW_GAME, nullptr, 0);
    // The per-game fields (the own fade-out stopped, a game a Pause held
    // ended), board, image, BoardCleared, fun patterns, preview, first piece.
    startOwnGame();
}

void onLost(int32_t number) {
    Sender sender = classify(number, Forms::PlayersOnly);
    logSender(sender, {nullptr, nullptr, "%s hat verloren.\n", "Spieler %d hat verloren.\n"});
    if (sender.kind == SenderKind::Listed) applyOpponentMessage(number, MSG_LOST, nullptr, 0);
}

void onPlayerLeft(int32_t number) {
    Sender sender = classify(number, Forms::PlayersOnly);
    if (sender.kind == SenderKind::Listed) {
        consolePrintf("%s hat das Spiel verlassen.\n", nickOf(sender.index).c_str());
        applyOpponentMessage(number, MSG_PLAYER_LEFT, nullptr, 0);
        return;
    }
    consolePrintf("Spieler %d hat das Spiel verlassen.\n"
                  "Warnung: Spieler %d konnte nicht entfernt werden, weil er nicht existiert.\n",
                  number, number);
}

void onPlayerJoined(int32_t number, const uint8_t* payload, int32_t length) {
    consolePrintf("Spieler %d ist dem Spiel beigetreten.\n", number);
    applyOpponentMessage(number, MSG_PLAYER_JOINED, payload, length);
}

void onLines(int32_t number, const uint8_t* payload) {
    ClientState& s = clientState();
    int32_t count = int8_t(payload[0]);
    if (count < 1) {
        consolePrintf("Warnung: Angriff mit %d Linien von Spieler %d wird verworfen.\n", count, number);
        return;
    }
    int32_t index = listedIndex(number);
    if (s.funMode && count == 1) {
        if (index >= 0) {
            consolePrintf("Ich habe einen fun-Block von %s bekommen.\n", nickOf(index).c_str());
        } else {
            consolePrintf("Ich habe einen fun-Block von Spieler %d bekommen.\n", number);
        }
        s.pendingFunBlocks += 1;
        return;
    }
    int32_t rows = s.funMode ? 2 * count - 3 : count;
    if (index >= 0) {
        consolePrintf("Ich habe %d Linien von %s bekommen... -_-\n", rows, nickOf(index).c_str());
    } else {
        consolePrintf("Ich habe %d Linien von Spieler %d bekommen... -_-\n", rows, number);
    }
    s.pendingLines += rows;
}

void onMode(int32_t number, const uint8_t* payload) {
    ClientState& s = clientState();
    // Division and remainder truncate toward zero: an odd negative value
    // has the remainder -1 and is "unknown".
    int32_t mode = int8_t(payload[0]);
    const char* name = mode % 2 == 0 ? "normal" : mode % 2 == 1 ? "fun" : "unknown";
    const char* speed = (mode / 2) % 2 == 1 ? "/speed" : "";
    Sender sender = classify(number, Forms::ServerSelfAndPlayers);
    switch (sender.kind) {
    case SenderKind::Server: consolePrintf("Der Server hat den Modus \"%s\" gesetzt.\n", name); break;
    case SenderKind::Self: consolePrintf("Ich habe den Modus \"%s%s\" gesetzt.\n", name, speed); break;
    case SenderKind::Listed:
        consolePrintf("%s hat den Modus \"%s\" gesetzt.\n", nickOf(sender.index).c_str(), name);
        break;
    case SenderKind::Unlisted: consolePrintf("Spieler %d hat den Modus \"%s\" gesetzt.\n", number, name); break;
    }
    GameMode modes = decodeMode(payload[0]);
    s.funMode = modes.fun;
    s.speedMode = modes.speed;
    invalidateWholeMainWindow();
}

void onLevel(int32_t number, const uint8_t* payload) {
    ClientState& s = clientState();
    int32_t level = int8_t(payload[0]);
    if (level < SPEED_LEVEL_MIN) level = SPEED_LEVEL_MIN;
    if (level > SPEED_LEVEL_MAX) level = SPEED_LEVEL_MAX;
    s.speedLevel = level;
    Sender sender = classify(number, Forms::ServerSelfAndPlayers);
    switch (sender.kind) {
    case SenderKind::Server: consolePrintf("Der Server hat das Tempo auf Stufe %d gesetzt.\n", level); break;
    case SenderKind::Self: consolePrintf("Ich habe das Tempo auf Stufe %d gesetzt.\n", level); break;
    case SenderKind::Listed:
        consolePrintf("%s hat das Tempo auf Stufe %d gesetzt.\n", nickOf(sender.index).c_str(), level);
        break;
    case SenderKind::Unlisted:
        consolePrintf("Spieler %d hat das Tempo auf Stufe %d gesetzt.\n", number, level);
        break;
    }
    restartFallTimer();
    // Its own request answered: the new speed shows at once. (Before YouAre
    // myPlayerId is 0, so a Level from the server counts as its own.)
    if (number == s.myPlayerId) fallTickNow();
    invalidateWholeMainWindow();
}

void onPause(int32_t number) {
    ClientState& s = clientState();
    logSender(classify(number, Forms::SelfAndPlayers),
              {nullptr, "Ich habe das Spiel angehalten.\n", "%s hat das Spiel angehalten.\n",
               "Spieler %d hat das Spiel angehalten.\n"});
    s.paused = true;
    if (s.playing) {
        s.playing = false;
        s.suspended = true;
        killMainWindowTimer(FALL_TIMER_ID);
    }
    setPauseLabel("Weiter");
}

void onResume(int32_t number) {
    ClientState& s = clientState();
    logSender(classify(number, Forms::SelfAndPlayers),
              {nullptr, "Ich habe das Spiel fortgesetzt.\n", "%s hat das Spiel fortgesetzt.\n",
               "Spieler %d hat das Spiel fortgesetzt.\n"});
    s.paused = false;
    if (s.suspended) {
        s.suspended = false;
        s.playing = true;
        setMainWindowTimer(FALL_TIMER_ID, fallDelayMs(s.speedLevel));
        fallTickNow();
    }
    setPauseLabel("Pause");
}

// Needs the major byte, the minor byte when major is 1, and the patch byte
// when major is 1 and minor 0; false when the message is too short for that.
bool onVersion(const uint8_t* payload, int32_t length) {
    ClientState& s = clientState();
    if (length < 1) return false;
    int32_t major = int8_t(payload[0]);
    if (major < 1) return true;
    if (major > 1) {
        s.serverVersionLevel = 2;
        return true;
    }
    if (length < 2) return false;
    int32_t minor = int8_t(payload[1]);
    if (minor < 0) return true;
    if (minor > 0) {
        s.serverVersionLevel = 2;
        return true;
    }
    if (length < 3) return false;
    s.serverVersionLevel = int8_t(payload[2]);
    return true;
}

void onChat(int32_t number, const uint8_t* payload, int32_t length) {
    std::string text = printable(payload, length);
    int32_t index = listedIndex(number);
    if (index >= 0) {
        consolePrintf("%s schrieb: %s\n", nickOf(index).c_str(), text.c_str());
    } else {
        consolePrintf("Spieler %d schrieb: %s\n", number, text.c_str());
    }
}

void onYouAre(int32_t number) {
    clientState().myPlayerId = number;
    consolePrintf("Ich bin Spieler %d.\n", number);
}

void onLinesSent(const uint8_t* payload) {
    ClientState& s = clientState();
    int32_t count = int8_t(payload[0]);
    int32_t target = int8_t(payload[1]);
    int32_t index = listedIndex(target);
    if (count == 1 && s.funMode) {
        if (index >= 0) {
            consolePrintf("Ich habe einen fun-Block an %s geschickt.\n", nickOf(index).c_str());
        } else {
            consolePrintf("Ich habe einen fun-Block an Spieler %d geschickt.\n", target);
        }
        return;
    }
    int32_t rows = s.funMode ? 2 * count - 3 : count;
    if (index >= 0) {
        consolePrintf("Ich habe %d Zeilen an %s geschickt.\n", rows, nickOf(index).c_str());
    } else {
        consolePrintf("Ich habe %d Zeilen an Spieler %d geschickt.\n", rows, target);
    }
}

void onWon(int32_t number) {
    ClientState& s = clientState();
    Sender sender = classify(number, Forms::SelfAndPlayers);
    logSender(sender, {nullptr, "Ich habe gewonnen! ^_^\n", "%s hat gewonnen.\n", "Spieler %d hat gewonnen.\n"});
    if (sender.kind == SenderKind::Self) {
        s.gamesWon += 1;
        invalidateMainWindow(infoStripRect());
    } else if (sender.kind == SenderKind::Listed) {
        applyOpponentMessage(number, MSG_WON, nullptr, 0);
    }
}

void onResetScores(int32_t number) {
    ClientState& s = clientState();
    logSender(classify(number, Forms::ServerSelfAndPlayers),
              {"Der Server hat die Spielstaende zurueckgesetzt.\n", "Ich habe die Spielstaende zurueckgesetzt.\n",
               "%s hat die Spielstaende zurueckgesetzt.\n", "Spieler %d hat die Spielstaende zurueckgesetzt.\n"});
    s.gamesWon = 0;
    s.linesCleared = 0;
    applyOpponentMessage(number, MSG_RESET_SCORES, nullptr, 0);
}

void tooShort(int32_t opcode, int length) {
    consolePrintf("Warnung: Nachricht %d ist zu kurz (%d Bytes) und wird verworfen.\n", opcode, length);
}

}  // namespace

void handleMessage(const uint8_t* message, int length) {
    PLUMO_ASSERT(length >= 0 && (message != nullptr || length == 0));
    if (length < MESSAGE_HEADER_SIZE) {
        consolePrintf("Warnung: Nachricht ohne Absender und Typ (%d Bytes) wird verworfen.\n", length);
        return;
    }
    ClientState& s = clientState();
    const int32_t sender = int8_t(message[0]);
    const int32_t opcode = int8_t(message[1]);
    const uint8_t* payload = message + MESSAGE_HEADER_SIZE;
    const int32_t payloadLength = length - MESSAGE_HEADER_SIZE;

    // Handlers that read fixed payload bytes: at least this many.
    int32_t needed = 0;
    switch (opcode) {
    case MSG_LINES:
    case MSG_MODE:
    case MSG_LEVEL: needed = 1; break;
    case MSG_LINES_SENT: needed = sender == s.myPlayerId ? 2 : 0; break;
    default: break;
    }
    if (payloadLength < needed) {
        tooShort(opcode, length);
        return;
    }

    switch (opcode) {
    case MSG_NICK: onNick(sender, payload, payloadLength); break;
    case MSG_NEW_GAME: onNewGame(sender); break;
    case MSG_ROWS_CLEARED:
    case MSG_CELL_CHANGES:
    case MSG_BOARD_CLEARED:
    case MSG_ROW_ADDED: applyOpponentMessage(sender, opcode, payload, payloadLength); break;
    case MSG_LOST: onLost(sender); break;
    case MSG_PLAYER_LEFT: onPlayerLeft(sender); break;
    case MSG_PLAYER_JOINED: onPlayerJoined(sender, payload, payloadLength); break;
    case MSG_LINES: onLines(sender, payload); break;
    case MSG_MODE: onMode(sender, payload); break;
    case MSG_LEVEL: onLevel(sender, payload); break;
    case MSG_PAUSE: onPause(sender); break;
    case MSG_RESUME: onResume(sender); break;
    case MSG_VERSION:
        if (!onVersion(payload, payloadLength)) tooShort(opcode, length);
        break;
    case MSG_VERSION_MISMATCH:
        consolePrintf("Der Server meldete einen Versionskonflikt der Netzwerkprotokolle.\n");
        break;
    case MSG_CHAT: onChat(sender, payload, payloadLength); break;
    case MSG_YOU_ARE: onYouAre(sender); break;
    case MSG_LINES_SENT:
        if (sender == s.myPlayerId) onLinesSent(payload);
        break;
    case MSG_WON: onWon(sender); break;
    case MSG_RESET_SCORES: onResetScores(sender); break;
    default: consolePrintf("Unbekannte Nachricht erhalten: %d\n", opcode); break;
    }
}
