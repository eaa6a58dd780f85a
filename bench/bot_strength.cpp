// The bot's strength record: whole games on the real engine at full strength,
// without a server, a window or a clock. The planner chooses each place, the
// keys are pressed through the same calls as in play (bot/keys.h), and the
// landing, the rows, the garbage and the loss are the engine's own.
//
//   bot_strength                      both runs of the record (below)
//   bot_strength --solo               10 games without garbage, each to its loss
//                                     or to 100,000 cleared rows: rows per game
//   bot_strength --garbage            10 games with one garbage row every 8
//                                     pieces, each to its loss: pieces survived
//   --games N --seed S --rows LIMIT --every K --weights w1,..,w8 --candidates N
//                                     other runs, other weights
//   --tune ROUNDS                     tunes the weights on games with garbage
//                                     (--games of them per candidate)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bot/keys.h"
#include "bot/pace.h"
#include "bot/planner.h"
#include "bot/player.h"
#include "core/client_state.h"
#include "core/random.h"
#include "engine/landing.h"
#include "platform/console.h"

namespace {

struct RunSettings {
    int32_t games = 10;
    uint32_t firstSeed = 1;
    int64_t rowLimit = 100000;   // a game ends when it cleared this many rows
    int32_t garbageEvery = 0;    // one garbage row after every this many pieces; 0: none
    Weights weights = DEFAULT_WEIGHTS;
    int32_t candidates = -1;     // placements tried with the preview; -1: the pace's own
};

struct GameResult {
    int64_t rows;
    int64_t pieces;
    bool lost;
    double seconds;
};

GameResult playGame(const RunSettings& settings, uint32_t seed) {
    resetClientState();
    ClientState& s = clientState();
    seedRandom(seed);
    Pace pace = paceForStrength(STRENGTH_MAX);
    startBotPlayer(pace, seed, PieceLog::Off);
    BotPlayer& bot = botPlayer();
    bot.planner.weights = &settings.weights;
    if (settings.candidates >= 0) bot.planner.previewCandidates = settings.candidates;

    auto started = std::chrono::steady_clock::now();
    consoleCaptureBegin();  // the engine's loss line
    startOwnGame();
    int64_t pieces = 0;
    while (s.playing && s.linesCleared < settings.rowLimit) {
        Placement chosen{};
        if (!choosePlacement(bot, chosen)) chosen.rested = s.currentPiece;
        BotKey keys[MAX_PATH_KEYS];
        int32_t count = findPath(s.board, s.currentPiece, chosen.rested, keys, MAX_PATH_KEYS);
        if (count < 0) {
            keys[0] = BotKey::Drop;
            count = 1;
        }
        for (int32_t i = 0; i < count; ++i) pressKey(keys[i]);
        pieces += 1;
        if (settings.garbageEvery > 0 && pieces % settings.garbageEvery == 0) s.pendingLines += 1;
    }
    consoleCaptureEnd();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return GameResult{s.linesCleared, pieces, !s.playing, seconds};
}

void runGames(const char* title, const RunSettings& settings) {
    std::printf("%s\n", title);
    int64_t rowSum = 0;
    int64_t pieceSum = 0;
    double secondSum = 0;
    int64_t fewestRows = -1;
    int64_t fewestPieces = -1;
    for (int32_t game = 0; game < settings.games; ++game) {
        uint32_t seed = settings.firstSeed + uint32_t(game);
        GameResult result = playGame(settings, seed);
        std::printf("  seed %u: %lld rows, %lld pieces, %s, %.1f s (%.0f pieces/s)\n", seed,
                    (long long)result.rows, (long long)result.pieces, result.lost ? "lost" : "row limit",
                    result.seconds, result.pieces / result.seconds);
        std::fflush(stdout);
        rowSum += result.rows;
        pieceSum += result.pieces;
        secondSum += result.seconds;
        if (fewestRows < 0 || result.rows < fewestRows) fewestRows = result.rows;
        if (fewestPieces < 0 || result.pieces < fewestPieces) fewestPieces = result.pieces;
    }
    std::printf("  mean %.0f rows, %.0f pieces per game; fewest %lld rows, %lld pieces; %.0f pieces/s\n",
                double(rowSum) / settings.games, double(pieceSum) / settings.games, (long long)fewestRows,
                (long long)fewestPieces, pieceSum / secondSum);
    std::fflush(stdout);
}

// --- Tuning ---------------------------------------------------------------------------
// The cross-entropy method: each round draws candidate weights from a normal
// distribution per weight, plays every candidate on the same seeded games
// with garbage, and moves the distribution to the best fifth of them. The
// garbage games are the measure because they end: without garbage the bot
// outlives any affordable game.

double gaussian(uint64_t& state) {
    auto unit = [&state]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (double(state >> 11) + 0.5) / double(1ull << 53);
    };
    double u = unit();
    double v = unit();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
}

