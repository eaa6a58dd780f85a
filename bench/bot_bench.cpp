// The bot's planner: how many placements it finds and scores per second.
// The boards are those of a real game: the bot plays the first pieces of a
// seeded game with garbage on the engine, and the benchmarks plan the
// pieces of the positions it passed through.
#include <benchmark/benchmark.h>

#include <vector>

#include "bot/evaluate.h"
#include "bot/keys.h"
#include "bot/pace.h"
#include "bot/planner.h"
#include "bot/player.h"
#include "core/client_state.h"
#include "core/random.h"
#include "engine/landing.h"
#include "platform/console.h"

namespace {

struct Position {
    Board board;
    PieceState piece;  // at the spawn position
    int32_t nextType;
};

// The positions of the first 200 pieces of a seeded game with one garbage
// row every 8 pieces: stacks of every height, holes and garbage among them.
const std::vector<Position>& gamePositions() {
    static std::vector<Position> positions;
    if (!positions.empty()) return positions;
    resetClientState();
    ClientState& s = clientState();
    seedRandom(1);
    startBotPlayer(paceForStrength(STRENGTH_MAX), 1, PieceLog::Off);
    consoleCaptureBegin();
    startOwnGame();
    for (int piece = 1; piece <= 200 && s.playing; ++piece) {
        positions.push_back(Position{s.board, s.currentPiece, s.nextPiece.type});
        Placement chosen{};
        if (!choosePlacement(botPlayer(), chosen)) break;
        BotKey keys[MAX_PATH_KEYS];
        int32_t count = findPath(s.board, s.currentPiece, chosen.rested, keys, MAX_PATH_KEYS);
        for (int32_t i = 0; i < count; ++i) pressKey(keys[i]);
        if (piece % 8 == 0) s.pendingLines += 1;
    }
    consoleCaptureEnd();
    return positions;
}

// The reachable resting places of one piece, with their shortest paths.
void BM_FindPlacements(benchmark::State& state) {
    const std::vector<Position>& positions = gamePositions();
    static Placement found[MAX_PLACEMENTS];
    size_t at = 0;
    int64_t placements = 0;
    for (auto _ : state) {
        const Position& p = positions[at++ % positions.size()];
        placements += findPlacements(p.board, p.piece, Moves::All, found, MAX_PLACEMENTS);
        benchmark::DoNotOptimize(found[0]);
    }
    state.SetItemsProcessed(placements);
}
BENCHMARK(BM_FindPlacements);

// One placement put on its board (rows cleared) and scored.
void BM_ScorePlacement(benchmark::State& state) {
    const std::vector<Position>& positions = gamePositions();
    std::vector<std::pair<const Board*, PieceState>> placed;
    static Placement found[MAX_PLACEMENTS];
    for (const Position& p : positions) {
        int32_t count = findPlacements(p.board, p.piece, Moves::All, found, MAX_PLACEMENTS);
        for (int32_t i = 0; i < count; ++i) placed.emplace_back(&p.board, found[i].rested);
    }
    size_t at = 0;
    Landing landing;
    for (auto _ : state) {
        const auto& [board, rested] = placed[at++ % placed.size()];
        landPiece(*board, rested, landing);
        benchmark::DoNotOptimize(pieceScore(landing, DEFAULT_WEIGHTS) + boardScore(landing.board, DEFAULT_WEIGHTS));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ScorePlacement);

// The whole decision for one piece at a strength: every placement, and the
// best ones again with the preview's piece. Items: boards scored.
void BM_PlanPiece(benchmark::State& state) {
    const std::vector<Position>& positions = gamePositions();
    Pace pace = paceForStrength(int32_t(state.range(0)));
    PlannerSettings settings{&DEFAULT_WEIGHTS, pace.usePreview, pace.previewCandidates};
    static Placement ranked[MAX_PLACEMENTS];
    size_t at = 0;
    int64_t scored = 0;
    for (auto _ : state) {
        const Position& p = positions[at++ % positions.size()];
        int64_t evaluated = 0;
        rankPlacements(p.board, p.piece, p.nextType, settings, ranked, MAX_PLACEMENTS, &evaluated);
        scored += evaluated;
        benchmark::DoNotOptimize(ranked[0]);
    }
    state.SetItemsProcessed(scored);
}
BENCHMARK(BM_PlanPiece)->Arg(1)->Arg(STRENGTH_MAX);

}  // namespace

BENCHMARK_MAIN();
