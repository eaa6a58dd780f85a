// The incoming handling of the messages that arrive most often: an
// opponent's CellChanges (a move: 4 triples; a big change: 84 triples) and
// a RowsCleared of four rows, each drawn into that opponent's board image and
// invalidating its area on a headless window.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/client_state.h"
#include "opponents/opponent_table.h"
#include "platform/headless/headless.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "dispatch/incoming.h"
#include "wire/wire.h"

namespace {

constexpr uint8_t OPPONENT = 5;

// A client with a window and one opponent, no socket (these messages send nothing).
struct BenchClient {
    BenchClient() {
        resetClientState();
        headlessReset();
        platformInit();
        ClientState& s = clientState();
        s.nextLabelRect = Rect{6, 6, 100, 20};
        s.mainWindow = createWindow("bench", 1024, 480, defaultWindowProc);
        addOpponent(OPPONENT, 0);
    }
    ~BenchClient() {
        releaseOpponents();
        headlessReset();
        resetClientState();
    }
};

std::vector<uint8_t> cellChanges(int cells) {
    std::vector<uint8_t> message{OPPONENT, MSG_CELL_CHANGES};
    for (int i = 0; i < cells; ++i) {
        message.push_back(uint8_t(i % BOARD_COLUMNS));
        message.push_back(uint8_t(i / BOARD_COLUMNS % BOARD_ROWS));
        message.push_back(uint8_t(i % 9));
    }
    return message;
}

void BM_OpponentCellChanges(benchmark::State& state) {
    BenchClient client;
    std::vector<uint8_t> message = cellChanges(int(state.range(0)));
    for (auto _ : state) {
        handleMessage(message.data(), int(message.size()));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpponentCellChanges)->Arg(4)->Arg(84);

void BM_OpponentRowsCleared(benchmark::State& state) {
    BenchClient client;
    const uint8_t message[] = {OPPONENT, MSG_ROWS_CLEARED, 16, 17, 18, 19};
    for (auto _ : state) {
        handleMessage(message, int(sizeof message));
    }
}
BENCHMARK(BM_OpponentRowsCleared);

}  // namespace

BENCHMARK_MAIN();
