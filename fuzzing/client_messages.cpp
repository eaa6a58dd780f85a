// Fuzz target: the client's receiving side, from the bytes the server sends
// through the frame splitter to handleMessage, in a running game with
// opponents, on the headless backend with its virtual clock. The player's
// keys, the pointer, the timers and painting are scripted between the bytes,
// so that messages meet every state the game can be in.
//
// Each input starts from the same game: the client is player 3; the server
// has announced players 2 "Gastgeber", 4 "Bo" and 5 "Cem", and player 2 has
// started a game. Then the input is a script of steps:
//
//   byte        step
//   0x00..0x9F  the next 1, 4, 16, 64 or 255 bytes of the input (by byte >> 5)
//               arrive from the server
//   0xA0..0xBF  a key (KEYS[byte & 31]) is pressed and released
//   0xC0..0xDF  the clock moves on by ((byte & 31) + 1) * 50 ms
//   0xE0..0xEF  the window paints what is invalid
//   0xF0..0xFF  the pointer at (next byte * 4, next byte * 2): 0xF0..0xF7 a
//               click, 0xF8..0xFB a press, 0xFC..0xFF a move and a release
//
// After every step the queued window events are handled as the main loop
// handles them, and the state is checked; a violation aborts (the fuzzer
// reports it as a crash):
//   - every frame the client sent is whole, carries only a message a client
//     sends, and has a payload the server accepts;
//   - the server's copy of the own board, rebuilt from those frames alone, is
//     the own board with the falling piece: the opponents see what the player
//     sees, nothing lost;
//   - the own board image shows exactly those cells while the game goes on;
//   - the opponent table, the window width and the fade timers agree, and
//     every opponent image keeps its black frame;
//   - the receive buffer never holds back a whole frame or more.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/client_state.h"
#include "core/constants.h"
#include "core/geometry.h"
#include "core/random.h"
#include "engine/board.h"
#include "board_rows/board_rows.h"
#include "opponents/opponent_table.h"
#include "platform/console.h"
#include "platform/headless/headless.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "dispatch/incoming.h"
#include "protocol/receive.h"
#include "wire/frames.h"
#include "wire/payloads.h"
#include "wire/wire.h"
#include "startup/start_sequence.h"

