// Painting and the way of a key: a whole-window repaint with eight opponents,
// the repaint of one board after its invalidation, and a movement key from
// the moment its WM_KEYDOWN enters the window procedure to the CellChanges
// frame written on the socket.
//
// The client is the real one on the headless backend: the layout measured
// with its font, the real window procedure, a game started by the engine,
// eight opponents in the real table with cells in their boards, and a socket
// pair whose far end stands for the server.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/client_state.h"
#include "core/random.h"
#include "engine/board.h"
#include "engine/landing.h"
#include "opponents/opponent_table.h"
#include "platform/headless/headless.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "wire/wire.h"
#include "ui/layout.h"
#include "ui/window_proc.h"

namespace {

constexpr int32_t OPPONENTS = 8;

// A client in a running game with OPPONENTS opponents, its window painted once.
struct BenchClient {
    int server = -1;  // the far end of the client's socket

    BenchClient() {
        resetClientState();
        headlessReset();
        platformInit();
        ClientState& s = clientState();
        std::strcpy(s.nickName, "Ada");
        s.nickLength = 3;
        computeLayout();
        s.mainWindow = createWindow(WINDOW_TITLE, windowWidthFor(0), windowHeight(), windowProc);
        setWindowBackground(s.mainWindow, BACKGROUND_COLOR);
        s.ownBoardDc = createSurface(BOARD_IMAGE_WIDTH, BOARD_IMAGE_HEIGHT);
        paintEmptyBoardImage(*s.ownBoardDc);
        int fds[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        s.sock = fds[0];
        server = fds[1];
        seedRandom(1);

        // Each opponent with a nick, scores and a few rows of cells.
        for (int32_t i = 0; i < OPPONENTS; ++i) {
            addOpponent(i + 2, i);
            std::string nick = "Spieler " + std::to_string(i + 2);
            setOpponentNick(i, reinterpret_cast<const uint8_t*>(nick.data()), int32_t(nick.size()));
            uint8_t triples[3 * 40];
            int32_t count = 0;
            for (int32_t row = 16; row < BOARD_ROWS; ++row) {
                for (int32_t column = 0; column < BOARD_COLUMNS; ++column) {
                    if ((column + row + i) % 4 == 0) continue;  // a gap now and then
                    triples[count++] = uint8_t(column);
                    triples[count++] = uint8_t(row);
                    triples[count++] = uint8_t((column + row) % 7);
                }
            }
            drawOpponentCells(i, triples, count);
            s.opponents[i].lines = 3 * i;
        }
        startOwnGame();
        drain();
        repaint();
    }

    ~BenchClient() {
        ClientState& s = clientState();
        close(s.sock);
        close(server);
        destroySurface(s.ownBoardDc);
        releaseOpponents();
        headlessReset();
        resetClientState();
    }

    // What the server end holds; the socket takes only a few hundred sends.
    size_t drain() const {
        uint8_t buffer[65536];
        size_t total = 0;
        ssize_t got = 0;
        while ((got = recv(server, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) total += size_t(got);
        return total;
    }

    // The paint event, as the queue would deliver it.
    static void repaint() {
        windowProc(clientState().mainWindow, WM_PAINT, 0, 0);
    }
};

void BM_FullRepaint(benchmark::State& state) {
    BenchClient client;
    Window* window = clientState().mainWindow;
    for (auto _ : state) {
        invalidateRect(window, nullptr);
        BenchClient::repaint();
    }
    state.counters["width"] = windowClientWidth(window);
    state.counters["height"] = windowClientHeight(window);
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMicrosecond);

// One board invalidated, as a move of the own piece or an opponent's
// CellChanges leaves it, then the paint event.
void BM_OneBoardRepaint(benchmark::State& state) {
    BenchClient client;
    Window* window = clientState().mainWindow;
    const Rect area = state.range(0) == 0 ? ownBoardArea() : opponentBoardArea(OPPONENTS / 2);
    for (auto _ : state) {
        invalidateRect(window, &area);
        BenchClient::repaint();
    }
}
BENCHMARK(BM_OneBoardRepaint)->ArgName("opponent")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Left and Right in turn while playing: each key moves the piece, draws it
// into the own board image, sends one CellChanges and invalidates the board.
// The server end is emptied every 16 keys, inside the timing, and must have
// received one frame per key.
void BM_KeyToWire(benchmark::State& state) {
    BenchClient client;
    Window* window = clientState().mainWindow;
    ClientState& s = clientState();
    size_t bytes = 0;
    int64_t keys = 0;
    for (auto _ : state) {
        windowProc(window, WM_KEYDOWN, (keys & 1) ? VK_LEFT : VK_RIGHT, 1);
        if ((++keys & 15) == 0) bytes += client.drain();
    }
    bytes += client.drain();
    if (!s.playing) state.SkipWithError("the game ended");
    // A sideways move of a piece with four cells: at most 8 triples per frame.
    if (bytes < size_t(keys) * (FRAME_HEADER_SIZE + MESSAGE_HEADER_SIZE + 3) || bytes > size_t(keys) * (FRAME_HEADER_SIZE + MESSAGE_HEADER_SIZE + 24)) {
        state.SkipWithError("the keys did not send one CellChanges each");
    }
    state.counters["bytes/key"] = double(bytes) / double(keys);
}
BENCHMARK(BM_KeyToWire);

}  // namespace

BENCHMARK_MAIN();