double meanPieces(const RunSettings& settings) {
    double sum = 0;
    for (int32_t game = 0; game < settings.games; ++game) {
        sum += double(playGame(settings, settings.firstSeed + uint32_t(game)).pieces);
    }
    return sum / settings.games;
}

void tune(const RunSettings& base, int32_t rounds) {
    constexpr int32_t CANDIDATES = 40;
    constexpr int32_t ELITE = 8;
    Weights mean = base.weights;
    double spread[FEATURE_COUNT];
    for (int32_t i = 0; i < FEATURE_COUNT; ++i) spread[i] = std::fabs(mean.of[i]) / 2 + 1;
    uint64_t state = base.firstSeed;
    for (int32_t round = 0; round < rounds; ++round) {
        RunSettings settings = base;
        settings.firstSeed = base.firstSeed + 1000u * uint32_t(round + 1);
        std::vector<std::pair<double, Weights>> scored;
        for (int32_t c = 0; c < CANDIDATES; ++c) {
            for (int32_t i = 0; i < FEATURE_COUNT; ++i) {
                settings.weights.of[i] = c == 0 ? mean.of[i] : mean.of[i] + spread[i] * gaussian(state);
            }
            scored.emplace_back(meanPieces(settings), settings.weights);
        }
        std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (int32_t i = 0; i < FEATURE_COUNT; ++i) {
            double sum = 0;
            for (int32_t e = 0; e < ELITE; ++e) sum += scored[size_t(e)].second.of[i];
            double average = sum / ELITE;
            double variance = 0;
            for (int32_t e = 0; e < ELITE; ++e) {
                double d = scored[size_t(e)].second.of[i] - average;
                variance += d * d;
            }
            mean.of[i] = average;
            // A little noise on top keeps the search from closing too early.
            spread[i] = std::sqrt(variance / ELITE) + std::max(0.0, 2.0 - 0.2 * round);
        }
        std::printf("round %d: best %.0f, elite from %.0f, mean weights", round + 1, scored[0].first,
                    scored[ELITE - 1].first);
        for (double w : mean.of) std::printf(" %.2f", w);
        std::printf("\n");
        std::fflush(stdout);
    }
}

bool parseWeights(const char* text, Weights& weights) {
    for (int32_t i = 0; i < FEATURE_COUNT; ++i) {
        char* end = nullptr;
        weights.of[i] = std::strtod(text, &end);
        if (end == text) return false;
        text = end;
        if (i + 1 < FEATURE_COUNT) {
            if (*text != ',') return false;
            ++text;
        }
    }
    return *text == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    RunSettings settings;
    bool solo = false;
    bool garbage = false;
    bool custom = false;
    int32_t tuneRounds = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--solo") {
            solo = true;
        } else if (arg == "--garbage") {
            garbage = true;
        } else if (arg == "--games" && value != nullptr) {
            settings.games = std::atoi(value), ++i;
        } else if (arg == "--seed" && value != nullptr) {
            settings.firstSeed = uint32_t(std::strtoul(value, nullptr, 10)), ++i;
        } else if (arg == "--rows" && value != nullptr) {
            settings.rowLimit = std::atoll(value), custom = true, ++i;
        } else if (arg == "--every" && value != nullptr) {
            settings.garbageEvery = std::atoi(value), custom = true, ++i;
        } else if (arg == "--candidates" && value != nullptr) {
            settings.candidates = std::atoi(value), ++i;
        } else if (arg == "--tune" && value != nullptr) {
            tuneRounds = std::atoi(value), ++i;
        } else if (arg == "--weights" && value != nullptr) {
            if (!parseWeights(value, settings.weights)) {
                std::fprintf(stderr, "bot_strength: --weights needs %d numbers separated by commas\n", FEATURE_COUNT);
                return 2;
            }
            ++i;
        } else {
            std::fprintf(stderr,
                         "usage: bot_strength [--solo] [--garbage] [--games N] [--seed S] [--rows LIMIT]\n"
                         "                    [--every K] [--candidates N] [--weights w1,..,w%d]\n"
                         "                    [--tune ROUNDS]\n",
                         FEATURE_COUNT);
            return 2;
        }
    }
    if (settings.games < 1) settings.games = 1;
    if (tuneRounds > 0) {
        if (settings.garbageEvery == 0) settings.garbageEvery = 8;
        settings.rowLimit = INT64_MAX;
        tune(settings, tuneRounds);
        return 0;
    }
    if (custom) {
        runGames("custom run", settings);
        return 0;
    }
    if (!solo && !garbage) solo = garbage = true;
    if (solo) runGames("solo, no garbage, to the loss or 100,000 rows", settings);
    if (garbage) {
        RunSettings withGarbage = settings;
        withGarbage.garbageEvery = 8;
        withGarbage.rowLimit = INT64_MAX;
        runGames("one garbage row every 8 pieces, to the loss", withGarbage);
    }
    return 0;
}