namespace {

constexpr size_t LENGTHS[5] = {1, 4, 16, 64, 255};

// Movement keys more often than commands; B (which starts a bot process) is
// left out. Shift has a press and a release of its own.
constexpr uint32_t SHIFT_DOWN = 0x10000 | VK_SHIFT;
constexpr uint32_t SHIFT_UP = 0x20000 | VK_SHIFT;
constexpr uint32_t KEYS[32] = {
    VK_LEFT, VK_RIGHT, VK_UP,     VK_DOWN,  VK_SPACE, VK_LEFT,   VK_RIGHT, VK_UP,
    VK_DOWN, VK_DOWN,  VK_SPACE,  SHIFT_DOWN, SHIFT_UP, 'P',     VK_PAUSE, VK_F3,
    'C',     'R',      'Z',       'F',      'M',      'N',       'S',      VK_F2,
    '1',     '5',      '9',       VK_NUMPAD0 + 3, VK_ESCAPE, VK_RETURN, 'A',   VK_F4,
};

// The greeting of a game of four, as kobalserv sends it, and the game's start.
std::vector<uint8_t> prologue() {
    std::vector<uint8_t> bytes;
    auto message = [&bytes](uint8_t sender, uint8_t opcode, std::vector<uint8_t> payload) {
        bytes.insert(bytes.end(), {0, 0, 0, uint8_t(2 + payload.size()), sender, opcode});
        bytes.insert(bytes.end(), payload.begin(), payload.end());
    };
    message(3, MSG_YOU_ARE, {});
    message(0, MSG_VERSION, {1, 0, 2});
    message(2, MSG_PLAYER_JOINED, {0, 0});
    message(2, MSG_NICK, {'G', 'a', 's', 't', 'g', 'e', 'b', 'e', 'r'});
    message(0, MSG_MODE, {0});
    message(0, MSG_LEVEL, {5});
    message(4, MSG_PLAYER_JOINED, {0, 1});
    message(4, MSG_NICK, {'B', 'o'});
    message(5, MSG_PLAYER_JOINED, {0, 0});
    message(5, MSG_NICK, {'C', 'e', 'm'});
    message(2, MSG_NEW_GAME, {});
    return bytes;
}

struct Run {
    int peer = -1;                 // the server's end of the client's socket
    ReceiveBuffer received;        // as the main loop keeps it
    std::vector<uint8_t> sent;     // what the client sent, not yet split
    Board serverCopy;              // the own board as the server rebuilds it
    bool ended = false;            // the window asked the program to quit
};
Run run;
bool tracing;  // PLUMO_FUZZ_TRACE set: each step on stderr, for reading a finding

[[noreturn]] void violation(const char* what) {
    fprintf(stderr, "client_messages: %s\n", what);
    abort();
}

// --- What the client sends -------------------------------------------------------------

// The payload rules kobalserv applies to a client's messages (wire/payloads.h);
// a message it would refuse is one the other players never see.
const char* refusal(uint8_t opcode, const uint8_t* payload, size_t length) {
    // The number is the one the server announced for the clicked board, so
    // whether it names a player is the server's to judge: only its length
    // is the client's.
    if (opcode == MSG_KILL_REQUEST) {
        return length == clientPayloadShape(opcode)->minLength ? nullptr : "a kill request without its player";
    }
    return clientPayloadError(opcode, payload, length);
}

// The server's copy follows the board messages as kobalserv's does.
void applyToServerCopy(uint8_t opcode, const uint8_t* payload, size_t length) {
    Board& board = run.serverCopy;
    switch (opcode) {
    case MSG_BOARD_CLEARED: emptyBoard(board); break;
    case MSG_CELL_CHANGES:
        for (size_t i = 0; i + 2 < length; i += 3) setBoardCell(board, payload[i], payload[i + 1], payload[i + 2]);
        break;
    case MSG_ROWS_CLEARED:
        for (size_t i = 0; i < length; ++i) removeBoardRow(board, payload[i]);
        break;
    case MSG_ROW_ADDED: pushBoardRowsUp(board); break;
    default: break;
    }
}

void takeSentFrames() {
    uint8_t buffer[65536];
    for (;;) {
        ssize_t got = recv(run.peer, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got <= 0) break;
        run.sent.insert(run.sent.end(), buffer, buffer + got);
    }
    size_t at = 0;
    // Each frame goes out in one pass of the client, so whole frames only.
    while (at < run.sent.size()) {
        const uint8_t* frame = run.sent.data() + at;
        if (run.sent.size() - at < FRAME_HEADER_SIZE) violation("a partial frame header was sent");
        if (frameLengthOverLimit(frame)) violation("a frame header with a nonzero high byte was sent");
        size_t size = completeFrameSize(frame, run.sent.size() - at);
        if (size == 0) violation("a partial frame was sent");
        size_t length = size - FRAME_HEADER_SIZE;
        if (length < MESSAGE_HEADER_SIZE) violation("a frame without sender and opcode was sent");
        const uint8_t* message = frame + FRAME_HEADER_SIZE;
        if (message[0] != 0) violation("a message with a sender byte other than 0 was sent");
        if (const char* why = refusal(message[1], message + 2, length - 2)) violation(why);
        applyToServerCopy(message[1], message + 2, length - 2);
        at += size;
    }
    run.sent.clear();
}

// --- Checks of the state ---------------------------------------------------------------

// The own board as the player sees it: the landed cells and the falling
// piece, also while a pause holds it.
Board shownBoard() {
    ClientState& s = clientState();
    Board board = s.board;
    if (s.playing && s.suspended) violation("a game both running and held by a pause");
    if (s.playing || s.suspended) {
        const PieceState& p = s.currentPiece;
        if (p.type < 0 || p.type >= SHAPE_TYPES || p.rotation < 0 || p.rotation >= SHAPE_ROTATIONS)
            violation("the falling piece has no valid shape");
        for (const ShapeOffset& cell : SHAPE_TABLE[p.type][p.rotation]) {
            int32_t column = p.x + cell.dx, row = p.y + cell.dy;
            if (row < 0) continue;  // above the top: not on the board yet
            if (column < 0 || column >= BOARD_COLUMNS || row >= BOARD_ROWS) violation("the falling piece is off the board");
            if (boardCell(board, column, row) != EMPTY_CELL) violation("the falling piece overlaps the stack");
            boardCell(board, column, row) = uint8_t(p.type);
        }
    }
    return board;
}

void checkOwnBoard() {
    ClientState& s = clientState();
    for (uint8_t code : s.board.cells) {
        if (code >= CELL_CODES) violation("a cell code outside 0..8 on the own board");
    }
    Board shown = shownBoard();
    if (std::memcmp(shown.cells, run.serverCopy.cells, sizeof shown.cells) != 0)
        violation("the server's copy of the own board differs from the board the player sees");
    // After a loss the image belongs to the fade-out, which ends on an empty
    // board while the lost stack stays in the Board.
    if (!(s.playing || s.suspended) || s.ownFadeStep != -1 || s.ownFadeActive || s.ownBoardDc == nullptr) return;
    for (int32_t column = 0; column < BOARD_COLUMNS; ++column) {
        for (int32_t row = 0; row < BOARD_ROWS; ++row) {
            Color face = PALETTE[boardCell(shown, column, row)].face;
            if (getPixel(*s.ownBoardDc, 1 + 16 * column + 8, 1 + 16 * row + 8) != face)
                violation("the own board image differs from the own board");
        }
    }
}

void checkFrame(const Surface& image) {
    for (int32_t x = 0; x < BOARD_IMAGE_WIDTH; x += 7) {
        if (getPixel(image, x, 0) != BOARD_FRAME_COLOR || getPixel(image, x, BOARD_IMAGE_HEIGHT - 1) != BOARD_FRAME_COLOR)
            violation("an opponent image lost its frame");
    }
    for (int32_t y = 0; y < BOARD_IMAGE_HEIGHT; y += 7) {
        if (getPixel(image, 0, y) != BOARD_FRAME_COLOR || getPixel(image, BOARD_IMAGE_WIDTH - 1, y) != BOARD_FRAME_COLOR)
            violation("an opponent image lost its frame");
    }
}

void checkOpponents() {
    ClientState& s = clientState();
    if (s.opponentCount < 0 || s.opponentCount > MAX_OPPONENTS) violation("the opponent count is out of range");
    if (windowClientWidth(s.mainWindow) != windowWidthFor(s.opponentCount))
        violation("the window's width does not fit the opponent count");
    for (int32_t i = 0; i < s.opponentCount; ++i) {
        const OpponentRecord& record = s.opponents[i];
        if (record.boardDc == nullptr) violation("an opponent without a board image");
        if (record.fadeStep < -1 || record.fadeStep > 38) violation("an opponent's fade step is out of range");
        if (record.fadeActive != headlessTimerActive(s.mainWindow, OPPONENT_FADE_TIMER_BASE + uint32_t(i)))
            violation("an opponent's fade timer disagrees with its record");
        if (record.nick[sizeof record.nick - 1] != '\0') violation("an opponent's nick is not terminated");
        if (i < 8) checkFrame(*record.boardDc);
    }
    for (int32_t i = s.opponentCount; i <= MAX_OPPONENTS; ++i) {
        if (headlessTimerActive(s.mainWindow, OPPONENT_FADE_TIMER_BASE + uint32_t(i)))
            violation("a fade timer runs for a record that does not exist");
    }
    if (s.ownFadeActive != headlessTimerActive(s.mainWindow, OWN_FADE_TIMER_ID))
        violation("the own fade timer disagrees with the state");
    if (s.speedLevel < SPEED_LEVEL_MIN || s.speedLevel > SPEED_LEVEL_MAX) violation("the speed level is outside 1..9");
}

// --- Steps -------------------------------------------------------------------------------

// The window events as the main loop takes them: a paint only when painting.
void handleEvents(bool paint) {
    WindowEvent event{};
    while (!run.ended && peekEvent(event)) {
        if (event.code == WM_QUIT) {
            run.ended = true;
        } else if (event.code == WM_PAINT && !paint) {
            Rect update;
            if (getUpdateRect(event.window, update)) {
                beginPaint(event.window, update);
                endPaint(event.window);
            }
        } else {
            dispatchEvent(event);
        }
        takeSentFrames();
    }
}

void receive(const uint8_t* bytes, size_t length) {
    appendReceived(run.received, bytes, int(length));
    size_t held = handleCompleteFrames(run.received, handleMessage);
    if (completeFrameSize(run.received.bytes.data(), held) != 0) violation("the receive buffer holds back a whole frame");
}

void press(uint32_t key) {
    Window* window = clientState().mainWindow;
    if (key == SHIFT_DOWN || key == SHIFT_UP) {
        headlessInject(window, key == SHIFT_DOWN ? WM_KEYDOWN : WM_KEYUP, VK_SHIFT, 0);
        return;
    }
    headlessInject(window, WM_KEYDOWN, key, 0);
    headlessInject(window, WM_KEYUP, key, 0);
}

void pointer(uint8_t kind, int32_t x, int32_t y) {
    Window* window = clientState().mainWindow;
    intptr_t at = pointParam(x, y);
    if (kind < 0xF8) {
        headlessInject(window, WM_LBUTTONDOWN, 0, at);
        headlessInject(window, WM_LBUTTONUP, 0, at);
    } else if (kind < 0xFC) {
        headlessInject(window, WM_LBUTTONDOWN, 0, at);
    } else {
        headlessInject(window, WM_MOUSEMOVE, 0, at);
        headlessInject(window, WM_LBUTTONUP, 0, at);
    }
}

void startClient() {
    resetClientState();
    headlessReset();
    seedRandom(1);
    ClientState& s = clientState();
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) violation("no socket pair");
    int size = 1 << 20;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    s.sock = fds[0];
    run.peer = fds[1];
    s.serverAddress = strdup("127.0.0.1");
    s.running = true;
    if (!setUpWindow()) violation("the headless window cannot be set up");
    clearReceived(run.received);
    run.sent.clear();
    emptyBoard(run.serverCopy);
    run.ended = false;
    std::vector<uint8_t> greeting = prologue();
    receive(greeting.data(), greeting.size());
    handleEvents(true);
}

void stopClient() {
    shutDown();
    close(run.peer);
    run.peer = -1;
    headlessReset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The console log is formatted (that path is fuzzed too) but not kept,
    // unless a finding is being read.
    tracing = getenv("PLUMO_FUZZ_TRACE") != nullptr;
    if (!tracing && !freopen("/dev/null", "w", stdout)) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    startClient();
    ClientState& s = clientState();
    size_t at = 0;
    while (at < size && !run.ended) {
        uint8_t step = data[at++];
        bool paint = false;
        if (tracing) {
            const PieceState& p = s.currentPiece;
            fprintf(stdout, "step 0x%02X at %zu (piece %d at %d,%d turn %d, playing %d)\n", step, at - 1, p.type, p.x,
                    p.y, p.rotation, s.playing);
            fflush(stdout);
        }
        if (step < 0xA0) {
            size_t length = LENGTHS[step >> 5];
            if (length > size - at) length = size - at;
            receive(data + at, length);
            at += length;
        } else if (step < 0xC0) {
            press(KEYS[step & 31]);
        } else if (step < 0xE0) {
            headlessAdvance(uint64_t((step & 31) + 1) * 50);
        } else if (step < 0xF0) {
            paint = true;
        } else {
            int32_t x = at < size ? data[at++] * 4 : 0;
            int32_t y = at < size ? data[at++] * 2 : 0;
            pointer(step, x, y);
        }
        handleEvents(paint);
        takeSentFrames();
        if (run.ended || s.mainWindow == nullptr) break;
        checkOwnBoard();
        checkOpponents();
    }
    stopClient();
    return 0;
}
